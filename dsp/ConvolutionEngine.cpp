#include "dsp/ConvolutionEngine.h"

#include "dsp/Fft.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr int kDoubleBytes = static_cast<int>(sizeof(double));
constexpr int kComplexBytes = 2 * kDoubleBytes;
// Largest frame count whose byte size still fits the queues' int byte counts.
constexpr int kMaxFrames = INT_MAX / kDoubleBytes;

// Below this a sample counts as 0 in a spectrum: far under any audible level, and it keeps denormals out.
constexpr double kFlushBelow = 0x1p-54;
// Input blocks and impulse partitions quieter than these are skipped.
constexpr double kSilentInput = 1e-12;
constexpr double kSilentImpulse = 1e-15;
// Two channels whose samples differ by no more than this share one transform.
constexpr double kSharedTolerance = 1e-12;

// History slot flags.
constexpr uint8_t kSlotSilent = 0;
constexpr uint8_t kSlotShared = 1;      // channel d's input, equal to the next channel's
constexpr uint8_t kSlotOwn = 2;         // channel d's own input (or a pair packed with the next channel)
constexpr uint8_t kSlotCrossPacked = 3; // channel d's and the next channel's different inputs in one spectrum

inline double Flush(double v) noexcept
{
  // NaN fails the comparison and infinity exceeds the range, so both become 0 here as well.
  return std::fabs(v) >= kFlushBelow && std::fabs(v) <= std::numeric_limits<double>::max() ? v : 0.0;
}

constexpr bool IsPowerOfTwo(int n) noexcept
{
  return n > 0 && (n & (n - 1)) == 0;
}

// Rounds a requested FFT size up to a power of two within the engine's range.
int RoundFftSize(int requested) noexcept
{
  int size = CConvolutionEngine::kMinFftSize;
  while (size < requested && size < CConvolutionEngine::kMaxFftSize)
    size *= 2;
  return size;
}

// FFT size for fftSize <= 0: the smallest power of two from 32 that reaches 2 x length or the cap.
int AutoFftSize(int fftSize, int length) noexcept
{
  const int64_t cap = fftSize < -15 ? -2 * static_cast<int64_t>(fftSize) : CConvolutionEngine::kMaxFftSize;
  const int64_t target = 2 * static_cast<int64_t>(length);
  int64_t size = CConvolutionEngine::kMinFftSize;
  while (size < target && size < cap && size < CConvolutionEngine::kMaxFftSize)
    size *= 2;
  return static_cast<int>(size);
}

// Byte count of count items of itemBytes, or -1 when it does not fit an int.
int ByteCount(int64_t count, int itemBytes) noexcept
{
  const int64_t bytes = count * itemBytes;
  return (count < 0 || bytes > INT_MAX) ? -1 : static_cast<int>(bytes);
}

bool ResizeExactly(CHeapBuffer& buffer, int bytes, bool allowShrink = true) noexcept
{
  if (bytes < 0) return false;
  buffer.Resize(bytes, allowShrink);
  return buffer.GetSize() == bytes;
}

// The sample at byte offset `bytes` of a channel's output queue (doubles).
double* OutputAt(CHeapBuffer& output, int bytes) noexcept
{
  return reinterpret_cast<double*>(static_cast<char*>(output.Get()) + bytes);
}

// Marks frames (> 0) more of a channel's output queue read, at most all of it.
void ConsumeOutputFrames(CHeapBuffer& output, int& readBytes, int frames) noexcept
{
  const int bytes = ByteCount(frames, kDoubleBytes) < 0 ? INT_MAX : frames * kDoubleBytes;
  const int size = output.GetSize();
  readBytes = bytes > size - readBytes ? size : readBytes + bytes;
  if (readBytes > size / 2)
  {
    // Compact only when more than half is read, so each sample moves at most once on average.
    const int unread = size - readBytes;
    char* data = static_cast<char*>(output.Get());
    if (unread > 0) std::memmove(data, data + readBytes, static_cast<size_t>(unread));
    output.Resize(unread, false);
    readBytes = 0;
  }
}

void FlushCopy(double* dst, const double* src, int frames) noexcept
{
  if (!src)
  {
    std::memset(dst, 0, static_cast<size_t>(frames) * sizeof(double));
    return;
  }
  for (int i = 0; i < frames; ++i)
    dst[i] = Flush(src[i]);
}

} // namespace

// The engine's transform is the shared table-driven one with the exponent e^(+2 pi i t k / n) forward and
// e^(-...) inverse, both unscaled; bins stay in natural order.
void FftInit() noexcept
{
  // Tables for the sizes the FIR modes use most; larger sizes are built by PrepareImpulse before their first use.
  FftPrepare<double>(65536);
}

void Fft(double* data, int n, bool inverse) noexcept
{
  if (!data || n < 2 || n > CConvolutionEngine::kMaxFftSize || !IsPowerOfTwo(n)) return;
  const int log2n = fftcore::Log2Size(n);
  if (inverse)
    fftcore::Forward(data, log2n);
  else
    fftcore::Inverse(data, log2n);
}

// ---------------------------------------------------------------------------------------------------------------

CConvolutionEngine::CConvolutionEngine()
{
  FftInit();
}

CConvolutionEngine::~CConvolutionEngine() = default;

int CConvolutionEngine::GetQueuedInput(int ch) const noexcept
{
  if (ch < 0 || ch >= kMaxChannels) return 0;
  return mInputQueue[ch].GetQueued() / kDoubleBytes;
}

int CConvolutionEngine::GetWaitingOutput(int ch) const noexcept
{
  if (ch < 0 || ch >= kMaxChannels) return 0;
  return (mOutput[ch].GetSize() - mOutputReadBytes[ch]) / kDoubleBytes;
}

bool CConvolutionEngine::ChannelReady(int ch) const noexcept
{
  if (!HasImpulse() || mImpulse.mFftSize <= 0) return false;
  return mHistoryFftSize == mImpulse.mFftSize && mHistoryPartitions == mImpulse.mPartitions &&
         mInputHistory[ch].GetSize() ==
             ByteCount(static_cast<int64_t>(mImpulse.mPartitions) * mImpulse.mFftSize, kComplexBytes) &&
         mHistoryFlags[ch].GetSize() == mImpulse.mPartitions &&
         mOverlap[ch].GetSize() == mImpulse.mFftSize / 2 * kDoubleBytes;
}

namespace
{
// The part of an impulse an engine uses: per channel its length from offset on (limited to maxLength when that is
// positive, never negative), the longest of them, and the channel count after merging two equal channels.
struct ImpulseExtent
{
  int channels = 1;
  int channelLength[CConvolutionEngine::kMaxChannels] = {0, 0};
  int length = 0;
};

ImpulseExtent MeasureImpulse(const CImpulseBuffer* impulse, int offset, int maxLength, bool keepChannels) noexcept
{
  ImpulseExtent extent;
  extent.channels = impulse ? std::clamp(impulse->GetNumChannels(), 1, CConvolutionEngine::kMaxChannels) : 1;
  for (int c = 0; c < extent.channels; ++c)
  {
    int len = (impulse && impulse->GetSamples(c)) ? impulse->GetLength(c) - offset : 0;
    if (maxLength > 0) len = std::min(len, maxLength);
    extent.channelLength[c] = std::max(len, 0); // an offset beyond the end leaves nothing, never a negative length
    extent.length = std::max(extent.length, extent.channelLength[c]);
  }
  if (extent.channels == 2 && !keepChannels && impulse->GetLength(0) == impulse->GetLength(1) &&
      (impulse->GetLength(0) == 0 || std::memcmp(impulse->GetSamples(0), impulse->GetSamples(1),
                                                 static_cast<size_t>(impulse->GetLength(0)) * sizeof(double)) == 0))
    extent.channels = 1;
  return extent;
}
} // namespace

void CConvolutionImpulse::Swap(CConvolutionImpulse& other) noexcept
{
  for (int c = 0; c < CConvolutionEngine::kMaxChannels; ++c)
  {
    mSpectra[c].Swap(other.mSpectra[c]);
    mFlags[c].Swap(other.mFlags[c]);
  }
  mCross.Swap(other.mCross);
  std::swap(mChannels, other.mChannels);
  std::swap(mFftSize, other.mFftSize);
  std::swap(mLength, other.mLength);
  std::swap(mPartitions, other.mPartitions);
  std::swap(mCrossReady, other.mCrossReady);
  std::swap(mCrossSilent, other.mCrossSilent);
}

int CConvolutionEngine::PrepareImpulse(CConvolutionImpulse& out, const CImpulseBuffer* impulse, int fftSize, int offset,
                                       int maxLength, bool keepChannels)
{
  offset = std::max(offset, 0);
  const ImpulseExtent extent = MeasureImpulse(impulse, offset, maxLength, keepChannels);
  const int channels = extent.channels;
  const int fft = fftSize > 0 ? RoundFftSize(fftSize) : AutoFftSize(fftSize, extent.length);
  const int block = fft / 2;
  int partitions = extent.length > 0 ? static_cast<int>((static_cast<int64_t>(extent.length) + block - 1) / block) : 0;
  const int spectrumBytes = ByteCount(static_cast<int64_t>(partitions) * fft, kComplexBytes);

  out.mChannels = channels;
  out.mFftSize = fft;
  out.mLength = extent.length;
  bool ok = spectrumBytes >= 0;
  for (int c = 0; c < channels && ok; ++c)
    ok = ResizeExactly(out.mSpectra[c], spectrumBytes) && ResizeExactly(out.mFlags[c], partitions);
  if (!ok || partitions == 0)
  {
    // Without an impulse the engine passes its input through; a failed allocation ends up the same way.
    partitions = 0;
    out.mLength = 0;
  }
  for (int c = partitions > 0 ? channels : 0; c < kMaxChannels; ++c)
  {
    out.mSpectra[c].Resize(0);
    out.mFlags[c].Resize(0);
  }
  out.mPartitions = partitions;

  // Tables for this size now, so that the audio thread's first transform of it does not allocate them.
  if (partitions > 0) FftPrepare<double>(fft);
  const double scale = 1.0 / fft;
  for (int c = 0; c < channels && partitions > 0; ++c)
  {
    if (c == 1)
    {
      // Channel 1 went into channel 0's spectra as the imaginary part: its own spectra come out of those.
      SeparateImaginaryPart(out);
      break;
    }
    const double* re = impulse->GetSamples(c) ? impulse->GetSamples(c) + offset : nullptr;
    const double* im = (c + 1 < channels && impulse->GetSamples(c + 1)) ? impulse->GetSamples(c + 1) + offset : nullptr;
    const int reLength = extent.channelLength[c];
    const int imLength = c + 1 < channels ? extent.channelLength[c + 1] : 0;
    auto* flags = out.mFlags[c].GetAs<uint8_t>();
    for (int k = 0; k < partitions; ++k)
    {
      double* spectrum = out.mSpectra[c].GetAs<double>() + static_cast<size_t>(k) * fft * 2;
      // The first half is written below; the second is the zero padding.
      std::memset(spectrum + 2 * block, 0, static_cast<size_t>(fft - block) * 2 * sizeof(double));
      const int start = k * block;
      double maxRe = 0.0;
      double maxIm = 0.0;
      for (int m = 0; m < block; ++m)
      {
        const int i = start + m;
        const double vr = (re && i < reLength) ? Flush(re[i] * scale) : 0.0;
        const double vi = (im && i < imLength) ? Flush(im[i] * scale) : 0.0;
        spectrum[2 * m] = vr;
        spectrum[2 * m + 1] = vi;
        maxRe = std::max(maxRe, std::fabs(vr));
        maxIm = std::max(maxIm, std::fabs(vi));
      }
      if (maxRe > kSilentImpulse || maxIm > kSilentImpulse)
      {
        flags[k] = maxRe > kSilentImpulse ? 2 : 1;
        Fft(spectrum, fft, false);
      }
      else
        flags[k] = 0;
      // Channel 1 on its own: its samples, flushed alike, are the imaginary parts here.
      if (c + 1 < channels) out.mFlags[1].GetAs<uint8_t>()[k] = maxIm > kSilentImpulse ? 2 : 0;
    }
  }
  BuildCrossSpectra(out);
  return block;
}

int CConvolutionEngine::SwapImpulse(CConvolutionImpulse& prepared) noexcept
{
  const int combineBytes = ByteCount(4 * static_cast<int64_t>(prepared.mFftSize), kDoubleBytes);
  if (prepared.mFftSize <= 0 || (mCombine.GetSize() != combineBytes && !ResizeExactly(mCombine, combineBytes)))
    return -1;

  const int oldImpulseChannels = mImpulse.mChannels;
  const int oldFftSize = mImpulse.mFftSize;
  const int oldPartitions = mImpulse.mPartitions;
  mImpulse.Swap(prepared);
  mDirectLength[0] = mDirectLength[1] = 0;

  // Per-channel state built for another size would be indexed out of bounds: reshape it now, keeping as much of
  // the running history as still applies, so that a new kernel takes over without a gap.
  if (mProcessingChannels > 0)
  {
    for (int ch = 0; ch < mProcessingChannels; ++ch)
    {
      if (!HasImpulse())
      {
        PassThroughQueuedInput(ch);
        FreeChannel(ch);
        continue;
      }
      if (mHistoryFftSize != mImpulse.mFftSize || mHistoryPartitions != mImpulse.mPartitions || !ChannelReady(ch))
        if (!ReshapeHistory(ch, oldFftSize, oldPartitions)) FreeChannel(ch);
    }
  }
  mHistoryFftSize = HasImpulse() ? mImpulse.mFftSize : 0;
  mHistoryPartitions = mImpulse.mPartitions;
  if (HasImpulse() && oldFftSize != mImpulse.mFftSize) mHistoryPos[0] = mHistoryPos[1] = 0;

  // History slots of a pair step hold two channels packed in one spectrum; they mean something else once the
  // impulse changes between one and two channels, so they are dropped then.
  if (oldImpulseChannels != mImpulse.mChannels) ClearHistoryFlags();
  return mImpulse.mFftSize / 2;
}

int CConvolutionEngine::LoadImpulse(const CImpulseBuffer* impulse, int fftSize, int offset, int maxLength, bool direct,
                                    bool keepChannels, bool clear)
{
  if (!direct)
  {
    CConvolutionImpulse prepared;
    const int latency = PrepareImpulse(prepared, impulse, fftSize, offset, maxLength, keepChannels);
    return SwapImpulse(prepared) < 0 ? GetLatency() : latency;
  }

  offset = std::max(offset, 0);
  const ImpulseExtent extent = MeasureImpulse(impulse, offset, maxLength, keepChannels);
  mImpulse.mChannels = extent.channels;
  mImpulse.mLength = extent.length;
  mImpulse.mFftSize = 0;
  mImpulse.mPartitions = 0;
  mImpulse.mCrossReady = false;
  mImpulse.mCross.Resize(0);
  for (int c = 0; c < kMaxChannels; ++c)
  {
    mDirectLength[c] = 0;
    mImpulse.mFlags[c].Resize(0);
    const int len = c < extent.channels ? extent.channelLength[c] : 0;
    if (len == 0 || !ResizeExactly(mImpulse.mSpectra[c], ByteCount(len, kDoubleBytes)))
    {
      mImpulse.mSpectra[c].Resize(0);
      continue;
    }
    const double* src = impulse->GetSamples(c) + offset;
    double* reversed = mImpulse.mSpectra[c].GetAs<double>();
    for (int m = 0; m < len; ++m)
      reversed[m] = Flush(src[len - 1 - m]);
    mDirectLength[c] = len;
  }
  if (clear) ClearChannelState();
  return 0;
}

void CConvolutionEngine::SeparateImaginaryPart(CConvolutionImpulse& impulse) noexcept
{
  // P = FFT(h0 + i h1) with h0, h1 real gives H1(k) = (P(k) - conj P(F - k)) / 2i, that is
  // re H1(k) = (im P(k) + im P(F - k)) / 2 and im H1(k) = (re P(F - k) - re P(k)) / 2.
  const int fft = impulse.mFftSize;
  const uint8_t* flags = impulse.mFlags[1].GetAs<uint8_t>();
  for (int k = 0; k < impulse.mPartitions; ++k)
  {
    const double* p = impulse.mSpectra[0].GetAs<double>() + static_cast<size_t>(k) * fft * 2;
    double* h = impulse.mSpectra[1].GetAs<double>() + static_cast<size_t>(k) * fft * 2;
    if (flags[k] == 0)
    {
      std::memset(h, 0, static_cast<size_t>(fft) * 2 * sizeof(double));
      continue;
    }
    for (int b = 0; b < fft; ++b)
    {
      const int m = (fft - b) & (fft - 1);
      h[2 * b] = 0.5 * (p[2 * b + 1] + p[2 * m + 1]);
      h[2 * b + 1] = 0.5 * (p[2 * m] - p[2 * b]);
    }
  }
}

void CConvolutionEngine::BuildCrossSpectra(CConvolutionImpulse& impulse) noexcept
{
  impulse.mCrossReady = false;
  impulse.mCrossSilent = true;
  if (impulse.mChannels != 2 || impulse.mPartitions != 1 ||
      !ResizeExactly(impulse.mCross, ByteCount(2 * static_cast<int64_t>(impulse.mFftSize), kComplexBytes)))
  {
    impulse.mCross.Resize(0);
    return;
  }
  // Impulse channel 0 holds P = FFT(h0 + i h1), channel 1 holds H1 = FFT(h1); H0 = P - i H1. A partition that was
  // not transformed is silent.
  const int fft = impulse.mFftSize;
  const bool sound0 = impulse.mFlags[0].GetAs<uint8_t>()[0] != 0;
  const bool sound1 = impulse.mFlags[1].GetAs<uint8_t>()[0] != 0;
  const double* packed = impulse.mSpectra[0].GetAs<double>();
  const double* h1 = impulse.mSpectra[1].GetAs<double>();
  double* a = impulse.mCross.GetAs<double>();
  double* b = a + 2 * fft;
  for (int k = 0; k < fft; ++k)
  {
    const double pr = sound0 ? packed[2 * k] : 0.0;
    const double pi = sound0 ? packed[2 * k + 1] : 0.0;
    const double h1r = sound1 ? h1[2 * k] : 0.0;
    const double h1i = sound1 ? h1[2 * k + 1] : 0.0;
    const double h0r = pr + h1i;
    const double h0i = pi - h1r;
    a[2 * k] = 0.5 * (h0r + h1r);
    a[2 * k + 1] = 0.5 * (h0i + h1i);
    b[2 * k] = 0.5 * (h0r - h1r);
    b[2 * k + 1] = 0.5 * (h0i - h1i);
  }
  impulse.mCrossSilent = !sound0 && !sound1;
  impulse.mCrossReady = true;
}

bool CConvolutionEngine::ReshapeHistory(int ch, int oldFftSize, int oldPartitions) noexcept
{
  const int fft = mImpulse.mFftSize;
  const int partitions = mImpulse.mPartitions;
  const int slotDoubles = 2 * fft;
  const int historyBytes = ByteCount(static_cast<int64_t>(partitions) * fft, kComplexBytes);
  const bool sameSlots =
      oldFftSize == fft && oldPartitions > 0 &&
      mInputHistory[ch].GetSize() == ByteCount(static_cast<int64_t>(oldPartitions) * fft, kComplexBytes) &&
      mHistoryFlags[ch].GetSize() == oldPartitions;

  CHeapBuffer history;
  CHeapBuffer flags;
  if (!ResizeExactly(history, historyBytes) || !flags.ResizeZeroed(partitions)) return false;

  auto* newFlags = flags.GetAs<uint8_t>();
  if (sameSlots)
  {
    // Keep the newest slots in ring order: new slot (newest - k) holds old slot (old position - k).
    const int keep = std::min(oldPartitions, partitions);
    const int newest = partitions - 1;
    const auto* oldFlags = mHistoryFlags[ch].GetAs<uint8_t>();
    const double* oldHistory = mInputHistory[ch].GetAs<double>();
    for (int k = 0; k < keep; ++k)
    {
      const int from = ((mHistoryPos[ch] - k) % oldPartitions + oldPartitions) % oldPartitions;
      const int to = newest - k;
      newFlags[to] = oldFlags[from];
      std::memcpy(history.GetAs<double>() + static_cast<size_t>(to) * slotDoubles,
                  oldHistory + static_cast<size_t>(from) * slotDoubles,
                  static_cast<size_t>(slotDoubles) * sizeof(double));
    }
    mHistoryPos[ch] = newest;
  }
  else
  {
    std::memset(history.Get(), 0, static_cast<size_t>(historyBytes));
    mHistoryPos[ch] = 0;
  }

  // The overlap keeps the tail it holds, cut or padded to the new block length.
  const int overlapBytes = fft / 2 * kDoubleBytes;
  const int oldOverlapBytes = mOverlap[ch].GetSize();
  CHeapBuffer overlap;
  if (!overlap.ResizeZeroed(overlapBytes)) return false;
  if (oldOverlapBytes > 0)
    std::memcpy(overlap.Get(), mOverlap[ch].Get(), static_cast<size_t>(std::min(oldOverlapBytes, overlapBytes)));

  mInputHistory[ch].Swap(history);
  mHistoryFlags[ch].Swap(flags);
  mOverlap[ch].Swap(overlap);
  return true;
}

void CConvolutionEngine::ClearHistoryFlags() noexcept
{
  for (auto& flags : mHistoryFlags)
    if (flags.GetSize() > 0) std::memset(flags.Get(), 0, static_cast<size_t>(flags.GetSize()));
}

void CConvolutionEngine::FreeChannel(int ch) noexcept
{
  mInputHistory[ch].Resize(0);
  mHistoryFlags[ch].Resize(0);
  mOverlap[ch].Resize(0);
}

void CConvolutionEngine::PassThroughQueuedInput(int ch) noexcept
{
  int queued = GetQueuedInput(ch);
  double* scratch = mCombine.GetAs<double>();
  const int scratchFrames = mCombine.GetSize() / kDoubleBytes;
  while (queued > 0)
  {
    double* out = nullptr;
    int n = queued;
    if (scratch && scratchFrames > 0)
    {
      n = std::min(queued, scratchFrames);
      if (!mInputQueue[ch].CopyOut(0, scratch, n * kDoubleBytes)) break;
      out = GrowOutput(ch, n);
      if (!out) break;
      FlushCopy(out, scratch, n);
    }
    else
    {
      // Without scratch, copy straight into the grown output queue.
      out = GrowOutput(ch, n);
      if (!out || !mInputQueue[ch].CopyOut(0, out, n * kDoubleBytes)) break;
      for (int i = 0; i < n; ++i)
        out[i] = Flush(out[i]);
    }
    mInputQueue[ch].Advance(n * kDoubleBytes);
    queued -= n;
  }
}

double* CConvolutionEngine::GrowOutput(int ch, int frames) noexcept
{
  const int oldBytes = mOutput[ch].GetSize();
  const int addBytes = ByteCount(frames, kDoubleBytes);
  if (addBytes < 0 || addBytes > INT_MAX - oldBytes) return nullptr;
  mOutput[ch].Resize(oldBytes + addBytes, false);
  if (mOutput[ch].GetSize() != oldBytes + addBytes) return nullptr;
  return OutputAt(mOutput[ch], oldBytes);
}

bool CConvolutionEngine::AppendOutput(int ch, const double* samples, int frames) noexcept
{
  if (frames <= 0) return true;
  double* out = GrowOutput(ch, frames);
  if (!out) return false;
  if (samples)
    std::memcpy(out, samples, static_cast<size_t>(frames) * sizeof(double));
  else
    std::memset(out, 0, static_cast<size_t>(frames) * sizeof(double));
  return true;
}

bool CConvolutionEngine::PadOutput(int frames) noexcept
{
  bool ok = true;
  for (int ch = 0; ch < mProcessingChannels; ++ch)
    ok = AppendOutput(ch, nullptr, frames) && ok;
  return ok;
}

void CConvolutionEngine::ClearChannelState() noexcept
{
  for (int ch = 0; ch < kMaxChannels; ++ch)
  {
    mInputQueue[ch].Clear();
    mOutput[ch].Resize(0, false);
    mOutputReadBytes[ch] = 0;
    mDirectHistory[ch].Resize(0, false);
    mDirectReadFrames[ch] = 0;
    FreeChannel(ch);
  }
  mHistoryPos[0] = mHistoryPos[1] = 0;
  mHistoryFftSize = 0;
  mHistoryPartitions = 0;
}

bool CConvolutionEngine::BuildChannelHistory(int ch) noexcept
{
  const int historyBytes = ByteCount(static_cast<int64_t>(mImpulse.mPartitions) * mImpulse.mFftSize, kComplexBytes);
  if (!mInputHistory[ch].ResizeZeroed(historyBytes) || !mHistoryFlags[ch].ResizeZeroed(mImpulse.mPartitions) ||
      !mOverlap[ch].ResizeZeroed(mImpulse.mFftSize / 2 * kDoubleBytes))
  {
    FreeChannel(ch);
    return false;
  }
  // Warm the queues so that the audio thread finds the room it needs: a block and a half of input and the
  // output that compaction lets build up.
  const int block = mImpulse.mFftSize / 2;
  const int reserveFrames = std::min(4 * block, kMaxFrames / 2);
  const int outputBytes = mOutput[ch].GetSize();
  if (outputBytes <= INT_MAX - reserveFrames * kDoubleBytes)
  {
    mOutput[ch].Resize(outputBytes + reserveFrames * kDoubleBytes, false);
    mOutput[ch].Resize(outputBytes, false);
  }
  if (mInputQueue[ch].GetQueued() == 0 && mInputQueue[ch].GetNumSpares() == 0)
  {
    const int warmBytes = std::min(3 * block, kMaxFrames / 2) * kDoubleBytes;
    for (int bytes = 0; bytes < warmBytes; bytes += CChunkQueue::kBlockBytes)
      if (!mInputQueue[ch].Append(nullptr, CChunkQueue::kBlockBytes)) break;
    mInputQueue[ch].Clear();
  }
  return true;
}

void CConvolutionEngine::SetUpChannels(int channels) noexcept
{
  mProcessingChannels = channels;
  mHistoryPos[0] = mHistoryPos[1] = 0;
  int largest = 0;
  for (int j = 0; j < kMaxChannels; ++j)
  {
    if (j < channels)
    {
      if ((mImpulse.mFftSize == 0 || !HasImpulse()) && GetQueuedInput(j) > 0) PassThroughQueuedInput(j);
      // Line the channels up: a new channel starts with as much silence as the earlier ones have queued.
      const int queued = GetWaitingOutput(j) + GetQueuedInput(j);
      largest = std::max(largest, queued);
      AppendOutput(j, nullptr, largest - queued);
      if (mImpulse.mFftSize > 0 && HasImpulse())
        BuildChannelHistory(j);
      else
        FreeChannel(j);
    }
    else
    {
      mInputQueue[j].Clear();
      mOutput[j].Resize(0);
      mOutputReadBytes[j] = 0;
      mDirectHistory[j].Resize(0);
      mDirectReadFrames[j] = 0;
      FreeChannel(j);
    }
  }
  mHistoryFftSize = HasImpulse() ? mImpulse.mFftSize : 0;
  mHistoryPartitions = mImpulse.mPartitions;
}

void CConvolutionEngine::AddInput(const double* const* input, int frames, int channels) noexcept
{
  if (channels <= 0 || frames < 0 || frames > kMaxFrames) return;
  channels = std::min(channels, kMaxChannels);
  if (channels != mProcessingChannels) SetUpChannels(channels);
  if (frames == 0) return;

  if (mImpulse.mFftSize == 0)
  {
    AddInputDirect(input, frames);
    return;
  }

  for (int ch = 0; ch < channels; ++ch)
  {
    const double* src = input ? input[ch] : nullptr;
    if (HasImpulse())
    {
      if (ChannelReady(ch)) mInputQueue[ch].Append(src, frames * kDoubleBytes);
    }
    else if (double* out = GrowOutput(ch, frames))
      FlushCopy(out, src, frames);
  }
}

void CConvolutionEngine::AddInputDirect(const double* const* input, int frames) noexcept
{
  for (int ch = 0; ch < mProcessingChannels; ++ch)
  {
    const double* src = input ? input[ch] : nullptr;
    int ic = ch < mImpulse.mChannels ? ch : ch - mImpulse.mChannels;
    ic = std::clamp(ic, 0, mImpulse.mChannels - 1);
    const int taps = mDirectLength[ic];
    if (taps == 0)
    {
      if (double* out = GrowOutput(ch, frames)) FlushCopy(out, src, frames);
      continue;
    }

    // The history holds, from the read position on, the taps - 1 samples before the new input (zeros at the
    // start), so each output sees a full window.
    CHeapBuffer& history = mDirectHistory[ch];
    int& read = mDirectReadFrames[ch];
    const int size = history.GetSize() / kDoubleBytes;
    const int unread = size - read;
    const int past = taps - 1;
    if (static_cast<int64_t>(past) + frames > kMaxFrames / 2) continue;
    if (unread < past)
    {
      // First input, or a longer impulse: rebuild the window at the front with zeros before the known samples.
      const int pad = past - unread;
      const int total = past + frames;
      history.Resize(std::max(size, total) * kDoubleBytes, false);
      if (history.GetSize() != std::max(size, total) * kDoubleBytes) continue;
      double* h = history.GetAs<double>();
      if (unread > 0) std::memmove(h + pad, h + read, static_cast<size_t>(unread) * sizeof(double));
      std::memset(h, 0, static_cast<size_t>(pad) * sizeof(double));
      history.Resize(total * kDoubleBytes, false);
      read = 0;
    }
    else
    {
      read += unread - past; // anything older than the window is no longer needed
      history.Resize((size + frames) * kDoubleBytes, false);
      if (history.GetSize() != (size + frames) * kDoubleBytes) continue;
    }
    double* h = history.GetAs<double>();
    const double* window = h + read;
    FlushCopy(h + read + past, src, frames);

    double* out = GrowOutput(ch, frames);
    if (!out)
    {
      history.Resize((read + past) * kDoubleBytes, false);
      continue;
    }
    const double* reversed = mImpulse.mSpectra[ic].GetAs<double>();
    for (int k = 0; k < frames; ++k)
    {
      double sum = 0.0;
      for (int m = 0; m < taps; ++m)
        sum += reversed[m] * window[k + m];
      out[k] = sum;
    }
    read += frames;
    const int total = read + past;
    if (read > total / 2)
    {
      std::memmove(h, h + read, static_cast<size_t>(past) * sizeof(double));
      history.Resize(past * kDoubleBytes, false);
      read = 0;
    }
  }
}

int CConvolutionEngine::GetAvailable(int wanted, bool noSharing) noexcept
{
  if (mProcessingChannels <= 0) return 0;
  if (mImpulse.mFftSize == 0) return GetWaitingOutput(0);

  const int block = mImpulse.mFftSize / 2;
  for (int d = 0; d < mProcessingChannels; ++d)
  {
    if (!ChannelReady(d)) continue;
    while (GetWaitingOutput(d) < wanted && GetQueuedInput(d) >= block)
    {
      const int before = GetQueuedInput(d);
      ProcessBlock(d, noSharing);
      if (GetQueuedInput(d) == before) break; // no room for the output: try again on the next call
    }
  }
  int available = INT_MAX;
  for (int ch = 0; ch < mProcessingChannels; ++ch)
    available = std::min(available, GetWaitingOutput(ch));
  return available;
}

void CConvolutionEngine::ProcessBlock(int d, bool noSharing) noexcept
{
  const int fft = mImpulse.mFftSize;
  const int block = fft / 2;
  const int partitions = mImpulse.mPartitions;
  const int slotDoubles = 2 * fft;
  const int blockBytes = block * kDoubleBytes;
  const int c = std::min(d, mImpulse.mChannels - 1);
  const int e = d + 1; // the neighbour a pair or shared step also serves
  const bool neighbour = e < mProcessingChannels && ChannelReady(e);

  const bool pair = mImpulse.mChannels == 1 && neighbour && GetQueuedInput(d) == GetQueuedInput(e) &&
                    GetWaitingOutput(d) == GetWaitingOutput(e);

  double* combine = mCombine.GetAs<double>();
  double* scratchD = combine + slotDoubles;
  double* scratchE = scratchD + block;
  if (!mInputQueue[d].CopyOut(0, scratchD, blockBytes)) return;

  bool shared = false;
  if (!pair && !noSharing && neighbour && c < mImpulse.mChannels - 1 && GetQueuedInput(e) == GetQueuedInput(d) &&
      GetWaitingOutput(e) == GetWaitingOutput(d) && mInputQueue[e].CopyOut(0, scratchE, blockBytes))
  {
    shared = true;
    for (int m = 0; m < block && shared; ++m)
      shared = std::fabs(Flush(scratchE[m]) - Flush(scratchD[m])) <= kSharedTolerance;
    // Sharing reuses channel d's history for both channels, so neither may hold a block of its own.
    // The slot each is about to replace does not count.
    const int nextD = (mHistoryPos[d] + 1) % partitions;
    const int nextE = (mHistoryPos[e] + 1) % partitions;
    const auto* flagsD = mHistoryFlags[d].GetAs<uint8_t>();
    const auto* flagsE = mHistoryFlags[e].GetAs<uint8_t>();
    for (int s = 0; s < partitions && shared; ++s)
      if ((s != nextD && flagsD[s] >= kSlotOwn) || (s != nextE && flagsE[s] >= kSlotOwn)) shared = false;
  }

  // Two different channels against a two-channel impulse of one partition: both inputs go into one transform and
  // are separated again in the product, so the pair costs one forward and one inverse transform.
  const bool cross = !pair && !shared && mImpulse.mCrossReady && partitions == 1 && c == 0 && mImpulse.mChannels == 2 &&
                     neighbour && GetQueuedInput(e) == GetQueuedInput(d) && GetWaitingOutput(e) == GetWaitingOutput(d);
  const bool both = pair || shared || cross;

  // Make room for the output first, so that a failed allocation leaves the input queued.
  const int outBytesD = mOutput[d].GetSize();
  const int outBytesE = both ? mOutput[e].GetSize() : 0;
  double* outD = GrowOutput(d, block);
  double* outE = nullptr;
  if (outD && both)
  {
    outE = GrowOutput(e, block);
    if (!outE) mOutput[d].Resize(outBytesD, false);
  }
  if (!outD || (both && !outE))
  {
    if (outE) mOutput[e].Resize(outBytesE, false);
    return;
  }

  mHistoryPos[d] = (mHistoryPos[d] + 1) % partitions;
  double* slot = mInputHistory[d].GetAs<double>() + static_cast<size_t>(mHistoryPos[d]) * slotDoubles;
  auto* historyFlagsD = mHistoryFlags[d].GetAs<uint8_t>();

  bool sound = false;
  if (pair || cross)
  {
    if (!mInputQueue[e].CopyOut(0, scratchE, blockBytes)) std::memset(scratchE, 0, static_cast<size_t>(blockBytes));
    for (int m = 0; m < block; ++m)
    {
      const double re = Flush(scratchD[m]);
      const double im = Flush(scratchE[m]);
      slot[2 * m] = re;
      slot[2 * m + 1] = im;
      sound = sound || std::fabs(re) > kSilentInput || std::fabs(im) > kSilentInput;
    }
    mInputQueue[e].Advance(blockBytes);
    ++(pair ? mStats.pairSteps : mStats.crossSteps);
  }
  else
  {
    for (int m = 0; m < block; ++m)
    {
      const double re = Flush(scratchD[m]);
      slot[2 * m] = re;
      slot[2 * m + 1] = 0.0;
      sound = sound || std::fabs(re) > kSilentInput;
    }
  }
  mInputQueue[d].Advance(blockBytes);

  if (sound)
  {
    std::memset(slot + 2 * block, 0, static_cast<size_t>(slotDoubles - 2 * block) * sizeof(double));
    Fft(slot, fft, false);
    ++mStats.forwardFfts;
    historyFlagsD[mHistoryPos[d]] = shared ? kSlotShared : (cross ? kSlotCrossPacked : kSlotOwn);
  }
  else
    historyFlagsD[mHistoryPos[d]] = kSlotSilent;

  if (both)
  {
    mHistoryPos[e] = (mHistoryPos[e] + 1) % partitions;
    auto* historyFlagsE = mHistoryFlags[e].GetAs<uint8_t>();
    if (shared)
    {
      mInputQueue[e].Advance(blockBytes);
      historyFlagsE[mHistoryPos[e]] = historyFlagsD[mHistoryPos[d]];
      if (sound)
        std::memcpy(mInputHistory[e].GetAs<double>() + static_cast<size_t>(mHistoryPos[e]) * slotDoubles, slot,
                    static_cast<size_t>(slotDoubles) * sizeof(double));
      ++mStats.sharedSteps;
    }
    else
    {
      // The pair's spectrum lives in channel d's history only.
      historyFlagsE[mHistoryPos[e]] = kSlotSilent;
    }
  }

  // Multiply every sounding history slot with its impulse partition and sum.
  const int need = shared ? 1 : 2;
  const auto* impulseFlags = mImpulse.mFlags[c].GetAs<uint8_t>();
  const double* impulse = mImpulse.mSpectra[c].GetAs<double>();
  const double* history = mInputHistory[d].GetAs<double>();
  bool any = false;
  if (cross && sound && !mImpulse.mCrossSilent)
  {
    // With Z = FFT(x_d + i x_e), Y = Z A + conj(Z(-k)) B with A = (H_d + H_e) / 2 and B = (H_d - H_e) / 2 is the
    // transform of (x_d * h_d) + i (x_e * h_e).
    const double* a = mImpulse.mCross.GetAs<double>();
    const double* b = a + slotDoubles;
    for (int k = 0; k < fft; ++k)
    {
      const int j = (fft - k) & (fft - 1);
      const double zr = slot[2 * k];
      const double zi = slot[2 * k + 1];
      const double cr = slot[2 * j];
      const double ci = -slot[2 * j + 1];
      combine[2 * k] = zr * a[2 * k] - zi * a[2 * k + 1] + cr * b[2 * k] - ci * b[2 * k + 1];
      combine[2 * k + 1] = zr * a[2 * k + 1] + zi * a[2 * k] + cr * b[2 * k + 1] + ci * b[2 * k];
    }
    any = true;
  }
  for (int k = 0; k < partitions && !cross; ++k)
  {
    const int s = ((mHistoryPos[d] - k) % partitions + partitions) % partitions;
    // A cross-packed slot holds two channels against the wrong spectrum for this step: leave it out.
    if (impulseFlags[k] < need || historyFlagsD[s] == kSlotSilent || historyFlagsD[s] == kSlotCrossPacked) continue;
    const double* x = history + static_cast<size_t>(s) * slotDoubles;
    const double* h = impulse + static_cast<size_t>(k) * slotDoubles;
    if (!any)
    {
      for (int i = 0; i < slotDoubles; i += 2)
      {
        combine[i] = x[i] * h[i] - x[i + 1] * h[i + 1];
        combine[i + 1] = x[i] * h[i + 1] + x[i + 1] * h[i];
      }
      any = true;
    }
    else
    {
      for (int i = 0; i < slotDoubles; i += 2)
      {
        combine[i] += x[i] * h[i] - x[i + 1] * h[i + 1];
        combine[i + 1] += x[i] * h[i + 1] + x[i + 1] * h[i];
      }
    }
  }

  double* overlapD = mOverlap[d].GetAs<double>();
  double* overlapE = both ? mOverlap[e].GetAs<double>() : nullptr;
  if (any)
  {
    Fft(combine, fft, true);
    ++mStats.inverseFfts;
    for (int m = 0; m < block; ++m)
    {
      outD[m] = combine[2 * m] + overlapD[m];
      overlapD[m] = combine[2 * (block + m)];
    }
    if (overlapE)
      for (int m = 0; m < block; ++m)
      {
        outE[m] = combine[2 * m + 1] + overlapE[m];
        overlapE[m] = combine[2 * (block + m) + 1];
      }
  }
  else
  {
    std::memcpy(outD, overlapD, static_cast<size_t>(blockBytes));
    std::memset(overlapD, 0, static_cast<size_t>(blockBytes));
    if (overlapE)
    {
      std::memcpy(outE, overlapE, static_cast<size_t>(blockBytes));
      std::memset(overlapE, 0, static_cast<size_t>(blockBytes));
    }
  }
}

double** CConvolutionEngine::GetOutputBuffers() noexcept
{
  for (int ch = 0; ch < kMaxChannels; ++ch)
  {
    const bool waiting = ch < mProcessingChannels && GetWaitingOutput(ch) > 0;
    mOutputPointers[ch] = waiting ? OutputAt(mOutput[ch], mOutputReadBytes[ch]) : nullptr;
  }
  return mOutputPointers;
}

void CConvolutionEngine::ConsumeOutput(int frames) noexcept
{
  if (frames <= 0) return;
  for (int ch = 0; ch < std::max(mProcessingChannels, 0); ++ch)
    ConsumeOutputFrames(mOutput[ch], mOutputReadBytes[ch], frames);
}

void CConvolutionEngine::Reset() noexcept
{
  mHistoryPos[0] = mHistoryPos[1] = 0;
  for (int ch = 0; ch < kMaxChannels; ++ch)
  {
    mInputQueue[ch].Clear();
    mOutput[ch].Resize(0, false);
    mOutputReadBytes[ch] = 0;
    mDirectHistory[ch].Resize(0, false);
    mDirectReadFrames[ch] = 0;
    for (CHeapBuffer* buffer : {&mHistoryFlags[ch], &mInputHistory[ch], &mOverlap[ch]})
      if (buffer->GetSize() > 0) std::memset(buffer->Get(), 0, static_cast<size_t>(buffer->GetSize()));
  }
}

// ---------------------------------------------------------------------------------------------------------------

int CPartitionedConvolutionEngine::LoadImpulse(const CImpulseBuffer* impulse, int maxFftSize, int knownBlockSize,
                                               int maxLength, int offset, int allowedLatency, bool keepChannels)
{
  mSegments.clear();
  for (int ch = 0; ch < CConvolutionEngine::kMaxChannels; ++ch)
  {
    mOutput[ch].Resize(0, false);
    mOutputReadBytes[ch] = 0;
  }
  mReinit = true;
  mLatency = 0;
  offset = std::max(offset, 0);
  allowedLatency = std::max(allowedLatency, 0);

  constexpr int64_t kLargest = CConvolutionEngine::kMaxFftSize;
  int64_t largestFft = 2 * std::abs(static_cast<int64_t>(maxFftSize));
  if (largestFft == 0 || (largestFft > kLargest - 2 && largestFft != kLargest)) largestFft = kLargest;

  int64_t fft = (knownBlockSize <= 128 || !IsPowerOfTwo(knownBlockSize)) ? 64 : knownBlockSize / 2;
  if (fft < 2 * static_cast<int64_t>(allowedLatency))
  {
    int64_t size = 16;
    while (size <= allowedLatency && size < kLargest)
      size *= 2;
    fft = size;
  }

  int remaining = 0;
  if (impulse)
    for (int c = 0; c < std::clamp(impulse->GetNumChannels(), 1, CConvolutionEngine::kMaxChannels); ++c)
      remaining = std::max(remaining, impulse->GetLength(c) - offset);
  if (maxLength > 0) remaining = std::min(remaining, maxLength);

  int64_t segmentStart = 0;
  int64_t segmentLength = fft;
  while (remaining > 0)
  {
    const bool direct = allowedLatency == 0 && segmentStart == 0;
    const int64_t reach = (direct ? 2 : 3) * segmentLength;
    const int length = (fft < largestFft && reach < remaining) ? static_cast<int>(segmentLength) : remaining;
    Segment segment;
    segment.engine = std::make_unique<CConvolutionEngine>();
    segment.engine->LoadImpulse(impulse, static_cast<int>(std::min(fft, largestFft)),
                                offset + static_cast<int>(segmentStart), length, direct, keepChannels, true);
    segment.offset = static_cast<int>(segmentStart);
    mSegments.push_back(std::move(segment));
    remaining -= length;
    segmentStart += length;
    fft = 2 * segmentStart;
    segmentLength = 3 * segmentStart;
  }
  mLatency = mSegments.empty() ? 0 : mSegments.front().engine->GetLatency();
  return mLatency;
}

bool CPartitionedConvolutionEngine::AppendOutput(int ch, const double* samples, int frames) noexcept
{
  const int oldBytes = mOutput[ch].GetSize();
  if (frames <= 0) return true;
  if (frames > INT_MAX / kDoubleBytes || frames * kDoubleBytes > INT_MAX - oldBytes) return false;
  mOutput[ch].Resize(oldBytes + frames * kDoubleBytes, false);
  if (mOutput[ch].GetSize() != oldBytes + frames * kDoubleBytes) return false;
  double* out = OutputAt(mOutput[ch], oldBytes);
  if (samples)
    for (int i = 0; i < frames; ++i)
      out[i] = Flush(samples[i]);
  else
    std::memset(out, 0, static_cast<size_t>(frames) * sizeof(double));
  return true;
}

void CPartitionedConvolutionEngine::AddInput(const double* const* input, int frames, int channels) noexcept
{
  if (channels <= 0 || frames < 0) return;
  channels = std::min(channels, CConvolutionEngine::kMaxChannels);
  if (channels != mChannels)
  {
    for (int ch = channels; ch < CConvolutionEngine::kMaxChannels; ++ch)
    {
      mOutput[ch].Resize(0);
      mOutputReadBytes[ch] = 0;
    }
    mChannels = channels;
  }

  if (mSegments.empty())
  {
    // No impulse: the input passes through.
    for (int ch = 0; ch < channels; ++ch)
      AppendOutput(ch, input ? input[ch] : nullptr, frames);
    return;
  }

  if (mReinit)
  {
    // Each segment's output starts at its offset in the impulse; the middle segments also start a little into
    // their block so that their transforms fall due on different input blocks than their neighbours'.
    for (size_t i = 0; i < mSegments.size(); ++i)
    {
      Segment& segment = mSegments[i];
      segment.engine->AddInput(nullptr, 0, channels);
      segment.engine->PadOutput(segment.offset);
      segment.discard = 0;
      if (i != 0 && i + 1 != mSegments.size())
      {
        segment.discard = segment.engine->GetFftSize() / 8;
        segment.engine->AddInput(nullptr, segment.discard, channels);
      }
    }
    mReinit = false;
  }
  for (Segment& segment : mSegments)
    segment.engine->AddInput(input, frames, channels);
}

int CPartitionedConvolutionEngine::GetAvailable(int wanted, bool noSharing) noexcept
{
  auto waiting = [this]
  {
    int least = INT_MAX;
    for (int ch = 0; ch < mChannels; ++ch)
      least = std::min(least, (mOutput[ch].GetSize() - mOutputReadBytes[ch]) / kDoubleBytes);
    return least == INT_MAX ? 0 : least;
  };
  if (mSegments.empty()) return waiting();

  const int need = std::max(wanted - waiting(), 0);
  int ready = INT_MAX;
  for (Segment& segment : mSegments)
  {
    int available = segment.engine->GetAvailable(need + segment.discard, noSharing);
    if (segment.discard > 0)
    {
      const int drop = std::min(segment.discard, available);
      segment.engine->ConsumeOutput(drop);
      segment.discard -= drop;
      available -= drop;
    }
    ready = std::min(ready, segment.discard > 0 ? 0 : available);
  }
  if (ready > 0 && ready != INT_MAX)
  {
    int oldBytes[CConvolutionEngine::kMaxChannels] = {mOutput[0].GetSize(), mOutput[1].GetSize()};
    bool grown = true;
    for (int ch = 0; ch < mChannels && grown; ++ch)
      grown = AppendOutput(ch, nullptr, ready);
    if (grown)
    {
      for (Segment& segment : mSegments)
      {
        double** buffers = segment.engine->GetOutputBuffers();
        for (int ch = 0; ch < mChannels; ++ch)
        {
          if (!buffers[ch]) continue;
          double* out = OutputAt(mOutput[ch], mOutput[ch].GetSize()) - ready;
          for (int i = 0; i < ready; ++i)
            out[i] += buffers[ch][i];
        }
        segment.engine->ConsumeOutput(ready);
      }
    }
    else
    {
      for (int ch = 0; ch < mChannels; ++ch)
        mOutput[ch].Resize(oldBytes[ch], false);
    }
  }
  return waiting();
}

double** CPartitionedConvolutionEngine::GetOutputBuffers() noexcept
{
  for (int ch = 0; ch < CConvolutionEngine::kMaxChannels; ++ch)
  {
    const bool waiting = ch < mChannels && mOutput[ch].GetSize() > mOutputReadBytes[ch];
    mOutputPointers[ch] = waiting ? OutputAt(mOutput[ch], mOutputReadBytes[ch]) : nullptr;
  }
  return mOutputPointers;
}

void CPartitionedConvolutionEngine::ConsumeOutput(int frames) noexcept
{
  if (frames <= 0) return;
  for (int ch = 0; ch < mChannels; ++ch)
    ConsumeOutputFrames(mOutput[ch], mOutputReadBytes[ch], frames);
}

void CPartitionedConvolutionEngine::Reset() noexcept
{
  for (int ch = 0; ch < CConvolutionEngine::kMaxChannels; ++ch)
  {
    mOutput[ch].Resize(0, false);
    mOutputReadBytes[ch] = 0;
  }
  for (Segment& segment : mSegments)
  {
    segment.engine->Reset();
    segment.discard = 0;
  }
  mReinit = true;
}
