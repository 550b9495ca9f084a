#pragma once

// Shared helpers of the convolution tests: a direct-convolution reference and a driver that streams input through
// an engine in a block pattern and collects every output sample.

#include "dsp/ConvolutionEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace convtest
{
using Signal = std::vector<double>;

// y[n] = sum_k h[k] x[n - k], for n < outLength, in long double.
inline Signal DirectConvolution(const Signal& x, const Signal& h, size_t outLength)
{
  Signal y(outLength, 0.0);
  for (size_t n = 0; n < outLength; ++n)
  {
    long double sum = 0.0L;
    const size_t kEnd = std::min(h.size(), n + 1);
    for (size_t k = 0; k < kEnd; ++k)
      if (n - k < x.size()) sum += static_cast<long double>(h[k]) * x[n - k];
    y[n] = static_cast<double>(sum);
  }
  return y;
}

inline Signal Noise(size_t n, unsigned seed, double amplitude = 1.0)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  Signal s(n);
  for (double& v : s)
    v = dist(rng);
  return s;
}

// Decaying noise: an impulse of the kind an EQ kernel is.
inline Signal Kernel(size_t n, unsigned seed)
{
  Signal h = Noise(n, seed);
  for (size_t i = 0; i < n; ++i)
    h[i] *= std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(n));
  return h;
}

inline double SumAbs(const Signal& h)
{
  double s = 0.0;
  for (double v : h)
    s += std::fabs(v);
  return s;
}

inline double MaxAbsDiff(const Signal& a, const Signal& b, size_t n)
{
  double worst = 0.0;
  for (size_t i = 0; i < n; ++i)
    worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

inline void FillImpulse(CImpulseBuffer& impulse, const std::vector<Signal>& channels)
{
  impulse.SetNumChannels(static_cast<int>(channels.size()));
  impulse.SetLength(static_cast<int>(channels[0].size()));
  for (size_t c = 0; c < channels.size(); ++c)
    std::copy(channels[c].begin(), channels[c].end(), impulse.GetSamples(static_cast<int>(c)));
}

// Streams the inputs through an engine-like object in blocks whose sizes come from nextBlock, reading all the
// output available after each block, then feeds silence until every channel holds at least total samples.
template <class Engine>
std::vector<Signal> Stream(Engine& engine, const std::vector<Signal>& inputs, size_t total,
                           const std::function<int()>& nextBlock, bool noSharing = false)
{
  const int channels = static_cast<int>(inputs.size());
  std::vector<Signal> outputs(inputs.size());
  const size_t length = inputs[0].size();
  Signal zeros(4096, 0.0);
  size_t pos = 0;
  int guard = 0;
  while (outputs[0].size() < total && guard++ < 1000000)
  {
    const int n = std::max(1, nextBlock());
    std::vector<const double*> ptrs(inputs.size());
    Signal padded[2];
    for (int c = 0; c < channels; ++c)
    {
      padded[c].assign(static_cast<size_t>(n), 0.0);
      for (int i = 0; i < n; ++i)
        if (pos + static_cast<size_t>(i) < length)
          padded[c][static_cast<size_t>(i)] = inputs[static_cast<size_t>(c)][pos + static_cast<size_t>(i)];
      ptrs[static_cast<size_t>(c)] = padded[c].data();
    }
    engine.AddInput(ptrs.data(), n, channels);
    pos += static_cast<size_t>(n);
    const int available = engine.GetAvailable(n, noSharing);
    if (available > 0)
    {
      double** out = engine.GetOutputBuffers();
      for (int c = 0; c < channels; ++c)
        outputs[static_cast<size_t>(c)].insert(outputs[static_cast<size_t>(c)].end(), out[c], out[c] + available);
      engine.ConsumeOutput(available);
    }
  }
  return outputs;
}

inline std::function<int()> FixedBlocks(int n)
{
  return [n] { return n; };
}

inline std::function<int()> RandomBlocks(int lo, int hi, unsigned seed)
{
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, lo, hi] { return std::uniform_int_distribution<int>(lo, hi)(*rng); };
}
} // namespace convtest
