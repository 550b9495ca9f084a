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

  // Copies at most kMaxNameLen - 1 bytes of the UTF-8 name; a longer name is cut before the character that does
  // not fit whole, so the stored name stays valid UTF-8.
  void SetName(const char* name)
  {
    const char* source = name ? name : "";
    size_t length = std::strlen(source);
    if (length > kMaxNameLen - 1)
    {
      length = kMaxNameLen - 1;
      while (length > 0 && (static_cast<unsigned char>(source[length]) & 0xC0) == 0x80)
        --length;
    }
    std::memcpy(mName, source, length);
    mName[length] = '\0';
  }
};
