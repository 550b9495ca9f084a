// Feeds arbitrary bytes to the audio-file reader as a file, twice: once whole and once for the header only with a
// frame window taken from the input, then touches every sample it returns.

#include "dsp/AudioFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (f == nullptr)
    return 0;
  CAudioFile af;
  volatile float sink = 0.0f;
  if (af.LoadFromStream(f, 0, 0, false) == CAudioFile::kOk)
  {
    for (int c = 0; c < af.GetNumChannels(); ++c)
    {
      const float* x = af.GetChannelData(static_cast<unsigned>(c), false);
      for (int i = 0; x != nullptr && i < af.GetNumFrames(); ++i)
        sink = sink + x[i];
    }
  }
  const unsigned start = data[size - 1] & 0x0F;
  const unsigned count = data[0] & 0x07;
  af.LoadFromStream(f, start, count, (data[size / 2] & 1) != 0);
  if (const float* x = af.GetChannelData(0, false))
    for (int i = 0; i < af.GetNumFrames(); ++i)
      sink = sink + x[i];
  std::fclose(f);
  return 0;
}
