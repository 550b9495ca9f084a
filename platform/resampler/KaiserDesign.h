#pragma once

// Kaiser-windowed sinc low-pass design: pure maths, no allocation. The resampler and the tests share it.

namespace r8b
{

// Kaiser's beta for a stop-band attenuation in dB (valid for attenDb > 50).
double KaiserBeta(double attenDb);

// Kaiser's estimate of the filter order (taps - 1) that reaches attenDb with a transition band of
// transitionNorm = (stop edge - pass edge) / filter rate (0-0.5).
double KaiserOrder(double attenDb, double transitionNorm);

// Zeroth-order modified Bessel function of the first kind, by its power series (converges for all x).
double BesselI0(double x);

// Writes numTaps (odd, >= 1) coefficients of a linear-phase low-pass with its -6 dB point at cutoffNorm
// (cutoff / filter rate, 0-0.5), windowed by a Kaiser window of the given beta and scaled so that the taps sum to
// dcGain exactly. The taps are symmetric about (numTaps - 1) / 2.
void DesignKaiserLowpass(double* taps, int numTaps, double cutoffNorm, double beta, double dcGain);

} // namespace r8b
