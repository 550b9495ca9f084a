#include "platform/resampler/PolyphaseStage.h"

#include "platform/resampler/DotKernels.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace r8b
{
namespace
{

constexpr int RoundUp8(int n)
{
  return (n + 7) & ~7;
}

// Room for the history plus several blocks, so that the history is moved back to the front only now and then
// (once per block for long blocks, rarely for the one-sample calls of a latency measurement).
int HistoryCapacity(int len, int maxIn)
{
  return (len - 1) + 2 * std::max(maxIn, 4 * len);
}

// Appends n inputs at fill in a filter's history (len - 1 past inputs, then the new ones); when they would not fit,
// the last len - 1 inputs move back to the front first.
void AppendHistory(std::vector<double>& history, int len, int& fill, const double* in, int n) noexcept
{
  if (fill + n > static_cast<int>(history.size()))
  {
    std::memmove(history.data(), history.data() + fill - (len - 1), sizeof(double) * (len - 1));
    fill = len - 1;
  }
  std::memcpy(history.data() + fill, in, sizeof(double) * n);
  fill += n;
}

// dst[0..len) = src[0..len), then zeros up to n.
void LoadPadded(double* dst, const double* src, int len, int n) noexcept
{
  std::memcpy(dst, src, sizeof(double) * len);
  std::fill(dst + len, dst + n, 0.0);
}

// Even inputs to re, odd ones to im, len of each, then zeros up to n.
void Deinterleave(double* re, double* im, const double* src, int len, int n) noexcept
{
  for (int t = 0; t < len; ++t)
  {
    re[t] = src[2 * t];
    im[t] = src[2 * t + 1];
  }
  std::fill(re + len, re + n, 0.0);
  std::fill(im + len, im + n, 0.0);
}

// out[2 i] = a[i], out[2 i + 1] = b[i].
void Interleave(double* out, const double* a, const double* b, int count) noexcept
{
  for (int i = 0; i < count; ++i)
  {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
}

int NextPowerOfTwo(int n)
{
  int p = 8;
  while (p < n)
    p *= 2;
  return p;
}

// Cost of one transform pair with its spectral products, in direct multiply-adds per size x log2(size): measured
// on the benchmark, where the direct inner products run at full SIMD width.
constexpr double kFftCostPerNLogN = 8.0;
// Below this many taps per branch the direct form always wins.
constexpr int kMinFftTaps = 64;

} // namespace

void FftPlan::Setup(const double* branchA, const double* branchB, int taps, int maxOutputs, bool splitInput)
{
  sizes.clear();
  branchTaps = taps;
  if (taps < kMinFftTaps || maxOutputs < 1) return;
  // From the smallest transform longer than the filter to eight filter lengths, or what the longest call needs.
  // Below two filter lengths less than half of a transform gives outputs, but a pair of such chunks can still
  // cost less than one transform twice the size when the call is not much longer than one of them.
  const int largest = NextPowerOfTwo(std::min(maxOutputs + taps - 1, 8 * taps));
  const double directPerOutput = 2.0 * taps;
  std::vector<int> candidates;
  for (int n = NextPowerOfTwo(taps + 1); n <= largest; n *= 2)
  {
    int log2n = 0;
    while ((1 << log2n) < n)
      ++log2n;
    const int chunk = n - taps + 1;
    const double cost = kFftCostPerNLogN * n * log2n;
    // Keep only sizes that can beat the direct form for some call.
    if (cost < directPerOutput * std::min(chunk, maxOutputs)) candidates.push_back(n);
  }
  if (candidates.empty()) return;
  const int maxSize = candidates.back();
  inRe.assign(maxSize, 0.0);
  inIm.assign(maxSize, 0.0);
  midRe.assign(maxSize, 0.0);
  midIm.assign(maxSize, 0.0);
  outRe.assign(maxSize, 0.0);
  outIm.assign(maxSize, 0.0);
  sizes.resize(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i)
  {
    Size& z = sizes[i];
    const int n = candidates[i];
    int log2n = 0;
    while ((1 << log2n) < n)
      ++log2n;
    z.size = n;
    z.chunk = n - taps + 1;
    z.cost = kFftCostPerNLogN * n * log2n;
    z.fft.Setup(n);
    z.specARe.assign(n, 0.0);
    z.specAIm.assign(n, 0.0);
    z.specBRe.assign(n, 0.0);
    z.specBIm.assign(n, 0.0);

    // Correlation with a branch is a product with its conjugate spectrum.
    std::vector<double> aRe(n), aIm(n), bRe(n), bIm(n);
    std::fill(inRe.begin(), inRe.end(), 0.0);
    std::copy(branchA, branchA + taps, inRe.begin());
    z.fft.ForwardToBitReversed(inRe.data(), inIm.data(), aRe.data(), aIm.data());
    std::fill(inRe.begin(), inRe.end(), 0.0);
    std::copy(branchB, branchB + taps, inRe.begin());
    z.fft.ForwardToBitReversed(inRe.data(), inIm.data(), bRe.data(), bIm.data());
    std::fill(inRe.begin(), inRe.end(), 0.0);
    const double scale = 1.0 / n;
    for (int k = 0; k < n; ++k)
    {
      const double ar = aRe[k] * scale, ai = -aIm[k] * scale;
      const double br = bRe[k] * scale, bi = -bIm[k] * scale;
      if (!splitInput)
      {
        // One input, two outputs: each branch's spectrum on its own. A real input times A + i B puts branch
        // A's output in the real part and B's in the imaginary part; two chunks packed as one complex input
        // come back from A alone (and from B alone) as the two chunks' outputs.
        z.specARe[k] = ar;
        z.specAIm[k] = ai;
        z.specBRe[k] = br;
        z.specBIm[k] = bi;
      }
      else
      {
        // Two real inputs packed as even + i odd: their spectra are separated by (Z(k) +- conj Z(-k)) / 2,
        // which folds into two weights, (A - i B) / 2 on Z(k) and (A + i B) / 2 on conj Z(-k).
        z.specARe[k] = 0.5 * (ar + bi);
        z.specAIm[k] = 0.5 * (ai - br);
        z.specBRe[k] = 0.5 * (ar - bi);
        z.specBIm[k] = 0.5 * (ai + br);
      }
    }
  }
}

bool SymmetricTaps::Build(const double* taps, int n)
{
  folded.clear();
  offset = span = 0;
  int lo = 0, hi = n - 1;
  while (lo < n && taps[lo] == 0.0)
    ++lo;
  while (hi > lo && taps[hi] == 0.0)
    --hi;
  if (lo >= n) return false;
  for (int u = lo, v = hi; u < v; ++u, --v)
    if (taps[u] != taps[v]) return false;
  offset = lo;
  span = hi - lo + 1;
  folded.assign(taps + lo, taps + lo + (span + 1) / 2);
  return true;
}

const FftPlan::Size* FftPlan::Choose(int count) const noexcept
{
  const Size* best = nullptr;
  double bestCost = 2.0 * branchTaps * count; // the direct form
  for (const Size& z : sizes)
  {
    // Chunks go in pairs that share transforms: three for two chunks, two for a single one.
    const int chunks = (count + z.chunk - 1) / z.chunk;
    const double cost = (chunks / 2) * 1.5 * z.cost + (chunks % 2) * z.cost;
    if (cost < bestCost)
    {
      bestCost = cost;
      best = &z;
    }
  }
  return best;
}

void CUpStage2::Setup(const double* taps, int numTaps, int maxIn)
{
  assert(numTaps % 4 == 1); // 2 G + 1 with G even
  const int branchTaps = (numTaps + 1) / 2;
  mLen = RoundUp8(branchTaps);
  mBranch0.assign(mLen, 0.0);
  mBranch1.assign(mLen, 0.0);
  // Branch p holds h[2 q + p]; reversed so that output = branch . (the last mLen inputs, oldest first).
  for (int q = 0; q < mLen; ++q)
  {
    if (2 * q < numTaps) mBranch0[mLen - 1 - q] = taps[2 * q];
    if (2 * q + 1 < numTaps) mBranch1[mLen - 1 - q] = taps[2 * q + 1];
  }
  mHistory.assign(HistoryCapacity(mLen, std::max(maxIn, 1)), 0.0);
  mDelay = (numTaps - 1) / 4; // G / 2 inputs
  mKernels = &GetDotKernels();
  mFftPlan.Setup(mBranch0.data(), mBranch1.data(), mLen, std::max(maxIn, 1), false);
  const int nonZero =
      static_cast<int>(std::count_if(mBranch0.begin(), mBranch0.end(), [](double v) { return v != 0.0; }));
  mHalfBand = nonZero == 1;
  if (mHalfBand)
  {
    mCentrePos = static_cast<int>(std::find_if(mBranch0.begin(), mBranch0.end(), [](double v) { return v != 0.0; }) -
                                  mBranch0.begin());
    mCentreGain = mBranch0[mCentrePos];
    mHalfBand = mOddTaps.Build(mBranch1.data(), mLen);
    mOddOut.assign(std::max(maxIn, 1), 0.0);
  }
  Clear();
}

void CUpStage2::Clear() noexcept
{
  std::fill(mHistory.begin(), mHistory.begin() + (mLen - 1), 0.0);
  mFill = mLen - 1;
  mSwallow = mDelay;
}

int CUpStage2::Process(const double* in, int n, double* out) noexcept
{
  if (n <= 0) return 0;
  AppendHistory(mHistory, mLen, mFill, in, n);
  int first = mFill - n; // buffer index of the first new input
  const int skip = std::min(mSwallow, n);
  mSwallow -= skip;
  first += skip;
  const int count = mFill - first;
  const double* b0 = mBranch0.data();
  const double* b1 = mBranch1.data();
  const double* window = mHistory.data() + first - (mLen - 1);
  int i = 0;
  if (const FftPlan::Size* plan = mFftPlan.Choose(count))
  {
    ProcessFft(*plan, window, count, out);
    i = count;
  }
  if (mHalfBand && i < count)
  {
    double* odd = mOddOut.data();
    mKernels->symmetric(window + i + mOddTaps.offset, mOddTaps.folded.data(), mOddTaps.span, odd, count - i);
    for (int q = 0; q < count - i; ++q)
    {
      out[2 * (i + q)] = mCentreGain * window[i + q + mCentrePos];
      out[2 * (i + q) + 1] = odd[q];
    }
    i = count;
  }
  for (; i + 2 <= count; i += 2)
  {
    // Outputs of inputs i and i + 1: 2 i, 2 i + 1, 2 i + 2, 2 i + 3 come out as (b0, b1) at i, then at i + 1.
    double y[4];
    mKernels->dot2x2(window + i, b0, b1, mLen, y);
    out[2 * i] = y[0];
    out[2 * i + 1] = y[1];
    out[2 * i + 2] = y[2];
    out[2 * i + 3] = y[3];
  }
  if (i < count) mKernels->dot2(window + i, b0, b1, mLen, out + 2 * i);
  return 2 * count;
}

void CUpStage2::ProcessFft(const FftPlan::Size& z, const double* window, int count, double* out) noexcept
{
  FftPlan& p = mFftPlan;
  const int n = z.size;
  int done = 0;
  while (done < count)
  {
    const int c1 = std::min(z.chunk, count - done);
    const int c2 = std::min(z.chunk, count - done - c1);
    double* o = out + 2 * done;
    LoadPadded(p.inRe.data(), window + done, c1 + mLen - 1, n);
    if (c2 == 0)
    {
      // A lone chunk: a real input times A + i B gives branch A's outputs in the real part, B's in the imaginary.
      std::fill(p.inIm.begin(), p.inIm.begin() + n, 0.0);
      z.fft.ForwardToBitReversed(p.inRe.data(), p.inIm.data(), p.midRe.data(), p.midIm.data());
      mKernels->multiply(p.midRe.data(), p.midIm.data(), z.specARe.data(), z.specAIm.data(), p.inRe.data(),
                         p.inIm.data(), n);
      mKernels->multiply(p.midRe.data(), p.midIm.data(), z.specBRe.data(), z.specBIm.data(), p.outRe.data(),
                         p.outIm.data(), n);
      for (int k = 0; k < n; ++k)
      {
        const double br = p.outRe[k], bi = p.outIm[k];
        p.outRe[k] = p.inRe[k] - bi;
        p.outIm[k] = p.inIm[k] + br;
      }
      z.fft.InverseFromBitReversed(p.outRe.data(), p.outIm.data(), p.midRe.data(), p.midIm.data());
      Interleave(o, p.midRe.data(), p.midIm.data(), c1);
      done += c1;
      continue;
    }
    // Two chunks packed as one complex input: the filters are real, so each branch's product comes back with
    // the first chunk's outputs in the real part and the second's in the imaginary part.
    LoadPadded(p.inIm.data(), window + done + c1, c2 + mLen - 1, n);
    z.fft.ForwardToBitReversed(p.inRe.data(), p.inIm.data(), p.midRe.data(), p.midIm.data());
    mKernels->multiply(p.midRe.data(), p.midIm.data(), z.specARe.data(), z.specAIm.data(), p.inRe.data(), p.inIm.data(),
                       n);
    mKernels->multiply(p.midRe.data(), p.midIm.data(), z.specBRe.data(), z.specBIm.data(), p.outRe.data(),
                       p.outIm.data(), n);
    z.fft.InverseFromBitReversed(p.inRe.data(), p.inIm.data(), p.midRe.data(), p.midIm.data()); // branch A
    z.fft.InverseFromBitReversed(p.outRe.data(), p.outIm.data(), p.inRe.data(), p.inIm.data()); // branch B
    Interleave(o, p.midRe.data(), p.inRe.data(), c1);
    Interleave(o + 2 * c1, p.midIm.data(), p.inIm.data(), c2);
    done += c1 + c2;
  }
}

void CDownStage2::Setup(const double* taps, int numTaps, int maxIn)
{
  assert(numTaps % 4 == 1);
  mLen = RoundUp8(numTaps);
  mCoef.assign(mLen, 0.0);
  for (int i = 0; i < numTaps; ++i)
    mCoef[mLen - 1 - i] = taps[i];
  mHistory.assign(HistoryCapacity(mLen, std::max(maxIn, 1)), 0.0);
  mDelay = (numTaps - 1) / 2; // G inputs
  mKernels = &GetDotKernels();
  {
    std::vector<double> even(mLen / 2), odd(mLen / 2);
    for (int u = 0; u < mLen / 2; ++u)
    {
      even[u] = mCoef[2 * u];
      odd[u] = mCoef[2 * u + 1];
    }
    mFftPlan.Setup(even.data(), odd.data(), mLen / 2, std::max(maxIn, 1) / 2 + 1, true);
  }
  // A half-band filter has its centre tap on one parity and all other non-zero taps on the other.
  int nonZero[2] = {0, 0};
  for (int i = 0; i < mLen; ++i)
    if (mCoef[i] != 0.0) ++nonZero[i % 2];
  mHalfBand = numTaps >= 5 && (nonZero[0] == 1 || nonZero[1] == 1) && nonZero[0] + nonZero[1] > 2;
  if (mHalfBand)
  {
    const int centreParity = nonZero[0] == 1 ? 0 : 1;
    mHalfParity = 1 - centreParity;
    for (int i = centreParity; i < mLen; i += 2)
      if (mCoef[i] != 0.0) mCentrePos = i;
    mCentreGain = mCoef[mCentrePos];
    const int halfTaps = (mLen - mHalfParity + 1) / 2;
    mHalfLen = RoundUp8(halfTaps);
    mHalfCoef.assign(mHalfLen, 0.0);
    for (int u = 0; u < halfTaps; ++u)
      mHalfCoef[u] = mCoef[mHalfParity + 2 * u];
    mHalfInput.assign(std::max(maxIn, 1) / 2 + 1 + mHalfLen, 0.0);
    mHalfBand = mHalfTaps.Build(mHalfCoef.data(), mHalfLen);
  }
  Clear();
}

void CDownStage2::Clear() noexcept
{
  std::fill(mHistory.begin(), mHistory.begin() + (mLen - 1), 0.0);
  mFill = mLen - 1;
  mToNext = mDelay + 1;
}

int CDownStage2::Process(const double* in, int n, double* out) noexcept
{
  if (n <= 0) return 0;
  AppendHistory(mHistory, mLen, mFill, in, n);
  if (mToNext > n)
  {
    mToNext -= n;
    return 0;
  }
  // Kept inputs sit at buffer indices first, first + 2, ... up to the newest.
  const int first = mFill - n + mToNext - 1;
  const int count = (mFill - 1 - first) / 2 + 1;
  mToNext = 2 - (mFill - 1 - first) % 2;
  const double* c = mCoef.data();
  const double* window = mHistory.data() + first - (mLen - 1);
  int j = 0;
  if (const FftPlan::Size* plan = mFftPlan.Choose(count))
  {
    ProcessFft(*plan, window, count, out);
    j = count;
  }
  if (mHalfBand && j < count)
  {
    // The inputs the non-zero taps see, in order (the taps past the newest input are zero padding and never
    // read).
    const int lastValid = 2 * (count - 1) + mLen - 1;
    const int len = std::min(count + mHalfLen - 1, (lastValid - mHalfParity) / 2 + 1);
    double* h = mHalfInput.data();
    const double* src = window + mHalfParity;
    for (int t = 0; t < len; ++t)
      h[t] = src[2 * t];
    mKernels->symmetric(h + j + mHalfTaps.offset, mHalfTaps.folded.data(), mHalfTaps.span, out + j, count - j);
    for (; j < count; ++j)
      out[j] += mCentreGain * window[2 * j + mCentrePos];
  }
  for (; j + 4 <= count; j += 4)
    mKernels->dot4(window + 2 * j, 2, c, mLen, out + j);
  for (; j < count; ++j)
    out[j] = mKernels->dot(window + 2 * j, c, mLen);
  return count;
}

void CDownStage2::Fold(const FftPlan::Size& z, const double* zRe, const double* zIm, double* yRe,
                       double* yIm) const noexcept
{
  mKernels->fold(zRe, zIm, z.specARe.data(), z.specAIm.data(), z.specBRe.data(), z.specBIm.data(), yRe, yIm, z.size);
}

void CDownStage2::ProcessFft(const FftPlan::Size& z, const double* window, int count, double* out) noexcept
{
  FftPlan& p = mFftPlan;
  const int n = z.size;
  const int half = mLen / 2;
  int done = 0;
  while (done < count)
  {
    const int c1 = std::min(z.chunk, count - done);
    const int c2 = std::min(z.chunk, count - done - c1);
    // Each chunk's even and odd inputs packed as one complex input; its output spectrum is Hermitian, as its
    // output is real.
    Deinterleave(p.inRe.data(), p.inIm.data(), window + 2 * done, c1 + half - 1, n);
    z.fft.ForwardToBitReversed(p.inRe.data(), p.inIm.data(), p.midRe.data(), p.midIm.data());
    if (c2 == 0)
    {
      Fold(z, p.midRe.data(), p.midIm.data(), p.outRe.data(), p.outIm.data());
      z.fft.InverseFromBitReversed(p.outRe.data(), p.outIm.data(), p.midRe.data(), p.midIm.data());
      std::memcpy(out + done, p.midRe.data(), sizeof(double) * c1);
      done += c1;
      continue;
    }
    // Two chunks: the second one's spectrum times i joins the first's, so one inverse gives both outputs.
    Deinterleave(p.inRe.data(), p.inIm.data(), window + 2 * (done + c1), c2 + half - 1, n);
    z.fft.ForwardToBitReversed(p.inRe.data(), p.inIm.data(), p.outRe.data(), p.outIm.data());
    Fold(z, p.midRe.data(), p.midIm.data(), p.inRe.data(), p.inIm.data());
    Fold(z, p.outRe.data(), p.outIm.data(), p.midRe.data(), p.midIm.data());
    for (int k = 0; k < n; ++k)
    {
      p.inRe[k] -= p.midIm[k];
      p.inIm[k] += p.midRe[k];
    }
    z.fft.InverseFromBitReversed(p.inRe.data(), p.inIm.data(), p.outRe.data(), p.outIm.data());
    std::memcpy(out + done, p.outRe.data(), sizeof(double) * c1);
    std::memcpy(out + done + c1, p.outIm.data(), sizeof(double) * c2);
    done += c1 + c2;
  }
}

} // namespace r8b
