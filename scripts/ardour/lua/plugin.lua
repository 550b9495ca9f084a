-- Shared by the session scripts: the plug-in on track "T" and settings given as words on the command line.
--   Title=VALUE          set now (VST3 takes the plain value, VST2 the normalised one, 0...1)
--   Title@SAMPLE=VALUE   a point of the parameter's automation at that session position; the parameter then
--                        plays its automation, each value holding until the next point
--   bypass               Ardour bypasses the plug-in (through the plug-in's own bypass parameter where it has one)
local M = {}

function M.die(msg)
  print("FAIL: " .. msg)
  io.stdout:flush()
  os.exit(1)
end

-- Loads the session of SESSION-DIR (its snapshot "t") on the Dummy backend and returns the plug-in on track "T".
function M.load(sdir)
  local be = AudioEngine:set_backend("None (Dummy)", "", "")
  be:set_device_name("Silence")
  if not load_session(sdir, "t") then M.die("load_session") end
  for u in Session:unknown_processors():iter() do M.die("unknown processor " .. u) end
  local proc = Session:route_by_name("T"):nth_plugin(0)
  if proc:isnil() then M.die("no plug-in on the track") end
  return proc
end

-- Ardour numbers only the parameters it shows, so its indices differ from the plug-in's: parameters are named by
-- their titles.
function M.index_of(plugin, title)
  for i = 0, plugin:parameter_count() - 1 do
    local ok = false
    if plugin:parameter_label(plugin:nth_parameter(i, ok)) == title then return i end
  end
  return nil
end

function M.apply(proc, words)
  local plugin = proc:to_insert():plugin(0)
  local points = {}
  for _, w in ipairs(words) do
    local title, at, v = w:match("^(.-)@(%d+)=([-%d.eE]+)$")
    if title then
      local k = M.index_of(plugin, title) or M.die("no parameter " .. title)
      points[k] = points[k] or {}
      table.insert(points[k], {tonumber(at), tonumber(v)})
    elseif w == "bypass" then
      proc:to_insert():enable(false)
    else
      title, v = w:match("^(.+)=([-%d.eE]+)$")
      local k = title and M.index_of(plugin, title)
      if not k or not ARDOUR.LuaAPI.set_processor_param(proc, k, tonumber(v)) then M.die("parameter " .. w) end
    end
  end
  for k, list in pairs(points) do
    local al = ARDOUR.LuaAPI.plugin_automation(proc, k)
    local ac = proc:to_automatable():automation_control(
      Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, k), false)
    if al:isnil() or ac:isnil() then M.die("no automation for parameter " .. k) end
    al:clear_list()
    -- Steps, not ramps: Ardour would otherwise glide a list parameter through the values between two points.
    al:set_interpolation(Evoral.InterpolationStyle.Discrete)
    for _, p in ipairs(list) do al:add(Temporal.timepos_t(p[1]), p[2], false, false) end
    ac:set_automation_state(ARDOUR.AutoState.Play)
  end
end

return M
