// Feeds arbitrary bytes to the .qvs preset reader as a file: validated only, read into a preset record, and loaded
// into an instance as the current preset, on a thread with a small stack. Whatever a file holds, the instance must
// stay usable.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "fuzz/SmallStack.h"
#include "platform/iplug/IPreset.h"
#include "plugin/Korlin4.h"
#include "services/XMLPreset.h"

namespace
{
std::string gPresetPath;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  // The instance's data folders and the preset file live in a folder of this run's own, never in the user's home.
  static char folder[] = "/tmp/korlin-fuzz-preset-XXXXXX";
  if (!mkdtemp(folder))
    std::abort();
  setenv("XDG_DATA_HOME", folder, 1);
  gPresetPath = std::string(folder) + "/input.qvs";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  if (!plug || size > (1u << 21))
    return 0;
  FILE* f = std::fopen(gPresetPath.c_str(), "wb");
  if (!f)
    return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written)
    return 0;

  auto work = [&] {
    std::string name;
    const bool valid = IXMLPreset::LoadPresetXML(*plug, gPresetPath.c_str(), name, false, true);
    IPreset record;
    IXMLPreset::MakePresetFromXMLFile(*plug, &record, gPresetPath.c_str(), (size & 1) != 0);
    // Loading must agree with the validation: a file that validates loads, one that does not changes nothing.
    double before[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
      before[i] = plug->GetParam(i)->Value();
    if (IXMLPreset::LoadPresetXML(*plug, gPresetPath.c_str(), name, (size & 2) != 0, false) != valid)
      std::abort();
    for (int i = 0; i < kNumParams && !valid; ++i)
      if (plug->GetParam(i)->Value() != before[i])
        std::abort();
  };
  RunOnSmallStack(work);
  return 0;
}
