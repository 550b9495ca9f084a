/*
 * Builds one stage from explicit roots, scales its numerator, and commits it through CommitStage,
 * which rejects non-finite coefficients and reads the layout back from the stage.
 */
#include "dsp/filters/Custom.h"

namespace Dsp::Custom
{
bool OnePole::Setup(double scale, double pole, double zero) noexcept
{
  Biquad stage;
  stage.SetOnePole(pole, zero);
  stage.ApplyScale(scale);
  return CommitStage(stage);
}

bool TwoPole::Setup(double scale, double poleRho, double poleTheta, double zeroRho, double zeroTheta) noexcept
{
  const complex_t pole = std::polar(poleRho, poleTheta);
  const complex_t zero = std::polar(zeroRho, zeroTheta);
  Biquad stage;
  stage.SetTwoPole(pole, zero, std::conj(pole), std::conj(zero));
  stage.ApplyScale(scale);
  return CommitStage(stage);
}
} // namespace Dsp::Custom
