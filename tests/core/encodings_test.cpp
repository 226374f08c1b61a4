#include "core/encodings.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/exception.h"
#include "support/codes.h"

namespace zol {
namespace {

using zoltest::CodeOf;

std::string Units(const std::u16string& s) {
  std::string out;
  char buf[8];
  for (char16_t u : s) {
    std::snprintf(buf, sizeof buf, "%04X ", unsigned(u));
    out += buf;
  }
  return out;
}

// One byte through the system's converter; false when the byte is undefined there.
bool SystemByte(const char* charset, uint8_t byte, char16_t& unit) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char in[1] = {char(byte)};
  char out[8];
  char* ip = in;
  char* op = out;
  size_t il = 1, ol = sizeof out;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == sizeof out - 2;
  iconv_close(cd);
  if (ok) unit = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
  return ok;
}

bool HasCharset(const char* charset) {
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

struct ByteCase {
  uint8_t byte;
  char16_t unit;
};

TEST(MacRoman, RepresentativeBytesAndExceptions) {
  const ByteCase cases[] = {
      {0x00, 0x0000}, {0x0A, 0x000A}, {0x41, 0x0041}, {0x7E, 0x007E}, {0x7F, 0x007F},
      {0x80, 0x00C4}, {0x8E, 0x00E9}, {0x9F, 0x00FC}, {0xA0, 0x2020}, {0xA5, 0x2022},
      {0xA7, 0x00DF}, {0xAA, 0x2122}, {0xB0, 0x221E}, {0xB9, 0x03C0}, {0xC6, 0x2206},
      {0xC9, 0x2026}, {0xCA, 0x00A0}, {0xCE, 0x0152}, {0xD7, 0x25CA}, {0xDE, 0xFB01},
      {0xE9, 0x00C8}, {0xF0, 0xF8FF}, {0xF5, 0x0131}, {0xFF, 0x02C7},
      // The engine's three departures from the published mapping.
      {0x11, 0x2318}, {0xBD, 0x2126}, {0xDB, 0x00A4},
  };
  for (const ByteCase& c : cases) {
    EXPECT_EQ(unsigned(MacRomanToUnicode(c.byte)), unsigned(c.unit)) << std::hex << int(c.byte);
    EXPECT_EQ(unsigned(ByteToUnicode(c.byte, kEncodingMacRoman)), unsigned(c.unit));
    EXPECT_EQ(unsigned(ByteToUnicode(c.byte, FourCC("xxxx"))), unsigned(c.unit))
        << "every selector but 'MSFT' is Mac Roman";
  }
}

TEST(MacRoman, AgreesWithTheSystemMappingElsewhere) {
  if (!HasCharset("MACINTOSH")) GTEST_SKIP() << "no MACINTOSH converter";
  // The engine's exceptions, and two bytes where the C library's table departs from the
  // published Mac OS Roman file (0xC6 increment, 0xF0 Apple logo), are checked above.
  const std::vector<int> skip = {0x11, 0xBD, 0xDB, 0xC6, 0xF0};
  for (int b = 0; b < 256; ++b) {
    if (std::find(skip.begin(), skip.end(), b) != skip.end()) continue;
    char16_t expected = 0;
    ASSERT_TRUE(SystemByte("MACINTOSH", uint8_t(b), expected)) << std::hex << b;
    EXPECT_EQ(unsigned(MacRomanToUnicode(uint8_t(b))), unsigned(expected)) << std::hex << b;
  }
}

TEST(Windows1252, RepresentativeBytesAndExceptions) {
  const ByteCase cases[] = {
      {0x00, 0x0000}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x82, 0x201A}, {0x85, 0x2026},
      {0x8A, 0x0160}, {0x8C, 0x0152}, {0x93, 0x201C}, {0x99, 0x2122}, {0x9A, 0x0161},
      {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xA4, 0x00A4}, {0xC9, 0x00C9}, {0xE9, 0x00E9},
      {0xFF, 0x00FF},
      // Bytes that stand for the control unit of their own value.
      {0x80, 0x0080}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8E, 0x008E}, {0x8F, 0x008F},
      {0x90, 0x0090}, {0x9D, 0x009D}, {0x9E, 0x009E},
  };
  for (const ByteCase& c : cases) {
    EXPECT_EQ(unsigned(Windows1252ToUnicode(c.byte)), unsigned(c.unit)) << std::hex << int(c.byte);
    EXPECT_EQ(unsigned(ByteToUnicode(c.byte, kEncodingWindows)), unsigned(c.unit));
  }
}

TEST(Windows1252, AgreesWithTheSystemMappingElsewhere) {
  if (!HasCharset("CP1252")) GTEST_SKIP() << "no CP1252 converter";
  const std::vector<int> own = {0x80, 0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E};
  for (int b = 0; b < 256; ++b) {
    if (std::find(own.begin(), own.end(), b) != own.end()) continue;
    char16_t expected = 0;
    ASSERT_TRUE(SystemByte("CP1252", uint8_t(b), expected)) << std::hex << b;
    EXPECT_EQ(unsigned(Windows1252ToUnicode(uint8_t(b))), unsigned(expected)) << std::hex << b;
  }
}

TEST(ByteTables, OnlyByteZeroMapsToZero) {
  for (int b = 1; b < 256; ++b) {
    EXPECT_NE(MacRomanToUnicode(uint8_t(b)), 0) << b;
    EXPECT_NE(Windows1252ToUnicode(uint8_t(b)), 0) << b;
  }
}

// The replacement table as published: replacement text and the units it stands for.
std::map<uint16_t, std::string> ReferenceReplacements() {
  struct Row {
    const char* text;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
  };
  const Row rows[] = {
      {" ", {{0xA0, 0xA0}}},         {"!", {{0xA1, 0xA1}, {0xAC, 0xAC}}},
      {"(C)", {{0xA9, 0xA9}}},       {"a", {{0xAA, 0xAA}, {0xE0, 0xE5}}},
      {"<<", {{0xAB, 0xAB}}},        {"(R)", {{0xAE, 0xAE}}},
      {"dg", {{0xB0, 0xB0}}},        {"+-", {{0xB1, 0xB1}}},
      {".", {{0xB7, 0xB7}, {0x2022, 0x2022}}},
      {"o", {{0xBA, 0xBA}, {0xF2, 0xF6}, {0xF8, 0xF8}}},
      {">>", {{0xBB, 0xBB}}},        {"?", {{0xBF, 0xBF}}},
      {"A", {{0xC0, 0xC5}}},         {"AE", {{0xC6, 0xC6}}},
      {"C", {{0xC7, 0xC7}}},         {"E", {{0xC8, 0xCB}}},
      {"I", {{0xCC, 0xCF}}},         {"N", {{0xD1, 0xD1}}},
      {"O", {{0xD2, 0xD6}, {0xD8, 0xD8}}},
      {"U", {{0xD9, 0xDC}}},         {"Y", {{0xDD, 0xDD}, {0x178, 0x178}}},
      {"ae", {{0xE6, 0xE6}}},        {"c", {{0xE7, 0xE7}}},
      {"e", {{0xE8, 0xEB}}},         {"i", {{0xEC, 0xEF}, {0x131, 0x131}}},
      {"n", {{0xF1, 0xF1}}},         {"/", {{0xF7, 0xF7}, {0x2044, 0x2044}}},
      {"u", {{0xF9, 0xFC}}},         {"y", {{0xFD, 0xFD}, {0xFF, 0xFF}}},
      {"OE", {{0x152, 0x152}}},      {"oe", {{0x153, 0x153}}},
      {"-", {{0x2013, 0x2014}}},     {"'", {{0x2018, 0x2019}}},
      {",", {{0x201A, 0x201A}}},     {"\"", {{0x201C, 0x201D}}},
      {",,", {{0x201E, 0x201E}}},    {"...", {{0x2026, 0x2026}}},
      {"<", {{0x2039, 0x2039}}},     {">", {{0x203A, 0x203A}}},
      {"TM", {{0x2122, 0x2122}}},    {"d", {{0x2206, 0x2206}}},
      {"S", {{0x2211, 0x2211}}},     {"!=", {{0x2260, 0x2260}}},
      {"<=", {{0x2264, 0x2264}}},    {">=", {{0x2265, 0x2265}}},
      {"#", {{0x2318, 0x2318}}},     {"fi", {{0xFB01, 0xFB01}}},
      {"fl", {{0xFB02, 0xFB02}}},
  };
  std::map<uint16_t, std::string> map;
  for (const Row& r : rows) {
    for (auto [first, last] : r.ranges) {
      for (uint32_t u = first; u <= last; ++u) map[uint16_t(u)] = r.text;
    }
  }
  return map;
}

std::string Approximate(const std::u16string& text, bool escapes) {
  ZOLASCIIApproximator cursor(text.c_str(), nullptr, kEncodingMacRoman);
  std::string out;
  while (uint16_t c = cursor.Next(escapes)) out.push_back(c < 0x100 ? char(c) : '?');
  return out;
}

TEST(ASCIIApproximation, ReferenceTableHasThePublishedShape) {
  const auto map = ReferenceReplacements();
  EXPECT_EQ(map.size(), 97u);
}

TEST(ASCIIApproximation, EveryUnitWithEscapesMatchesTheTable) {
  // Covers units below the first row (control characters), between rows and above the last.
  const auto map = ReferenceReplacements();
  for (uint32_t u = 1; u <= 0xFFFF; ++u) {
    const std::u16string text(1, char16_t(u));
    std::string expected;
    if (u >= 32 && u <= 126) {
      expected = std::string(1, char(u));
    } else if (auto it = map.find(uint16_t(u)); it != map.end()) {
      expected = it->second;
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, u <= 0xFF ? "[%02X]" : "[%X]", u);
      expected = buf;
    }
    ASSERT_EQ(Approximate(text, true), expected) << "U+" << std::hex << u;
  }
}

TEST(ASCIIApproximation, WithoutEscapesUnknownUnitsPassUnchanged) {
  struct Case {
    char16_t unit;
    std::vector<uint16_t> expected;
  };
  const Case cases[] = {
      {0x0001, {0x0001}}, {0x000A, {0x000A}}, {0x001F, {0x001F}}, {0x007F, {0x007F}},
      {0x00DF, {0x00DF}}, {0x20AC, {0x20AC}}, {0xFFFF, {0xFFFF}}, {0x00E9, {'e'}},
      {0x2026, {'.', '.', '.'}},
  };
  for (const Case& c : cases) {
    const char16_t text[2] = {c.unit, 0};
    ZOLASCIIApproximator cursor(text, nullptr, kEncodingMacRoman);
    std::vector<uint16_t> got;
    while (uint16_t ch = cursor.Next(false)) got.push_back(ch);
    EXPECT_EQ(got, c.expected) << "U+" << std::hex << unsigned(c.unit);
  }
}

TEST(ASCIIApproximation, EndIsRepeatedAndSourceIsNotPassed) {
  const char16_t text[] = {0x2026, 0};
  ZOLASCIIApproximator cursor(text, nullptr, kEncodingMacRoman);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cursor.Next(true), '.');
  EXPECT_EQ(cursor.Next(true), 0);
  EXPECT_EQ(cursor.Next(true), 0);

  ZOLASCIIApproximator empty(nullptr, nullptr, kEncodingMacRoman);
  EXPECT_EQ(empty.Next(true), 0);
}

TEST(ASCIIApproximation, ReadsEightBitTextThroughTheEncoding) {
  struct Case {
    const char* bytes;
    uint32_t encoding;
    const char* expected;
  };
  const Case cases[] = {
      {"Caf\xE9", kEncodingWindows, "Cafe"},
      {"Caf\xE9", kEncodingMacRoman, "CafE"},
      {"\x8E", kEncodingMacRoman, "e"},
      {"\x80", kEncodingWindows, "[80]"},
      {"\xDB", kEncodingMacRoman, "[A4]"},
      {"\xBD", kEncodingMacRoman, "[2126]"},
      {"\x11", kEncodingMacRoman, "#"},
  };
  for (const Case& c : cases) {
    ZOLASCIIApproximator cursor(nullptr, c.bytes, c.encoding);
    std::string got;
    while (uint16_t ch = cursor.Next(true)) got.push_back(char(ch));
    EXPECT_EQ(got, c.expected) << c.bytes;
  }
}

TEST(DeriveASCIIForm, GivesPrintableEscapedText) {
  struct Case {
    std::u16string text;
    const char* expected;
  };
  const Case cases[] = {
      {u"Gr\u00F6\u00DFe", "Gro[DF]e"},
      {u"\u2026", "..."},
      {u"\u201CQ\u201D", "\"Q\""},
      {u"line\nfeed", "line[0A]feed"},
      {u"\u20AC 5", "[20AC] 5"},
      {u"\u00A9 \uFB01ne", "(C) fine"},
      {u"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DeriveASCIIForm(c.text.c_str()), c.expected) << c.expected;
  EXPECT_EQ(DeriveASCIIForm(nullptr), "");
}

TEST(BytesToUnicode, MapsEachByteThroughTheSelectedTable) {
  struct Case {
    std::string bytes;
    uint32_t encoding;
    std::u16string text;
    const char* ascii;
  };
  const Case cases[] = {
      {"Caf\xE9", kEncodingWindows, u"Caf\u00E9", "Cafe"},
      {"Caf\xE9", kEncodingMacRoman, u"Caf\u00C8", "CafE"},
      {"\x8E", kEncodingMacRoman, u"\u00E9", "e"},
      {"\x80", kEncodingWindows, u"\u0080", "[80]"},
      {"\xDB", kEncodingMacRoman, u"\u00A4", "[A4]"},
      {"\xBD", kEncodingMacRoman, u"\u2126", "[2126]"},
      {std::string("ab\0cd", 5), kEncodingMacRoman, u"ab", "ab"},
  };
  for (const Case& c : cases) {
    const std::u16string text = BytesToUnicode(c.bytes, c.encoding);
    EXPECT_EQ(text, c.text) << Units(text);
    EXPECT_EQ(DeriveASCIIForm(text.c_str()), c.ascii);
  }
}

TEST(ScriptBytes, RomanUsesMacRomanAndJapaneseUsesCodePage932) {
  if (!HasCharset("CP932")) GTEST_SKIP() << "no CP932 converter";
  struct Case {
    std::string bytes;
    uint16_t script;
    std::u16string text;
  };
  const Case cases[] = {
      {"Caf\xE9", 0, u"Caf\u00C8"},
      {"\x82\xA0", 1, u"\u3042"},
      {"\x93\xFA\x96\x7B", 1, u"\u65E5\u672C"},
      {"\x81\x60", 1, u"\uFF5E"},  // code page 932's wave dash, not Shift_JIS's U+301C
      {"\x81\x5F", 1, u"\uFF3C"},
      {"\x87\x40", 1, u"\u2460"},  // NEC extension row
      {"\xB1", 1, u"\uFF71"},      // half-width katakana
      {"A\\~", 1, u"A\\~"},
      {std::string("\x82\xA0\0\x82", 4), 1, u"\u3042"},  // read up to the terminator
      {"", 1, u""},
  };
  for (const Case& c : cases) {
    const std::u16string text = ScriptBytesToUnicode(c.bytes, c.script);
    EXPECT_EQ(text, c.text) << "script " << c.script << ": " << Units(text);
  }
}

TEST(ScriptBytes, RejectsOtherScriptsAndInvalidJapanese) {
  struct Case {
    std::string bytes;
    uint16_t script;
  };
  const Case cases[] = {
      {"abc", 2}, {"abc", 0xFFFF}, {"\x82", 1}, {"\x82\x20", 1}, {"\x85\x40", 1}, {"a\xFD", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf([&] { ScriptBytesToUnicode(c.bytes, c.script); }), kErrGen)
        << "script " << c.script << " bytes " << Units(std::u16string(c.bytes.begin(),
                                                                      c.bytes.end()));
  }
}

class SystemBytes : public ::testing::Test {
 protected:
  void TearDown() override { SetAnsiCodePage(1252); }
};

TEST_F(SystemBytes, DefaultAnsiCodePageIs1252) { EXPECT_EQ(AnsiCodePage(), 1252u); }

TEST_F(SystemBytes, ChoosesTheTableOrTheAnsiCodePage) {
  struct Case {
    uint32_t codePage;
    std::string bytes;
    uint32_t encoding;
    std::u16string text;
  };
  const Case cases[] = {
      // 1252: the engine's own table, so 0x80 stays U+0080.
      {1252, "\x80", kEncodingWindows, u"\u0080"},
      {1252, "Caf\xE9", kEncodingWindows, u"Caf\u00E9"},
      // 'APPL' is Mac Roman whatever the code page.
      {932, "Caf\xE9", kEncodingMacRoman, u"Caf\u00C8"},
      {1251, "\x8E", kEncodingMacRoman, u"\u00E9"},
      // Another code page converts non-ASCII 'MSFT' text.
      {1251, "\xC0\xFF", kEncodingWindows, u"\u0410\u044F"},
      {932, "\x82\xA0", kEncodingWindows, u"\u3042"},
      // A failed conversion falls back to the byte table.
      {932, "\x85\x40", kEncodingWindows, u"\u2026\u0040"},
      // A code page the system does not know also falls back.
      {4242, "\x80", kEncodingWindows, u"\u0080"},
      // Printable ASCII is never converted.
      {932, "A\\B", kEncodingWindows, u"A\\B"},
      {932, "", kEncodingWindows, u""},
  };
  for (const Case& c : cases) {
    SetAnsiCodePage(c.codePage);
    const std::u16string text = SystemBytesToUnicode(c.bytes, c.encoding);
    EXPECT_EQ(text, c.text) << "code page " << c.codePage << ": " << Units(text);
  }
}

TEST(MultiByteToWideBufferSize, CountsTwoUnitsPerByteAndATerminator) {
  EXPECT_EQ(MultiByteToWideBufferSize(0), 2u);
  EXPECT_EQ(MultiByteToWideBufferSize(10), 42u);
  EXPECT_EQ(MultiByteToWideBufferSize(1000), 4002u);
  for (uint64_t n : {uint64_t(1) << 63, (uint64_t(1) << 63) - 1, ~uint64_t(0)}) {
    EXPECT_EQ(CodeOf([&] { MultiByteToWideBufferSize(n); }), kErrParm) << n;
  }
}

TEST(Utf8ToUtf16, DecodesWellFormedText) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << Units(c.utf16);
}

TEST(Utf8ToUtf16, IllFormedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const char16_t R = 0xFFFD;
  const Case cases[] = {
      {"\x80", {R}},
      {"\xBF\x80", {R, R}},
      {"\xC0\xAF", {R, R}},                // overlong
      {"\xC1\xBF", {R, R}},                // overlong
      {"\xE0\x80\x80", {R, R, R}},         // overlong three-byte form
      {"\xED\xA0\x80", {R, R, R}},         // an encoded surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},  // above U+10FFFF
      {"\xF5\x80", {R, R}},
      {"\xFF", {R}},
      {"\xE2\x82", {R}},                   // truncated at the end
      {"\xF0\x9F\x98", {R}},
      {"a\xE2\x82z", {u'a', R, u'z'}},      // truncated in the middle
      {"\xC3\xC3\xA9", {R, 0x00E9}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16)
        << Units(c.utf16) << " got " << Units(Utf8ToUtf16(c.utf8));
  }
}

TEST(Utf16ToUtf8, EncodesScalarsAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  };
  const Case cases[] = {
      {u"plain", "plain"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << Units(c.utf16);
}

TEST(Utf8Utf16, AgreesWithTheSystemConverterOverEveryScalar) {
  // Every scalar value but the surrogates, one text per plane range, checked against iconv and
  // round-tripped.
  std::u16string all;
  for (uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp < 0x10000) {
      all.push_back(char16_t(cp));
    } else {
      all.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  const std::string utf8 = Utf16ToUtf8(all);

  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string expected(all.size() * 4, '\0');
  char* ip = reinterpret_cast<char*>(all.data());
  size_t il = all.size() * 2;
  char* op = expected.data();
  size_t ol = expected.size();
  ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
  iconv_close(cd);
  expected.resize(expected.size() - ol);

  EXPECT_EQ(utf8, expected);
  EXPECT_EQ(Utf8ToUtf16(utf8), all);
}

}  // namespace
}  // namespace zol
