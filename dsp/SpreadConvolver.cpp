#include "dsp/SpreadConvolver.h"

#include "platform/fft/FftCore.h"
#include "platform/fft/Vec4.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Transforms run in the split format (real and imaginary parts in separate arrays) with the forward convention
// e^(-2 pi i t k / N), unscaled. The forward transform is a decimation in frequency, which leaves the spectrum in
// bit-reversed order; the inverse is a decimation in time that takes it so. The levels wider than kSubPoints are
// done here in slices, two levels per sweep where they pair up; the rest are independent sub-transforms by the FFT
// core. Every butterfly does the same arithmetic on the same operands whichever sweep or order it runs in, so the
// output does not depend on how the work is cut up.

namespace
{
// A sub-transform, a slice of the wider levels or one of 256 bin pairs is the largest piece of work any call may have
// to finish beyond its share: at most kMaxStepUnits each, about the same time.
constexpr int kSlicePairs = 256;
constexpr int kProductsPerBin = 4; // two partitions, each Z A + conj(Z(-k)) B
constexpr int kUnitsPerBin = kProductsPerBin * CSpreadConvolver::kProductUnits;

static_assert(CSpreadConvolver::kSubPoints / 2 * fftcore::Log2Size(CSpreadConvolver::kSubPoints) *
                  CSpreadConvolver::kSubButterflyUnits <=
              CSpreadConvolver::kMaxStepUnits);
static_assert(CSpreadConvolver::kMaxStepUnits / (4 * CSpreadConvolver::kWidestButterflyUnits) >= 4);
static_assert(2 * kSlicePairs * kUnitsPerBin <= CSpreadConvolver::kMaxStepUnits);

// Below this a sample counts as 0 in a spectrum: far under any audible level, and it keeps denormals out.
constexpr double kFlushBelow = 0x1p-54;

inline double Flush(double v) noexcept
{
  // NaN fails the comparison and infinity exceeds the range, so both become 0 here as well.
  return std::fabs(v) >= kFlushBelow && std::fabs(v) <= std::numeric_limits<double>::max() ? v : 0.0;
}

constexpr bool IsValidLength(int N) noexcept
{
  return N >= CSpreadKernel::kMinLength && N <= CSpreadKernel::kMaxLength && (N & (N - 1)) == 0;
}

// In bit-reversed order the bins k and N - k sit in the same octave of positions [a, 2a), mirrored about its middle:
// position p pairs with 3a - 1 - p. Positions 0 and 1 (bins 0 and N / 2) are their own mirrors. The kernel's spectra
// are those of real signals, A(-k) = conj A(k), so they are kept for one position of each pair only: pair q holds
// positions 0 and 1 for q = 0, 1, and for q >= 2 (octave a = 2 h with h the largest power of two <= q - 1) the
// position p = q - 1 + h of the octave's first half and its mirror. N / 2 + 1 pairs in all.
constexpr int PairCount(int N) noexcept
{
  return N / 2 + 1;
}

inline int PairHalfOctave(int q) noexcept
{
  return 1 << (31 - __builtin_clz(static_cast<unsigned>(q - 1)));
}

// Position of pair q's first member, and of its mirror.
inline void PairPositions(int q, int& p, int& m) noexcept
{
  if (q < 2)
  {
    p = m = q;
    return;
  }
  const int h = PairHalfOctave(q);
  p = q - 1 + h;
  m = 6 * h - 1 - p;
}

// The loops below run four butterflies or bins at a time on vectors of four doubles (any count here is a multiple of
// 4 and any array offset too, since every half-span is at least 32), compiled once for any x86-64 and once for AVX2.
using fftcore::vec::Load;
using fftcore::vec::Store;
using fftcore::vec::V4;
typedef long long M4 __attribute__((vector_size(32)));

// Elements p - 3 .. p in reverse order: the mirrored bins of four positions going up.
[[gnu::always_inline]] inline void LoadReversed(V4& v, const double* p) noexcept
{
  V4 u;
  Load(u, p - 3);
  v = __builtin_shufflevector(u, u, 3, 2, 1, 0);
}

// Four butterflies' operands a0, a1 and twiddle w.
[[gnu::always_inline]] inline void LoadButterflies(V4& xr, V4& xi, V4& yr, V4& yi, V4& cr, V4& ci, const double* a0r,
                                                   const double* a0i, const double* a1r, const double* a1i,
                                                   const double* wr, const double* wi) noexcept
{
  Load(xr, a0r);
  Load(xi, a0i);
  Load(yr, a1r);
  Load(yi, a1i);
  Load(cr, wr);
  Load(ci, wi);
}

// Stores lanes 0-3 of v at p, p - 1, p - 2, p - 3.
[[gnu::always_inline]] inline void StoreReversed(double* p, const V4& v) noexcept
{
  const V4 u = __builtin_shufflevector(v, v, 3, 2, 1, 0);
  Store(p - 3, u);
}

// count decimation-in-frequency butterflies: o0 = a0 + a1, o1 = (a0 - a1) w. Outputs may be the inputs.
[[gnu::always_inline]] inline void DifButterflies(const double* a0r, const double* a0i, const double* a1r,
                                                  const double* a1i, double* o0r, double* o0i, double* o1r, double* o1i,
                                                  const double* wr, const double* wi, int count) noexcept
{
  for (int j = 0; j < count; j += 4)
  {
    V4 xr, xi, yr, yi, cr, ci;
    LoadButterflies(xr, xi, yr, yi, cr, ci, a0r + j, a0i + j, a1r + j, a1i + j, wr + j, wi + j);
    const V4 dr = xr - yr, di = xi - yi;
    Store(o0r + j, xr + yr);
    Store(o0i + j, xi + yi);
    Store(o1r + j, dr * cr - di * ci);
    Store(o1i + j, dr * ci + di * cr);
  }
}

// count decimation-in-time butterflies in place: t = a1 w, a0 = a0 + t, a1 = a0 - t.
[[gnu::always_inline]] inline void DitButterflies(double* a0r, double* a0i, double* a1r, double* a1i, const double* wr,
                                                  const double* wi, int count) noexcept
{
  for (int j = 0; j < count; j += 4)
  {
    V4 xr, xi, yr, yi, cr, ci;
    LoadButterflies(xr, xi, yr, yi, cr, ci, a0r + j, a0i + j, a1r + j, a1i + j, wr + j, wi + j);
    const V4 tr = yr * cr - yi * ci, ti = yr * ci + yi * cr;
    Store(a0r + j, xr + tr);
    Store(a0i + j, xi + ti);
    Store(a1r + j, xr - tr);
    Store(a1i + j, xi - ti);
  }
}

// The second half of the last decimation-in-time butterflies only (o = a0 - a1 w), which is all that overlap-save
// keeps; a value that did not come out finite (only absurdly loud input overflows) becomes 0.
[[gnu::always_inline]] inline void DitLastButterflies(const double* a0r, const double* a0i, const double* a1r,
                                                      const double* a1i, double* or_, double* oi, const double* wr,
                                                      const double* wi, int count) noexcept
{
  constexpr double kMax = std::numeric_limits<double>::max();
  for (int j = 0; j < count; j += 4)
  {
    V4 xr, xi, yr, yi, cr, ci;
    LoadButterflies(xr, xi, yr, yi, cr, ci, a0r + j, a0i + j, a1r + j, a1i + j, wr + j, wi + j);
    const V4 r = xr - (yr * cr - yi * ci);
    const V4 i = xi - (yr * ci + yi * cr);
    // The comparisons fail for NaN, so the masks keep finite values only.
    Store(or_ + j, reinterpret_cast<V4>(reinterpret_cast<M4>(r) & ((r <= kMax) & (r >= -kMax))));
    Store(oi + j, reinterpret_cast<V4>(reinterpret_cast<M4>(i) & ((i <= kMax) & (i >= -kMax))));
  }
}

// Butterflies [begin, end) of a pass in place with half-span h, run by run within their groups: decimation in
// frequency for the forward transform, in time for the inverse.
template <bool Forward>
[[gnu::always_inline]] inline void PassSlice(double* re, double* im, const double* wr, const double* wi, int h,
                                             int begin, int end) noexcept
{
  for (int q = begin; q < end;)
  {
    const int group = q / h;
    const int k = q - group * h;
    const int n = std::min(h - k, end - q);
    const int at = 2 * h * group + k;
    if constexpr (Forward)
      DifButterflies(re + at, im + at, re + at + h, im + at + h, re + at, im + at, re + at + h, im + at + h, wr + k,
                     wi + k, n);
    else
      DitButterflies(re + at, im + at, re + at + h, im + at + h, wr + k, wi + k, n);
    q += n;
  }
}

// The twiddles of the quads from k on: from k of the level with half-span 2 h (w2) and from k + h (w3), from k of the
// level h (w1); each table holds its cosines, then its sines.
struct QuadTwiddles
{
  const double* w2r;
  const double* w2i;
  const double* w3r;
  const double* w3i;
  const double* w1r;
  const double* w1i;
};

inline QuadTwiddles TwiddlesAt(const double* tw2, const double* tw1, int h, int k) noexcept
{
  return {tw2 + k, tw2 + 2 * h + k, tw2 + h + k, tw2 + 3 * h + k, tw1 + k, tw1 + h + k};
}

// (r, i) = z w for four values: the product of every butterfly here.
[[gnu::always_inline]] inline void Rotate(V4& r, V4& i, const V4& zr, const V4& zi, const double* wr,
                                          const double* wi) noexcept
{
  V4 cr, ci;
  Load(cr, wr);
  Load(ci, wi);
  r = zr * cr - zi * ci;
  i = zr * ci + zi * cr;
}

// The four points of a quad at offset j: a0 .. a3 from the re and im pointers ar and ai.
[[gnu::always_inline]] inline void LoadQuad(const double* const* ar, const double* const* ai, int j, V4& a0r, V4& a0i,
                                            V4& a1r, V4& a1i, V4& a2r, V4& a2i, V4& a3r, V4& a3i) noexcept
{
  Load(a0r, ar[0] + j);
  Load(a0i, ai[0] + j);
  Load(a1r, ar[1] + j);
  Load(a1i, ai[1] + j);
  Load(a2r, ar[2] + j);
  Load(a2i, ai[2] + j);
  Load(a3r, ar[3] + j);
  Load(a3i, ai[3] + j);
}

// count quads of two decimation-in-frequency levels in one sweep, half-span 2 h then h. A quad is the points a0 ..
// a3 = at, at + h, at + 2 h, at + 3 h of a group of 4 h: level 2 h pairs (a0, a2) with twiddle w2 and (a1, a3) with
// w3, level h pairs the results (0, 1) and (2, 3) with w1. The operations are those of the two levels done one after
// the other, and so are the results. a and o give the re and im pointers of a0 .. a3 (o may be a).
[[gnu::always_inline]] inline void DifQuads(const double* const* ar, const double* const* ai, double* const* or_,
                                            double* const* oi, const QuadTwiddles& w, int count) noexcept
{
  for (int j = 0; j < count; j += 4)
  {
    V4 a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
    LoadQuad(ar, ai, j, a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i);
    V4 b2r, b2i, b3r, b3i;
    const V4 b0r = a0r + a2r, b0i = a0i + a2i;
    Rotate(b2r, b2i, a0r - a2r, a0i - a2i, w.w2r + j, w.w2i + j);
    const V4 b1r = a1r + a3r, b1i = a1i + a3i;
    Rotate(b3r, b3i, a1r - a3r, a1i - a3i, w.w3r + j, w.w3i + j);
    V4 c1r, c1i, c3r, c3i;
    Rotate(c1r, c1i, b0r - b1r, b0i - b1i, w.w1r + j, w.w1i + j);
    Rotate(c3r, c3i, b2r - b3r, b2i - b3i, w.w1r + j, w.w1i + j);
    Store(or_[0] + j, b0r + b1r);
    Store(oi[0] + j, b0i + b1i);
    Store(or_[1] + j, c1r);
    Store(oi[1] + j, c1i);
    Store(or_[2] + j, b2r + b3r);
    Store(oi[2] + j, b2i + b3i);
    Store(or_[3] + j, c3r);
    Store(oi[3] + j, c3i);
  }
}

// count quads of two decimation-in-time levels in one sweep, half-span h then 2 h: level h pairs (a0, a1) and (a2,
// a3) with twiddle w1, level 2 h pairs the results (0, 2) with w2 and (1, 3) with w3, in place. Last: the level 2 h
// is the transform's last, of which overlap-save keeps the second half only (o = a0 - a1 w): points 2 and 3 go to
// out[0] and out[1] (re, im pointers each), a value that did not come out finite (only absurdly loud input
// overflows) as 0, and nothing is stored in place.
template <bool Last>
[[gnu::always_inline]] inline void DitQuads(double* const* ar, double* const* ai, double* const* outr,
                                            double* const* outi, const QuadTwiddles& w, int count) noexcept
{
  constexpr double kMax = std::numeric_limits<double>::max();
  for (int j = 0; j < count; j += 4)
  {
    V4 a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i;
    LoadQuad(ar, ai, j, a0r, a0i, a1r, a1i, a2r, a2i, a3r, a3i);
    V4 t1r, t1i, t3r, t3i;
    Rotate(t1r, t1i, a1r, a1i, w.w1r + j, w.w1i + j);
    Rotate(t3r, t3i, a3r, a3i, w.w1r + j, w.w1i + j);
    const V4 b0r = a0r + t1r, b0i = a0i + t1i, b1r = a0r - t1r, b1i = a0i - t1i;
    const V4 b2r = a2r + t3r, b2i = a2i + t3i, b3r = a2r - t3r, b3i = a2i - t3i;
    V4 t2r, t2i, t4r, t4i;
    Rotate(t2r, t2i, b2r, b2i, w.w2r + j, w.w2i + j);
    Rotate(t4r, t4i, b3r, b3i, w.w3r + j, w.w3i + j);
    if constexpr (Last)
    {
      const V4 o[4] = {b0r - t2r, b0i - t2i, b1r - t4r, b1i - t4i};
      double* const dest[4] = {outr[0], outi[0], outr[1], outi[1]};
      for (int v = 0; v < 4; ++v)
      {
        // The comparisons fail for NaN, so the masks keep finite values only.
        const V4 x = o[v];
        Store(dest[v] + j, reinterpret_cast<V4>(reinterpret_cast<M4>(x) & ((x <= kMax) & (x >= -kMax))));
      }
    }
    else
    {
      Store(ar[0] + j, b0r + t2r);
      Store(ai[0] + j, b0i + t2i);
      Store(ar[2] + j, b0r - t2r);
      Store(ai[2] + j, b0i - t2i);
      Store(ar[1] + j, b1r + t4r);
      Store(ai[1] + j, b1i + t4i);
      Store(ar[3] + j, b1r - t4r);
      Store(ai[3] + j, b1i - t4i);
    }
  }
}

// Quads [begin, end) of two fused levels in place (half-spans 2 h and h; tw2 and tw1 their tables), run by run
// within their groups of 4 h: quad q is at 4 h (q / h) + q % h.
template <bool Forward>
[[gnu::always_inline]] inline void PairSlice(double* re, double* im, const double* tw2, const double* tw1, int h,
                                             int begin, int end) noexcept
{
  for (int q = begin; q < end;)
  {
    const int group = q / h;
    const int k = q - group * h;
    const int n = std::min(h - k, end - q);
    const int at = 4 * h * group + k;
    double* const r[4] = {re + at, re + at + h, re + at + 2 * h, re + at + 3 * h};
    double* const i[4] = {im + at, im + at + h, im + at + 2 * h, im + at + 3 * h};
    if constexpr (Forward)
      DifQuads(r, i, r, i, TwiddlesAt(tw2, tw1, h, k), n);
    else
      DitQuads<false>(r, i, nullptr, nullptr, TwiddlesAt(tw2, tw1, h, k), n);
    q += n;
  }
}

// The kernel's eight arrays by pair (A0 re, A0 im, B0 re, B0 im, A1 re, A1 im, B1 re, B1 im), the spectra of blocks k
// and k - 1 by position, and the product by position.
struct ProductArgs
{
  const double* const* k;
  const double* zr;
  const double* zi;
  const double* pr;
  const double* pi;
  double* yr;
  double* yi;
};

// Y(p) += Z(p) A + conj Z(m) B and Y(m) += Z(m) conj A + conj(Z(p) B), for the pair (p, m) with kernel values A, B of
// position p, four pairs at a time (T = V4, the mirrors' values read in reverse order) or one (T = double).
template <typename T>
[[gnu::always_inline]] inline void PairTerm(T& ypr, T& ypi, T& ymr, T& ymi, const T& xr, const T& xi, const T& wr,
                                            const T& wi, const T& ar, const T& ai, const T& br, const T& bi) noexcept
{
  ypr += xr * ar - xi * ai + wr * br + wi * bi;
  ypi += xr * ai + xi * ar + wr * bi - wi * br;
  ymr += wr * ar + wi * ai + xr * br - xi * bi;
  ymi += wi * ar - wr * ai - xr * bi - xi * br;
}

// Pairs [q, q + count) of one octave of half-length h >= 4: positions from p = q - 1 + h up, mirrors from 6 h - 1 - p
// down; count a multiple of 4.
template <bool Current, bool Previous>
[[gnu::always_inline]] inline void OctavePairs(const ProductArgs& g, int q, int count, int h) noexcept
{
  const int p0 = q - 1 + h;
  const int m0 = 6 * h - 1 - p0;
  for (int j = 0; j < count; j += 4)
  {
    const int p = p0 + j;
    const int m = m0 - j;
    V4 ypr = {0.0, 0.0, 0.0, 0.0}, ypi = ypr, ymr = ypr, ymi = ypr;
    for (int term = 0; term < 2; ++term)
    {
      if ((term == 0 && !Current) || (term == 1 && !Previous)) continue;
      const double* zr = term == 0 ? g.zr : g.pr;
      const double* zi = term == 0 ? g.zi : g.pi;
      const double* const* ab = g.k + 4 * term;
      V4 xr, xi, wr, wi, ar, ai, br, bi;
      Load(xr, zr + p);
      Load(xi, zi + p);
      LoadReversed(wr, zr + m);
      LoadReversed(wi, zi + m);
      Load(ar, ab[0] + q + j);
      Load(ai, ab[1] + q + j);
      Load(br, ab[2] + q + j);
      Load(bi, ab[3] + q + j);
      PairTerm(ypr, ypi, ymr, ymi, xr, xi, wr, wi, ar, ai, br, bi);
    }
    Store(g.yr + p, ypr);
    Store(g.yi + p, ypi);
    StoreReversed(g.yr + m, ymr);
    StoreReversed(g.yi + m, ymi);
  }
}

// Pairs [begin, end): the first five one at a time (octaves shorter than a vector), then by octave. begin and end
// are 0, or 1 more than a multiple of 4, as every octave's first pair from the third on is.
template <bool Current, bool Previous>
[[gnu::always_inline]] inline void ProductRange(const ProductArgs& g, int begin, int end) noexcept
{
  constexpr int kFirstVectorPair = 5;
  for (int q = begin; q < std::min(end, kFirstVectorPair); ++q)
  {
    int p = 0, m = 0;
    PairPositions(q, p, m);
    double ypr = 0.0, ypi = 0.0, ymr = 0.0, ymi = 0.0;
    for (int term = 0; term < 2; ++term)
    {
      if ((term == 0 && !Current) || (term == 1 && !Previous)) continue;
      const double* zr = term == 0 ? g.zr : g.pr;
      const double* zi = term == 0 ? g.zi : g.pi;
      const double* const* ab = g.k + 4 * term;
      PairTerm(ypr, ypi, ymr, ymi, zr[p], zi[p], zr[m], zi[m], ab[0][q], ab[1][q], ab[2][q], ab[3][q]);
    }
    // A position that is its own mirror keeps its first result.
    g.yr[m] = ymr;
    g.yi[m] = ymi;
    g.yr[p] = ypr;
    g.yi[p] = ypi;
  }
  for (int q = std::max(begin, kFirstVectorPair); q < end;)
  {
    const int h = PairHalfOctave(q);
    const int next = std::min(end, 2 * h + 1);
    OctavePairs<Current, Previous>(g, q, next - q, h);
    q = next;
  }
}

enum class StepKind : uint8_t
{
  kForwardPass, // a slice of a decimation-in-frequency level
  kForwardPair, // a slice of two such levels in one sweep
  kForwardSub,  // a sub-transform
  kProduct,     // a slice of bins
  kInverseSub,  // a sub-transform of the inverse
  kInversePass, // a slice of a decimation-in-time level of the inverse
  kInversePair, // a slice of two such levels in one sweep
};

// Everything one piece of a block's work needs.
struct StepArgs
{
  StepKind kind;
  int halfSpan; // levels: the (narrower) level's half-span h
  int begin;    // butterflies, quads, points or bin pairs
  int end;
  const double* tw;    // levels: h cosines, then h sines of -pi k / h
  const double* tw2;   // pairs: the same for the level 2 h
  bool input;          // the forward transform's first level: reads x
  bool last;           // the inverse's last level: writes the output
  const double* x[4];  // the first level's input: the two input halves, re and im of each
  double* spectrum[2]; // re, im of the block's spectrum
  double* inverse[2];  // the product, exchanged: re holds the imaginary parts, im the real ones
  double* output[2];   // the block's output, exchanged likewise: stream 1, stream 0
  ProductArgs product;
  bool current; // the product's terms
  bool previous;
  const fftcore::SplitPlan* subPlan;
};

[[gnu::always_inline]] inline void DoStep(const StepArgs& a) noexcept
{
  const int h = a.halfSpan;
  const double* wr = a.tw;
  const double* wi = a.tw + h;
  double* re = a.spectrum[0];
  double* im = a.spectrum[1];
  double* ir = a.inverse[0];
  double* ii = a.inverse[1];
  const int k = a.begin;
  const int count = a.end - a.begin;
  switch (a.kind)
  {
  case StepKind::kForwardPass:
    if (a.input)
    {
      DifButterflies(a.x[0] + k, a.x[1] + k, a.x[2] + k, a.x[3] + k, re + k, im + k, re + h + k, im + h + k, wr + k,
                     wi + k, count);
      return;
    }
    PassSlice<true>(re, im, wr, wi, h, a.begin, a.end);
    return;
  case StepKind::kForwardPair:
    if (a.input)
    {
      // Level 2 h = s is the first: points k and k + h come from block k - 1, k + 2 h and k + 3 h from block k.
      const double* const xr[4] = {a.x[0] + k, a.x[0] + h + k, a.x[2] + k, a.x[2] + h + k};
      const double* const xi[4] = {a.x[1] + k, a.x[1] + h + k, a.x[3] + k, a.x[3] + h + k};
      double* const r[4] = {re + k, re + h + k, re + 2 * h + k, re + 3 * h + k};
      double* const i[4] = {im + k, im + h + k, im + 2 * h + k, im + 3 * h + k};
      DifQuads(xr, xi, r, i, TwiddlesAt(a.tw2, a.tw, h, k), count);
      return;
    }
    PairSlice<true>(re, im, a.tw2, a.tw, h, a.begin, a.end);
    return;
  case StepKind::kForwardSub:
    fftcore::ForwardSplitToBitReversed(*a.subPlan, re + a.begin, im + a.begin, re + a.begin, im + a.begin);
    return;
  case StepKind::kProduct:
    if (a.current && a.previous)
      ProductRange<true, true>(a.product, a.begin, a.end);
    else if (a.current)
      ProductRange<true, false>(a.product, a.begin, a.end);
    else
      ProductRange<false, true>(a.product, a.begin, a.end);
    return;
  case StepKind::kInverseSub:
    fftcore::ForwardSplitFromBitReversed(*a.subPlan, ir + a.begin, ii + a.begin, ir + a.begin, ii + a.begin);
    return;
  case StepKind::kInversePass:
    if (a.last)
    {
      DitLastButterflies(ir + k, ii + k, ir + h + k, ii + h + k, a.output[0] + k, a.output[1] + k, wr + k, wi + k,
                         count);
      return;
    }
    PassSlice<false>(ir, ii, wr, wi, h, a.begin, a.end);
    return;
  case StepKind::kInversePair:
    if (a.last)
    {
      // Level 2 h = s is the last: points k + 2 h and k + 3 h are the outputs k and k + h.
      double* const r[4] = {ir + k, ir + h + k, ir + 2 * h + k, ir + 3 * h + k};
      double* const i[4] = {ii + k, ii + h + k, ii + 2 * h + k, ii + 3 * h + k};
      double* const outr[2] = {a.output[0] + k, a.output[0] + h + k};
      double* const outi[2] = {a.output[1] + k, a.output[1] + h + k};
      DitQuads<true>(r, i, outr, outi, TwiddlesAt(a.tw2, a.tw, h, k), count);
      return;
    }
    PairSlice<false>(ir, ii, a.tw2, a.tw, h, a.begin, a.end);
    return;
  }
}

// The same loops compiled for any x86-64 and for AVX2; the processor picks once.
[[gnu::flatten]] void DoStepGeneric(const StepArgs& a) noexcept
{
  DoStep(a);
}
#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2"), gnu::flatten]] void DoStepAvx2(const StepArgs& a) noexcept
{
  DoStep(a);
}
#endif

using DoStepFn = void (*)(const StepArgs&) noexcept;
DoStepFn SelectDoStep() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return DoStepAvx2;
#endif
  return DoStepGeneric;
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

  const int pairs = PairCount(N);
  fftcore::SplitPlan plan;
  std::unique_ptr<double[]> spectra(new (std::nothrow) double[8 * static_cast<size_t>(pairs)]);
  AlignedDoubles scratch = AllocateDoubles(2 * static_cast<size_t>(N));
  if (!spectra || !scratch || !fftcore::MakeSplitPlan(fftcore::Log2Size(N), plan)) return false;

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
    double* a_r = spectra.get() + static_cast<size_t>(4 * part) * pairs;
    double* a_i = a_r + pairs;
    double* b_r = a_i + pairs;
    double* b_i = b_r + pairs;
    for (int q = 0; q < pairs; ++q)
    {
      int p = 0, m = 0;
      PairPositions(q, p, m);
      const double h0r = 0.5 * (re[p] + re[m]), h0i = 0.5 * (im[p] - im[m]);
      const double h1r = 0.5 * (im[p] + im[m]), h1i = 0.5 * (re[m] - re[p]);
      a_r[q] = 0.5 * scale * (h0r + h1r);
      a_i[q] = 0.5 * scale * (h0i + h1i);
      b_r[q] = 0.5 * scale * (h0r - h1r);
      b_i[q] = 0.5 * scale * (h0i - h1i);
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
  StepKind kind;
  int halfSpan; // passes: the butterflies' half-span
  int begin;    // butterflies, points or bin pairs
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
  DoStepFn doStep = nullptr;
};

CSpreadConvolver::CSpreadConvolver() = default;
CSpreadConvolver::~CSpreadConvolver() = default;

bool CSpreadConvolver::Allocate(int N)
{
  mBuffers.reset();
  mN = 0;
  mBlockSamples = 0;
  if (!IsValidLength(N)) return false;
  const int s = N / 2;
  const int sub = std::min(kSubPoints, s);

  auto buffers = std::unique_ptr<Buffers>(new (std::nothrow) Buffers);
  if (!buffers) return false;
  // Input 2 x 3 s, zeros s, spectra 4 N, product 2 N, output 4 s.
  const size_t total = 11 * static_cast<size_t>(s) + 6 * static_cast<size_t>(N);
  buffers->storage = AllocateDoubles(total);
  if (!buffers->storage || !fftcore::MakeSplitPlan(fftcore::Log2Size(N), buffers->plan) ||
      !fftcore::MakeSplitPlan(fftcore::Log2Size(sub), buffers->subPlan))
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

  // The work of one block in an order it may run, cut into pieces of at most kMaxStepUnits. Both transforms go depth
  // first, so that below the widest levels each piece works on a range that the piece before it has just left in the
  // caches, and the three stages overlap: the products of an octave of bins run as soon as the forward transform has
  // finished it, and each part of the inverse as soon as the products it needs are there. Only the widest sweep of
  // each transform, and the products' reads of the kernel and of the previous spectrum, go over the whole arrays.
  std::vector<Step>& steps = buffers->steps;
  try
  {
    // A step with the count of leading positions it needs finished (products, inverse) or leaves finished (forward).
    struct Planned
    {
      Step step;
      int positions;
    };
    std::vector<Planned> forward, products, inverse;
    auto slices = [](std::vector<Planned>& list, StepKind kind, int halfSpan, int begin, int end, int slice,
                     int unitsEach, int positions)
    {
      for (int b = begin; b < end; b += slice)
      {
        const int e = std::min(b + slice, end);
        list.push_back({{kind, halfSpan, b, e, (e - b) * unitsEach}, positions});
      }
    };
    // A node is the points [lo, lo + size) with the levels above it done (forward) or still to do (inverse): its
    // levels down to sub, two in a sweep where they pair up (size / 4 quads of four butterflies; the inverse's last
    // level counts its outputs, one per butterfly) and a lone level (size / 2 butterflies) at the narrow end, swept
    // before its parts in the forward transform and after them in the inverse; a node of sub points is a
    // sub-transform.
    const int subUnits = sub / 2 * fftcore::Log2Size(sub) * kSubButterflyUnits;
    auto node = [&](auto& self, bool isForward, int lo, int size) -> void
    {
      std::vector<Planned>& list = isForward ? forward : inverse;
      const int levels = fftcore::Log2Size(size / sub);
      if (levels == 0)
      {
        list.push_back(
            {{isForward ? StepKind::kForwardSub : StepKind::kInverseSub, 0, lo, lo + sub, subUnits}, lo + sub});
        return;
      }
      const bool pair = levels >= 2;
      const int h = pair ? size / 4 : size / 2;
      const int parts = pair ? 4 : 2;
      auto sweep = [&]
      {
        const StepKind kind = isForward ? (pair ? StepKind::kForwardPair : StepKind::kForwardPass)
                                        : (pair ? StepKind::kInversePair : StepKind::kInversePass);
        // Butterflies or quads of this node: those of group lo / size.
        const int first = lo / size * h;
        // As many butterflies or quads as fit a step, a multiple of the vectors' four.
        const int unitsEach = (pair ? 4 : 1) * (size == N ? kWidestButterflyUnits : kWideButterflyUnits);
        slices(list, kind, h, first, first + h, kMaxStepUnits / unitsEach / 4 * 4, unitsEach, isForward ? lo : 0);
      };
      if (isForward) sweep();
      for (int c = 0; c < parts; ++c)
        self(self, isForward, lo + c * (size / parts), size / parts);
      if (!isForward) sweep();
    };
    node(node, true, 0, N);
    node(node, false, 0, N);
    // Pairs [0, 1 + kSlicePairs), then kSlicePairs at a time: every slice but the first starts an octave or a vector.
    // A pair is two bins, except the first two pairs (one each). A slice needs every position its pairs touch.
    for (int q = 0; q < PairCount(N);)
    {
      const int end = std::min(q == 0 ? 1 + kSlicePairs : q + kSlicePairs, PairCount(N));
      const int bins = 2 * (end - q) - (q == 0 ? 2 : 0);
      int needs = 0;
      for (int pair = q; pair < end; ++pair)
      {
        int first = 0, mirror = 0;
        PairPositions(pair, first, mirror);
        needs = std::max(needs, mirror + 1);
      }
      products.push_back({{StepKind::kProduct, 0, q, end, bins * kUnitsPerBin}, needs});
      q = end;
    }
    // The positions whose products are all done once the pairs before q are: those below pair q's first.
    auto productsFinal = [&](int q)
    {
      if (q == PairCount(N)) return N;
      int first = 0, mirror = 0;
      PairPositions(q, first, mirror);
      return first;
    };
    size_t nextProduct = 0, nextInverse = 0;
    int forwardDone = 0, productsDone = 0;
    for (const Planned& f : forward)
    {
      steps.push_back(f.step);
      forwardDone = f.positions;
      for (; nextProduct < products.size() && products[nextProduct].positions <= forwardDone; ++nextProduct)
      {
        steps.push_back(products[nextProduct].step);
        productsDone = productsFinal(products[nextProduct].step.end);
      }
      for (; nextInverse < inverse.size() && inverse[nextInverse].positions <= productsDone; ++nextInverse)
        steps.push_back(inverse[nextInverse].step);
    }
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  int64_t units = 0;
  for (const Step& step : steps)
    units += step.units;

  // The split transforms pick their code on first use, and so do the loops here: all of it here, not on the audio
  // thread.
  buffers->doStep = SelectDoStep();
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
  mBlockSamples = s;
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
  const int s = mBlockSamples;
  StepArgs a{};
  a.kind = step.kind;
  a.halfSpan = step.halfSpan;
  a.begin = step.begin;
  a.end = step.end;
  const bool pair = step.kind == StepKind::kForwardPair || step.kind == StepKind::kInversePair;
  if (step.halfSpan > 0)
  {
    const int level = fftcore::Log2Size(step.halfSpan);
    a.tw = b.plan.twiddle[level];
    if (pair) a.tw2 = b.plan.twiddle[level + 1];
  }
  // The widest level of the step is the transform's first (forward) or last (inverse).
  const bool widest = (pair ? 2 * step.halfSpan : step.halfSpan) == s;
  a.spectrum[0] = b.spectrum[mWorkParity][0];
  a.spectrum[1] = b.spectrum[mWorkParity][1];
  // The inverse is the forward transform with real and imaginary parts exchanged on the way in and out.
  a.inverse[0] = b.product[1];
  a.inverse[1] = b.product[0];
  a.output[0] = b.output[mWorkParity][1];
  a.output[1] = b.output[mWorkParity][0];
  a.subPlan = &b.subPlan;
  a.current = mUseCurrent;
  a.previous = mUsePrevious;
  int64_t units = step.units;
  const double* kernel[8];

  switch (step.kind)
  {
  case StepKind::kForwardPass:
  case StepKind::kForwardPair:
    if (mSpectrumSilent[mWorkParity]) return;
    a.input = widest;
    if (widest)
    {
      // The first level reads the input slots of blocks k - 1 and k, the two halves of the transform's input.
      const int prev = (mWorkSlot + 2) % 3;
      for (int half = 0; half < 2; ++half)
      {
        const int slot = half == 0 ? prev : mWorkSlot;
        for (int c = 0; c < 2; ++c)
          a.x[2 * half + c] = mSlotSilent[slot] ? b.zeros : b.input[c] + static_cast<size_t>(slot) * s;
      }
    }
    break;
  case StepKind::kForwardSub:
    if (mSpectrumSilent[mWorkParity]) return;
    break;
  case StepKind::kProduct:
  {
    if (!mUseCurrent && !mUsePrevious) return;
    for (int j = 0; j < 8; ++j)
      kernel[j] = mKernel.mSpectra.get() + static_cast<size_t>(j) * PairCount(mN);
    a.product = {kernel,
                 b.spectrum[mWorkParity][0],
                 b.spectrum[mWorkParity][1],
                 b.spectrum[mWorkParity ^ 1][0],
                 b.spectrum[mWorkParity ^ 1][1],
                 b.product[0],
                 b.product[1]};
    // One of the two partitions' terms is half the work.
    if (!mUseCurrent || !mUsePrevious) units /= 2;
    break;
  }
  case StepKind::kInverseSub:
    if (mOutputSilent[mWorkParity]) return;
    break;
  case StepKind::kInversePass:
  case StepKind::kInversePair:
    if (mOutputSilent[mWorkParity]) return;
    a.last = widest;
    break;
  }
  b.doStep(a);
  mWorkUnits += units;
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
  Buffers& b = *mBuffers;
  const int s = mBlockSamples;
  double* io[2] = {ch0, ch1};
  for (int done = 0; done < n;)
  {
    const int m = std::min(n - done, s - mPhase);
    const size_t at = static_cast<size_t>((mWorkSlot + 1) % 3) * s + mPhase;
    const int emit = mWorkParity ^ 1; // the output of block k - 1 plays while block k is worked on
    bool sound = false;
    for (int c = 0; c < 2; ++c)
    {
      double* in = b.input[c] + at;
      if (!io[c])
      {
        std::fill(in, in + m, 0.0);
        continue;
      }
      double* x = io[c] + done;
      for (int i = 0; i < m; ++i)
      {
        const double v = Flush(x[i]);
        in[i] = v;
        sound |= v != 0.0;
      }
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
