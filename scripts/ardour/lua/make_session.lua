-- ardour7-lua make_session.lua SESSION-DIR N-SAMPLES PLUGIN [SETTING ...]
-- A new session at 48 kHz on the Dummy backend: one stereo track "T" with the plug-in (PLUGIN: a VST3 class id, or
-- LXVST:<id> for a VST2 plug-in) and its settings (plugin.lua), and a silent take of at least N-SAMPLES that the
-- caller then fills with the test signal. The backend runs ten times faster than real time while it records.
local K = dofile(debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") .. "/plugin.lua")
local sdir, n, uid = arg[1], tonumber(arg[2]), arg[3]
local die = K.die
local rate = 48000
local be = AudioEngine:set_backend("None (Dummy)", "", "")
be:set_device_name("Silence")
be:set_driver("10x Speed")
if not create_session(sdir, "t", rate) then die("create_session") end
local tr = Session:new_audio_track(2, 2, nil, 1, "T", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local ptype, id = "VST3", uid
if uid:match("^LXVST:") then ptype, id = "LXVST", uid:sub(7) end
local p = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType[ptype], "")
if p:isnil() then die("plug-in not found (not in the scanner cache?): " .. uid) end
if tr:add_processor_by_index(p, 0, nil, true) ~= 0 then die("add_processor_by_index") end
K.apply(p, {table.unpack(arg, 4)})
tr:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
while Session:transport_sample() < n + rate // 2 do sleep(0.05) end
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
