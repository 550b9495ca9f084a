/*
 * Appends raw bytes and length-prefixed strings to a byte vector and reads them back by position.
 * Every read checks its span against the vector's size and returns the position after it, or -1.
 * PutStr writes an int32 length through Put and then the bytes through PutBytes, and GetStr reads
 * them back in that same order.
 */
#include "platform/iplug/IByteChunk.h"

#include <climits>
#include <cstring>

int IByteChunk::PutBytes(const void* buf, int size)
{
  // A chunk never grows past what an int position can address.
  if (size <= 0 || !buf || static_cast<int64_t>(mBytes.size()) + size > INT_MAX)
    return Size();
  const auto* bytes = static_cast<const uint8_t*>(buf);
  mBytes.insert(mBytes.end(), bytes, bytes + size);
  return Size();
}

int IByteChunk::GetBytes(void* buf, int size, int startPos) const
{
  // Summed in 64 bits so that a large startPos plus size cannot wrap to a small or negative end
  // that slips past the check.
  const int64_t end = static_cast<int64_t>(startPos) + static_cast<int64_t>(size);
  if (startPos < 0 || size < 0 || end > static_cast<int64_t>(mBytes.size()))
    return -1;
  if (size > 0)
    std::memcpy(buf, mBytes.data() + startPos, static_cast<size_t>(size));
  return static_cast<int>(end);
}

int IByteChunk::PutStr(const char* str)
{
  const size_t length = str ? std::strlen(str) : 0;
  // A longer string writes nothing, not even its length.
  if (length > static_cast<size_t>(INT_MAX / 2))
    return Size();
  const int32_t size = static_cast<int32_t>(length);
  Put(&size);
  return PutBytes(str, size);
}

int IByteChunk::GetStr(WDL_String& str, int startPos) const
{
  int32_t size = 0;
  const int pos = Get(&size, startPos);
  // A negative length, or one that runs past the end, rejects the string and leaves str unchanged.
  if (pos < 0 || size < 0 || static_cast<int64_t>(pos) + size > static_cast<int64_t>(mBytes.size()))
    return -1;
  if (size == 0)
    str.Set("");
  else
    str.Set(reinterpret_cast<const char*>(mBytes.data() + pos), size);
  return pos + size;
}

int IByteChunk::Resize(int newSize)
{
  // A negative newSize empties the chunk, and growing fills the new bytes with zeros.
  mBytes.resize(newSize > 0 ? static_cast<size_t>(newSize) : 0, 0);
  return Size();
}
