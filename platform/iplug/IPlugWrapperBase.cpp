#include "platform/iplug/IPlugWrapperBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr double kMaxSampleMagnitude = std::numeric_limits<float>::max();

// Recursive filters decaying towards silence produce subnormal numbers, which cost up to a hundred times a
// normal operation on x86. The audio thread runs with flush-to-zero and denormals-are-zero for the duration of a
// host call and gives the host its own mode back afterwards.
class ScopedFlushDenormals
{
public:
  ScopedFlushDenormals() noexcept
  {
#if defined(__SSE__)
    mSaved = _mm_getcsr();
    _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero);
#endif
  }
  ~ScopedFlushDenormals()
  {
#if defined(__SSE__)
    _mm_setcsr(mSaved);
#endif
  }
  ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
  ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned mSaved = 0;
};

// A host sample that is not finite would poison every recursive filter behind it; it enters as silence. A finite
// one enters within the range of a float, the largest any host sends: a double host's larger values would overflow
// the filters' arithmetic, where the widest float range leaves hundreds of decibels of room.
template <typename Sample> double InputSample(Sample x) noexcept
{
  const double v = static_cast<double>(x);
  return std::isfinite(v) ? std::clamp(v, -kMaxSampleMagnitude, kMaxSampleMagnitude) : 0.0;
}

// A float host gets at most the largest float: a loud input boosted by the bands would otherwise round to infinity.
template <typename Sample> Sample OutputSample(double x) noexcept
{
  if constexpr (sizeof(Sample) == sizeof(float))
    return static_cast<Sample>(std::clamp(x, -kMaxSampleMagnitude, kMaxSampleMagnitude));
  else
    return static_cast<Sample>(x);
}
} // namespace

IPlugWrapperBase::IPlugWrapperBase(const Config& config, const InstanceInfo& info) : IPlugAPIBase(config, info)
{
  for (int c = 0; c < kMaxProcessChannels; ++c)
  {
    mInBuf[c].assign(static_cast<size_t>(kDefaultBlockSize), 0.0);
    mOutBuf[c].assign(static_cast<size_t>(kDefaultBlockSize), 0.0);
  }
  mBufferFrames = kDefaultBlockSize;
}

IPlugWrapperBase::~IPlugWrapperBase() = default;

IPlugProcessor* IPlugWrapperBase::GetProcessor()
{
  IPlugProcessor* processor = mProcessor.load(std::memory_order_acquire);
  if (!processor)
  {
    // A dynamic_cast allocates nothing: safe on the audio thread.
    processor = dynamic_cast<IPlugProcessor*>(this);
    mProcessor.store(processor, std::memory_order_release);
  }
  return processor;
}

bool IPlugWrapperBase::HostSetup(double sampleRate, int maxBlockSize, int nInputs, int nOutputs)
{
  IPlugProcessor* processor = GetProcessor();
  if (!processor || !std::isfinite(sampleRate) || sampleRate < kMinHostSampleRate || sampleRate > kMaxHostSampleRate ||
      maxBlockSize < 1 || maxBlockSize > kMaxHostBlockSize || !processor->LegalIO(nInputs, nOutputs))
    return false;
  std::lock_guard<std::mutex> serial(mSetupMutex);
  // Larger buffers are made before the swap and the old ones freed after it: the gate is held for the swap alone.
  std::vector<double> in[kMaxProcessChannels], out[kMaxProcessChannels];
  const bool grow = maxBlockSize > mBufferFrames;
  if (grow)
    for (int c = 0; c < kMaxProcessChannels; ++c)
    {
      in[c].assign(static_cast<size_t>(maxBlockSize), 0.0);
      out[c].assign(static_cast<size_t>(maxBlockSize), 0.0);
    }
  {
    std::lock_guard<std::mutex> gate(mProcessGate);
    if (grow)
    {
      for (int c = 0; c < kMaxProcessChannels; ++c)
      {
        mInBuf[c].swap(in[c]);
        mOutBuf[c].swap(out[c]);
      }
      mBufferFrames = maxBlockSize;
    }
    processor->SetSampleRate(sampleRate);
    processor->SetBlockSize(maxBlockSize);
    processor->SetChannelConnections(nInputs, nOutputs);
  }
  // The plug-in's own reset guards its state itself (and may do long work that no block should wait for).
  processor->OnReset();
  return true;
}

void IPlugWrapperBase::MarkProcessingStarted() noexcept
{
  IPlugProcessor* processor = GetProcessor();
  if (processor && !processor->GetRenderingOffline() && !processor->GetProcessingActive())
    processor->SetProcessingActive(true);
}

bool IPlugWrapperBase::MayWaitForParameters() noexcept
{
  const IPlugProcessor* processor = GetProcessor();
  if (!processor || processor->GetRenderingOffline()) return true;
  if (OnAudioThread()) return false;
  return OnUIThread() || !processor->GetProcessingActive();
}

void IPlugWrapperBase::ApplyHostChange(const HostParamChange& change, bool mayWait) noexcept
{
  if (change.paramIdx == kHostBypassChange)
  {
    if (IPlugProcessor* processor = GetProcessor()) processor->SetBypassed(change.normalizedValue >= 0.5);
    return;
  }
  if (!GetParam(change.paramIdx) || !std::isfinite(change.normalizedValue)) return;
  if (mayWait)
    SetParameterValueFromHost(change.paramIdx, change.normalizedValue, change.sampleOffset);
  else if (!TrySetParameterValueFromHost(change.paramIdx, change.normalizedValue, change.sampleOffset))
    KeepParameterValueFromHost(change.paramIdx, change.normalizedValue);
}

void IPlugWrapperBase::ApplyKeptIfFree() noexcept
{
  std::unique_lock<CriticalSection> lock(GetParamsLock(), std::try_to_lock);
  if (lock.owns_lock()) ApplyKeptParameterValues();
}

void IPlugWrapperBase::HostApplyChanges(const HostParamChange* changes, int nChanges) noexcept
{
  if (!changes || nChanges <= 0) return;
  if (OnAudioThread()) MarkProcessingStarted();
  const bool mayWait = MayWaitForParameters();
  for (int k = 0; k < nChanges; ++k)
    ApplyHostChange(changes[k], mayWait);
}

void IPlugWrapperBase::HostSetParameter(int paramIdx, double normalizedValue) noexcept
{
  const HostParamChange change{paramIdx, 0, normalizedValue};
  HostApplyChanges(&change, 1);
}

template <typename Sample>
void IPlugWrapperBase::ProcessChunked(const Sample* const* inputs, int nInputs, Sample* const* outputs, int nOutputs,
                                      int nFrames, const HostParamChange* changes, int nChanges) noexcept
{
  IPlugProcessor* processor = GetProcessor();
  if (nFrames <= 0 || !processor)
    return;
  const ScopedAudioThread audio(*this);
  const ScopedFlushDenormals flushDenormals;
  MarkProcessingStarted();
  const bool mayWait = MayWaitForParameters();
  if (mayWait)
  {
    ScopedLock lock(GetParamsLock());
    ApplyKeptParameterValues();
  }
  else
    ApplyKeptIfFree();
  nInputs = std::clamp(nInputs, 0, inputs ? kMaxProcessChannels : 0);
  nOutputs = std::clamp(nOutputs, 0, outputs ? kMaxProcessChannels : 0);
  nChanges = changes ? std::max(nChanges, 0) : 0;
  std::unique_lock<std::mutex> gate(mProcessGate, std::try_to_lock);
  if (!gate.owns_lock())
  {
    // HostSetup is swapping in a new set-up on another thread: rather than wait, this block is silence.
    for (int k = 0; k < nChanges; ++k)
      ApplyHostChange(changes[k], mayWait);
    for (int c = 0; c < nOutputs; ++c)
      if (Sample* dst = outputs[c]) std::fill(dst, dst + nFrames, Sample(0));
    return;
  }
  auto offsetOf = [nFrames](const HostParamChange& change) { return std::clamp(change.sampleOffset, 0, nFrames - 1); };
  // In offset order (as the formats deliver them) one cursor finds each piece's end; otherwise every change is looked
  // at for every piece.
  const bool ordered = std::is_sorted(changes, changes + nChanges,
                                      [](const HostParamChange& a, const HostParamChange& b)
                                      { return a.sampleOffset < b.sampleOffset; });
  int nextChange = 0;
  // Never more than the plug-in sized its buffers for in OnReset.
  const int chunk = std::max(1, std::min(processor->GetBlockSize(), mBufferFrames));
  double* in[kMaxProcessChannels];
  double* out[kMaxProcessChannels];
  for (int c = 0; c < kMaxProcessChannels; ++c)
  {
    in[c] = mInBuf[c].data();
    out[c] = mOutBuf[c].data();
  }
  for (int done = 0; done < nFrames;)
  {
    // The changes at this frame take effect now (in the host's order); the piece ends at the next change.
    int end = std::min(done + chunk, nFrames);
    if (ordered)
    {
      while (nextChange < nChanges && offsetOf(changes[nextChange]) == done)
        ApplyHostChange(changes[nextChange++], mayWait);
      if (nextChange < nChanges) end = std::min(end, offsetOf(changes[nextChange]));
    }
    else
      for (int k = 0; k < nChanges; ++k)
      {
        const int offset = offsetOf(changes[k]);
        if (offset == done)
          ApplyHostChange(changes[k], mayWait);
        else if (offset > done)
          end = std::min(end, offset);
      }
    const int n = end - done;
    for (int c = 0; c < kMaxProcessChannels; ++c)
    {
      const Sample* src = c < nInputs ? inputs[c] : nullptr;
      if (src)
        for (int i = 0; i < n; ++i)
          in[c][i] = InputSample(src[done + i]);
      else
        std::fill(in[c], in[c] + n, 0.0);
    }
    processor->ProcessBlock(in, out, n);
    for (int c = 0; c < nOutputs; ++c)
      if (Sample* dst = outputs[c])
        for (int i = 0; i < n; ++i)
          dst[done + i] = OutputSample<Sample>(out[c][i]);
    done = end;
  }
}

void IPlugWrapperBase::HostProcess(const float* const* inputs, int nInputs, float* const* outputs, int nOutputs,
                                   int nFrames, const HostParamChange* changes, int nChanges) noexcept
{
  ProcessChunked(inputs, nInputs, outputs, nOutputs, nFrames, changes, nChanges);
}

void IPlugWrapperBase::HostProcessDouble(const double* const* inputs, int nInputs, double* const* outputs,
                                         int nOutputs, int nFrames, const HostParamChange* changes,
                                         int nChanges) noexcept
{
  ProcessChunked(inputs, nInputs, outputs, nOutputs, nFrames, changes, nChanges);
}

bool IPlugWrapperBase::HostGetState(IByteChunk& chunk) const { return SerializeState(chunk); }

bool IPlugWrapperBase::HostSetState(const IByteChunk& chunk)
{
  return chunk.Size() <= kMaxHostStateBytes && UnserializeState(chunk, 0) >= 0;
}
