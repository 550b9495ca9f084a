#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/iplug/WDL_String.h"

static_assert(std::endian::native == std::endian::little, "chunks are stored little-endian as in memory");

// A byte buffer for state and presets: values are appended little-endian; every read takes a start position and
// returns the position after what it read, or -1 when the read would pass the end (or the position is invalid).
class IByteChunk
{
public:
  IByteChunk() = default;

  // Appends size bytes; returns the new size.
  int PutBytes(const void* buf, int size);
  // Copies size bytes from startPos into buf.
  int GetBytes(void* buf, int size, int startPos) const;

  template <class T>
  int Put(const T* pValue)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return PutBytes(pValue, static_cast<int>(sizeof(T)));
  }
  template <class T>
  int Get(T* pValue, int startPos) const
  {
    static_assert(std::is_trivially_copyable_v<T>);
    return GetBytes(pValue, static_cast<int>(sizeof(T)), startPos);
  }

  // int32 length, then the bytes (no terminator).
  int PutStr(const char* str);
  int GetStr(WDL_String& str, int startPos) const;
  // Appends the other chunk's bytes.
  int PutChunk(const IByteChunk* pOther) { return PutBytes(pOther->GetData(), pOther->Size()); }

  void Clear() { mBytes.clear(); }
  int Size() const { return static_cast<int>(mBytes.size()); }
  // New bytes are zero. Returns the new size.
  int Resize(int newSize);
  uint8_t* GetData() { return mBytes.empty() ? nullptr : mBytes.data(); }
  const uint8_t* GetData() const { return mBytes.empty() ? nullptr : mBytes.data(); }
  bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
  std::vector<uint8_t> mBytes;
};
