/*
 * Captures a reference spectrum from an audio file, and keeps it in atomic arrays that the display
 * can read while a writer replaces them. A capture streams the file through a CMFFT, averages the
 * analyser's mean buffer onto the band-centre grid, and hands the result to Assign.
 * LoadReferenceFile decodes the fixed little-endian .ref layout into temporaries and also goes
 * through Assign, while SaveReferenceFile takes a Snapshot and encodes the same layout. Each
 * writer holds mWriteMutex around Write, so mSequence goes odd and then even once per replacement,
 * and Snapshot copies only across an even, unchanged count.
 */
#include "services/ReferenceCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "dsp/AudioFile.h"
#include "dsp/BandCenters.h"
#include "dsp/ChannelBuffers.h"
#include "dsp/MFFT.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"

namespace
{
// Frames decoded per read while streaming a file into the analyser: memory stays small whatever the file length.
constexpr unsigned kCaptureBlockFrames = 65536;

// Stores the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void PutLe32(uint8_t* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t* p)
{
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutLeDouble(uint8_t* p, double v)
{
  uint64_t u;
  // The double's bits are moved through memcpy into an integer, so the eight bytes can then be
  // written low byte first in the same order as PutLe32.
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i)
    p[i] = static_cast<uint8_t>(u >> (8 * i));
}
double GetLeDouble(const uint8_t* p)
{
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= static_cast<uint64_t>(p[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

// Copies the file's float channels into the double block.
void CopyToBlock(CAudioFile& af, int channels, ChannelBufferSet& block, int frames)
{
  for (int c = 0; c < channels; ++c)
  {
    const float* src = af.GetChannelData(static_cast<unsigned>(c), false);
    double* dst = block[c];
    // frames must not exceed the block's length; both callers pass at most blockFrames.
    for (int i = 0; i < frames; ++i)
      dst[i] = src[i];
  }
}

// Opens the file for its header alone, checks its channel count and rate, then decodes the samples
// into a CMFFT whose hop is kCaptureHop. It returns the analyser only when the analyser reports a
// finished frame.
std::unique_ptr<CMFFT> Analyse(const char* path, std::string& message)
{
  CAudioFile af;
  // The header first: a file that cannot be used is refused before any sample is decoded.
  if (af.Load(path, 0, 0, true) != CAudioFile::kOk)
  {
    message = kCaptureErrorCorrupt;
    return nullptr;
  }
  const int channels = af.GetNumChannels();
  if (channels > 2)
  {
    message = kCaptureErrorChannels;
    return nullptr;
  }
  const uint32_t total = af.GetNumFramesU();
  const double fs = af.GetSampleRate();
  // The grid reaches 22050 Hz and the analyser's bins are spaced by the rate: a header rate outside what audio is
  // recorded at gives no spectrum to speak of, so the file counts as unsupported.
  if (!(fs >= kCaptureMinRate && fs <= kCaptureMaxRate))
  {
    message = kCaptureErrorCorrupt;
    return nullptr;
  }

  auto analyser = std::make_unique<CMFFT>();
  analyser->SetNumInputs(channels);
  analyser->SetNumOutputs(channels);
  analyser->SetSampleRate(fs);
  analyser->SetParam(CMFFT::kParamN, kCaptureHop);
  analyser->SetParam(CMFFT::kParamSmoothingMode, 3);
  analyser->SetParam(CMFFT::kParamSmoothingSource, 0);

  if (total > 0)
  {
    // For example, 100000 frames gives blocks of 65536, so the file is read as 65536 frames and
    // then 34464 frames; a 20000-frame file is read in one block of 20000.
    const unsigned blockFrames = std::min<uint32_t>(total, kCaptureBlockFrames);
    ChannelBufferSet block(blockFrames, channels);
    if (total < static_cast<uint32_t>(kCaptureHop))
    {
      // A short file is fed again and again until the analyser has seen at least one hop.
      if (af.Load(path, 0, 0, false) != CAudioFile::kOk || af.GetNumChannels() != channels ||
          af.GetNumFramesU() != total)
      {
        message = kCaptureErrorCorrupt;
        return nullptr;
      }
      const int n = static_cast<int>(total);
      CopyToBlock(af, channels, block, n);
      // For example, 5000 frames are fed at fed = 0, 5000, 10000 and 15000: four passes and 20000
      // frames, which is at least one hop of 16384.
      for (int fed = 0; fed < kCaptureHop; fed += n)
        analyser->ProcessNoSmoothing(block.Get(), nullptr, n);
    }
    else
    {
      for (uint32_t start = 0; start < total; start += blockFrames)
      {
        // Each reload must still match the header and fit the block: the same channel count, at
        // least one frame, and no more than blockFrames, so CopyToBlock stays inside the buffer.
        if (af.Load(path, start, blockFrames, false) != CAudioFile::kOk || af.GetNumChannels() != channels ||
            af.GetNumFrames() <= 0 || af.GetNumFramesU() > blockFrames)
        {
          message = kCaptureErrorCorrupt;
          return nullptr;
        }
        const int n = af.GetNumFrames();
        CopyToBlock(af, channels, block, n);
        analyser->ProcessNoSmoothing(block.Get(), nullptr, n);
      }
    }
  }

  // A file that decoded cleanly can still leave the analyser without a complete frame.
  if (analyser->GetValue(CMFFT::kValueFrameReady) != 1.0)
  {
    message = kCaptureErrorNoFrames;
    return nullptr;
  }
  message = kCaptureSuccess;
  return analyser;
}
}  // namespace

// The message is cleared first, so it holds only the text of this capture.
std::unique_ptr<CMFFT> ConvertWav2Capture(const char* path, std::string& message)
{
  message.clear();
  try
  {
    return Analyse(path, message);
  }
  catch (const std::bad_alloc&)
  {
    // Nothing escapes into the host: a file we cannot hold is a file we cannot use.
    message = kCaptureErrorCorrupt;
    return nullptr;
  }
}

CReferenceSpectrum::CReferenceSpectrum() { InitReferenceCapture(); }

void CReferenceSpectrum::InitReferenceCapture() noexcept
{
  // The arrays are on the stack, which keeps the noexcept "no allocation" promise.
  double freqs[kRefPointCount];
  double levels[kRefPointCount];
  GetBandCenters(2, freqs, kRefPointCount);
  std::fill(levels, levels + kRefPointCount, kRefInitialLevel);
  std::lock_guard<std::mutex> lock(mWriteMutex);
  Write(freqs, levels);
}

void CReferenceSpectrum::Write(const double* freqsHz, const double* levels) noexcept
{
  // A relaxed load is enough here because writers are serialised by mWriteMutex. The count stays
  // odd from the next store until the final store of s + 2.
  const uint32_t s = mSequence.load(std::memory_order_relaxed);
  mSequence.store(s + 1, std::memory_order_relaxed);
  // Release stores: a reader that sees a new value also sees the odd count stored before it, and retries.
  for (int i = 0; i < kRefPointCount; ++i)
  {
    mRefFreqs[static_cast<size_t>(i)].store(freqsHz[i], std::memory_order_release);
    mRefLevels[static_cast<size_t>(i)].store(levels[i], std::memory_order_release);
  }
  mSequence.store(s + 2, std::memory_order_release);
}

// Out-of-range indices leave freqHz and level untouched. The frequency and the level are separate
// loads, so during a Write they may come from different sets; Snapshot is the consistent read.
int CReferenceSpectrum::Query(int index, float& freqHz, float& level) const noexcept
{
  if (index >= 0 && index < kRefPointCount)
  {
    freqHz = static_cast<float>(GetFreq(index));
    level = static_cast<float>(GetLevel(index));
  }
  return kRefPointCount;
}

double CReferenceSpectrum::GetFreq(int index) const noexcept
{
  return index >= 0 && index < kRefPointCount ? mRefFreqs[static_cast<size_t>(index)].load(std::memory_order_relaxed)
                                              : 0.0;
}

double CReferenceSpectrum::GetLevel(int index) const noexcept
{
  return index >= 0 && index < kRefPointCount ? mRefLevels[static_cast<size_t>(index)].load(std::memory_order_relaxed)
                                              : 0.0;
}

void CReferenceSpectrum::Snapshot(double* freqsHz, double* levels) const noexcept
{
  for (;;)
  {
    const uint32_t before = mSequence.load(std::memory_order_acquire);
    if ((before & 1u) == 0)
    {
      for (int i = 0; i < kRefPointCount; ++i)
      {
        freqsHz[i] = mRefFreqs[static_cast<size_t>(i)].load(std::memory_order_acquire);
        levels[i] = mRefLevels[static_cast<size_t>(i)].load(std::memory_order_acquire);
      }
      // An even count that is still the same means no Write ran during the copy; otherwise the
      // copy is repeated.
      if (mSequence.load(std::memory_order_relaxed) == before)
        return;
    }
    std::this_thread::yield();
  }
}

bool CReferenceSpectrum::ValidPoints(const double* freqsHz, const double* levels, int count) noexcept
{
  if (freqsHz == nullptr || levels == nullptr || count < 1)
    return false;
  for (int i = 0; i < count; ++i)
  {
    // The negated comparisons also reject NaN. Strictly ascending means a repeated frequency, such
    // as 10 then 10, fails.
    if (!std::isfinite(freqsHz[i]) || !(freqsHz[i] > 0.0) || (i > 0 && !(freqsHz[i] > freqsHz[i - 1])))
      return false;
    if (!std::isfinite(levels[i]) || levels[i] < 0.0)
      return false;
  }
  return true;
}

bool CReferenceSpectrum::Assign(const double* freqsHz, const double* levels, int count) noexcept
{
  // The count is checked first, so ValidPoints never reads past the caller's arrays for a short
  // set.
  if (count != kRefPointCount || !ValidPoints(freqsHz, levels, count))
    return false;
  std::lock_guard<std::mutex> lock(mWriteMutex);
  Write(freqsHz, levels);
  return true;
}

bool CReferenceSpectrum::LoadCaptureFromAudioFile(const char* path, std::string& message)
{
  if (path == nullptr)
    return false;
  std::unique_ptr<CMFFT> analyser = ConvertWav2Capture(path, message);
  if (!analyser)
    return false;
  const int n = static_cast<int>(analyser->GetValue(CMFFT::kValueN));
  const double* mean = analyser->GetBuffer(CMFFT::kBufferMean);
  double freqs[kRefPointCount];
  double levels[kRefPointCount];
  // The arrays hold exactly kRefPointCount centres, so any other count for this analyser is
  // refused before GetBandCenters writes into them.
  if (CountBandCenters(*analyser, 2) != kRefPointCount)
    return false;
  GetBandCenters(*analyser, 2, freqs);
  // Points above half the file's rate are not written by the band averaging: they get a defined "nothing here"
  // level rather than whatever the reference held before.
  std::fill(levels, levels + kRefPointCount, kRefLevelAboveNyquist);
  SmoothToBands(mean, n, freqs, kRefPointCount, levels, analyser->GetSampleRate());
  // Assign rejects a capture whose averaged levels are negative or not finite. It also rejects one
  // whose centres are not strictly ascending.
  if (!Assign(freqs, levels, kRefPointCount))
  {
    message = kCaptureErrorCorrupt;
    return false;
  }
  return true;
}

bool CReferenceSpectrum::LoadReferenceFile(const char* path)
{
  if (path == nullptr || path[0] == '\0')
    return false;
  FILE* f = os::OpenRegularFile(path);
  if (f == nullptr)
    return false;
  // The whole point set is read into temporaries; only a complete, valid file changes the reference.
  uint8_t bytes[kRefFileBytes];
  // kRefFileBytes is 12 + 16 × 134 = 2156. A shorter file fails this read, and bytes after the
  // first 2156 are never read.
  const bool complete = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
  std::fclose(f);
  if (!complete || GetLe32(bytes) != kRefFileMagic ||
      static_cast<int32_t>(GetLe32(bytes + 4)) != kRefFileVersion ||
      static_cast<int32_t>(GetLe32(bytes + 8)) != kRefPointCount)
    return false;
  double freqs[kRefPointCount];
  double levels[kRefPointCount];
  for (int i = 0; i < kRefPointCount; ++i)
  {
    // Frequencies start at byte 12 and levels start at 12 + 8 × 134 = 1084, each point 8 bytes
    // apart.
    freqs[i] = GetLeDouble(bytes + 12 + 8 * i);
    levels[i] = GetLeDouble(bytes + 12 + 8 * (kRefPointCount + i));
  }
  return Assign(freqs, levels, kRefPointCount);
}

bool CReferenceSpectrum::SaveReferenceFile(const char* path, std::string* reason) const
{
  if (path == nullptr || path[0] == '\0')
  {
    if (reason) *reason = "no file name";
    return false;
  }
  double freqs[kRefPointCount];
  double levels[kRefPointCount];
  // A Snapshot keeps the saved frequencies and levels from one write, even if another thread
  // assigns during the save.
  Snapshot(freqs, levels);
  uint8_t bytes[kRefFileBytes];
  PutLe32(bytes, kRefFileMagic);
  PutLe32(bytes + 4, static_cast<uint32_t>(kRefFileVersion));
  PutLe32(bytes + 8, static_cast<uint32_t>(kRefPointCount));
  for (int i = 0; i < kRefPointCount; ++i)
  {
    PutLeDouble(bytes + 12 + 8 * i, freqs[i]);
    PutLeDouble(bytes + 12 + 8 * (kRefPointCount + i), levels[i]);
  }
  return os::WriteFileAtomically(path, bytes, sizeof bytes, nullptr, reason);
}
