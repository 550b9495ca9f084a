/*
 * Chooses a backend by format name and lets it open the module and create the instance.
 * Description and event queries are forwarded to it, with empty lists while none is loaded; the
 * default module path is found from this program's own location.
 */
#include "host/ModuleHost.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

ModuleHost::~ModuleHost() = default;

std::string ModuleHost::DefaultModulePath(const std::string& format)
{
  char exe[PATH_MAX] = {};
  // For /opt/k/bin/korlin4-host, dir becomes /opt/k/bin and modules becomes /opt/k/modules once
  // realpath resolves it; if readlink fails, dir stays "." and gives ./../modules.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
  dir = dir.substr(0, dir.find_last_of('/'));
  std::string modules = dir + "/../modules";
  if (char* real = realpath(modules.c_str(), nullptr))
  {
    modules = real;
    free(real);
  }
  modules += "/";
  if (format == "vst3") return modules + "Korlin4.vst3/Contents/x86_64-linux/Korlin4.so";
  if (format == "aax") return modules + "Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so";
  return modules + "Korlin4.so";
}

bool ModuleHost::Load(const std::string& format, const std::string& path, int numChannels, std::string& error,
                      const std::string& hostName)
{
  mFormat = format;
  if (format == "vst3")
    mBackend = MakeVST3Backend();
  else if (format == "vst2")
    mBackend = MakeVST2Backend();
  else if (format == "aax")
    mBackend = MakeCInterfaceBackend(format);
  else
  {
    error = "unknown format " + format + " (vst3, aax or vst2)";
    return false;
  }
  // On failure the backend is dropped, so Instance() and Backend() return null; mFormat keeps the
  // requested name.
  if (!mBackend->Load(path, numChannels, hostName, error))
  {
    mBackend.reset();
    return false;
  }
  return true;
}

std::vector<std::string> ModuleHost::Describe() const
{
  return mBackend ? mBackend->Describe() : std::vector<std::string>();
}

std::vector<std::string> ModuleHost::Events() const
{
  return mBackend ? mBackend->Events() : std::vector<std::string>();
}
