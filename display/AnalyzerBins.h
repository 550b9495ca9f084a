#pragma once
// The per-bin step of the display analyser's frame, in a file of its own: it is built without errno handling for
// sqrt (see display/CMakeLists.txt), which the compiler needs to vectorise it.

// Turns a transform's first `bins` bins (interleaved re, im) into calibrated magnitudes (times gainLin) and moves
// each bin of `smoothed` towards its magnitude with attackCoef when rising and releaseCoef otherwise, and each bin
// of `maxHold` up to it. A magnitude that is not a positive finite number counts as FLT_MIN. The three arrays do not
// overlap. Any thread; real-time safe.
void UpdateAnalyzerBins(const float* spectrum, int bins, float gainLin, float attackCoef, float releaseCoef,
                        float* smoothed, float* maxHold) noexcept;

// The same step for a window of silence, whose transform is zero in every bin, so that every magnitude counts as
// FLT_MIN. Returns whether any bin of `smoothed` or `maxHold` changed. Any thread; real-time safe.
bool UpdateAnalyzerBinsSilent(int bins, float attackCoef, float releaseCoef, float* smoothed, float* maxHold) noexcept;
