/*
 * Generates the demo's stereo test signal in memory. MakeDemoSignal fills the first half of each
 * channel with pink noise from its own PinkNoise, scales that noise to a fixed RMS, then writes
 * one exponential sine sweep into the second half of both channels. The seeds are constants, so
 * every call with the same arguments gives the same samples.
 */
#include "host/Signals.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace
{
// Pink noise by filtering white noise with a sum of first-order sections (about +-0.5 dB from 1/f above 10 Hz).
class PinkNoise
{
public:
  explicit PinkNoise(unsigned seed) : mRng(seed) {}
  double Next()
  {
    const double white = mDist(mRng);
    mB[0] = 0.99886 * mB[0] + white * 0.0555179;
    mB[1] = 0.99332 * mB[1] + white * 0.0750759;
    mB[2] = 0.96900 * mB[2] + white * 0.1538520;
    mB[3] = 0.86650 * mB[3] + white * 0.3104856;
    mB[4] = 0.55000 * mB[4] + white * 0.5329522;
    mB[5] = -0.7616 * mB[5] - white * 0.0168980;
    // mB[6] is added to the sum before it is replaced, so its white-noise term enters one sample
    // late.
    const double pink = mB[0] + mB[1] + mB[2] + mB[3] + mB[4] + mB[5] + mB[6] + white * 0.5362;
    mB[6] = white * 0.115926;
    return pink;
  }

private:
  std::mt19937 mRng;
  std::normal_distribution<double> mDist{0.0, 1.0};
  double mB[7] = {};
};
} // namespace

Audio MakeDemoSignal(int sampleRate, double seconds)
{
  Audio audio;
  audio.sampleRate = sampleRate;
  // The frame count truncates. With an odd count the sweep gets the extra frame: 5 frames give 2
  // of noise and 3 of sweep.
  const size_t frames = static_cast<size_t>(seconds * sampleRate);
  const size_t noiseFrames = frames / 2;
  audio.channels.assign(2, std::vector<float>(frames, 0.0f));
  for (int c = 0; c < 2; ++c)
  {
    PinkNoise noise(1234u + static_cast<unsigned>(c));
    std::vector<double> raw(noiseFrames);
    double sumSquares = 0.0;
    for (double& x : raw)
    {
      x = noise.Next();
      sumSquares += x * x;
    }
    // Taking the max with 1 avoids dividing by zero when there are no noise frames; sumSquares is
    // then 0 and the gain falls to 0.
    const double rms = std::sqrt(sumSquares / static_cast<double>(std::max<size_t>(noiseFrames, 1)));
    // 10^(-18/20) ≈ 0.126, so dividing by the measured RMS leaves the noise at -18 dBFS RMS.
    const double gain = rms > 0.0 ? std::pow(10.0, -18.0 / 20.0) / rms : 0.0;
    for (size_t i = 0; i < noiseFrames; ++i)
      audio.channels[static_cast<size_t>(c)][i] = static_cast<float>(raw[i] * gain);
  }
  // Exponential sweep: phase = 2 pi f0 T / ln(f1 / f0) (e^(t ln(f1/f0) / T) - 1).
  const double f0 = 20.0, f1 = 20000.0;
  // For example, 4 s at 48000 Hz gives 192000 frames, 96000 of them noise, so sweepSeconds is 2.0.
  const double sweepSeconds = static_cast<double>(frames - noiseFrames) / sampleRate;
  const double k = std::log(f1 / f0);
  const double amp = std::pow(10.0, -12.0 / 20.0);
  for (size_t i = noiseFrames; i < frames; ++i)
  {
    const double t = static_cast<double>(i - noiseFrames) / sampleRate;
    // The phase's rate is 2 pi f0 e^(t k / T). The frequency therefore starts at f0 when t = 0 and
    // reaches f0 · e^k = f1 when t = T; here k = ln(1000) ≈ 6.91.
    const double phase = 2.0 * M_PI * f0 * sweepSeconds / k * (std::exp(t * k / sweepSeconds) - 1.0);
    const auto s = static_cast<float>(amp * std::sin(phase));
    audio.channels[0][i] = s;
    audio.channels[1][i] = s;
  }
  return audio;
}
