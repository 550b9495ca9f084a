#pragma once
// The host callback of a program that drives a VST2 effect on its own: it gives its version and a product name,
// and counts the effect's audioMasterIOChanged calls (a new latency), from whatever thread they come.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "platform/formats/vst2/VST2Lite.h"

inline std::atomic<int> gVST2IOChanges{0};

inline intptr_t CountingVST2Host(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
  switch (opcode)
  {
  case audioMasterVersion:
    return kVstVersion;
  case audioMasterGetProductString:
    if (ptr) std::snprintf(static_cast<char*>(ptr), kVstMaxProductStrLen, "%s", "korlin_test_host");
    return 1;
  case audioMasterIOChanged:
    ++gVST2IOChanges;
    return 1;
  default:
    return 0;
  }
}
