/*
 * Runs the four bounded string functions over a table of cases, then over null or zero-size
 * destinations and a source without a terminator. Call picks the function for a row; the table
 * test then checks the status, the resulting string and the bytes beyond the given size. In these
 * cases 0 means the result is complete, -2 that it was cut to leave room for the NUL, and -1 that
 * the source or destination could not be used.
 */
#include "core/safe_str.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace zol {
namespace {

enum class Fn { Cpy, Cat, NCpy, NCat };

struct Case {
  const char* name;
  Fn fn;
  uint64_t size;         // buffer size passed
  const char* initial;   // initial contents (null: fill the buffer with 'x', no NUL)
  const char* src;
  uint64_t n;
  int32_t expected;
  const char* after;     // expected string afterwards
};

int32_t Call(const Case& c, char* buf) {
  switch (c.fn) {
    case Fn::Cpy: return SafeStrCpy(buf, c.size, c.src);
    case Fn::Cat: return SafeStrCat(buf, c.size, c.src);
    case Fn::NCpy: return SafeStrNCpy(buf, c.size, c.src, c.n);
    case Fn::NCat: return SafeStrNCat(buf, c.size, c.src, c.n);
  }
  return 99;
}

TEST(BoundedStrings, CopyAndAppendTable) {
  // Size counts the NUL: "abc" plus "de" needs 6 bytes and fits exactly. In "ncpy room first" n
  // allows 3 characters, but size 3 holds only 2 and a NUL, hence "ab" and -2.
  const Case cases[] = {
      {"cpy fits", Fn::Cpy, 4, "", "abc", 0, 0, "abc"},
      {"cpy truncates", Fn::Cpy, 3, "", "abc", 0, -2, "ab"},
      {"cpy null src empties", Fn::Cpy, 10, "old", nullptr, 0, -1, ""},
      {"cat truncates", Fn::Cat, 8, "abc", "defgh", 0, -2, "abcdefg"},
      {"cat fits", Fn::Cat, 8, "abc", "de", 0, 0, "abcde"},
      {"cat exact fit", Fn::Cat, 6, "abc", "de", 0, 0, "abcde"},
      {"cat no NUL in dst", Fn::Cat, 4, nullptr, "x", 0, -1, ""},
      {"ncpy limited", Fn::NCpy, 8, "", "abcdef", 3, 0, "abc"},
      {"ncpy room first", Fn::NCpy, 3, "", "abcdef", 3, -2, "ab"},
      {"ncpy n zero", Fn::NCpy, 8, "zz", "abc", 0, 0, ""},
      {"ncpy short src", Fn::NCpy, 8, "", "ab", 5, 0, "ab"},
      {"ncat n zero keeps", Fn::NCat, 5, "abcd", "longer text", 0, 0, "abcd"},
      {"ncat limited", Fn::NCat, 8, "ab", "cdefg", 2, 0, "abcd"},
      {"ncat truncates", Fn::NCat, 5, "ab", "cdefg", 9, -2, "abcd"},
      {"ncat no NUL", Fn::NCat, 4, nullptr, "x", 1, -1, ""},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, 'x', sizeof buf);
    // A null initial leaves no NUL in the buffer, so the call itself has to store one at the front
    // for the comparison with "" to hold.
    if (c.initial) std::strcpy(buf, c.initial);
    EXPECT_EQ(Call(c, buf), c.expected) << c.name;
    EXPECT_STREQ(buf, c.after) << c.name;
    // Nothing is written past the given size.
    for (uint64_t i = c.size; i < sizeof buf; ++i) {
      const bool untouched = buf[i] == 'x' || (c.initial && i <= std::strlen(c.initial));
      EXPECT_TRUE(untouched) << c.name << " wrote byte " << i;
    }
  }
}

TEST(BoundedStrings, NullDestinationAndZeroSize) {
  EXPECT_EQ(SafeStrCat(nullptr, 0, "x"), 0);
  EXPECT_EQ(SafeStrCpy(nullptr, 0, "x"), -1);
  EXPECT_EQ(SafeStrCat(nullptr, 4, "x"), -1);
  // With n 0 there is nothing to store, so even a null destination of size 0 succeeds; n 1 already
  // needs room.
  EXPECT_EQ(SafeStrNCpy(nullptr, 0, "x", 0), 0);
  EXPECT_EQ(SafeStrNCpy(nullptr, 0, "x", 1), -1);
  EXPECT_EQ(SafeStrNCat(nullptr, 0, "x", 0), 0);
  char buf[2] = {'q', 'q'};
  EXPECT_EQ(SafeStrCpy(buf, 0, "x"), -1);
  EXPECT_EQ(buf[0], 'q');  // a size of 0 writes nothing
}

TEST(BoundedStrings, NeverReadsPastNOfSource) {
  // The source has no terminator within the n bytes that may be read.
  const char src[3] = {'a', 'b', 'c'};
  char buf[8];
  EXPECT_EQ(SafeStrNCpy(buf, sizeof buf, src, 3), 0);
  EXPECT_STREQ(buf, "abc");
  std::strcpy(buf, "x");
  EXPECT_EQ(SafeStrNCat(buf, sizeof buf, src, 2), 0);
  EXPECT_STREQ(buf, "xab");
}

}  // namespace
}  // namespace zol
