-- ardour7-lua make_session.lua SESSION-DIR N-SAMPLES PLUGIN-UID [NAME=VALUE ...]
-- A new session at 48 kHz on the Dummy backend: one stereo track with the plug-in (parameters named by their titles,
-- set to plain values: Ardour numbers only the parameters it shows, so indices differ from the plug-in's),
-- and a silent take of N-SAMPLES recorded in real time that the caller then fills with the test signal.
local sdir, n, uid = arg[1], tonumber(arg[2]), arg[3]
local function die(msg) print("FAIL: " .. msg) io.stdout:flush() os.exit(1) end
local rate = 48000
local be = AudioEngine:set_backend("None (Dummy)", "", "")
be:set_device_name("Silence")
if not create_session(sdir, "t", rate) then die("create_session") end
local tr = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
-- A VST3 class id, or LXVST:<id> for a VST2 plug-in (whose parameters Ardour sets normalised, 0...1).
local ptype, id = "VST3", uid
if uid:match("^LXVST:") then ptype, id = "LXVST", uid:sub(7) end
local p = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType[ptype], "")
if p:isnil() then die("plug-in not found (not in the scanner cache?): " .. uid) end
if tr:add_processor_by_index(p, 0, nil, true) ~= 0 then die("add_processor_by_index") end
local plugin = p:to_insert():plugin(0)
local function index_of(name)
  for i = 0, plugin:parameter_count() - 1 do
    local ok = false
    if plugin:parameter_label(plugin:nth_parameter(i, ok)) == name then return i end
  end
  return nil
end
for i = 4, #arg do
  local name, v = arg[i]:match("^(.+)=([-%d.eE]+)$")
  local k = name and index_of(name)
  if not k or not ARDOUR.LuaAPI.set_processor_param(p, k, tonumber(v)) then die("parameter " .. arg[i]) end
end
tr:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
sleep(n / rate + 1.0)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
sleep(0.5)
Session:disable_record(false, false)
tr:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
if Session:save_state("", false, false, false, false, false) ~= 0 then die("save_state") end
print("OK session " .. sdir)
io.stdout:flush()
-- close, then exit at once: Ardour 7.3's own teardown after a create crashes now and then
close_session()
os.exit(0)
