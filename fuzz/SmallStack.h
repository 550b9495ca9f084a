#pragma once
// Runs a fuzz input's work on a thread with a small stack, as a host's worker thread may be: a reader that
// recurses without bound then fails here rather than only on the hosts with the smallest stacks.

#include <pthread.h>

#include <cstdlib>

// 256 KiB: smaller than any thread a host runs plug-in code on.
constexpr size_t kFuzzStackBytes = 256 * 1024;

template <class Work> void RunOnSmallStack(Work& work)
{
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kFuzzStackBytes) != 0) std::abort();
  auto entry = [](void* arg) -> void*
  {
    (*static_cast<Work*>(arg))();
    return nullptr;
  };
  if (pthread_create(&thread, &attr, entry, &work) != 0) std::abort();
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}
