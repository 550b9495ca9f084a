#pragma once

#include <cstring>

#include "platform/iplug/IByteChunk.h"

// A preset slot: a name and the serialised state.
struct IPreset
{
  static constexpr int kMaxNameLen = 256;

  bool mInitialized = false;
  char mName[kMaxNameLen] = "empty";
  IByteChunk mChunk;

  // Copies at most kMaxNameLen - 1 bytes.
  void SetName(const char* name)
  {
    std::strncpy(mName, name ? name : "", kMaxNameLen - 1);
    mName[kMaxNameLen - 1] = '\0';
  }
};
