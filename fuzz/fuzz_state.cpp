// Feeds arbitrary bytes to the host state reader, as a chunk from position 0 and, when the first byte is odd, also
// as the XML document of a container built around them, on a thread with a small stack. Whatever it reads must
// leave the instance usable, a state it refuses must change nothing, and a state it reads must end where the
// plug-in finds its end without reading it (where the VST3 module looks for its own part).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/SmallStack.h"
#include "plugin/Korlin4.h"
#include "services/StateContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  if (!plug || size > (1u << 22))
    return 0;
  auto work = [&] {
    IByteChunk chunk;
    chunk.PutBytes(data, static_cast<int>(size));
    double before[kNumParams];
    for (int i = 0; i < kNumParams; ++i)
      before[i] = plug->GetParam(i)->Value();
    const int end = plug->StateEnd(chunk, 0);
    const int read = plug->UnserializeState(chunk, 0);
    if (read >= 0 && read != end) std::abort();
    if (read < 0)
      for (int i = 0; i < kNumParams; ++i)
        if (plug->GetParam(i)->Value() != before[i])
          std::abort();

    if (size > 0 && (data[0] & 1))
    {
      XMLParamValues parsed;
      IXMLParameters::ParseXMLString(*plug, reinterpret_cast<const char*>(data) + 1, size - 1, false, kPresetParams,
                                     parsed);
    }
  };
  RunOnSmallStack(work);
  return 0;
}
