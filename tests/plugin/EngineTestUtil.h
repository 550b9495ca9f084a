#pragma once

// A Korlin4 instance driven as a host drives it, without an editor, for the engine tests.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <fftw3.h>

#include "plugin/Korlin4.h"

struct BandSetup
{
  int type = kBandPeakA;
  double freq = 1000.0;
  double gain = 0.0;
  double q = 1.0;
  int slope = 1;
  int chMode = kChannelAll;
};

class EngineHarness
{
public:
  explicit EngineHarness(double rate = 48000.0, int block = 512, int channels = 2)
  {
    mPlug.reset(dynamic_cast<Korlin4*>(MakePlugInstance(InstanceInfo{})));
    mPlug->SetHost("REAPER", 0);
    mPlug->HostSetup(rate, block, channels, channels);
    mBlock = block;
    mChannels = channels;
  }

  Korlin4& Plug() { return *mPlug; }

  void Set(int idx, double value)
  {
    mPlug->GetParam(idx)->Set(value);
    mPlug->OnParamChange(idx, kHost, -1);
  }

  void SetBand(int b, const BandSetup& s)
  {
    Set(BandParamIdx(b, kFilter_Type), s.type);
    Set(BandParamIdx(b, kFilter_Source), s.chMode);
    Set(BandParamIdx(b, kFilter_Slope), s.slope);
    Set(BandParamIdx(b, kFilter_Gain), s.gain);
    Set(BandParamIdx(b, kFilter_Freq), s.freq);
    Set(BandParamIdx(b, kFilter_Q), s.q);
    Set(BandParamIdx(b, kFilter_Active), 1);
  }

  // Processes in blocks (the sizes are cycled) through ProcessBlock with separate in and out buffers.
  void Run(const std::vector<double>& inL, const std::vector<double>& inR, std::vector<double>& outL,
           std::vector<double>& outR, const std::vector<int>& blocks = {})
  {
    const size_t n = inL.size();
    outL.assign(n, 0.0);
    outR.assign(n, 0.0);
    std::vector<double> a(static_cast<size_t>(mBlock)), b(static_cast<size_t>(mBlock)), c(static_cast<size_t>(mBlock)),
      d(static_cast<size_t>(mBlock));
    size_t pos = 0;
    size_t k = 0;
    while (pos < n)
    {
      int len = blocks.empty() ? mBlock : blocks[k++ % blocks.size()];
      len = static_cast<int>(std::min<size_t>(static_cast<size_t>(std::clamp(len, 1, mBlock)), n - pos));
      std::copy(inL.begin() + static_cast<long>(pos), inL.begin() + static_cast<long>(pos) + len, a.begin());
      std::copy(inR.begin() + static_cast<long>(pos), inR.begin() + static_cast<long>(pos) + len, b.begin());
      double* in[2] = {a.data(), b.data()};
      double* out[2] = {c.data(), d.data()};
      mPlug->ProcessBlock(in, out, len);
      std::copy(c.begin(), c.begin() + len, outL.begin() + static_cast<long>(pos));
      std::copy(d.begin(), d.begin() + len, outR.begin() + static_cast<long>(pos));
      pos += static_cast<size_t>(len);
    }
  }

  // The latency the host was told, after the idle tick that reports it.
  int ReportedLatency()
  {
    mPlug->OnIdle();
    return mPlug->GetLatency();
  }

private:
  struct Deleter
  {
    void operator()(Korlin4* p) const { delete p; }
  };
  std::unique_ptr<Korlin4, Deleter> mPlug;
  int mBlock = 512;
  int mChannels = 2;
};

// Another thread holds `lock` from construction until Release (or destruction), as a host or editor thread would.
class HeldElsewhere
{
public:
  explicit HeldElsewhere(CriticalSection& lock)
      : mThread(
            [this, &lock]
            {
              ScopedLock held(lock);
              mHeld = true;
              while (!mRelease)
                std::this_thread::yield();
            })
  {
    while (!mHeld)
      std::this_thread::yield();
  }
  ~HeldElsewhere() { Release(); }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;

  void Release()
  {
    mRelease = true;
    if (mThread.joinable()) mThread.join();
  }

private:
  std::atomic<bool> mHeld{false}, mRelease{false};
  std::thread mThread;
};

inline std::vector<double> Noise(size_t n, unsigned seed, double amplitude = 0.25)
{
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> dist(-amplitude, amplitude);
  std::vector<double> v(n);
  for (double& x : v)
    x = dist(rng);
  return v;
}

// Index of the sample of largest magnitude: the delay of an impulse.
inline int PeakIndex(const std::vector<double>& y)
{
  size_t best = 0;
  for (size_t i = 1; i < y.size(); ++i)
    if (std::abs(y[i]) > std::abs(y[best]))
      best = i;
  return static_cast<int>(best);
}

// Spectrum of h by FFTW (bins 0 .. n/2): the engine tests' independent reference for every response.
inline std::vector<std::complex<double>> FftwSpectrum(const std::vector<double>& h)
{
  const int n = static_cast<int>(h.size());
  std::vector<double> in(h);
  std::vector<fftw_complex> out(static_cast<size_t>(n / 2 + 1));
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  std::vector<std::complex<double>> s(out.size());
  for (size_t k = 0; k < out.size(); ++k)
    s[k] = {out[k][0], out[k][1]};
  return s;
}

// Magnitude in dB of the FFT of h at each bin.
inline std::vector<double> MagnitudeDb(const std::vector<double>& h)
{
  const std::vector<std::complex<double>> s = FftwSpectrum(h);
  std::vector<double> db(s.size());
  for (size_t k = 0; k < s.size(); ++k)
    db[k] = 20.0 * std::log10(std::max(std::abs(s[k]), 1e-300));
  return db;
}
