#include <gtest/gtest.h>
// GCC names AddressSanitizer builds with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KORLIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORLIN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(KORLIN_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "plugin/Korlin4.h"
#include "tests/formats/AllocationWatch.h"

#if defined(__GNUC__) && !defined(__clang__)
// The replacement pairs below are consistent (malloc and free); the compiler cannot see that across them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Allocation failure injected into this test program: once armed on a thread, that thread's n-th allocation throws.
// Every allocation through new is also counted while it lives, so a failed construction can be checked for leaks
// in any build, not only under LeakSanitizer; and a thread's allocations may be watched (AllocationWatch.h).
namespace
{
thread_local long tAllocationsUntilFailure = -1;
thread_local AllocationWatch* tWatch = nullptr;
std::atomic<long> gLiveAllocations{0};
} // namespace

void WatchAllocationsOfThisThread(AllocationWatch* watch) noexcept
{
  tWatch = watch;
}

void* operator new(std::size_t size)
{
  if (AllocationWatch* watch = tWatch) watch->OnAllocation();
  if (tAllocationsUntilFailure >= 0 && tAllocationsUntilFailure-- == 0)
    throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1))
  {
    gLiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept
{
  if (p)
    gLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
// The nothrow forms too, so that every allocation of this program (and of the modules it loads, which bind to these)
// pairs with the delete above; a sanitizer's own nothrow new would not.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
  try
  {
    return operator new(size);
  }
  catch (...)
  {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace
{
// MakePlug with this thread's allocation number failAt (counted from 0) failing.
Korlin4* MakePlugFailingAt(long failAt)
{
  tAllocationsUntilFailure = failAt;
  Korlin4* plug = MakePlug(InstanceInfo{});
  tAllocationsUntilFailure = -1;
  return plug;
}

// The number of allocations one complete construction makes.
long CountConstructionAllocations()
{
  constexpr long kStart = 1L << 40;
  tAllocationsUntilFailure = kStart;
  Korlin4* plug = MakePlug(InstanceInfo{});
  const long count = kStart - tAllocationsUntilFailure;
  tAllocationsUntilFailure = -1;
  delete plug;
  return plug ? count : -1;
}
} // namespace

TEST(MakePlug, AConstructorThatThrowsYieldsNullReleasesTheLockAndLeaksNothing)
{
  // Data folders of this test's own, so that no default preset left by another test changes the construction.
  // (TinyXML's parser loses the node it is filling when an allocation fails inside it: the library's own, bounded
  // loss, not checked here.)
  const char* oldDataHome = std::getenv("XDG_DATA_HOME");
  const std::string savedDataHome = oldDataHome ? oldDataHome : "";
  std::string dataHome = (std::filesystem::temp_directory_path() / "korlin-makeplug-XXXXXX").string();
  ASSERT_NE(mkdtemp(dataHome.data()), nullptr);
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);

  // A complete construction first: it counts the allocations, and lets function-local statics settle so that they
  // do not count as leaks below.
  const long total = CountConstructionAllocations();
  ASSERT_GT(total, 1000);

  // Fail allocations spread over the whole construction. Each of the first thousand or so (the framework bases,
  // the members, the data folders and the settings file: small steps that fail cheaply) and of the last few (the
  // default preset and the editor callbacks); between them 80 points evenly spaced, which land in the
  // signal-processing set-up, the parameters and the factory presets several times each.
  constexpr long kDenseHead = 1024;
  constexpr long kDenseTail = 16;
  const long stride = std::max(1L, (total - kDenseHead) / 80);
  // A step may also take a failed allocation in its stride (an empty buffer that is filled later); the instance it
  // yields must then free everything as well.
  long failures = 0;
  for (long n = 0; n < total; ++n)
  {
    if (n >= kDenseHead && n < total - kDenseTail && (n - kDenseHead) % stride != 0)
      continue;
    const long liveBefore = gLiveAllocations.load();
    Korlin4* plug = MakePlugFailingAt(n);
    failures += plug == nullptr;
    delete plug;
    ASSERT_EQ(gLiveAllocations.load(), liveBefore) << "a construction failing at allocation " << n << " leaked";
  }
  EXPECT_GT(failures, kDenseHead);
#if defined(KORLIN_ADDRESS_SANITIZER)
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif

  // The factory lock was released on every failure.
  std::unique_ptr<Korlin4> plug(MakePlug(InstanceInfo{}));
  EXPECT_NE(plug, nullptr);
  plug.reset();
  std::filesystem::remove_all(dataHome);
  if (oldDataHome)
    setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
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
