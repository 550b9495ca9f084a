/*
 * Checks that IByteChunk writes values as little-endian bytes and strings as a 4-byte length
 * followed by the characters. Each read returns the position after what it read, which the next
 * read takes as its start, or -1 when a position or stored length would reach past the data.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/iplug/IByteChunk.h"

TEST(IByteChunk, ValuesAreLittleEndianAndStringsLengthPrefixed)
{
  IByteChunk chunk;
  const int32_t value = 0x01020304;
  chunk.Put(&value);
  chunk.PutStr("abc");
  // No terminating zero is stored, only 3 characters after the 4-byte length.
  ASSERT_EQ(chunk.Size(), 4 + 4 + 3);
  const uint8_t expected[] = {4, 3, 2, 1, 3, 0, 0, 0, 'a', 'b', 'c'};
  EXPECT_EQ(std::memcmp(chunk.GetData(), expected, sizeof(expected)), 0);

  int32_t readBack = 0;
  int pos = chunk.Get(&readBack, 0);
  EXPECT_EQ(pos, 4);
  EXPECT_EQ(readBack, value);
  WDL_String str;
  pos = chunk.GetStr(str, pos);
  EXPECT_EQ(pos, 11);
  EXPECT_STREQ(str.Get(), "abc");
}

TEST(IByteChunk, ReadsPastTheEndOrAtBadPositionsFail)
{
  IByteChunk chunk;
  const int32_t a = 7, b = 8;
  chunk.Put(&a);
  chunk.Put(&b);
  int32_t out = 0;
  EXPECT_EQ(chunk.Get(&out, 4), 8); // ends exactly at the end
  // 5 + 4 = 9 runs one byte past the 8 stored.
  EXPECT_EQ(chunk.Get(&out, 5), -1);
  EXPECT_EQ(chunk.Get(&out, -1), -1);
  EXPECT_EQ(chunk.Get(&out, INT_MAX), -1);
  EXPECT_EQ(chunk.Get(&out, INT_MAX - 2), -1); // the sum would overflow an int
  char buf[4];
  EXPECT_EQ(chunk.GetBytes(buf, -1, 0), -1);
  EXPECT_EQ(chunk.GetBytes(buf, 0, 8), 8);
  EXPECT_EQ(chunk.GetBytes(buf, 0, 9), -1);
}

TEST(IByteChunk, StringReadsCheckTheStoredLength)
{
  WDL_String str("unchanged");
  IByteChunk bad;
  const int32_t huge = INT_MAX;
  bad.Put(&huge);
  bad.PutBytes("xy", 2);
  // The stored length claims INT_MAX bytes though only 2 follow.
  EXPECT_EQ(bad.GetStr(str, 0), -1);

  IByteChunk negative;
  const int32_t minus = -5;
  negative.Put(&minus);
  EXPECT_EQ(negative.GetStr(str, 0), -1);

  IByteChunk empty;
  empty.PutStr("");
  // Only the 4-byte length is read.
  EXPECT_EQ(empty.GetStr(str, 0), 4);
  EXPECT_STREQ(str.Get(), "");
}
