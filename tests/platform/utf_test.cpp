/*
 * Checks the conversions between UTF-8 and UTF-16, and from Windows-1252 to UTF-16, against
 * hand-written tables. Ill-formed input is expected to yield U+FFFD in place of the damaged part,
 * and the rows fix how many appear for each kind of damage. The UTF-16 table goes through both the
 * converter and the length function, so the two have to agree.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

namespace zol {
namespace {

TEST(UTFConversion, DecodesWellFormedAndReplacesEachIllFormedSubsequence) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  // The bytes E2 82 are a valid start of a longer sequence, so together they give one replacement.
  // C0 can never start a sequence, so it and the AF after it give one each.
  const Case cases[] = {
      {"ascii", "abc", u"abc"},
      {"two-byte", "\xC3\xA9", u"\u00E9"},
      {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
      {"four-byte becomes a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"stray continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ascii", "\xE2\x82z", u"\uFFFDz"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF8ToUTF16(c.utf8), c.utf16) << c.name;
  }
}

TEST(UTFConversion, EncodesPairsAndReplacesLoneSurrogates) {
  struct Case {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {"ascii", u"a/b", "a/b"},
      {"latin", u"\u00E9", "\xC3\xA9"},
      {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone high", std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx"},
      {"lone low", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
      {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UTF16ToUTF8(c.utf16), c.utf8) << c.name;
    EXPECT_EQ(UTF8LengthOf(c.utf16), c.utf8.size()) << c.name;
  }
}

TEST(UTFConversion, Windows1252MapsTheHighRowAndKeepsLatin1) {
  // Byte 81 has no character in Windows-1252 and passes through as U+0081.
  EXPECT_EQ(Windows1252ToUTF16("\x80\x81\x8A\x9F"), u"\u20AC\u0081\u0160\u0178");
  EXPECT_EQ(Windows1252ToUTF16("A\xA0\xE9\xFF"), u"A\u00A0\u00E9\u00FF");
}

}  // namespace
}  // namespace zol
