// A FIR path's kernel hand-over: the left/right and mid/side convolutions take the kernels of one render together.

#include "plugin/ProcessingPath.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A render's kernels for spec, each channel an impulse at a delay of its own.
void PrepareKernels(PathKernels& out, const CProcessingPath::Spec& spec, uint64_t serial, bool skipMidSide)
{
  const int N = FirKernelLength(spec.filterMode, spec.factor);
  std::vector<double> h[4];
  for (int k = 0; k < 4; ++k)
  {
    h[k].assign(static_cast<size_t>(N), 0.0);
    h[k][static_cast<size_t>(k)] = 1.0;
  }
  // The mid/side kernels are left empty where asked, as a failed allocation leaves them.
  for (int e = 0; e < (skipMidSide ? 1 : 2); ++e)
  {
    ASSERT_TRUE(out.kernels[e].Prepare(h[2 * e].data(), h[2 * e + 1].data(), N));
  }
  out.mode = spec.filterMode;
  out.factor = spec.factor;
  out.N = N;
  out.linearPhase = spec.filterMode >= kLinearPhaseEco;
  out.serial = serial;
  out.valid = true;
}
} // namespace

TEST(ProcessingPath, InstallKernelsTakesBothKernelsOfARenderOrNeither)
{
  CProcessingPath path;
  const CProcessingPath::Spec spec{48000.0, 256, 1, kMinimumPhaseEco};
  ASSERT_TRUE(path.Configure(spec));
  const int N = path.GetKernelLength();
  ASSERT_EQ(N, FirKernelLength(kMinimumPhaseEco, 1));

  // A set with its mid/side kernels missing changes nothing, the left/right kernels included.
  PathKernels partial;
  PrepareKernels(partial, spec, 7, true);
  EXPECT_FALSE(path.InstallKernels(partial, true));
  EXPECT_EQ(path.GetKernelSerial(), 0u);
  EXPECT_EQ(partial.kernels[0].GetLength(), N);
  EXPECT_EQ(partial.kernels[1].GetLength(), 0);
  EXPECT_EQ(partial.serial, 7u);

  // A whole set goes in; the object then holds what the path had (nothing, for a fresh path).
  PathKernels whole;
  PrepareKernels(whole, spec, 8, false);
  EXPECT_TRUE(path.InstallKernels(whole, true));
  EXPECT_EQ(path.GetKernelSerial(), 8u);
  EXPECT_EQ(whole.serial, 0u);
  EXPECT_EQ(whole.kernels[0].GetLength(), 0);
  EXPECT_EQ(whole.kernels[1].GetLength(), 0);
}
