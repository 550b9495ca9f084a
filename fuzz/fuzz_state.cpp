// Feeds arbitrary bytes to the host state reader, as a chunk from position 0 and, when the first byte is odd, also
// as the XML document of a container built around them. Whatever it reads must leave the instance usable.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "plugin/Korlin4.h"
#include "services/StateContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  if (!plug || size > (1u << 22))
    return 0;
  IByteChunk chunk;
  chunk.PutBytes(data, static_cast<int>(size));
  plug->UnserializeState(chunk, 0);

  if (size > 0 && (data[0] & 1))
  {
    XMLParamValues parsed;
    IXMLParameters::ParseXMLString(*plug, reinterpret_cast<const char*>(data) + 1, size - 1, false, kPresetParams,
                                   parsed);
  }
  return 0;
}
