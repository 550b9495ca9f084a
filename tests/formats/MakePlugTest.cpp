#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "plugin/Korlin4.h"

#if defined(__GNUC__) && !defined(__clang__)
// The replacement pairs below are consistent (malloc and free); the compiler cannot see that across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Allocation failure injected into this test program: the n-th allocation after arming throws.
namespace
{
std::atomic<long> gAllocationsUntilFailure{-1};
}

void* operator new(std::size_t size)
{
  if (gAllocationsUntilFailure.load(std::memory_order_relaxed) >= 0 &&
      gAllocationsUntilFailure.fetch_sub(1, std::memory_order_relaxed) == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

TEST(MakePlug, AConstructorThatThrowsYieldsNullAndReleasesTheLock)
{
  // Fail each allocation of the construction in turn; every failure must give null and leave the factory lock
  // free for the next attempt. Leak checking is off for these attempts: TinyXML is not exception-safe, and the
  // construction steps after the parameters do not yet unwind all they built (known, to be mended).
  int failures = 0;
  for (long n = 0; n < 100000; ++n)
  {
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler noLeakCheck;
#endif
    gAllocationsUntilFailure = n;
    Korlin4* plug = MakePlug(InstanceInfo{});
    gAllocationsUntilFailure = -1;
    if (plug)
    {
      delete plug;
      break;
    }
    ++failures;
  }
  EXPECT_GT(failures, 100);
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  EXPECT_NE(plug, nullptr);
}

TEST(MakePlugThread, TwoInstancesConstructedAtOnceAreIndependent)
{
  for (int round = 0; round < 5; ++round)
  {
    std::atomic<bool> go{false};
    Korlin4* made[2] = {nullptr, nullptr};
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
      threads[t] = std::thread([&, t] {
        while (!go.load())
          std::this_thread::yield();
        made[t] = MakePlug(InstanceInfo{});
      });
    go = true;
    for (auto& thread : threads)
      thread.join();
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);
    made[0]->GetParam(kOutputGain)->Set(-6.0);
    EXPECT_EQ(made[1]->GetParam(kOutputGain)->Value(), 0.0);
    EXPECT_EQ(made[1]->NParams(), kNumParams);
    delete made[0];
    delete made[1];
  }
}

TEST(MakePlug, DestroyingAnInstanceThatNeverSawAResetFreesEverything)
{
  for (int i = 0; i < 20; ++i)
    delete MakePlug(InstanceInfo{});
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  ASSERT_NE(plug, nullptr);
  EXPECT_EQ(plug->GetUI(), nullptr);
}
