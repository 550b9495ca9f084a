// The host side of the module that speaks our own C interface: AAX (no AAX host runs on Linux and its SDK is not
// available).
#include <cstdio>
#include <dlfcn.h>

#include "host/PluginBackend.h"

namespace
{
// Casts the address dlsym finds for name to the caller's function type; a missing symbol gives
// null, which each caller here checks before calling.
template <typename Func> Func Symbol(void* handle, const char* name)
{
  return reinterpret_cast<Func>(dlsym(handle, name));
}

// Bytes are taken from the most significant down, at shifts 24, 16, 8 and then 0, so 0x41424344
// gives "ABCD".
std::string FourCCText(int32_t code)
{
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF));
  return text;
}

class CInterfaceBackend final : public PluginBackend
{
public:
  explicit CInterfaceBackend(std::string format) : mFormat(std::move(format)) {}
  ~CInterfaceBackend() override;

  bool Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error) override;
  std::vector<std::string> Describe() const override;
  KorlinInstance* Instance() override { return mInstance; }
  std::vector<std::string> Events() const override { return mEvents.Lines(); }

private:
  static void Notify(void* context, int32_t event, int32_t index, double value);

  std::string mFormat;
  void* mHandle = nullptr;
  // The callback table handed to the class factory; Load points its context back at this object.
  KorlinHost mHost{};
  std::string mHostName;
  KorlinInstance* mInstance = nullptr;
  const KorlinAAXDescription* mAAXDescription = nullptr;
  int mAAXEffect = -1;
  HostEventLog mEvents;
};

// The instance is destroyed while the module is still open, then ACFShutdown runs for AAX, and
// only then is the handle closed.
CInterfaceBackend::~CInterfaceBackend()
{
  if (mInstance) mInstance->destroy(mInstance);
  if (mHandle)
  {
    if (mFormat == "aax")
      if (auto shutdown = Symbol<KorlinACFStartupFunc>(mHandle, "ACFShutdown")) shutdown();
    dlclose(mHandle);
  }
}

void CInterfaceBackend::Notify(void* context, int32_t event, int32_t index, double value)
{
  auto* self = static_cast<CInterfaceBackend*>(context);
  // Lines longer than the buffer are cut short by snprintf rather than overflowing it.
  char line[96];
  switch (event)
  {
  case kKorlinEventRestartComponent:
    std::snprintf(line, sizeof(line), "restart component (flags %d, latency %.0f)", index, value);
    break;
  case kKorlinEventLatencyChanged:
    std::snprintf(line, sizeof(line), "latency changed (%.0f)", value);
    break;
  default:
    // Parameter edits come often; only the last few matter to a person reading the log.
    return;
  }
  self->mEvents.Add(line);
}

bool CInterfaceBackend::Load(const std::string& path, int numChannels, const std::string& hostName, std::string& error)
{
  // The module stays mapped after dlclose: what its static objects still hold stays valid and visible to leak
  // checkers, as in hosts that never unload a plug-in.
  mHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!mHandle)
  {
    const char* why = dlerror();
    error = "cannot open module " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  // Filled before the factory receives it; name points into mHostName, which must stay unchanged
  // while the instance may read it.
  mHost.context = this;
  mHostName = hostName;
  mHost.name = mHostName.c_str();
  mHost.version = 1;
  mHost.notify = &CInterfaceBackend::Notify;

  if (mFormat == "aax")
  {
    auto startup = Symbol<KorlinACFStartupFunc>(mHandle, "ACFStartup");
    auto registerPlugin = Symbol<KorlinACFRegisterPluginFunc>(mHandle, "ACFRegisterPlugin");
    auto getClassFactory = Symbol<KorlinACFGetClassFactoryFunc>(mHandle, "ACFGetClassFactory");
    // Any of these rejects the module before an instance is asked for: a missing entry point, a
    // non-zero result from startup or registration, a null description or one of another ABI
    // version.
    if (!startup || !registerPlugin || !getClassFactory || startup() != 0 || registerPlugin(&mAAXDescription) != 0 ||
        !mAAXDescription || mAAXDescription->abiVersion != KORLIN_ABI_VERSION)
    {
      error = "not an AAX module: " + path;
      return false;
    }
    // There is no break: the last effect whose inputs and outputs both equal numChannels wins, so
    // with effects 0 and 2 both 2-in/2-out, effect 2 is used.
    for (int i = 0; i < mAAXDescription->numEffects; ++i)
      if (mAAXDescription->effects[i].numInputs == numChannels && mAAXDescription->effects[i].numOutputs == numChannels)
        mAAXEffect = i;
    if (mAAXEffect < 0)
    {
      error = "no AAX effect for " + std::to_string(numChannels) + " channels";
      return false;
    }
    // A failing factory leaves mInstance null, so the check below reports it.
    if (getClassFactory(mAAXEffect, &mHost, &mInstance) != 0) mInstance = nullptr;
  }
  // For any format other than "aax", nothing above creates an instance, so Load ends here with
  // this error; an instance of another ABI version is refused here too.
  if (!mInstance || mInstance->abiVersion != KORLIN_ABI_VERSION)
  {
    error = "the module could not create an instance";
    mInstance = nullptr;
    return false;
  }
  return true;
}

std::vector<std::string> CInterfaceBackend::Describe() const
{
  std::vector<std::string> lines;
  char line[512];
  // Lines come only from the AAX description, so the result is empty when Load stopped before
  // registration.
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
  return lines;
}
} // namespace

std::unique_ptr<PluginBackend> MakeCInterfaceBackend(const std::string& format)
{
  return std::make_unique<CInterfaceBackend>(format);
}
