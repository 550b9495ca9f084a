-- ardour7-lua export.lua SESSION-DIR OUT-DIR N-SAMPLES
-- Loads the session (the plug-in gets its state back from Ardour's session file) and exports N-SAMPLES as 32-bit
-- float WAV; writes OUT-DIR/DONE when the export finished.
local sdir, outdir, n = arg[1], arg[2], tonumber(arg[3])
local be = AudioEngine:set_backend("None (Dummy)", "", "")
be:set_device_name("Silence")
if not load_session(sdir, "t") then print("FAIL load_session") os.exit(1) end
for u in Session:unknown_processors():iter() do print("FAIL unknown processor " .. u) os.exit(1) end
-- A global: Ardour 7.3 crashes when Lua collects the exporter.
EXPORTER = Session:simple_export()
if not EXPORTER:set_preset("0c1f10a7-5c1e-4e1a-9d0e-00000000beef") then print("FAIL preset") os.exit(1) end
EXPORTER:set_name("out"); EXPORTER:set_folder(outdir); EXPORTER:set_range(0, n)
if not EXPORTER:run_export() then print("FAIL export") os.exit(1) end
local f = io.open(outdir .. "/DONE", "w") f:write("ok\n") f:close()
io.stdout:flush()
os.exit(0)
