#include "host/ModuleHost.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
template <typename Func>
Func Symbol(void* handle, const char* name)
{
  return reinterpret_cast<Func>(dlsym(handle, name));
}

std::string FourCCText(int32_t code)
{
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF));
  return text;
}
} // namespace

ModuleHost::~ModuleHost()
{
  if (mInstance)
    mInstance->destroy(mInstance);
  if (mHandle)
  {
    if (mFormat == "vst3")
      if (auto exitDll = Symbol<KorlinInitDllFunc>(mHandle, "ExitDll"))
        exitDll();
    if (mFormat == "aax")
      if (auto shutdown = Symbol<KorlinACFStartupFunc>(mHandle, "ACFShutdown"))
        shutdown();
    dlclose(mHandle);
  }
}

std::string ModuleHost::DefaultModulePath(const std::string& format)
{
  char exe[PATH_MAX] = {};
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
  if (format == "vst3")
    return modules + "Korlin4.vst3/Contents/x86_64-linux/Korlin4.so";
  if (format == "aax")
    return modules + "Korlin4.aaxplugin/Contents/x86_64-linux/Korlin4.so";
  return modules + "Korlin4.so";
}

void ModuleHost::Notify(void* context, int32_t event, int32_t index, double value)
{
  auto* self = static_cast<ModuleHost*>(context);
  char line[96];
  switch (event)
  {
  case kKorlinEventRestartComponent:
    std::snprintf(line, sizeof(line), "restart component (flags %d, latency %.0f)", index, value);
    break;
  case kKorlinEventIOChanged:
    std::snprintf(line, sizeof(line), "io changed (latency %.0f)", value);
    break;
  case kKorlinEventLatencyChanged:
    std::snprintf(line, sizeof(line), "latency changed (%.0f)", value);
    break;
  case kKorlinEventUpdateDisplay:
    std::snprintf(line, sizeof(line), "update display");
    break;
  default:
    // Parameter edits come often; only the last few matter to a person reading the log.
    return;
  }
  self->mEvents.emplace_back(line);
}

bool ModuleHost::Load(const std::string& format, const std::string& path, int numChannels, std::string& error,
                      const std::string& hostName)
{
  mFormat = format;
  // The module stays mapped after dlclose: what its static objects still hold stays valid and visible to leak
  // checkers, as in hosts that never unload a plug-in.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!mHandle)
  {
    const char* why = dlerror();
    error = "cannot open module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  mHost.context = this;
  mHostName = hostName;
  mHost.name = mHostName.c_str();
  mHost.version = 1;
  mHost.notify = &ModuleHost::Notify;

  if (format == "vst3")
  {
    auto initDll = Symbol<KorlinInitDllFunc>(mHandle, "InitDll");
    auto getFactory = Symbol<KorlinGetPluginFactoryFunc>(mHandle, "GetPluginFactory");
    if (!initDll || !getFactory || !initDll())
    {
      error = "not a VST3 module: " + path;
      return false;
    }
    mVST3Factory = getFactory();
    if (!mVST3Factory || mVST3Factory->abiVersion != KORLIN_ABI_VERSION || mVST3Factory->countClasses() < 1 ||
        !mVST3Factory->getClassInfo(0, &mVST3Class))
    {
      error = "the VST3 factory offers no class";
      return false;
    }
    mInstance = mVST3Factory->createInstance(mVST3Class.cid, &mHost);
  }
  else if (format == "aax")
  {
    auto startup = Symbol<KorlinACFStartupFunc>(mHandle, "ACFStartup");
    auto registerPlugin = Symbol<KorlinACFRegisterPluginFunc>(mHandle, "ACFRegisterPlugin");
    auto getClassFactory = Symbol<KorlinACFGetClassFactoryFunc>(mHandle, "ACFGetClassFactory");
    if (!startup || !registerPlugin || !getClassFactory || startup() != 0 || registerPlugin(&mAAXDescription) != 0 ||
        !mAAXDescription || mAAXDescription->abiVersion != KORLIN_ABI_VERSION)
    {
      error = "not an AAX module: " + path;
      return false;
    }
    for (int i = 0; i < mAAXDescription->numEffects; ++i)
      if (mAAXDescription->effects[i].numInputs == numChannels && mAAXDescription->effects[i].numOutputs == numChannels)
        mAAXEffect = i;
    if (mAAXEffect < 0)
    {
      error = "no AAX effect for " + std::to_string(numChannels) + " channels";
      return false;
    }
    if (getClassFactory(mAAXEffect, &mHost, &mInstance) != 0)
      mInstance = nullptr;
  }
  else if (format == "vst2")
  {
    auto entry = Symbol<KorlinVSTPluginMainFunc>(mHandle, "VSTPluginMain");
    if (!entry)
    {
      error = "not a VST2 module: " + path;
      return false;
    }
    mVST2Effect = entry(&mHost);
    if (mVST2Effect && mVST2Effect->magic != KORLIN_VST2_MAGIC)
    {
      error = "the VST2 entry returned no effect record";
      return false;
    }
    mInstance = mVST2Effect ? mVST2Effect->instance : nullptr;
  }
  else
  {
    error = "unknown format " + format + " (vst3, aax or vst2)";
    return false;
  }
  if (!mInstance || mInstance->abiVersion != KORLIN_ABI_VERSION)
  {
    error = "the module could not create an instance";
    mInstance = nullptr;
    return false;
  }
  return true;
}

std::vector<std::string> ModuleHost::Describe() const
{
  std::vector<std::string> lines;
  char line[512];
  if (mVST3Factory)
  {
    std::string cid;
    for (unsigned char c : mVST3Class.cid)
    {
      std::snprintf(line, sizeof(line), "%02X", c);
      cid += line;
    }
    std::snprintf(line, sizeof(line), "VST3 factory: vendor \"%s\", %d class", mVST3Factory->vendor,
                  mVST3Factory->countClasses());
    lines.emplace_back(line);
    std::snprintf(line, sizeof(line), "class: name \"%s\", category \"%s\", sub-categories \"%s\", version \"%s\"",
                  mVST3Class.name, mVST3Class.category, mVST3Class.subCategories, mVST3Class.version);
    lines.emplace_back(line);
    lines.push_back("class id: " + cid + " (ends in \"" +
                    std::string(reinterpret_cast<const char*>(mVST3Class.cid) + 8, 8) + "\")");
  }
  if (mAAXDescription)
  {
    std::snprintf(line, sizeof(line), "AAX: %d effects", mAAXDescription->numEffects);
    lines.emplace_back(line);
    for (int i = 0; i < mAAXDescription->numEffects; ++i)
    {
      const KorlinAAXEffect& e = mAAXDescription->effects[i];
      std::snprintf(line, sizeof(line),
                    "effect %d: id \"%s\", name \"%s\", manufacturer \"%s\" %s, product %s, plug-in %08X, %d-%d", i,
                    e.effectID, e.name, e.mfrName, FourCCText(e.mfrID).c_str(), FourCCText(e.productID).c_str(),
                    static_cast<unsigned>(e.pluginID), e.numInputs, e.numOutputs);
      lines.emplace_back(line);
    }
  }
  if (mVST2Effect)
  {
    std::snprintf(line, sizeof(line),
                  "VST2 effect: name \"%s\", vendor \"%s\", unique id %s, version 0x%08X, %d in, %d out, %d params, "
                  "%d programs, flags %d",
                  mVST2Effect->effectName, mVST2Effect->vendor, FourCCText(mVST2Effect->uniqueID).c_str(),
                  static_cast<unsigned>(mVST2Effect->version), mVST2Effect->numInputs, mVST2Effect->numOutputs,
                  mVST2Effect->numParams, mVST2Effect->numPrograms, mVST2Effect->flags);
    lines.emplace_back(line);
  }
  return lines;
}
