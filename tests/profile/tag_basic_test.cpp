// The simple and text tag classes: element layouts, number encodings and text rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/string.h"
#include "profile/icc_bytes.h"
#include "profile/tag_basic.h"
#include "support/context_fixture.h"

using namespace zol;
using namespace zoltest;

namespace {

class TagBasicTest : public ContextTest {};

// Takes a byte offset but a count of 16-bit units; a terminating zero is kept when n includes it.
std::u16string UnitsAt(const std::vector<uint8_t>& b, size_t at, size_t n) {
  std::u16string s;
  for (size_t i = 0; i < n; ++i) s.push_back(char16_t(U16At(b, at + 2 * i)));
  return s;
}

TEST_F(TagBasicTest, XYZQuantizedToMultiplesOf1Over32768) {
  const double xyz[3] = {0.9642, 1.0, 0.8249};
  CXYZTag tag(FourCC("wtpt"), xyz, true);
  // 0.9642 * 32768 is 31594.9, so the field becomes 31595 / 32768, written as 2 * 31595 = 63190 =
  // 0xF6D6. Plain rounding of 0.9642 * 65536 = 63189.8 gives the same word, so only the field
  // shows the quantizing.
  EXPECT_EQ(tag.xyz[0], 31595.0 / 32768.0);
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), 20u);
  EXPECT_EQ(SigAt(b, 0), "XYZ ");
  EXPECT_EQ(U32At(b, 4), 0u);
  EXPECT_EQ(U32At(b, 8), 0x0000F6D6u);
  EXPECT_EQ(U32At(b, 12), 0x00010000u);
  EXPECT_EQ(tag.signatures[0], FourCC("wtpt"));
}

TEST_F(TagBasicTest, XYZRoundsHalfAwayWhileSf32RoundsHalfUp) {
  // The small values are odd halves of one s15Fixed16 step, exact in binary, so the ties are real.
  // For -1.5 steps, rounding away from zero gives -2 (0xFFFFFFFE), while floor(-1.5 + 0.5) gives
  // -1 (0xFFFFFFFF). The positive tie agrees in both.
  struct Case {
    double value;
    uint32_t xyzWord;
    uint32_t sf32Word;
  } cases[] = {
      {-0.5 / 65536, 0xFFFFFFFF, 0x00000000},
      {0.5 / 65536, 0x00000001, 0x00000001},
      {-1.5 / 65536, 0xFFFFFFFE, 0xFFFFFFFF},
      {-1.0, 0xFFFF0000, 0xFFFF0000},
      {1.0, 0x00010000, 0x00010000},
  };
  for (const Case& c : cases) {
    CXYZTag xyz(FourCC("wtpt"), c.value, 0, 0);
    EXPECT_EQ(U32At(ElementBytes(xyz), 8), c.xyzWord) << c.value;
    const double m[9] = {c.value, 0, 0, 0, 0, 0, 0, 0, 0};
    CChromaticAdaptationTag chad(m);
    const std::vector<uint8_t> b = ElementBytes(chad);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(SigAt(b, 0), "sf32");
    EXPECT_EQ(U32At(b, 8), c.sf32Word) << c.value;
  }
}

TEST_F(TagBasicTest, ChromaticAdaptationWritesNineValuesRowMajor) {
  // Nine different values reveal a swapped order: 2 belongs at byte 12 and 4 at byte 20. The
  // negative last one checks the sign.
  const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, -9};
  CChromaticAdaptationTag chad(m);
  EXPECT_EQ(chad.signatures[0], FourCC("chad"));
  const std::vector<uint8_t> b = ElementBytes(chad);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(S32At(b, 8 + 4 * i), int32_t(m[i] * 65536)) << i;
}

TEST_F(TagBasicTest, ValuesBeyondS15Fixed16AreRefusedNotWrapped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 32768 is one step above the s15Fixed16 range and -32768.5 lies below it. NaN compares false
  // against both limits, so a check written only as below-or-above would let it through.
  const double cases[] = {32768.0, -32768.5, 1e9, nan, std::numeric_limits<double>::infinity()};
  for (double v : cases) {
    CXYZTag xyz(FourCC("wtpt"), 0.5, v, 0.5);
    // The constructor accepts the value and the refusal comes from GetSize, so code that only
    // builds a tag gets no error yet.
    EXPECT_EQ(CodeOf([&] { xyz.GetSize(); }), kErrParm) << v;
    const double m[9] = {1, 0, 0, 0, v, 0, 0, 0, 1};
    CChromaticAdaptationTag chad(m);
    EXPECT_EQ(CodeOf([&] { chad.GetSize(); }), kErrParm) << v;
  }
  // The extremes still fit: 32767.99998 * 65536 is about 2147483646.7 and rounds to 0x7FFFFFFF,
  // and -32768 is exactly the lowest word.
  CXYZTag edge(FourCC("wtpt"), 32767.99998, -32768.0, 0);
  const std::vector<uint8_t> b = ElementBytes(edge);
  EXPECT_EQ(U32At(b, 8), 0x7FFFFFFFu);
  EXPECT_EQ(U32At(b, 12), 0x80000000u);
}

TEST_F(TagBasicTest, IDAndSignatureLayouts) {
  uint8_t id[16];
  for (int i = 0; i < 16; ++i) id[i] = uint8_t(0xA0 + i);
  CIDTag data(FourCC("QZ01"), id);
  std::vector<uint8_t> b = ElementBytes(data);
  ASSERT_EQ(b.size(), 24u);
  EXPECT_EQ(SigAt(b, 0), "data");
  EXPECT_EQ(U32At(b, 4), 0u);
  EXPECT_EQ(std::memcmp(b.data() + 8, id, 16), 0) << "the bytes follow the type header directly";

  CTechnologyTag tech(FourCC("CRT "));
  CImageStateTag state(FourCC("scoe"));
  // Both classes share one 12-byte layout, an 8-byte type header and the value; they differ in the
  // tag signature they carry.
  struct Case {
    CSignatureTag* tag;
    const char* signature;
    const char* value;
  } cases[] = {{&tech, "tech", "CRT "}, {&state, "ciis", "scoe"}};
  for (const Case& c : cases) {
    b = ElementBytes(*c.tag);
    ASSERT_EQ(b.size(), 12u) << c.signature;
    EXPECT_EQ(SigAt(b, 0), "sig ");
    EXPECT_EQ(SigAt(b, 8), c.value);
    EXPECT_EQ(c.tag->signatures[0], FourCCFromText(c.signature));
  }
}

TEST_F(TagBasicTest, TextWithSuffixUnlessTheTextEndsWithIt) {
  // Only a whole suffix at the end counts as present. The text ab is shorter than the suffix xab,
  // so the comparison must not reach before its start, and the result is abxab.
  struct Case {
    const char* text;
    const char* suffix;
    std::string expected;
  } cases[] = {
      {"Profile", " (v2)", "Profile (v2)"},
      {"Profile (v2)", " (v2)", "Profile (v2)"},
      {"Profile", nullptr, "Profile"},
      {"", "x", "x"},
      {"ab", "xab", "abxab"},
  };
  for (const Case& c : cases) {
    CTextTag tag(FourCC("desc"), c.text);
    tag.SetSuffix(c.suffix);
    const std::vector<uint8_t> b = ElementBytes(tag);
    ASSERT_EQ(b.size(), 9 + c.expected.size()) << c.text;
    EXPECT_EQ(SigAt(b, 0), "text");
    EXPECT_EQ(std::string(b.begin() + 8, b.end() - 1), c.expected) << c.text;
    EXPECT_EQ(b.back(), 0);
  }
}

TEST_F(TagBasicTest, CopyrightLineAndCopiedTextsAreCut) {
  CCopyrightTag year(2024);
  std::vector<uint8_t> b = ElementBytes(year);
  EXPECT_EQ(std::string(b.begin() + 8, b.end() - 1),
            std::string("Copyright 2024 ") + kCopyrightOwner);
  EXPECT_EQ(year.signatures[0], FourCC("cprt"));

  // 300 characters are cut to 255; with the header and terminator that makes 264 bytes.
  const std::string longText(300, 'c');
  CCopyrightTag copied(longText.c_str());
  b = ElementBytes(copied);
  EXPECT_EQ(b.size(), 8u + 255u + 1u);
}

TEST_F(TagBasicTest, MLUCHasOneRecordAfterA28ByteHead) {
  const char16_t text[] = u"Gr\u00FCn";
  CMLUCTag tag(FourCC("desc"));
  EXPECT_EQ(tag.language, 0x656E);
  EXPECT_EQ(tag.country, 0x5553);
  tag.SetText(text, 4, 0x6465, 0x4445);  // "de", "DE"
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), 36u);
  // The head is the type header (8), record count and record size (4 each) and one 12-byte record.
  // The 4 units add 8 bytes, giving 36, and the text length includes no terminator. The text
  // offset is counted from the start of the element.
  struct Case {
    size_t offset;
    uint32_t value;
    const char* field;
  } cases[] = {{8, 1, "record count"}, {12, 12, "record size"}, {20, 8, "text bytes"},
               {24, 28, "text offset"}};
  EXPECT_EQ(SigAt(b, 0), "mluc");
  for (const Case& c : cases) EXPECT_EQ(U32At(b, c.offset), c.value) << c.field;
  EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), "deDE");
  EXPECT_EQ(UnitsAt(b, 28, 4), u"Gr\u00FCn");
}

TEST_F(TagBasicTest, DescriptionMLUCCountsFollowTheirSource) {
  // These differ from the defaults, so enUS in the results shows which sources ignore the options:
  // only the Unicode form takes them.
  ctx->options.language = 0x6672;  // "fr"
  ctx->options.country = 0x4652;   // "FR"
  ZOLStringRef unicode(CreateString(ctx, "Hello", u"H\u00E9llo"));
  ZOLStringRef asciiOnly(CreateString(ctx, "Hello", nullptr));
  CDescriptionMLUCTag fromBytes(ctx, "Hello");
  CDescriptionMLUCTag fromUnicode(ctx, unicode.get());
  CDescriptionMLUCTag fromASCII(ctx, asciiOnly.get());
  // 8-bit text is written without a terminator (5 units, 38 bytes), while text from a string
  // counts its zero (6 units, 40 bytes). The expected zero is added by hand because building from
  // a literal stops at the first one.
  struct Case {
    CDescriptionMLUCTag* tag;
    uint32_t count;
    const char* languageCountry;
    std::u16string units;
    const char* name;
  } cases[] = {
      {&fromBytes, 5, "enUS", u"Hello", "8-bit text"},
      {&fromUnicode, 6, "frFR", std::u16string(u"H\u00E9llo") + u'\0', "Unicode form"},
      {&fromASCII, 6, "enUS", std::u16string(u"Hello") + u'\0', "ASCII form"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = ElementBytes(*c.tag);
    EXPECT_EQ(c.tag->signatures[0], FourCC("desc"));
    EXPECT_EQ(b.size(), 28u + 2 * c.count) << c.name;
    EXPECT_EQ(U32At(b, 20), 2 * c.count) << c.name;
    EXPECT_EQ(std::string(b.begin() + 16, b.begin() + 20), c.languageCountry) << c.name;
    EXPECT_EQ(UnitsAt(b, 28, c.count), c.units) << c.name;
  }
}

TEST_F(TagBasicTest, DescriptionMLUCOfAStringWithoutFormsIsRefused) {
  ZOLStringRef empty(CreateString(ctx, nullptr, nullptr));
  // The tag is built inside the lambda since the constructor itself refuses the string.
  EXPECT_EQ(CodeOf([&] { CDescriptionMLUCTag tag(ctx, empty.get()); }), kErrParm);
}

TEST_F(TagBasicTest, CopyrightMLUCWidensTheLine) {
  CCopyrightMLUCTag tag(ctx, 1999);
  const std::vector<uint8_t> b = ElementBytes(tag);
  const std::string line = std::string("Copyright 1999 ") + kCopyrightOwner;
  EXPECT_EQ(tag.signatures[0], FourCC("cprt"));
  ASSERT_EQ(b.size(), 28 + 2 * line.size());
  EXPECT_EQ(UnitsAt(b, 28, line.size()), std::u16string(line.begin(), line.end()));
}

// The version-2 description: counts and sizes of its parts.
struct DescriptionParts {
  uint32_t asciiCount, unicodeCount;
  size_t size;
};

DescriptionParts ReadDescription(const std::vector<uint8_t>& b) {
  // The Unicode count sits behind the ASCII text, so its place depends on a: 8 + 4 + a + 4 for the
  // language word. With a = 5 it is at byte 21.
  const uint32_t a = U32At(b, 8);
  return {a, U32At(b, 16 + a), b.size()};
}

TEST_F(TagBasicTest, DescriptionKeepsUnicodeOnlyWhenItDiffersWithinTheASCIILength) {
  // Counts include a terminator, and 0 means the Unicode text is left out. The comparison stops at
  // the ASCII length, so a longer Unicode text with the same beginning is dropped, whereas the
  // shorter sR is kept as 3 units. An empty one is treated like none.
  struct Case {
    const char* ascii;
    const char16_t* unicode;
    uint32_t unicodeCount;
    const char* name;
  } cases[] = {
      {"sRGB", u"sRGB", 0, "same letters"},
      {"sRGB", u"sRGB IEC61966", 0, "longer Unicode that matches"},
      {"sRGB", u"sRGb", 5, "differs in a letter"},
      {"sRG", u"", 0, "empty Unicode"},
      {"sRGB", nullptr, 0, "no Unicode"},
      {"sRGB", u"sR", 3, "shorter Unicode"},
      {"Caf\x8E", u"Caf\u00E9", 5, "a byte of 0x80 or more always differs"},
  };
  for (const Case& c : cases) {
    CDescriptionTag tag(c.ascii, c.unicode);
    const std::vector<uint8_t> b = ElementBytes(tag);
    const DescriptionParts parts = ReadDescription(b);
    const uint32_t a = uint32_t(std::strlen(c.ascii)) + 1;
    EXPECT_EQ(SigAt(b, 0), "desc");
    EXPECT_EQ(parts.asciiCount, a) << c.name;
    EXPECT_EQ(parts.unicodeCount, c.unicodeCount) << c.name;
    // 90 is 20 bytes of header, counts and language plus the 70-byte tail. For sRGB with sRGb the
    // sum is 90 + 5 + 10 = 105.
    EXPECT_EQ(parts.size, 90 + a + 2 * c.unicodeCount) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 12)), c.ascii) << c.name;
    for (size_t i = b.size() - 70; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << c.name;
  }
}

TEST_F(TagBasicTest, DescriptionPrefixStandsBeforeBothTexts) {
  CDescriptionTag tag("Monitor", u"Moniteur");
  tag.SetPrefix("My ");
  const std::vector<uint8_t> b = ElementBytes(tag);
  // a and u include terminators. The prefix costs 3 bytes in ASCII and 6 in Unicode, hence 3 * p:
  // 90 + 8 + 18 + 9 = 125.
  const uint32_t p = 3, a = 8, u = 9;
  ASSERT_EQ(b.size(), 90 + a + 2 * u + 3 * p);
  EXPECT_EQ(U32At(b, 8), p + a);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 12)), "My Monitor");
  EXPECT_EQ(U32At(b, 12 + p + a), 0u) << "Unicode language";
  EXPECT_EQ(U32At(b, 16 + p + a), p + u);
  EXPECT_EQ(UnitsAt(b, 20 + p + a, p + u), std::u16string(u"My Moniteur") + u'\0');
}

TEST_F(TagBasicTest, DescriptionPrefixAlreadyPresentIsNotRepeated) {
  // A text equal to the prefix gets it again, so the skip applies only when something follows the
  // prefix.
  struct Case {
    const char* ascii;
    const char* prefix;
    std::string expected;
  } cases[] = {{"My Monitor", "My ", "My Monitor"},
               {"My ", "My ", "My My "},
               {"Monitor", "My ", "My Monitor"}};
  for (const Case& c : cases) {
    CDescriptionTag tag(c.ascii, nullptr);
    tag.SetPrefix(c.prefix);
    const std::vector<uint8_t> b = ElementBytes(tag);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 12)), c.expected) << c.ascii;
    EXPECT_EQ(b.size(), 90 + c.expected.size() + 1) << c.ascii;
  }
}

TEST_F(TagBasicTest, DescriptionWithoutUsableTextIsBDes) {
  // None of these has ASCII text, and a Unicode text or the second argument does not stand in for
  // it. The casts choose between the character and string constructors, since a bare nullptr fits
  // both.
  ZOLStringRef noASCII(CreateString(ctx, nullptr, u"Only Unicode"));
  EXPECT_EQ(CodeOf([] { CDescriptionTag tag(static_cast<const char*>(nullptr), nullptr); }), kErrBDes);
  EXPECT_EQ(CodeOf([] { CDescriptionTag tag("", u"x"); }), kErrBDes);
  EXPECT_EQ(CodeOf([&] { CDescriptionTag tag(noASCII.get(), "ignored"); }), kErrBDes);
  EXPECT_EQ(CodeOf([] { CDescriptionTag tag(static_cast<const ZOLString*>(nullptr), nullptr); }),
            kErrBDes);
}

TEST_F(TagBasicTest, DescriptionFromAStringUsesItsForms) {
  ZOLStringRef string(CreateString(ctx, "Display", u"Bildschirm"));
  CDescriptionTag tag(string.get(), "not used");
  // Display gives 7 + 1; the second argument would have given 9. Bildschirm differs at the first
  // letter, so its 10 + 1 units are kept.
  const DescriptionParts parts = ReadDescription(ElementBytes(tag));
  EXPECT_EQ(parts.asciiCount, 8u);
  EXPECT_EQ(parts.unicodeCount, 11u);
}

TEST_F(TagBasicTest, ProfileSequenceHoldsTwoEmptyDescriptions) {
  CProfileSequenceDescriptionTag tag;
  EXPECT_EQ(tag.signatures[0], FourCC("pseq"));
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), 116u);
  EXPECT_EQ(SigAt(b, 0), "pseq");
  EXPECT_EQ(U32At(b, 8), 2u);
  // Each description is 20 zero bytes and two 16-byte mluc elements, 52 in all, so they start at
  // 12 and 64 and the second ends at 116. An empty mluc still states its record size.
  for (size_t description : {12u, 64u}) {
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(b[description + i], 0);
    for (size_t text : {description + 20, description + 36}) {
      EXPECT_EQ(SigAt(b, text), "mluc") << text;
      EXPECT_EQ(U32At(b, text + 4), 0u);
      EXPECT_EQ(U32At(b, text + 8), 0u) << "no records";
      EXPECT_EQ(U32At(b, text + 12), 12u) << "record size";
    }
  }
}

}  // namespace
