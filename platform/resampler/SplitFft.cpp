/*
 * Builds the FFT core's split-format plan for one power-of-two size, throwing std::bad_alloc when
 * the plan cannot be built.
 */
#include "platform/resampler/SplitFft.h"

#include <cassert>
#include <new>

namespace r8b
{

void CSplitFft::Setup(int size)
{
  assert(size >= 8 && fftcore::Log2Size(size) >= 0);
  if (!fftcore::MakeSplitPlan(fftcore::Log2Size(size), mPlan)) throw std::bad_alloc();
  // Set only after the plan is built, so a throw leaves the previous size.
  mSize = size;
}

} // namespace r8b
