#pragma once
// The spectrum control's own analyser: a history of 1024-sample blocks per channel, a flat-top windowed float FFT
// of the newest 2 x fftSize samples, calibrated magnitudes smoothed per bin with attack and release times, and a
// per-bin maximum. Spectra are linear amplitudes; bin k stands for k (fs / 2) / (fftSize - 1) Hz.
// UI thread only. Allocates only in Init; ProcessFrame and Reset allocate nothing.

#include <vector>

class CDisplayAnalyzer
{
public:
  CDisplayAnalyzer() = default;
  ~CDisplayAnalyzer() { FreeBuffers(); }
  CDisplayAnalyzer(const CDisplayAnalyzer&) = delete;
  CDisplayAnalyzer& operator=(const CDisplayAnalyzer&) = delete;

  // (Re)allocates for the sizes; nothing happens when all three equal the current ones. fftSize is a power of two
  // and at least blockSize / 2 (the display uses 4096-32768 with 1024-sample blocks); other sizes are refused.
  void Init(int channels, int blockSize, int fftSize);
  // Zeroes the history and both spectra of every channel.
  void Reset();
  // Zeroes one channel's history and spectra (used when a channel is switched on, so old audio does not return).
  void ResetChannel(int channel);
  // Coefficients from mAttackMs, mReleaseMs, mSampleRate and mBlockSize (the only place that sets them).
  void UpdateBallistics();
  // Analyses the current history once for every enabled channel, then rotates the block order. A silent window is
  // not transformed, and once its frames no longer move the spectrum they are skipped: the results are the same.
  void ProcessFrame();
  void FreeBuffers();

  // Calibration gain of an FFT size: 4 dB at 1024 (and any unlisted size), 3 dB more per doubling up to 32768.
  static float GainForFftSize(int fftSize);

  // The block that the next packet fills (channel c), mBlockSize floats; null before Init. Between two frames only
  // this block of the history is written: the analyser learns from it alone whether a channel's window is silent.
  float* NewestBlock(int channel) const;
  const float* Smoothed(int channel) const { return mSmoothed.empty() ? nullptr : mSmoothed[channel].data(); }
  const float* MaxHold(int channel) const { return mMaxHold.empty() ? nullptr : mMaxHold[channel].data(); }

  int mNumChannels = 0;
  int mNumBlocks = 0;
  int mBlockSize = 0;
  int mWindowLength = 0;
  int mFftSize = 0;
  std::vector<bool> mChannelEnabled;
  // mHistory[block][channel] holds mBlockSize samples; mBlockOrder lists the blocks oldest first.
  std::vector<std::vector<std::vector<float>>> mHistory;
  std::vector<int> mBlockOrder;
  std::vector<float> mWindow;
  std::vector<float> mFftBuffer;
  std::vector<std::vector<float>> mSmoothed, mMaxHold;
  float mAttackCoef = 0.f, mReleaseCoef = 0.f;
  float mSampleRate = 44100.f;
  float mGain = 1.f;
  float mAttackMs = 0.f;
  float mReleaseMs = 10.f;
  bool mNewFrame = false;

private:
  // Per channel: how many blocks at the newest end of the history are silent (at most mNumBlocks), and whether the
  // last frame of a silent window changed no bin, so that the next one would change none either.
  std::vector<int> mSilentBlocks;
  std::vector<bool> mAtRest;
};
