#pragma once

// Reader of uncompressed audio files (RIFF/WAVE and AIFF/AIFC) into planar 32-bit float samples.

#include <atomic>
#include <cstdint>
#include <cstdio>

class CAudioFile
{
public:
  // Results of Load; every failure is one of these.
  static constexpr int kOk = 0;
  static constexpr int kErrOpen = -1;          // empty path, or no regular file that can be opened
  static constexpr int kErrRead = -2;          // chunk missing, short read, seek past the end, 0 channels or bits
  static constexpr int kErrNotAudio = -6;      // not RIFF/WAVE or FORM/AIFF/AIFC
  static constexpr int kErrUnsupported = -7;   // format tag, depth, compression, alignment or rate not supported
  static constexpr int kErrRawAlloc = -10;     // the raw sample buffer cannot be allocated
  static constexpr int kErrSampleAlloc = -11;  // the float sample buffer cannot be allocated
  static constexpr int kErrBusy = -12;         // a reader kept the samples marked in use for too long
  static constexpr int kErrWrite = -4;         // a writer's size limit or a short write
  static constexpr int kErrNoSamples = -9;     // a writer was asked to write with no samples held

  // Sample rates a header may give; anything else (0, negative, infinite, absurd) is unsupported.
  static constexpr double kMinSampleRate = 1.0;
  static constexpr double kMaxSampleRate = 10000000.0;

  CAudioFile() = default;
  ~CAudioFile();
  CAudioFile(const CAudioFile&) = delete;
  CAudioFile& operator=(const CAudioFile&) = delete;

  // Reads the file at path (UTF-8). startFrame skips that many frames, maxFrames 0 reads to the end, headerOnly
  // reads the header fields (the frame count as the header gives it, even when the samples were cut short) and
  // releases any samples held. Returns kOk or an error code; on failure the samples
  // and header fields held before stay as they were. UI thread.
  int Load(const char* path, unsigned startFrame, unsigned maxFrames, bool headerOnly);

  // The same from an open, seekable stream, read from its start; the caller keeps ownership of the stream.
  int LoadFromStream(FILE* stream, unsigned startFrame, unsigned maxFrames, bool headerOnly);

  // The samples of one channel (GetNumFrames() values), or null when channel is out of range or nothing is held.
  // With lock set the samples are marked in use and Load will not replace them until a call without lock.
  float* GetChannelData(unsigned channel, bool lock);

  int GetNumChannels() const { return channels; }
  unsigned GetSampleRate() const { return sampleRate; }
  int GetNumFrames() const { return static_cast<int>(frames > 0x7FFFFFFFu ? 0x7FFFFFFFu : frames); }
  uint32_t GetNumFramesU() const { return frames; }
  uint16_t GetBitsPerSample() const { return bitsPerSample; }
  uint32_t GetChannelMask() const { return channelMask; }
  bool HasData() const { return hasData.load(); }

  // Replaces the samples by frames x channels zeros with the given header fields (bits 1-32; 32 means float when
  // written). Returns kOk, kErrUnsupported for no channels, no frames, a bad rate or depth, or kErrSampleAlloc.
  int AllocateSilence(unsigned numFrames, unsigned numChannels, unsigned rate, unsigned bits);

  // Writes the held samples as a RIFF/WAVE file: 16-bit PCM for up to two channels of up to 16 bits, otherwise the
  // extensible format (PCM 16 or 24 bits, float for 32) with a "fact" chunk. When the peak exceeds 1 every sample
  // is divided by it; integer samples are rounded and clipped. Written to a temporary file that is renamed into
  // place; on any failure nothing is left behind. Returns kOk, kErrOpen, kErrNoSamples, kErrUnsupported (no
  // channels or rate) or kErrWrite (too large for RIFF, or a short write).
  int WriteWav(const char* path);

  // Appends the held samples to the WAV file at path, converted as WriteWav converts them (divided by their peak
  // when it exceeds 1). The file's format tag, channel count, rate, byte rate, block alignment and sample width must
  // be those WriteWav would write for the held samples, and its data chunk must be its last chunk; the RIFF and
  // data sizes and a "fact" chunk's frame count are updated. The file is rewritten through a temporary copy renamed
  // into place, so a failure leaves it as it was. Returns kOk, kErrOpen, kErrNoSamples, kErrNotAudio,
  // kErrUnsupported (no channels or rate, another format, a chunk after the data), kErrRead (no readable fmt or
  // data chunk) or kErrWrite (beyond the RIFF size limit, or a short write).
  int AppendWav(const char* path);

  // The format of a headerless file of interleaved samples.
  struct RawFormat
  {
    unsigned channels = 1;
    unsigned sampleRate = 44100;
    unsigned bits = 16;        // integers 1-32 bits (in whole bytes), floats 32
    bool isFloat = false;
    bool bigEndian = false;
    bool signed8 = false;      // 8-bit samples signed (as in AIFF) rather than offset by 128 (as in WAV)
    uint64_t dataOffset = 0;   // bytes to skip before the first sample
  };
  // Reads a headerless sample file as Load reads the samples of a WAV or AIFF file (startFrame, maxFrames; an
  // incomplete last frame is left out). Returns kOk, kErrOpen, kErrUnsupported (a format the readers do not take),
  // kErrRead, kErrRawAlloc, kErrSampleAlloc or kErrBusy; on failure the samples held before stay. UI thread.
  int LoadRaw(const char* path, const RawFormat& format, unsigned startFrame, unsigned maxFrames);

  // Bytes per stored sample of the file read: (bits - 1) / 8 + 1, 0 before any.
  unsigned GetBytesPerSample() const { return bitsPerSample == 0 ? 0u : (bitsPerSample - 1u) / 8u + 1u; }

  // Releases the samples; waits (bounded) for a reader holding the mark. Returns false when it had to give up.
  bool FreeSamples();

  // How long Load and FreeSamples wait for a reader that holds the mark before giving up (kErrBusy).
  void SetMarkWaitLimit(int milliseconds) { markWaitMs = milliseconds; }

private:
  struct Header
  {
    uint64_t frames = 0;  // frames to read after the start/limit selection
    uint32_t sampleRate = 0;
    uint32_t channelMask = 0;
    uint16_t bitsPerSample = 0;
    uint16_t channels = 0;
    unsigned bytesPerSample = 0;
    bool isFloat = false;
    bool bigEndian = false;
    bool signed8 = false;
  };

  // How WriteWav and AppendWav store the held samples.
  struct WavOut
  {
    bool simple = true; // plain 16-bit PCM header (else the extensible one)
    unsigned bits = 16;
    bool isFloat = false;
    unsigned bytesPerSample = 2;
  };
  WavOut OutputFormat() const;
  double WriteGain() const;
  bool WriteSampleData(FILE* f, const WavOut& w, double gain) const;

  int ReadWav(unsigned startFrame, unsigned maxFrames, bool headerOnly, Header& h);
  int ReadAiff(unsigned startFrame, unsigned maxFrames, bool headerOnly, Header& h);
  int ReadSamples(const Header& h, bool headerOnly);
  bool WaitForMarkClear();
  void Store(const Header& h, float* newSamples);

  FILE* file = nullptr;
  float* samples = nullptr;
  std::atomic<bool> hasData{false};
  std::atomic<bool> inUse{false};
  uint32_t frames = 0;
  uint32_t sampleRate = 0;
  uint32_t channelMask = 0;
  uint16_t bitsPerSample = 0;
  uint16_t channels = 0;
  int64_t fileSize = 0;
  int markWaitMs = 2000;
};
