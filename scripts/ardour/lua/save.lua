-- ardour7-lua save.lua SESSION-DIR [SETTING ...]
-- Loads the session, applies the settings (plugin.lua) while the engine runs and saves the session in place, as a
-- person who changes the plug-in's settings in Ardour and saves; prints "OK saved" when it is saved.
local K = dofile(debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") .. "/plugin.lua")
local sdir = arg[1]
local proc = K.load(sdir)
K.apply(proc, {table.unpack(arg, 2)})
-- Ardour hands a change to the plug-in with its next process cycles, and tells its controller after them: the
-- state it then saves holds it.
sleep(1)
if Session:save_state("", false, false, false, false, false) ~= 0 then K.die("save_state") end
print("OK saved " .. sdir)
io.stdout:flush()
-- Exit at once: Ardour 7.3's own teardown after a session was loaded crashes now and then.
os.exit(0)
