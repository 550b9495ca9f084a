#include "dsp/SpreadConvolver.h"

#include "platform/fft/FftCore.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Transforms run in the split format (real and imaginary parts in separate arrays) with the forward convention
// e^(-2 pi i t k / N), unscaled. The forward transform is a decimation in frequency, which leaves the spectrum in
// bit-reversed order; the inverse is a decimation in time that takes it so. Its widest passes are done here in
// slices, the rest as independent sub-transforms of kSubPoints by the FFT core.

namespace
{
// Sub-transforms of 2048 points and slices of 8192 butterflies or 2048 bins cost about the same, a few
// microseconds each: the largest piece of work any call may have to finish beyond its share.
constexpr int kLog2SubPoints = 11;
constexpr int kSubPoints = 1 << kLog2SubPoints;
constexpr int kSliceButterflies = 8192;
constexpr int kSliceBins = 2048;
constexpr int kUnitsPerBin = 4; // two partitions, each Z A + conj(Z(-k)) B

static_assert(kSubPoints / 2 * kLog2SubPoints <= CSpreadConvolver::kMaxStepUnits);
static_assert(kSliceButterflies <= CSpreadConvolver::kMaxStepUnits);
static_assert(kSliceBins * kUnitsPerBin <= CSpreadConvolver::kMaxStepUnits);

// Below this a sample counts as 0 in a spectrum: far under any audible level, and it keeps denormals out.
constexpr double kFlushBelow = 0x1p-54;

inline double Flush(double v) noexcept
{
  // NaN fails the comparison and infinity exceeds the range, so both become 0 here as well.
  return std::fabs(v) >= kFlushBelow && std::fabs(v) <= std::numeric_limits<double>::max() ? v : 0.0;
}

constexpr int Log2(int n) noexcept
{
  int b = 0;
  while ((1 << b) < n)
    ++b;
  return b;
}

constexpr bool IsValidLength(int N) noexcept
{
  return N >= CSpreadKernel::kMinLength && N <= CSpreadKernel::kMaxLength && (N & (N - 1)) == 0;
}

// In bit-reversed order the bins k and N - k sit in the same octave of positions [a, 2a), mirrored about its middle;
// positions 0 and 1 (bins 0 and N / 2) are their own mirrors. Returns p + mirror(p) for positions of p's octave.
inline int MirrorSum(int p) noexcept
{
  if (p < 2) return 2 * p;
  const int a = 1 << (31 - __builtin_clz(static_cast<unsigned>(p)));
  return 3 * a - 1;
}

// The end of the octave of positions that p belongs to.
inline int OctaveEnd(int p) noexcept
{
  return p < 2 ? p + 1 : 2 << (31 - __builtin_clz(static_cast<unsigned>(p)));
}

// count decimation-in-frequency butterflies: o0 = a0 + a1, o1 = (a0 - a1) w. Outputs may be the inputs.
void DifButterflies(const double* a0r, const double* a0i, const double* a1r, const double* a1i, double* o0r,
                    double* o0i, double* o1r, double* o1i, const double* wr, const double* wi, int count) noexcept
{
  for (int j = 0; j < count; ++j)
  {
    const double xr = a0r[j], xi = a0i[j], yr = a1r[j], yi = a1i[j];
    const double dr = xr - yr, di = xi - yi;
    o0r[j] = xr + yr;
    o0i[j] = xi + yi;
    o1r[j] = dr * wr[j] - di * wi[j];
    o1i[j] = dr * wi[j] + di * wr[j];
  }
}

// count decimation-in-time butterflies in place: t = a1 w, a0 = a0 + t, a1 = a0 - t.
void DitButterflies(double* a0r, double* a0i, double* a1r, double* a1i, const double* wr, const double* wi,
                    int count) noexcept
{
  for (int j = 0; j < count; ++j)
  {
    const double xr = a0r[j], xi = a0i[j], yr = a1r[j], yi = a1i[j];
    const double tr = yr * wr[j] - yi * wi[j], ti = yr * wi[j] + yi * wr[j];
    a0r[j] = xr + tr;
    a0i[j] = xi + ti;
    a1r[j] = xr - tr;
    a1i[j] = xi - ti;
  }
}

// The second half of the last decimation-in-time butterflies only (o = a0 - a1 w), which is all that overlap-save
// keeps; a value that did not come out finite (only absurdly loud input overflows) becomes 0.
void DitLastButterflies(const double* a0r, const double* a0i, const double* a1r, const double* a1i, double* or_,
                        double* oi, const double* wr, const double* wi, int count) noexcept
{
  constexpr double kMax = std::numeric_limits<double>::max();
  for (int j = 0; j < count; ++j)
  {
    const double yr = a1r[j], yi = a1i[j];
    const double r = a0r[j] - (yr * wr[j] - yi * wi[j]);
    const double i = a0i[j] - (yr * wi[j] + yi * wr[j]);
    or_[j] = std::fabs(r) <= kMax ? r : 0.0;
    oi[j] = std::fabs(i) <= kMax ? i : 0.0;
  }
}

// Y = Z A0 + conj(Z(-k)) B0 (Current) + Zp A1 + conj(Zp(-k)) B1 (Previous) over positions [lo, hi) of one octave,
// where the mirror of p is mirrorSum - p.
template <bool Current, bool Previous>
void CrossProducts(const double* zr, const double* zi, const double* pr, const double* pi, const double* const* k,
                   double* yr, double* yi, int lo, int hi, int mirrorSum) noexcept
{
  const double *a0r = k[0], *a0i = k[1], *b0r = k[2], *b0i = k[3];
  const double *a1r = k[4], *a1i = k[5], *b1r = k[6], *b1i = k[7];
  for (int p = lo; p < hi; ++p)
  {
    const int m = mirrorSum - p;
    double re = 0.0, im = 0.0;
    if constexpr (Current)
    {
      const double xr = zr[p], xi = zi[p], cr = zr[m], ci = -zi[m];
      re = xr * a0r[p] - xi * a0i[p] + cr * b0r[p] - ci * b0i[p];
      im = xr * a0i[p] + xi * a0r[p] + cr * b0i[p] + ci * b0r[p];
    }
    if constexpr (Previous)
    {
      const double xr = pr[p], xi = pi[p], cr = pr[m], ci = -pi[m];
      re += xr * a1r[p] - xi * a1i[p] + cr * b1r[p] - ci * b1i[p];
      im += xr * a1i[p] + xi * a1r[p] + cr * b1i[p] + ci * b1r[p];
    }
    yr[p] = re;
    yi[p] = im;
  }
}

// Aligned storage of doubles that the vector loops read in whole cache lines.
struct AlignedDeleter
{
  void operator()(double* p) const noexcept { ::operator delete[](p, std::align_val_t(64)); }
};
using AlignedDoubles = std::unique_ptr<double[], AlignedDeleter>;

AlignedDoubles AllocateDoubles(size_t count) noexcept
{
  return AlignedDoubles(
      static_cast<double*>(::operator new[](count * sizeof(double), std::align_val_t(64), std::nothrow)));
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------

bool CSpreadKernel::Prepare(const double* h0, const double* h1, int N)
{
  mSpectra.reset();
  mLength = 0;
  mPartitionSilent[0] = mPartitionSilent[1] = true;
  if (!IsValidLength(N)) return false;

  fftcore::SplitPlan plan;
  std::unique_ptr<double[]> spectra(new (std::nothrow) double[8 * static_cast<size_t>(N)]);
  AlignedDoubles scratch = AllocateDoubles(2 * static_cast<size_t>(N));
  if (!spectra || !scratch || !fftcore::MakeSplitPlan(Log2(N), plan)) return false;

  const int s = N / 2;
  const double scale = 1.0 / N;
  double* re = scratch.get();
  double* im = re + N;
  for (int part = 0; part < 2; ++part)
  {
    bool silent = true;
    for (int j = 0; j < s; ++j)
    {
      re[j] = h0 ? Flush(h0[part * s + j]) : 0.0;
      im[j] = h1 ? Flush(h1[part * s + j]) : 0.0;
      silent = silent && re[j] == 0.0 && im[j] == 0.0;
    }
    std::fill(re + s, re + N, 0.0);
    std::fill(im + s, im + N, 0.0);
    fftcore::ForwardSplitToBitReversed(plan, re, im, re, im);

    // With Z = FFT(h0 + i h1): H0 = (Z + conj Z(-k)) / 2 and H1 = (Z - conj Z(-k)) / 2i.
    double* a_r = spectra.get() + static_cast<size_t>(4 * part) * N;
    double* a_i = a_r + N;
    double* b_r = a_i + N;
    double* b_i = b_r + N;
    for (int p = 0; p < N; ++p)
    {
      const int m = MirrorSum(p) - p;
      const double h0r = 0.5 * (re[p] + re[m]), h0i = 0.5 * (im[p] - im[m]);
      const double h1r = 0.5 * (im[p] + im[m]), h1i = 0.5 * (re[m] - re[p]);
      a_r[p] = 0.5 * scale * (h0r + h1r);
      a_i[p] = 0.5 * scale * (h0i + h1i);
      b_r[p] = 0.5 * scale * (h0r - h1r);
      b_i[p] = 0.5 * scale * (h0i - h1i);
    }
    mPartitionSilent[part] = silent;
  }
  mSpectra = std::move(spectra);
  mLength = N;
  return true;
}

void CSpreadKernel::Swap(CSpreadKernel& other) noexcept
{
  mSpectra.swap(other.mSpectra);
  std::swap(mLength, other.mLength);
  std::swap(mPartitionSilent, other.mPartitionSilent);
}

// ---------------------------------------------------------------------------------------------------------------

struct CSpreadConvolver::Step
{
  enum Kind : uint8_t
  {
    kForwardPass,     // a slice of a decimation-in-frequency pass
    kForwardSub,      // a sub-transform
    kProduct,         // a slice of bins
    kInverseSub,      // a sub-transform of the inverse
    kInversePass,     // a slice of a decimation-in-time pass of the inverse
    kInverseLastPass, // a slice of the last one, into the output buffer
  };
  Kind kind;
  int halfSpan; // passes: the butterflies' half-span
  int begin;    // butterflies, points or bins
  int end;
  int units;
};

struct CSpreadConvolver::Buffers
{
  AlignedDoubles storage;
  double* input[2] = {};       // per stream: three slots of s samples
  double* zeros = nullptr;     // s zeros: the input of a silent slot, whatever it holds
  double* spectrum[2][2] = {}; // per block parity: re, im (N each)
  double* product[2] = {};     // re, im (N each); the inverse runs in place here
  double* output[2][2] = {};   // per block parity: stream 0, stream 1 (s each)
  std::vector<Step> steps;
  fftcore::SplitPlan plan; // its twiddle tables serve the passes done here
  fftcore::SplitPlan subPlan;
};

CSpreadConvolver::CSpreadConvolver() = default;
CSpreadConvolver::~CSpreadConvolver() = default;

bool CSpreadConvolver::Allocate(int N)
{
  mBuffers.reset();
  mN = 0;
  mBlock = 0;
  if (!IsValidLength(N)) return false;
  const int s = N / 2;
  const int sub = std::min(kSubPoints, s);

  auto buffers = std::unique_ptr<Buffers>(new (std::nothrow) Buffers);
  if (!buffers) return false;
  // Input 2 x 3 s, zeros s, spectra 4 N, product 2 N, output 4 s.
  const size_t total = 11 * static_cast<size_t>(s) + 6 * static_cast<size_t>(N);
  buffers->storage = AllocateDoubles(total);
  if (!buffers->storage || !fftcore::MakeSplitPlan(Log2(N), buffers->plan) ||
      !fftcore::MakeSplitPlan(Log2(sub), buffers->subPlan))
    return false;
  double* p = buffers->storage.get();
  std::fill(p, p + total, 0.0);
  auto take = [&p](size_t count)
  {
    double* q = p;
    p += count;
    return q;
  };
  for (double*& in : buffers->input)
    in = take(3 * static_cast<size_t>(s));
  buffers->zeros = take(static_cast<size_t>(s));
  for (auto& spectrum : buffers->spectrum)
    for (double*& part : spectrum)
      part = take(static_cast<size_t>(N));
  for (double*& part : buffers->product)
    part = take(static_cast<size_t>(N));
  for (auto& output : buffers->output)
    for (double*& stream : output)
      stream = take(static_cast<size_t>(s));

  // The work of one block in the order it must run, cut into pieces of at most kMaxStepUnits.
  std::vector<Step>& steps = buffers->steps;
  try
  {
    auto slices = [&steps](Step::Kind kind, int halfSpan, int count, int slice, int unitsEach)
    {
      for (int b = 0; b < count; b += slice)
        steps.push_back({kind, halfSpan, b, std::min(b + slice, count), std::min(slice, count - b) * unitsEach});
    };
    const int subUnits = sub / 2 * Log2(sub);
    for (int h = s; h >= sub; h /= 2)
      slices(Step::kForwardPass, h, N / 2, kSliceButterflies, 1);
    for (int b = 0; b < N; b += sub)
      steps.push_back({Step::kForwardSub, 0, b, b + sub, subUnits});
    slices(Step::kProduct, 0, N, kSliceBins, kUnitsPerBin);
    for (int b = 0; b < N; b += sub)
      steps.push_back({Step::kInverseSub, 0, b, b + sub, subUnits});
    for (int h = sub; h < s; h *= 2)
      slices(Step::kInversePass, h, N / 2, kSliceButterflies, 1);
    slices(Step::kInverseLastPass, s, s, kSliceButterflies, 1);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  int64_t units = 0;
  for (const Step& step : steps)
    units += step.units;

  // The split transforms pick their code on first use: do that here, not on the audio thread.
  fftcore::ForwardSplitToBitReversed(buffers->subPlan, buffers->product[0], buffers->product[1], buffers->product[0],
                                     buffers->product[1]);
  fftcore::InverseSplitFromBitReversed(buffers->subPlan, buffers->product[0], buffers->product[1], buffers->product[0],
                                       buffers->product[1]);

  // Kernels of another length are freed here, not on the audio thread.
  if (mKernel.GetLength() != N)
  {
    CSpreadKernel empty;
    mKernel.Swap(empty);
  }
  if (mPending.GetLength() != N)
  {
    CSpreadKernel empty;
    mPending.Swap(empty);
    mPendingFresh = false;
  }
  mBuffers = std::move(buffers);
  mN = N;
  mBlock = s;
  mBlockUnits = units;
  Reset();
  return true;
}

bool CSpreadConvolver::SwapKernel(CSpreadKernel& k) noexcept
{
  if (mN == 0 || k.GetLength() != mN) return false;
  mPending.Swap(k);
  mPendingFresh = true;
  return true;
}

void CSpreadConvolver::ActivatePendingKernel() noexcept
{
  // The old kernel waits in mPending until the next SwapKernel hands it out.
  mKernel.Swap(mPending);
  mPendingFresh = false;
}

void CSpreadConvolver::Reset() noexcept
{
  if (mPendingFresh) ActivatePendingKernel();
  mWorkSlot = 2;
  mWorkParity = 1;
  mPhase = 0;
  mInputSound = false;
  std::fill(std::begin(mSlotSilent), std::end(mSlotSilent), true);
  std::fill(std::begin(mSpectrumSilent), std::end(mSpectrumSilent), true);
  std::fill(std::begin(mOutputSilent), std::end(mOutputSilent), true);
  mUseCurrent = mUsePrevious = false;
  mStepIndex = mBuffers ? static_cast<int>(mBuffers->steps.size()) : 0;
  mScheduled = mBlockUnits;
}

void CSpreadConvolver::StartBlock() noexcept
{
  // The input slot just filled belongs to block k, whose work starts now.
  const int slot = (mWorkSlot + 1) % 3;
  mSlotSilent[slot] = !mInputSound;
  mInputSound = false;
  mWorkSlot = slot;
  mWorkParity ^= 1;
  if (mPendingFresh) ActivatePendingKernel();

  // X_k transforms blocks k - 1 and k; Y_k = X_k H_0 + X_(k-1) H_1.
  mSpectrumSilent[mWorkParity] = mSlotSilent[(slot + 2) % 3] && mSlotSilent[slot];
  const bool kernel = mKernel.GetLength() == mN;
  mUseCurrent = kernel && !mSpectrumSilent[mWorkParity] && !mKernel.mPartitionSilent[0];
  mUsePrevious = kernel && !mSpectrumSilent[mWorkParity ^ 1] && !mKernel.mPartitionSilent[1];
  mOutputSilent[mWorkParity] = !mUseCurrent && !mUsePrevious;
  mStepIndex = 0;
  mScheduled = 0;
}

void CSpreadConvolver::RunSteps(int64_t target) noexcept
{
  const auto& steps = mBuffers->steps;
  const int count = static_cast<int>(steps.size());
  while (mScheduled < target && mStepIndex < count)
  {
    const Step& step = steps[static_cast<size_t>(mStepIndex++)];
    RunStep(step);
    mScheduled += step.units;
  }
}

void CSpreadConvolver::RunStep(const Step& step) noexcept
{
  Buffers& b = *mBuffers;
  const int s = mBlock;
  const int h = step.halfSpan;
  const int count = step.end - step.begin;
  double* re = b.spectrum[mWorkParity][0];
  double* im = b.spectrum[mWorkParity][1];
  // The inverse is the forward transform with real and imaginary parts exchanged on the way in and out.
  double* invRe = b.product[1];
  double* invIm = b.product[0];
  const double* tw = h > 0 ? b.plan.twiddle[Log2(h)] : nullptr; // h cosines, then h sines

  switch (step.kind)
  {
  case Step::kForwardPass:
    if (mSpectrumSilent[mWorkParity]) return;
    if (h == s)
    {
      // The first pass reads the input slots of blocks k - 1 and k, the two halves of the transform's input.
      const int prev = (mWorkSlot + 2) % 3;
      const double* x0r = mSlotSilent[prev] ? b.zeros : b.input[0] + static_cast<size_t>(prev) * s;
      const double* x0i = mSlotSilent[prev] ? b.zeros : b.input[1] + static_cast<size_t>(prev) * s;
      const double* x1r = mSlotSilent[mWorkSlot] ? b.zeros : b.input[0] + static_cast<size_t>(mWorkSlot) * s;
      const double* x1i = mSlotSilent[mWorkSlot] ? b.zeros : b.input[1] + static_cast<size_t>(mWorkSlot) * s;
      const int k = step.begin;
      DifButterflies(x0r + k, x0i + k, x1r + k, x1i + k, re + k, im + k, re + s + k, im + s + k, tw + k, tw + h + k,
                     count);
    }
    else
    {
      for (int q = step.begin; q < step.end;)
      {
        const int group = q / h;
        const int k = q - group * h;
        const int n = std::min(h - k, step.end - q);
        const int base = 2 * h * group + k;
        DifButterflies(re + base, im + base, re + base + h, im + base + h, re + base, im + base, re + base + h,
                       im + base + h, tw + k, tw + h + k, n);
        q += n;
      }
    }
    break;

  case Step::kForwardSub:
    if (mSpectrumSilent[mWorkParity]) return;
    fftcore::ForwardSplitToBitReversed(b.subPlan, re + step.begin, im + step.begin, re + step.begin, im + step.begin);
    break;

  case Step::kProduct:
  {
    if (!mUseCurrent && !mUsePrevious) return;
    const double* kernel[8];
    for (int j = 0; j < 8; ++j)
      kernel[j] = mKernel.mSpectra.get() + static_cast<size_t>(j) * mN;
    const double* pr = b.spectrum[mWorkParity ^ 1][0];
    const double* pi = b.spectrum[mWorkParity ^ 1][1];
    for (int lo = step.begin; lo < step.end;)
    {
      const int hi = std::min(OctaveEnd(lo), step.end);
      const int sum = MirrorSum(lo);
      if (mUseCurrent && mUsePrevious)
        CrossProducts<true, true>(re, im, pr, pi, kernel, b.product[0], b.product[1], lo, hi, sum);
      else if (mUseCurrent)
        CrossProducts<true, false>(re, im, pr, pi, kernel, b.product[0], b.product[1], lo, hi, sum);
      else
        CrossProducts<false, true>(re, im, pr, pi, kernel, b.product[0], b.product[1], lo, hi, sum);
      lo = hi;
    }
    // One of the two partitions' terms is half the work.
    mWorkUnits += (mUseCurrent && mUsePrevious) ? step.units : step.units / 2;
    return;
  }

  case Step::kInverseSub:
    if (mOutputSilent[mWorkParity]) return;
    fftcore::ForwardSplitFromBitReversed(b.subPlan, invRe + step.begin, invIm + step.begin, invRe + step.begin,
                                         invIm + step.begin);
    break;

  case Step::kInversePass:
    if (mOutputSilent[mWorkParity]) return;
    for (int q = step.begin; q < step.end;)
    {
      const int group = q / h;
      const int k = q - group * h;
      const int n = std::min(h - k, step.end - q);
      const int base = 2 * h * group + k;
      DitButterflies(invRe + base, invIm + base, invRe + base + h, invIm + base + h, tw + k, tw + h + k, n);
      q += n;
    }
    break;

  case Step::kInverseLastPass:
  {
    if (mOutputSilent[mWorkParity]) return;
    // invRe holds the imaginary parts (stream 1), invIm the real parts (stream 0).
    const int k = step.begin;
    DitLastButterflies(invRe + k, invIm + k, invRe + s + k, invIm + s + k, b.output[mWorkParity][1] + k,
                       b.output[mWorkParity][0] + k, tw + k, tw + h + k, count);
    break;
  }
  }
  mWorkUnits += step.units;
}

void CSpreadConvolver::Process(double* ch0, double* ch1, int n) noexcept
{
  if (n <= 0) return;
  if (!mBuffers)
  {
    if (ch0) std::fill(ch0, ch0 + n, 0.0);
    if (ch1) std::fill(ch1, ch1 + n, 0.0);
    return;
  }
  assert(ch0 && ch1);
  Buffers& b = *mBuffers;
  const int s = mBlock;
  double* io[2] = {ch0, ch1};
  for (int done = 0; done < n;)
  {
    const int m = std::min(n - done, s - mPhase);
    const size_t at = static_cast<size_t>((mWorkSlot + 1) % 3) * s + mPhase;
    const int emit = mWorkParity ^ 1; // the output of block k - 1 plays while block k is worked on
    bool sound = false;
    for (int c = 0; c < 2; ++c)
    {
      double* x = io[c] ? io[c] + done : nullptr;
      double* in = b.input[c] + at;
      if (x)
        for (int i = 0; i < m; ++i)
        {
          const double v = Flush(x[i]);
          in[i] = v;
          sound |= v != 0.0;
        }
      else
        std::fill(in, in + m, 0.0);
      if (!x) continue;
      if (mOutputSilent[emit])
        std::fill(x, x + m, 0.0);
      else
        std::memcpy(x, b.output[emit][c] + mPhase, static_cast<size_t>(m) * sizeof(double));
    }
    mInputSound = mInputSound || sound;
    mPhase += m;
    done += m;
    // After p of s samples at least the share p / s of the block's work is done, so all of it by the boundary.
    RunSteps((mBlockUnits * mPhase + s - 1) / s);
    if (mPhase == s)
    {
      mPhase = 0;
      StartBlock();
    }
  }
}
