#pragma once

#include <vector>

namespace r8b
{

struct DotKernels;

// One doubling of the rate. A linear-phase low-pass of 2 G + 1 taps at the output rate, run as two polyphase
// branches on the input, so no work is spent on the zero samples that rate doubling stuffs in. The first G / 2
// inputs are swallowed (G is even): output 2 i and 2 i + 1 then stand for input i, with no leading delay.
class CUpStage2
{
public:
  // taps: 2 G + 1 symmetric coefficients summing to 2, G even; maxIn: the largest input count per call.
  // Setup time only (allocates).
  void Setup(const double* taps, int numTaps, int maxIn);
  // Back to the starting state: empty history, the delay still to be swallowed. Real-time safe.
  void Clear() noexcept;
  // Appends n <= maxIn inputs, writes 2 x (the inputs that passed the delay) outputs to out; returns that count.
  int Process(const double* in, int n, double* out) noexcept;

private:
  void Append(const double* in, int n) noexcept;

  std::vector<double> mBranch0, mBranch1; // reversed, zero-padded to mLen taps
  std::vector<double> mHistory;           // mLen - 1 samples of history, then the new input
  int mLen = 0;
  int mFill = 0;    // next write position in mHistory
  int mDelay = 0;   // inputs to swallow after Clear
  int mSwallow = 0; // inputs still to swallow
  const DotKernels* mKernels = nullptr;
};

// One halving of the rate. The same kind of low-pass at the input rate, evaluated only at the kept samples.
// The first G inputs are swallowed; output j then stands for input 2 j.
class CDownStage2
{
public:
  // taps: 2 G + 1 symmetric coefficients summing to 1, G even; maxIn: the largest input count per call.
  void Setup(const double* taps, int numTaps, int maxIn);
  void Clear() noexcept;
  // Appends n <= maxIn inputs; writes one output per second input past the delay; returns the count.
  int Process(const double* in, int n, double* out) noexcept;

private:
  void Append(const double* in, int n) noexcept;

  std::vector<double> mCoef; // reversed, zero-padded to mLen taps
  std::vector<double> mHistory;
  int mLen = 0;
  int mFill = 0;
  int mDelay = 0;
  int mToNext = 0; // inputs still to take before the next output
  const DotKernels* mKernels = nullptr;
};

} // namespace r8b
