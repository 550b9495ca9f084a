-- ardour7-lua export.lua SESSION-DIR OUT-DIR N-SAMPLES LATENCY|- [SETTING ...]
-- Loads the session (the plug-in gets its state back from Ardour's session file) and says whether Ardour shows the
-- plug-in bypassed, applies the settings (plugin.lua) while the engine runs, waits until Ardour uses the plug-in's
-- latency LATENCY ("-": no wait) and exports N-SAMPLES as 32-bit float WAV; writes OUT-DIR/DONE when the export
-- finished.
local K = dofile(debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") .. "/plugin.lua")
local sdir, outdir, n, latency = arg[1], arg[2], tonumber(arg[3]), tonumber(arg[4])
local proc = K.load(sdir)
-- As the session loaded: bypassed is what Ardour's processor box and mixer strip show as a disabled plug-in.
print("Ardour shows the plug-in " .. (proc:to_insert():enabled() and "active" or "bypassed") .. " as the session loads")
K.apply(proc, {table.unpack(arg, 5)})
-- A host learns a new latency when the plug-in tells it, some time after the change: the wait is generous, so that
-- the render shows whether Ardour learnt it at all, not how soon.
if latency then
  for _ = 1, 200 do
    if proc:signal_latency() == latency then break end
    sleep(0.1)
  end
end
print("Ardour compensates " .. proc:signal_latency() .. " samples of latency")
io.stdout:flush()
-- A global: Ardour 7.3 crashes when Lua collects the exporter.
EXPORTER = Session:simple_export()
if not EXPORTER:set_preset("0c1f10a7-5c1e-4e1a-9d0e-00000000beef") then K.die("preset") end
EXPORTER:set_name("out"); EXPORTER:set_folder(outdir); EXPORTER:set_range(0, n)
if not EXPORTER:run_export() then K.die("export") end
local f = io.open(outdir .. "/DONE", "w") f:write("ok\n") f:close()
io.stdout:flush()
os.exit(0)
