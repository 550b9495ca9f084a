#pragma once
// This test program replaces operator new (MakePlugTest.cpp), and the modules it loads allocate through it too: a
// test may watch the allocations one thread makes, the plug-in's on that thread included.

class AllocationWatch
{
public:
  // On the watched thread, before each allocation is made. Must not allocate.
  virtual void OnAllocation() noexcept = 0;

protected:
  ~AllocationWatch() = default;
};

// Watches the calling thread's allocations from now on; null ends the watch.
void WatchAllocationsOfThisThread(AllocationWatch* watch) noexcept;

// Counts the allocations the calling thread makes while it lives.
class CountedAllocations final : public AllocationWatch
{
public:
  CountedAllocations() noexcept { WatchAllocationsOfThisThread(this); }
  ~CountedAllocations() { WatchAllocationsOfThisThread(nullptr); }
  CountedAllocations(const CountedAllocations&) = delete;
  CountedAllocations& operator=(const CountedAllocations&) = delete;
  void OnAllocation() noexcept override { ++mCount; }
  long Count() const noexcept { return mCount; }

private:
  long mCount = 0;
};
