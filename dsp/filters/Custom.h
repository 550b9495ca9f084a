#pragma once
// Single-stage designs from explicit poles and zeros.

#include "dsp/filters/Design.h"

namespace Dsp::Custom
{
// One real pole and one real zero (the library's one-pole stage, numerator 1 - zero z^-1), numerator scaled.
class OnePole : public CascadeDesign
{
public:
  OnePole() noexcept : CascadeDesign(1, 2) {}
  bool Setup(double scale, double pole, double zero) noexcept;
};

// Poles poleRho e^(+-i poleTheta) and zeros zeroRho e^(+-i zeroTheta) in one stage, numerator scaled.
class TwoPole : public CascadeDesign
{
public:
  TwoPole() noexcept : CascadeDesign(1, 2) {}
  bool Setup(double scale, double poleRho, double poleTheta, double zeroRho, double zeroTheta) noexcept;
};
} // namespace Dsp::Custom
