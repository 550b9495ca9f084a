/*
 * Exercises the string, pointer-list and typed-buffer helpers directly; each test builds its own
 * object and checks its contents after every edit.
 */
#include <gtest/gtest.h>

#include "platform/iplug/WDL_PtrList.h"
#include "platform/iplug/WDL_String.h"
#include "platform/iplug/WDL_TypedBuf.h"

TEST(WDL_String, EditsAndFormats)
{
  WDL_String s("abc");
  // A length of 2 takes only the first two characters of "def", giving "abcde".
  s.Append("def", 2);
  EXPECT_STREQ(s.Get(), "abcde");
  s.Insert("X", 1);
  EXPECT_STREQ(s.Get(), "aXbcde");
  // Removes the two characters from position 0, "aX".
  s.DeleteSub(0, 2);
  EXPECT_STREQ(s.Get(), "bcde");
  s.SetFormatted(64, "%d-%s", 42, "x");
  EXPECT_STREQ(s.Get(), "42-x");
  // The limit of 3 keeps only "123" of the formatted text.
  s.AppendFormatted(3, "%s", "12345");
  EXPECT_STREQ(s.Get(), "42-x123");
  s.SetLen(2);
  EXPECT_EQ(s.GetLength(), 2);
  // The source points into the string's own buffer; the check expects the tail to survive the
  // copy.
  s.Set(s.Get() + 1); // from its own buffer
  EXPECT_STREQ(s.Get(), "2");
  s.Set(nullptr);
  EXPECT_TRUE(s.IsEmpty());
}

TEST(WDL_String, FileNameParts)
{
  WDL_String path("/home/u/My.Presets/Warm Vocal.qvs");
  EXPECT_STREQ(path.get_filepart(), "Warm Vocal.qvs");
  EXPECT_STREQ(path.get_fileext(), ".qvs");
  EXPECT_TRUE(path.remove_fileext());
  EXPECT_STREQ(path.Get(), "/home/u/My.Presets/Warm Vocal");
  // The dot in "My.Presets" lies in a directory, so no extension is found and nothing changes.
  EXPECT_FALSE(path.remove_fileext());
  path.remove_filepart();
  EXPECT_STREQ(path.Get(), "/home/u/My.Presets");
  // Backslashes also separate path parts.
  WDL_String windows("C:\\data\\file");
  EXPECT_STREQ(windows.get_filepart(), "file");
  EXPECT_STREQ(windows.get_fileext(), "");
}

TEST(WDL_PtrList, OwnsOnRequest)
{
  static int deleted = 0;
  struct Item
  {
    ~Item() { ++deleted; }
  };
  WDL_PtrList<Item> list;
  Item* a = list.Add(new Item);
  list.Add(new Item);
  list.Add(new Item);
  EXPECT_EQ(list.GetSize(), 3);
  // Indices past either end return null instead of failing.
  EXPECT_EQ(list.Get(3), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Find(a), 0);
  // Passing true makes the list destroy the item, counted by the destructor.
  list.Delete(0, true);
  EXPECT_EQ(deleted, 1);
  list.Empty(true);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(list.GetSize(), 0);
}

TEST(WDL_TypedBuf, ResizesAndKeepsContents)
{
  WDL_TypedBuf<double> buf;
  EXPECT_EQ(buf.Get(), nullptr);
  buf.Resize(3);
  buf.Get()[2] = 5.0;
  buf.Resize(10);
  EXPECT_EQ(buf.Get()[2], 5.0);
  EXPECT_EQ(buf.Get()[9], 0.0);
  // A negative size is expected to leave an empty buffer.
  buf.Resize(-4);
  EXPECT_EQ(buf.GetSize(), 0);
}
