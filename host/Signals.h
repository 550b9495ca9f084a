#pragma once

#include "host/AudioFiles.h"

// The demo's built-in test signal: pink noise at -18 dBFS RMS for the first half, then a logarithmic sine sweep
// from 20 Hz to 20 kHz at -12 dBFS; stereo, with the right channel's noise independent of the left's.
Audio MakeDemoSignal(int sampleRate, double seconds);
