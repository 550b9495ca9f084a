/*
 * Reads RIFF/WAVE, AIFF/AIFC and headerless sample files into one planar float buffer (all of
 * channel 0, then all of channel 1, and so on), and writes or extends WAV files from that buffer.
 * Each load puts its stream in the member file. ReadWav or ReadAiff then checks the header against
 * the real file size and leaves the stream at the first frame to read. ReadSamples converts the
 * bytes and swaps the new buffer in through Store. Every replacement or release of the buffer
 * first clears hasData, then waits a bounded time for the inUse mark a reader sets through
 * GetChannelData, and restores hasData if it gives up. Writing goes through OutputFormat,
 * WriteGain and WriteSampleData into an os::AtomicFileWriter.
 */
#include "dsp/AudioFile.h"

#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>
#include <thread>

#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"

namespace
{
// Little- and big-endian readers of 16- and 32-bit fields from a byte pointer; the caller must
// make sure the bytes are there.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p)
{
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p)
{
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// A short read, at end of file or on an error, is a failure; no partial count is reported.
bool ReadExact(FILE* f, void* dst, size_t bytes) { return std::fread(dst, 1, bytes, f) == bytes; }

bool ReadU32(FILE* f, bool bigEndian, uint32_t& out)
{
  uint8_t b[4];
  if (!ReadExact(f, b, 4))
    return false;
  out = bigEndian ? Be32(b) : Le32(b);
  return true;
}

// ftello and fseeko take off_t offsets rather than long ones, so offsets are not limited to the
// range of a long.
int64_t Tell(FILE* f) { return static_cast<int64_t>(ftello(f)); }

// Moves to an absolute offset that must lie inside the file.
bool SeekTo(FILE* f, int64_t offset, int64_t fileSize)
{
  // offset == fileSize is allowed; the read that follows at that offset fails instead of the seek.
  if (offset < 0 || offset > fileSize)
    return false;
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

// Searches from the current position for a chunk id; on success the stream stands just after the id. Chunk sizes
// are rounded up to even and skipped in 64 bits; a skip past the end of the file ends the search.
bool FindChunk(FILE* f, const char* id, bool bigEndian, int64_t fileSize)
{
  // Each pass reads an 8-byte chunk header (id, then size) and skips the body when the id does not
  // match. Example: a chunk of size 27 whose body starts at 36 is skipped to 36 + 27 + 1 = 64.
  for (;;)
  {
    char got[4];
    if (!ReadExact(f, got, 4))
      return false;
    if (std::memcmp(got, id, 4) == 0)
      return true;
    uint32_t size = 0;
    if (!ReadU32(f, bigEndian, size))
      return false;
    const int64_t pos = Tell(f);
    if (pos < 0)
      return false;
    const int64_t skip = static_cast<int64_t>(size) + (size & 1u);
    if (!SeekTo(f, pos + skip, fileSize))
      return false;
  }
}

// NaN fails both comparisons, so it is rejected as well.
bool ValidRate(double rate) { return rate >= CAudioFile::kMinSampleRate && rate <= CAudioFile::kMaxSampleRate; }

// Selects [startFrame, startFrame + maxFrames) of the available frames; returns the number to read.
uint64_t SelectFrames(uint64_t available, unsigned startFrame, unsigned maxFrames)
{
  // Example: available 1000, startFrame 200, maxFrames 500 gives 500; startFrame 900 gives 100;
  // startFrame 1200 gives 0.
  uint64_t n = startFrame < available ? available - startFrame : 0;
  if (maxFrames != 0 && n > maxFrames)
    n = maxFrames;
  return n;
}

// Applied to float samples so that NaN and infinities never reach the buffer.
float FiniteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }
}  // namespace

CAudioFile::~CAudioFile()
{
  delete[] samples;
  samples = nullptr;
}

int CAudioFile::Load(const char* path, unsigned startFrame, unsigned maxFrames, bool headerOnly)
{
  if (path == nullptr || path[0] == '\0')
    return kErrOpen;
  // The stream is held in file only for this call and is closed whatever LoadFromStream returns.
  file = os::OpenRegularFile(path);
  if (file == nullptr)
    return kErrOpen;
  const int result = LoadFromStream(file, startFrame, maxFrames, headerOnly);
  std::fclose(file);
  file = nullptr;
  return result;
}

int CAudioFile::LoadFromStream(FILE* stream, unsigned startFrame, unsigned maxFrames, bool headerOnly)
{
  if (stream == nullptr)
    return kErrOpen;
  // All the readers go through the member file, so the caller's stream is installed for the call
  // and the previous value is put back afterwards.
  FILE* const previous = file;
  file = stream;
  // Stays kErrRead when the stream's size cannot be found or the stream cannot be rewound.
  int result = kErrRead;
  // The real size bounds every skip and every read, so no header field can make us allocate for bytes that are not
  // there.
  if (fseeko(file, 0, SEEK_END) == 0 && (fileSize = Tell(file)) >= 0 && fseeko(file, 0, SEEK_SET) == 0)
  {
    char magic[4];
    if (!ReadExact(file, magic, 4))
      result = kErrRead;
    else
    {
      Header h;
      if (std::memcmp(magic, "RIFF", 4) == 0)
        result = ReadWav(startFrame, maxFrames, headerOnly, h);
      else if (std::memcmp(magic, "FORM", 4) == 0)
        result = ReadAiff(startFrame, maxFrames, headerOnly, h);
      else
        result = kErrNotAudio;
      // The header readers change no member except fileSize. The samples and header fields held
      // change only in ReadSamples, so a failed header leaves them as they were.
      if (result == kOk)
        result = ReadSamples(h, headerOnly);
    }
  }
  file = previous;
  return result;
}

int CAudioFile::ReadWav(unsigned startFrame, unsigned maxFrames, bool headerOnly, Header& h)
{
  uint32_t riffSize = 0;
  char form[4];
  if (!ReadU32(file, false, riffSize) || !ReadExact(file, form, 4))
    return kErrRead;
  if (std::memcmp(form, "WAVE", 4) != 0)
    return kErrNotAudio;

  uint32_t fmtSize = 0;
  // fmtSize < 16 rejects a fmt chunk that is too short to hold the fields read below.
  if (!FindChunk(file, "fmt ", false, fileSize) || !ReadU32(file, false, fmtSize) || fmtSize < 16)
    return kErrRead;
  uint8_t fmt[16];
  if (!ReadExact(file, fmt, sizeof fmt))
    return kErrRead;
  unsigned tag = Le16(fmt);
  const uint16_t channels = Le16(fmt + 2);
  const uint32_t rate = Le32(fmt + 4);
  const uint16_t blockAlign = Le16(fmt + 12);
  const uint16_t bits = Le16(fmt + 14);
  uint32_t mask = 0;
  if (tag == 0xFFFE)
  {
    // Extension size, valid bits, channel mask, then the sub-format identifier whose first 16 bits are the tag.
    uint8_t ext[24];
    if (fmtSize < 40 || !ReadExact(file, ext, sizeof ext))
      return kErrRead;
    // The mask sits at fmt offset 20. The tag at ext + 8 (fmt offset 24) is the first two bytes of
    // the sub-format identifier.
    mask = Le32(ext + 4);
    tag = Le16(ext + 8);
  }
  // Only tag 1 (integer PCM) and tag 3 (IEEE float) are read; any other tag is unsupported.
  if (tag != 1 && tag != 3)
    return kErrUnsupported;
  if (channels == 0 || bits == 0)
    return kErrRead;
  // Container bytes per sample: 8 bits give 1, 12 give 2, 20 or 24 give 3, 32 give 4.
  const unsigned bytesPerSample = (bits - 1u) / 8u + 1u;
  // Padded or packed frames are refused, so a frame is exactly bytesPerSample * channels bytes and
  // ReadSamples can index it directly. Example: stereo 24-bit needs blockAlign 6.
  if (blockAlign != bytesPerSample * channels)
    return kErrUnsupported;
  // Integers up to 32 bits, floats of exactly 32 bits: anything else would be read with the wrong width.
  if ((tag == 1 && bits > 32) || (tag == 3 && bits != 32))
    return kErrUnsupported;
  if (!ValidRate(rate))
    return kErrUnsupported;

  uint32_t dataSize = 0;
  // The data search restarts at offset 12, just after "RIFF", its size and "WAVE". A data chunk
  // placed before fmt is therefore found, and whatever is left of a longer fmt body does not
  // matter.
  if (!SeekTo(file, 12, fileSize) || !FindChunk(file, "data", false, fileSize) || !ReadU32(file, false, dataSize))
    return kErrRead;
  const uint64_t frameBytes = static_cast<uint64_t>(bytesPerSample) * channels;
  // The integer division drops a trailing partial frame. dataSize may claim more than the file
  // holds; the check below catches that when samples are read.
  const uint64_t available = dataSize / frameBytes;
  h.frames = SelectFrames(available, startFrame, maxFrames);
  // The header alone is all there even when the samples were cut short (as the first frames of such a file load).
  if (h.frames > 0 && !headerOnly)
  {
    // The first frame to read lies startFrame frames after the data size field. Both that start
    // and the whole selection must fit within the real file.
    const int64_t start = Tell(file) + static_cast<int64_t>(startFrame * frameBytes);
    const uint64_t bytes = h.frames * frameBytes;
    if (start < 0 || start > fileSize || bytes > static_cast<uint64_t>(fileSize - start) ||
        !SeekTo(file, start, fileSize))
      return kErrRead;
  }
  h.sampleRate = rate;
  h.channelMask = mask;
  h.bitsPerSample = bits;
  h.channels = channels;
  h.bytesPerSample = bytesPerSample;
  h.isFloat = tag == 3;
  h.bigEndian = false;
  h.signed8 = false;
  return kOk;
}

int CAudioFile::ReadAiff(unsigned startFrame, unsigned maxFrames, bool headerOnly, Header& h)
{
  uint32_t formSize = 0;
  char form[4];
  if (!ReadU32(file, true, formSize) || !ReadExact(file, form, 4))
    return kErrRead;
  const bool aifc = std::memcmp(form, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(form, "AIFF", 4) != 0)
    return kErrNotAudio;

  uint32_t commSize = 0;
  // AIFC's COMM carries a 4-byte compression type after the 18 common bytes, hence its minimum of
  // 22.
  if (!FindChunk(file, "COMM", true, fileSize) || !ReadU32(file, true, commSize) || commSize < (aifc ? 22u : 18u))
    return kErrRead;
  uint8_t comm[18];
  if (!ReadExact(file, comm, sizeof comm))
    return kErrRead;
  const uint16_t channels = Be16(comm);
  // COMM layout: channels at 0, frame count at 2, bits at 6, then the 10-byte extended rate at 8.
  const uint32_t commFrames = Be32(comm + 2);
  const uint16_t bits = Be16(comm + 6);
  const uint8_t* ext = comm + 8;
  bool isFloat = false;
  if (aifc)
  {
    char compression[4];
    if (!ReadExact(file, compression, 4))
      return kErrRead;
    // Both spellings of the 32-bit float type are accepted. "NONE" means big-endian integer PCM;
    // any other compression is unsupported.
    if (std::memcmp(compression, "FL32", 4) == 0 || std::memcmp(compression, "fl32", 4) == 0)
      isFloat = true;
    else if (std::memcmp(compression, "NONE", 4) != 0)
      return kErrUnsupported;
  }
  if (channels == 0 || bits == 0)
    return kErrRead;
  // Float words are always 32 bits wide; integers at most 32 bits.
  if ((isFloat && bits != 32) || (!isFloat && bits > 32))
    return kErrUnsupported;

  // 80-bit extended rate: sign, 15-bit exponent, 64-bit mantissa with an explicit integer bit.
  const bool negative = (ext[0] & 0x80) != 0;
  const int exponent = ((ext[0] & 0x7F) << 8) | ext[1];
  // An exponent of 32767 marks infinity or NaN, and a set sign bit means a negative rate; both are
  // refused before the value is built.
  if (negative || exponent > 32766)
    return kErrUnsupported;
  const double hi = Be32(ext + 2);
  const double lo = Be32(ext + 6);
  // The 64-bit mantissa is split into two 32-bit halves: rate = hi * 2^(e - 16383 - 31) + lo *
  // 2^(e - 16383 - 63), rounded to the nearest integer. Example: 44100 Hz is stored with e =
  // 16398, hi = 0xAC440000 and lo = 0, and 0xAC440000 * 2^-16 = 44100.
  const double rate = std::floor(std::ldexp(hi, exponent - 16414) + std::ldexp(lo, exponent - 16446) + 0.5);
  if (!ValidRate(rate))
    return kErrUnsupported;

  const unsigned bytesPerSample = (bits - 1u) / 8u + 1u;
  const uint64_t frameBytes = static_cast<uint64_t>(bytesPerSample) * channels;
  h.frames = 0;
  // The header (COMM) holds the frame count: asked for it alone, a file cut short before or inside its sound chunk
  // still answers.
  if (headerOnly)
    h.frames = SelectFrames(commFrames, startFrame, maxFrames);
  else if (commFrames != 0)
  {
    uint32_t ssndSize = 0, offset = 0, blockSize = 0;
    // As in ReadWav, the SSND search restarts at offset 12, so its place relative to COMM does not
    // matter.
    if (!SeekTo(file, 12, fileSize) || !FindChunk(file, "SSND", true, fileSize) || !ReadU32(file, true, ssndSize) ||
        !ReadU32(file, true, offset) || !ReadU32(file, true, blockSize))
      return kErrRead;
    h.frames = SelectFrames(commFrames, startFrame, maxFrames);
    if (h.frames > 0)
    {
      // The frames to read must lie inside the sound chunk (after its offset and block-size fields and the data
      // offset) and inside the file.
      const uint64_t chunkBytes = ssndSize >= 8ull + offset ? ssndSize - 8ull - offset : 0;
      const uint64_t first = static_cast<uint64_t>(startFrame) * frameBytes;
      const uint64_t bytes = h.frames * frameBytes;
      const int64_t dataStart = Tell(file) + static_cast<int64_t>(offset);
      if (first + bytes > chunkBytes || dataStart < 0 || dataStart > fileSize ||
          first + bytes > static_cast<uint64_t>(fileSize - dataStart) ||
          !SeekTo(file, dataStart + static_cast<int64_t>(first), fileSize))
        return kErrRead;
    }
  }
  // The rate already lies in [1, 1e7], so the conversion cannot overflow.
  h.sampleRate = static_cast<uint32_t>(rate);
  h.channelMask = 0;
  h.bitsPerSample = bits;
  h.channels = channels;
  h.bytesPerSample = bytesPerSample;
  h.isFloat = isFloat;
  h.bigEndian = true;
  // AIFF's 8-bit samples are signed, while WAV's are offset by 128.
  h.signed8 = true;
  return kOk;
}

int CAudioFile::ReadSamples(const Header& h, bool headerOnly)
{
  const uint64_t count = h.frames * h.channels;
  // With no frames selected, or with headerOnly, the old samples are released and the header
  // fields stored with hasData false. A startFrame past the end therefore returns kOk with no
  // buffer.
  if (count == 0 || headerOnly)
  {
    // hasData is cleared before the wait, so any GetChannelData call made in the meantime returns
    // null and drops its mark instead of taking the old buffer. On timeout hasData is set back
    // from what is still held.
    hasData = false;
    if (!WaitForMarkClear())
    {
      hasData = samples != nullptr && frames > 0;
      return kErrBusy;
    }
    delete[] samples;
    samples = nullptr;
    Store(h, nullptr);
    return kOk;
  }

  // The header checks bounded count * bytesPerSample by the file size, so neither product overflows.
  const size_t rawBytes = static_cast<size_t>(count * h.bytesPerSample);
  uint8_t* raw = new (std::nothrow) uint8_t[rawBytes];
  if (raw == nullptr)
    return kErrRawAlloc;
  if (!ReadExact(file, raw, rawBytes))
  {
    delete[] raw;
    return kErrRead;
  }
  // Both allocation failures return before any member changes, so the held buffer stays.
  float* out = new (std::nothrow) float[static_cast<size_t>(count)];
  if (out == nullptr)
  {
    delete[] raw;
    return kErrSampleAlloc;
  }

  const size_t n = static_cast<size_t>(h.frames);
  const unsigned ch = h.channels;
  const unsigned B = h.bytesPerSample;
  const bool be = h.bigEndian;
  for (size_t i = 0; i < n; ++i)
  {
    for (unsigned c = 0; c < ch; ++c)
    {
      const uint8_t* p = raw + (i * ch + c) * B;
      float v = 0.0f;
      if (h.isFloat)
      {
        const uint32_t bitsWord = be ? Be32(p) : Le32(p);
        std::memcpy(&v, &bitsWord, sizeof v);
        v = FiniteOrZero(v);
      }
      else
      {
        // Integers are scaled by container width, not by bitsPerSample. Example for 16 bits:
        // 0x8000 gives -1.0 and 0x7FFF gives 32767/32768.
        switch (B)
        {
        case 1:
          // The unsigned form maps 0 to -1.0, 128 to 0 and 255 to 127/128.
          v = h.signed8 ? static_cast<float>(static_cast<int8_t>(p[0])) * 0x1p-7f
                        : static_cast<float>(static_cast<int>(p[0]) - 128) * 0x1p-7f;
          break;
        case 2:
          v = static_cast<float>(static_cast<int16_t>(be ? Be16(p) : Le16(p))) * 0x1p-15f;
          break;
        case 3:
        {
          const uint32_t u = be ? (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2]
                                : (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
          // Sign-extend the 24-bit value through the top byte of a 32-bit word.
          v = static_cast<float>(static_cast<int32_t>(u << 8) >> 8) * 0x1p-23f;
          break;
        }
        default:
          v = static_cast<float>(static_cast<int32_t>(be ? Be32(p) : Le32(p))) * 0x1p-31f;
          break;
        }
      }
      // Planar store: each channel's n frames are contiguous, which is the layout GetChannelData
      // indexes as samples + channel * frames.
      out[c * n + i] = v;
    }
  }
  delete[] raw;

  // The conversion is finished before this point, so the wait for the mark covers only the swap,
  // not the reading and converting.
  hasData = false;
  if (!WaitForMarkClear())
  {
    delete[] out;
    hasData = samples != nullptr && frames > 0;
    return kErrBusy;
  }
  delete[] samples;
  samples = out;
  Store(h, out);
  return kOk;
}

void CAudioFile::Store(const Header& h, float* newSamples)
{
  // hasData becomes true only when a buffer with frames was given. Header-only loads pass null and
  // leave it false while the fields describe the file.
  frames = static_cast<uint32_t>(h.frames);
  bitsPerSample = h.bitsPerSample;
  channels = h.channels;
  sampleRate = h.sampleRate;
  channelMask = h.channelMask;
  hasData = frames > 0 && newSamples != nullptr;
}

bool CAudioFile::WaitForMarkClear()
{
  // Spins with yield until inUse clears or markWaitMs have passed on the steady clock. With a
  // limit of zero or less, a set mark makes it return false at once.
  if (!inUse.load())
    return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(markWaitMs);
  while (inUse.load())
  {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::yield();
  }
  return true;
}

float* CAudioFile::GetChannelData(unsigned channel, bool lock)
{
  // Every call leaves inUse equal to lock, except a null return, which always clears the mark.
  if (channel >= channels)
  {
    inUse = false;
    return nullptr;
  }
  if (!(lock && inUse.load()))
    inUse = lock;
  // The mark is set before hasData is read, because writers clear hasData before they read the
  // mark.
  if (!hasData.load() || samples == nullptr)
  {
    inUse = false;
    return nullptr;
  }
  return samples + static_cast<size_t>(channel) * frames;
}

bool CAudioFile::FreeSamples()
{
  // Only the buffer goes; the header fields stay, and hasData stays false after success.
  hasData = false;
  if (!WaitForMarkClear())
  {
    hasData = samples != nullptr && frames > 0;
    return false;
  }
  delete[] samples;
  samples = nullptr;
  return true;
}

int CAudioFile::AllocateSilence(unsigned numFrames, unsigned numChannels, unsigned rate, unsigned bits)
{
  // numChannels above 0xFFFF is refused because channels is a 16-bit field.
  if (numFrames == 0 || numChannels == 0 || numChannels > 0xFFFF || bits == 0 || bits > 32 || !ValidRate(rate))
    return kErrUnsupported;
  const size_t count = static_cast<size_t>(numFrames) * numChannels;
  // The trailing () value-initialises every sample to 0.0f.
  float* out = new (std::nothrow) float[count]();
  if (out == nullptr)
    return kErrSampleAlloc;
  hasData = false;
  if (!WaitForMarkClear())
  {
    delete[] out;
    hasData = samples != nullptr && frames > 0;
    return kErrBusy;
  }
  delete[] samples;
  samples = out;
  // Store copies only frames, bits, channels, rate and mask, so no byte width or format flags are
  // set here.
  Header h;
  h.frames = numFrames;
  h.sampleRate = rate;
  h.bitsPerSample = static_cast<uint16_t>(bits);
  h.channels = static_cast<uint16_t>(numChannels);
  h.channelMask = 0;
  Store(h, out);
  return kOk;
}

namespace
{
// The header of a written WAV file: at most 72 bytes after "RIFF" and its size, 80 in all.
struct ByteSink
{
  // 80 bytes hold the extensible header in full (8 + 72); the simple header uses 44. Each writer
  // stores little-endian and advances size.
  uint8_t b[80] = {};
  size_t size = 0;
  void U16(unsigned v)
  {
    b[size++] = static_cast<uint8_t>(v);
    b[size++] = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v)
  {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Id(const char* id)
  {
    for (int i = 0; i < 4; ++i)
      b[size++] = static_cast<uint8_t>(id[i]);
  }
};

// Puts a file written under a temporary name in place when everything went well; otherwise the temporary file goes
// and the target stays as it was.
int CommitTempFile(os::AtomicFileWriter& out, bool ok)
{
  // Commit's result alone decides between kOk and kErrWrite; Fail is called first, with a reason,
  // when a write came up short.
  if (!ok) out.Fail("a short write");
  return out.Commit() ? CAudioFile::kOk : CAudioFile::kErrWrite;
}

int32_t ToInteger(double v, unsigned bits)
{
  // Example for 16 bits: scale 32768 and top 32767, so 1.0 clamps to 32767, -1.0 gives -32768 and
  // 0.5 gives 16384. Clamping before the cast keeps even 32-bit values inside int32_t.
  const double scale = std::ldexp(1.0, static_cast<int>(bits) - 1);
  const double top = scale - 1.0;
  return static_cast<int32_t>(std::clamp(std::round(v * scale), -scale, top));
}
}  // namespace

CAudioFile::WavOut CAudioFile::OutputFormat() const
{
  WavOut w;
  // Examples: 8-bit mono becomes simple 16-bit PCM; 16-bit with 6 channels becomes extensible
  // 16-bit; 20 bits becomes 24-bit PCM; anything over 24 bits becomes 32-bit float.
  w.simple = channels <= 2 && bitsPerSample <= 16;
  w.bits = w.simple || bitsPerSample <= 16 ? 16u : bitsPerSample <= 24 ? 24u : 32u;
  w.isFloat = w.bits == 32;
  w.bytesPerSample = w.bits / 8;
  return w;
}

double CAudioFile::WriteGain() const
{
  float peak = 0.0f;
  const size_t count = static_cast<size_t>(frames) * channels;
  for (size_t i = 0; i < count; ++i)
    peak = std::max(peak, std::fabs(samples[i]));
  // Only a peak above 1 lowers the level, e.g. a peak of 2.0 gives 0.5; quieter material is
  // written unscaled.
  return peak > 1.0f ? 1.0 / peak : 1.0;
}

bool CAudioFile::WriteSampleData(FILE* f, const WavOut& w, double gain) const
{
  bool ok = true;
  const unsigned B = w.bytesPerSample;
  // Samples are converted a few thousand frames at a time, so writing needs no copy of the whole file.
  uint8_t block[12288];
  const size_t frameBytes = static_cast<size_t>(channels) * B;
  // Example: stereo 24-bit has frameBytes 6, giving 2048 frames per block. When one frame exceeds
  // 12288 bytes this is 1, and the buffer below holds that single frame.
  const size_t framesPerBlock = std::max<size_t>(1, sizeof block / frameBytes);
  std::vector<uint8_t> wide;  // only for frames wider than the block (many channels)
  uint8_t* buffer = block;
  if (frameBytes > sizeof block)
  {
    wide.resize(frameBytes);
    buffer = wide.data();
  }
  for (size_t first = 0; ok && first < frames; first += framesPerBlock)
  {
    const size_t blockFrames = std::min<size_t>(framesPerBlock, frames - first);
    uint8_t* p = buffer;
    for (size_t i = first; i < first + blockFrames; ++i)
    {
      for (unsigned c = 0; c < channels; ++c, p += B)
      {
        // Reads the planar samples in order and interleaves them into the block.
        const double v = samples[static_cast<size_t>(c) * frames + i] * gain;
        uint32_t u;
        if (w.isFloat)
        {
          const float fv = static_cast<float>(v);
          std::memcpy(&u, &fv, 4);
        }
        else
          u = static_cast<uint32_t>(ToInteger(v, w.bits));
        // Writes the low B bytes of u, lowest first, so the output is little-endian on any host
        // and negative integers keep their two's-complement form.
        for (unsigned k = 0; k < B; ++k)
          p[k] = static_cast<uint8_t>(u >> (8 * k));
      }
    }
    ok = std::fwrite(buffer, 1, blockFrames * frameBytes, f) == blockFrames * frameBytes;
  }
  return ok;
}

int CAudioFile::WriteWav(const char* path)
{
  if (path == nullptr || path[0] == '\0')
    return kErrOpen;
  if (!hasData.load() || samples == nullptr || frames == 0)
    return kErrNoSamples;
  if (channels == 0 || sampleRate == 0)
    return kErrUnsupported;

  const WavOut w = OutputFormat();
  const bool simple = w.simple;
  const unsigned outBits = w.bits;
  const unsigned B = w.bytesPerSample;
  const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * B;
  // Simple: "WAVE" + fmt header and 16-byte body + data header = 4 + 24 + 8. Extensible: 4 + 8 +
  // 40 for fmt, 12 for fact and 8 for the data header.
  const uint32_t headerBytes = simple ? 36u : 4u + 48u + 12u + 8u;  // after "RIFF" and its size
  // The + 1 leaves room for the pad byte an odd-length chunk needs, so the RIFF size field still
  // fits in 32 bits.
  if (dataBytes + headerBytes + 1 > 0xFFFFFFFFull)
    return kErrWrite;
  const double gain = WriteGain();

  ByteSink h;
  h.Id("RIFF");
  // The RIFF size counts everything after this field, including the data pad byte.
  h.U32(static_cast<uint32_t>(headerBytes + dataBytes + (dataBytes & 1)));
  h.Id("WAVE");
  h.Id("fmt ");
  h.U32(simple ? 16 : 40);
  h.U16(simple ? 1 : 0xFFFE);
  h.U16(channels);
  h.U32(sampleRate);
  // Byte rate and block alignment come from the output width, not the width that was read.
  h.U32(sampleRate * channels * B);
  h.U16(channels * B);
  h.U16(outBits);
  if (!simple)
  {
    // Without a stored mask, mono gives 0x4, stereo 0x3 and other counts one bit per channel from
    // bit 0. 32 or more channels set every bit, because shifting a 32-bit word by 32 is undefined.
    const uint32_t mask = channelMask != 0 ? channelMask
                          : channels == 1  ? 0x4u
                          : channels == 2  ? 0x3u
                          : channels >= 32 ? 0xFFFFFFFFu
                                           : (1u << channels) - 1u;
    // Extension size 22, valid bits equal to the container width, the mask, then the 16-byte
    // sub-format identifier: the 2-byte tag followed by 14 fixed bytes.
    h.U16(22);
    h.U16(outBits);
    h.U32(mask);
    h.U16(w.isFloat ? 3 : 1);
    const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (uint8_t g : guidTail)
      h.b[h.size++] = g;
    // The extensible header always carries "fact" with the frame count; AppendWav updates that
    // count.
    h.Id("fact");
    h.U32(4);
    h.U32(frames);
  }
  h.Id("data");
  // The data size excludes the pad byte that follows the samples.
  h.U32(static_cast<uint32_t>(dataBytes));

  // Nothing reaches path before CommitTempFile; the stream belongs to the writer.
  os::AtomicFileWriter out(path);
  FILE* f = out.Stream();
  if (f == nullptr)
    return kErrOpen;
  bool ok = std::fwrite(h.b, 1, h.size, f) == h.size;
  ok = ok && WriteSampleData(f, w, gain);
  if (ok && (dataBytes & 1))
    ok = std::fputc(0, f) != EOF;
  return CommitTempFile(out, ok);
}

namespace
{
// Where the parts of an existing WAV file lie, for appending.
struct WavLayout
{
  unsigned tag = 0; // after resolving the extensible tag
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byteRate = 0;
  uint16_t blockAlign = 0;
  uint16_t bits = 0;
  int64_t factAt = -1; // offset of the "fact" chunk's frame count, or -1
  int64_t dataAt = -1; // offset of the first sample byte
  uint32_t dataSize = 0;
};

// Walks the chunks of a RIFF/WAVE file. Returns a Load code.
int ScanWav(FILE* f, int64_t fileSize, WavLayout& w)
{
  char id[4];
  uint32_t riffSize = 0;
  if (!ReadExact(f, id, 4) || !ReadU32(f, false, riffSize))
    return CAudioFile::kErrRead;
  if (std::memcmp(id, "RIFF", 4) != 0 || !ReadExact(f, id, 4) || std::memcmp(id, "WAVE", 4) != 0)
    return CAudioFile::kErrNotAudio;
  bool haveFmt = false;
  for (;;)
  {
    uint32_t size = 0;
    if (!ReadExact(f, id, 4) || !ReadU32(f, false, size))
      break;
    const int64_t at = Tell(f);
    // A chunk that claims more bytes than remain is a read error, which also keeps dataSize within
    // the file.
    if (at < 0 || static_cast<int64_t>(size) > fileSize - at)
      return CAudioFile::kErrRead;
    if (std::memcmp(id, "fmt ", 4) == 0)
    {
      uint8_t fmt[40] = {};
      // At most 40 bytes of fmt are read. A longer body is skipped by the seek below; a shorter
      // one leaves zeros.
      if (size < 16 || !ReadExact(f, fmt, std::min<size_t>(size, sizeof fmt)))
        return CAudioFile::kErrRead;
      w.tag = Le16(fmt);
      w.channels = Le16(fmt + 2);
      w.rate = Le32(fmt + 4);
      w.byteRate = Le32(fmt + 8);
      w.blockAlign = Le16(fmt + 12);
      w.bits = Le16(fmt + 14);
      if (w.tag == 0xFFFE)
      {
        if (size < 40)
          return CAudioFile::kErrRead;
        w.tag = Le16(fmt + 24);
      }
      haveFmt = true;
    }
    else if (std::memcmp(id, "fact", 4) == 0 && size >= 4)
      w.factAt = at;
    else if (std::memcmp(id, "data", 4) == 0)
    {
      w.dataAt = at;
      w.dataSize = size;
    }
    // Example: in a 1044-byte file whose data body ends at 1044, next is 1044 and the loop ends
    // with kOk; an odd data chunk followed by its pad byte ends the same way.
    const int64_t next = at + static_cast<int64_t>(size) + (size & 1u);
    if (next >= fileSize)
      break;
    // After the data chunk, only the end of the file may follow, because appended samples must
    // come directly after the existing ones.
    if (w.dataAt >= 0 || !SeekTo(f, next, fileSize))
    {
      // A chunk after the samples: they cannot grow in place.
      if (w.dataAt >= 0)
        return CAudioFile::kErrUnsupported;
      return CAudioFile::kErrRead;
    }
  }
  // Both a fmt and a data chunk must have been found; otherwise the result is kErrRead.
  return haveFmt && w.dataAt >= 0 ? CAudioFile::kOk : CAudioFile::kErrRead;
}

void PutLe32(uint8_t* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool PatchLe32(FILE* f, int64_t at, uint32_t v)
{
  uint8_t b[4];
  PutLe32(b, v);
  // Overwrites 4 bytes at an absolute offset and leaves the stream just after them.
  return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0 && std::fwrite(b, 1, 4, f) == 4;
}
}  // namespace

int CAudioFile::AppendWav(const char* path)
{
  if (path == nullptr || path[0] == '\0')
    return kErrOpen;
  if (!hasData.load() || samples == nullptr || frames == 0)
    return kErrNoSamples;
  if (channels == 0 || sampleRate == 0)
    return kErrUnsupported;

  FILE* in = os::OpenRegularFile(path);
  if (in == nullptr)
    return kErrOpen;
  int64_t fileSize = -1;
  WavLayout layout;
  int result = kErrRead;
  if (fseeko(in, 0, SEEK_END) == 0 && (fileSize = Tell(in)) >= 0 && fseeko(in, 0, SEEK_SET) == 0)
    result = ScanWav(in, fileSize, layout);
  const WavOut w = OutputFormat();
  const unsigned B = w.bytesPerSample;
  // The file must match exactly what WriteWav would write now. Example: held 24-bit stereo at
  // 48000 Hz needs tag 1, 24 bits, block alignment 6 and byte rate 288000.
  if (result == kOk &&
      (layout.tag != (w.isFloat ? 3u : 1u) || layout.channels != channels || layout.rate != sampleRate ||
       layout.byteRate != sampleRate * channels * B || layout.blockAlign != channels * B || layout.bits != w.bits))
    result = kErrUnsupported;
  const uint64_t frameBytes = static_cast<uint64_t>(channels) * B;
  // The old data is rounded down to whole frames, e.g. dataSize 1003 with 4-byte frames keeps
  // 1000. The last 3 bytes and any pad byte are not copied.
  const uint64_t oldData = layout.dataSize - layout.dataSize % std::max<uint64_t>(frameBytes, 1);
  const uint64_t newData = oldData + static_cast<uint64_t>(frames) * frameBytes;
  const uint64_t dataEnd = static_cast<uint64_t>(layout.dataAt) + newData;
  // Example: dataAt 44, oldData 1000 and 100 new stereo 16-bit frames give newData 1400, dataEnd
  // 1444 and a RIFF size of 1436, with no pad since 1400 is even.
  if (result == kOk && dataEnd + (newData & 1) - 8 > 0xFFFFFFFFull)
    result = kErrWrite;
  if (result != kOk)
  {
    std::fclose(in);
    return result;
  }

  // The file up to its last whole frame is copied, the samples follow, then the sizes are patched: the original
  // stays untouched until the finished copy replaces it.
  os::AtomicFileWriter writer(path);
  FILE* out = writer.Stream();
  if (out == nullptr)
  {
    std::fclose(in);
    return kErrOpen;
  }
  // ScanWav leaves the input at an arbitrary position, so it is rewound before everything up to
  // the last whole frame is copied.
  bool ok = fseeko(in, 0, SEEK_SET) == 0;
  uint8_t copy[16384];
  for (uint64_t left = static_cast<uint64_t>(layout.dataAt) + oldData; ok && left > 0;)
  {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sizeof copy));
    ok = ReadExact(in, copy, n) && std::fwrite(copy, 1, n, out) == n;
    left -= n;
  }
  std::fclose(in);
  // The gain comes from the peak of the held samples only; the existing samples are copied as
  // bytes.
  ok = ok && WriteSampleData(out, w, WriteGain());
  if (ok && (newData & 1))
    ok = std::fputc(0, out) != EOF;
  const uint64_t totalFrames = newData / frameBytes;
  // Both size fields are patched after all writing, at offset 4 and just before the data body, so
  // they match what was actually written.
  ok = ok && PatchLe32(out, 4, static_cast<uint32_t>(dataEnd + (newData & 1) - 8)) &&
       PatchLe32(out, layout.dataAt - 4, static_cast<uint32_t>(newData));
  if (ok && layout.factAt >= 0)
    ok = PatchLe32(out, layout.factAt, static_cast<uint32_t>(std::min<uint64_t>(totalFrames, 0xFFFFFFFFu)));
  return CommitTempFile(writer, ok);
}

int CAudioFile::LoadRaw(const char* path, const RawFormat& format, unsigned startFrame, unsigned maxFrames)
{
  if (path == nullptr || path[0] == '\0')
    return kErrOpen;
  // The same widths the headed readers take: integers of 1-32 bits, floats of exactly 32.
  if (format.channels == 0 || format.channels > 0xFFFF || format.bits == 0 || format.bits > 32 ||
      (format.isFloat && format.bits != 32) || !ValidRate(format.sampleRate))
    return kErrUnsupported;
  FILE* f = os::OpenRegularFile(path);
  if (f == nullptr)
    return kErrOpen;
  FILE* const previous = file;
  file = f;
  int result = kErrRead;
  Header h;
  h.sampleRate = format.sampleRate;
  h.bitsPerSample = static_cast<uint16_t>(format.bits);
  h.channels = static_cast<uint16_t>(format.channels);
  h.bytesPerSample = (format.bits - 1u) / 8u + 1u;
  h.isFloat = format.isFloat;
  h.bigEndian = format.bigEndian;
  h.signed8 = format.signed8;
  // frameBytes is at least 1, because channels and bits were checked to be nonzero.
  const uint64_t frameBytes = static_cast<uint64_t>(h.bytesPerSample) * h.channels;
  // A dataOffset past the end of the file leaves kErrRead.
  if (fseeko(file, 0, SEEK_END) == 0 && (fileSize = Tell(file)) >= 0 &&
      format.dataOffset <= static_cast<uint64_t>(fileSize))
  {
    // An incomplete last frame is left out.
    const uint64_t available = (static_cast<uint64_t>(fileSize) - format.dataOffset) / frameBytes;
    h.frames = SelectFrames(available, startFrame, maxFrames);
    const uint64_t first = format.dataOffset + static_cast<uint64_t>(startFrame) * frameBytes;
    // With no frames selected no seek is needed, and ReadSamples releases the held buffer as Load
    // does. A failed seek keeps kErrRead.
    if (h.frames == 0 || SeekTo(file, static_cast<int64_t>(first), fileSize))
      result = ReadSamples(h, false);
  }
  // file is restored before the stream is closed, so no member is left pointing at a closed
  // stream.
  file = previous;
  std::fclose(f);
  return result;
}
