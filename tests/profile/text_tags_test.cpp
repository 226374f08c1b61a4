// Text tags: 'text', 'desc' and 'mluc' decoded into strings, crafted malformed tags, and the
// profile's description and copyright.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "profile/text_tags.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

namespace zol {
namespace {

using namespace zoltest;

// Builds 'desc', 'mluc' and plain text tags byte by byte, decodes them, and compares the resulting
// strings or error codes. The builder functions append big-endian fields to a vector, and some let
// a count field disagree with the data behind it. The fixture's Run turns every decode into a
// plain record, so one table of cases can hold successes and failures side by side. Later tests
// place the same tag bytes in whole profiles and read them through the profile's own methods.
constexpr uint32_t kMac = 0x4150504C;   // 'APPL'
constexpr uint32_t kMSFT = 0x4D534654;  // 'MSFT'

// Numbers in a profile are stored high byte first, whatever the host's order: 0x00E9 becomes 00
// E9.
void PutBE16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}
void PutBE32v(std::vector<uint8_t>& v, uint32_t x) {
  // The shift must be signed, because the loop ends when it passes 0 and becomes -8. 0x64657363
  // comes out as 'd', 'e', 's', 'c'.
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

// A 'desc' tag laid out field by field; the counts are written as given, so they may lie.
struct DescSpec {
  std::string ascii;            // written with its NUL
  uint32_t asciiCount = ~0u;    // ~0: ascii.size() + 1
  std::vector<uint16_t> units = {};  // Unicode part as written
  uint32_t unicodeCount = ~0u;  // ~0: units.size()
  uint16_t script = 0;
  uint8_t scriptCount = 0;
  std::string scriptText = {};
  uint32_t type = 0x64657363;  // 'desc'
};

// Fixed parts take 90 bytes: 12 up to the ASCII text, 8 between it and the Unicode text, and 70
// for the ScriptCode part. With A ASCII bytes and U units the tag has A + 2U + 90 bytes, so "sRGB"
// without Unicode gives 5 + 0 + 90 = 95.
std::vector<uint8_t> Desc(const DescSpec& s) {
  std::vector<uint8_t> v;
  PutBE32v(v, s.type);
  PutBE32v(v, 0);
  PutBE32v(v, s.asciiCount == ~0u ? uint32_t(s.ascii.size() + 1) : s.asciiCount);
  v.insert(v.end(), s.ascii.begin(), s.ascii.end());
  // The NUL is added even to an empty text, so an empty description still has a count of 1 and one
  // byte behind it.
  v.push_back(0);
  // This is the Unicode language code, which sits between the ASCII text and the Unicode count.
  PutBE32v(v, 0);
  PutBE32v(v, s.unicodeCount == ~0u ? uint32_t(s.units.size()) : s.unicodeCount);
  // No terminator is added here; a caller that wants one puts a 0 unit in the list, where it is
  // counted.
  for (uint16_t u : s.units) PutBE16(v, u);
  PutBE16(v, s.script);
  v.push_back(s.scriptCount);
  std::string st = s.scriptText;
  // The ScriptCode field is 67 bytes long whatever scriptCount claims, so a shorter text is filled
  // with NULs. This lets a case announce 68 bytes while the layout stays regular.
  st.resize(67, '\0');
  v.insert(v.end(), st.begin(), st.end());
  return v;
}

// The terminator becomes part of the vector's size: u"Xy" gives three units, and Desc writes a
// count of 3 unless the case overrides it.
std::vector<uint16_t> Units(const std::u16string& s, bool terminate = true) {
  std::vector<uint16_t> v(s.begin(), s.end());
  if (terminate) v.push_back(0);
  return v;
}

// Mluc reads the first two characters of both codes, so each must hold two.
struct MlucRecord {
  std::string language, country;
  std::u16string text;
};

// Lays out a 16-byte header, then 12 bytes for each record, then the texts in record order without
// terminators.
std::vector<uint8_t> Mluc(const std::vector<MlucRecord>& records) {
  std::vector<uint8_t> v;
  PutBE32v(v, Sig("mluc"));
  PutBE32v(v, 0);
  PutBE32v(v, uint32_t(records.size()));
  PutBE32v(v, 12);
  // Offsets count from the start of the tag. With two records the first text starts at 16 + 24 =
  // 40; if it has four units, the second starts at 48.
  uint32_t offset = uint32_t(16 + 12 * records.size());
  for (const MlucRecord& r : records) {
    PutBE16(v, uint16_t((r.language[0] << 8) | r.language[1]));
    PutBE16(v, uint16_t((r.country[0] << 8) | r.country[1]));
    // The length is in bytes, two for each UTF-16 unit, and not in characters.
    PutBE32v(v, uint32_t(2 * r.text.size()));
    PutBE32v(v, offset);
    offset += uint32_t(2 * r.text.size());
  }
  // The texts need a second pass because they follow the last record. Their order must match the
  // first loop, or the offsets already written would point at the wrong text.
  for (const MlucRecord& r : records)
    for (char16_t c : r.text) PutBE16(v, c);
  return v;
}

// The type is a parameter so that a text body can be put behind a foreign signature such as 'XYZ
// '. The result has 8 + length + 1 bytes.
std::vector<uint8_t> TextTag(uint32_t type, const std::string& text) {
  std::vector<uint8_t> v;
  PutBE32v(v, type);
  PutBE32v(v, 0);
  v.insert(v.end(), text.begin(), text.end());
  v.push_back(0);
  return v;
}

class TextTagsTest : public ContextTest {
 protected:
  // The decoded string's Unicode and ASCII forms, or the code it failed with.
  struct Decoded {
    // Stays 0 unless the decoder threw; after a failure the strings are empty and the count is 0.
    uint32_t code = 0;
    std::u16string unicode;
    std::string ascii;
    uint32_t localizedCount = 0;
  };
  // Takes any callable that returns a string object and turns a ZOLException into a code. Other
  // exception types pass through, so they show up as a failing test and not as an expected code.
  template <class F>
  Decoded Run(F&& decode) {
    Decoded d;
    try {
      ZOLStringRef s(decode());
      // Both accessors are tested for null first, since a standard string must not be assigned
      // from a null pointer. An empty field therefore means either a null or an empty text. The
      // texts are copied because s ends with the try block.
      if (s->Unicode()) d.unicode = s->Unicode();
      if (s->ASCII()) d.ascii = s->ASCII();
      d.localizedCount = s->Payload().count;
    } catch (const ZOLException& e) {
      d.code = e.code;
    }
    return d;
  }
  Decoded Tag(const std::vector<uint8_t>& bytes, uint32_t platform, uint32_t defaultType) {
    return Run([&] {
      return DecodeTextTag(ctx, bytes.data(), uint32_t(bytes.size()), platform, defaultType);
    });
  }
  Decoded Description(const std::vector<uint8_t>& bytes, uint32_t platform = kMac) {
    return Run([&] {
      return DecodeProfileDescription(ctx, bytes.data(), uint32_t(bytes.size()), platform);
    });
  }
  // The profile is made over a pointer into the stored copy, so a caller may pass a temporary
  // vector. Adding to a list does not move the elements already in it.
  ZOLProfile* Open(const std::vector<uint8_t>& bytes) {
    kept_.push_back(bytes);
    return MakeMemoryProfileWrap(ctx, kept_.back().data(), uint32_t(bytes.size()));
  }
  std::list<std::vector<uint8_t>> kept_;
};

// A known text type in the tag wins over the default, while 'XYZ ' falls back on the default,
// which must itself be a text type. The 8-byte 'text' case has a complete header but no byte of
// text, not even a NUL.
TEST_F(TextTagsTest, TagsOfAnotherTypeAreReadAsTheDefaultType) {
  std::vector<uint8_t> xyzAsText = TextTag(Sig("XYZ "), "hello");
  xyzAsText.push_back('x');  // bytes after the first NUL are not part of the text
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t defaultType;
    uint32_t code;
    std::u16string text;
  } cases[] = {
      {"'desc' read as 'desc' whatever the default", Desc({.ascii = "Printer"}), Sig("text"), 0,
       u"Printer"},
      {"'XYZ ' read as 'text'", xyzAsText, Sig("text"), 0, u"hello"},
      {"'XYZ ' with a default that is no text type", xyzAsText, Sig("XYZ "), zol::kErrBPro, u""},
      {"three bytes", {'d', 'e', 's'}, Sig("desc"), zol::kErrBPro, u""},
      {"'text' of 8 bytes", {'t', 'e', 'x', 't', 0, 0, 0, 0}, Sig("text"), zol::kErrBPro, u""},
      {"'mluc' read as 'mluc'", Mluc({{"en", "US", u"Monitor"}}), Sig("text"), 0, u"Monitor"},
  };
  for (const Case& c : cases) {
    const Decoded d = Tag(c.bytes, kMac, c.defaultType);
    EXPECT_EQ(d.code, c.code) << c.what;
    // Failing cases are judged by their code alone.
    if (c.code == 0) {
      EXPECT_EQ(d.unicode, c.text) << c.what;
    }
  }
}

// When the Unicode part is just the ASCII bytes widened to 16 bits, the decoder goes back to the
// bytes and reads them in the platform's character set. Widening 0xE9 gives 0x00E9, or 0xFFE9 when
// the byte was treated as signed. 0x0301 is neither, so that Unicode text is kept. Lenient cases
// fall back on the ASCII text up to its first NUL.
TEST_F(TextTagsTest, DescriptionLayoutsChooseBetweenTheUnicodeAndTheBytes) {
  // 0xE9 is 'È' (U+00C8) in Mac Roman and 'é' (U+00E9) in Windows-1252.
  const std::string cafe = "caf\xE9";
  std::vector<uint8_t> longer = Desc({.ascii = "Longer"});
  longer.push_back(0);
  // The explicit length of 9 keeps the inner NUL, which would otherwise end the literal at
  // "abcde". The count written is 10, yet the text stops after five characters.
  std::vector<uint8_t> nulEarly = Desc({.ascii = std::string("abcde\0ghi", 9)});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t platform;
    std::u16string unicode;
    std::string ascii;
  } cases[] = {
      {"ASCII only", Desc({.ascii = "sRGB"}), kMac, u"sRGB", "sRGB"},
      {"NUL inside the ASCII count: lenient", nulEarly, kMac, u"abcde", "abcde"},
      {"one byte too long: lenient", longer, kMac, u"Longer", "Longer"},
      {"Unicode widening the bytes: read as Mac Roman bytes",
       Desc({.ascii = cafe, .units = {'c', 'a', 'f', 0x00E9, 0}}), kMac, u"caf\u00C8", ""},
      {"sign-extended widening: read as Mac Roman bytes",
       Desc({.ascii = cafe, .units = {'c', 'a', 'f', 0xFFE9, 0}}), kMac, u"caf\u00C8", ""},
      {"widening on a Windows profile: read as Windows-1252 bytes",
       Desc({.ascii = cafe, .units = {'c', 'a', 'f', 0x00E9, 0}}), kMSFT, u"caf\u00E9", ""},
      {"a real Unicode text is used",
       Desc({.ascii = cafe, .units = {'c', 'a', 'f', 0x0301, 0}}), kMac, u"caf\u0301", ""},
      {"little-endian Unicode behind 0xFFFE is swapped",
       Desc({.ascii = "Mon", .units = {0xFFFE, 0x4D00, 0x6F00, 0x6E00, 0x0000}}), kMac, u"Mon",
       "Mon"},
      {"big-endian mark is skipped", Desc({.ascii = "Mon", .units = {0xFEFF, 'M', 0x00F6, 0}}),
       kMac, u"M\u00F6", "Mon"},
      {"NUL unit before the last: lenient",
       Desc({.ascii = "Abc", .units = {'X', 0, 'Y', 0}}), kMac, u"Abc", "Abc"},
      {"ScriptCode text without Unicode",
       Desc({.ascii = "Abc", .scriptCount = 3, .scriptText = "Xyz"}), kMac, u"Xyz", "Abc"},
      {"ScriptCode count above 67: lenient",
       Desc({.ascii = "Abc", .scriptCount = 68, .scriptText = "Xyz"}), kMac, u"Abc", "Abc"},
  };
  for (const Case& c : cases) {
    const Decoded d = Tag(c.bytes, c.platform, Sig("desc"));
    ASSERT_EQ(d.code, 0u) << c.what;
    EXPECT_EQ(d.unicode, c.unicode) << c.what;
    // An empty expected ASCII text means that the case does not check it, as with the bytes above
    // 0x7F.
    if (!c.ascii.empty()) {
      EXPECT_EQ(d.ascii, c.ascii) << c.what;
    }
  }
}

// Counts and lengths that claim more than the tag holds give codes and allocate nothing of
// their size.
TEST_F(TextTagsTest, LyingCountsGiveCodesWithoutLargeAllocations) {
  // total fixes the tag's real size independently of the counts. 0x40000000 records of 16 bytes
  // make 2^34, whose low 32 bits are 0, so a 32-bit product would look harmless. 0x10000000
  // records of 12 bytes fit in 32 bits but not in the 64-byte tag.
  auto mlucHeader = [](uint32_t count, uint32_t recordSize, uint32_t total) {
    std::vector<uint8_t> v;
    PutBE32v(v, Sig("mluc"));
    PutBE32v(v, 0);
    PutBE32v(v, count);
    PutBE32v(v, recordSize);
    v.resize(total, 0);
    return v;
  };
  // Fills the first record at bytes 16 to 27: language, country, length at 20 and offset at 24.
  // The vector must have at least 28 bytes; it is taken by value, so oneRecord can be used again.
  auto withRecord = [](std::vector<uint8_t> v, uint32_t length, uint32_t offset) {
    v[16] = 'e', v[17] = 'n', v[18] = 'U', v[19] = 'S';
    for (int i = 0; i < 4; ++i) {
      v[20 + i] = uint8_t(length >> (24 - 8 * i));
      v[24 + i] = uint8_t(offset >> (24 - 8 * i));
    }
    return v;
  };
  // 40 bytes are header 16, record 12 and 12 bytes for text, so text may start at 28 and not
  // before. Offset 0xFFFFFFF0 plus length 0x20 wraps to 0x10, which would seem to lie inside the
  // tag.
  const std::vector<uint8_t> oneRecord = mlucHeader(1, 12, 40);
  // In the wrapping 'desc' case A is 4 and the real U is 3, so the tag has 4 + 6 + 90 = 100 bytes.
  // Twice 0x80000003 is 0x100000006, whose low 32 bits are also 6.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t code;  // 0: decodes (the lenient reading of a 'desc')
  } cases[] = {
      {"mluc count x size beyond 32 bits", mlucHeader(0x40000000, 16, 64), zol::kErrBPro},
      {"mluc count beyond the tag", mlucHeader(0x10000000, 12, 64), zol::kErrBPro},
      {"mluc record size beyond 32 bits", mlucHeader(1, 0xFFFFFFFF, 64), zol::kErrBPro},
      {"mluc record size below 12", mlucHeader(1, 8, 64), zol::kErrBPro},
      {"mluc no records", mlucHeader(0, 12, 64), zol::kErrBPro},
      {"mluc text past the end", withRecord(oneRecord, 0x7FFFFFF0, 28), zol::kErrBPro},
      {"mluc offset+length wrapping 32 bits", withRecord(oneRecord, 0x20, 0xFFFFFFF0),
       zol::kErrBPro},
      {"mluc odd length", withRecord(oneRecord, 3, 28), zol::kErrBPro},
      {"mluc text inside the records", withRecord(oneRecord, 2, 20), zol::kErrBPro},
      {"mluc shorter than 28 bytes", mlucHeader(1, 12, 27), zol::kErrBPro},
      {"desc ASCII count near 2^32", Desc({.ascii = "Abc", .asciiCount = 0xFFFFFFF0}), 0},
      {"desc Unicode count near 2^31", Desc({.ascii = "Abc", .unicodeCount = 0x7FFFFFFF}), 0},
      {"desc Unicode count 2^32 - 1", Desc({.ascii = "Abc", .unicodeCount = 0xFFFFFFFF}), 0},
      // A + 2U + 90 equals the tag's size only modulo 2^32: the sum must be taken in 64 bits.
      {"desc Unicode count whose sum wraps to the tag's size",
       Desc({.ascii = "Abc", .units = Units(u"Xy"), .unicodeCount = 0x80000003}), 0},
      {"desc without a NUL", {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 9, 'a', 'b', 'c'},
       zol::kErrBPro},
      {"desc of 12 bytes", {'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1}, zol::kErrBPro},
  };
  for (const Case& c : cases) {
    // The recorded maximum is reset so that each case is measured alone.
    alloc.maxSize = 0;
    const Decoded d = Tag(c.bytes, kMac, Sig("desc"));
    EXPECT_EQ(d.code, c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(d.unicode, u"Abc") << c.what;
    }
    // The tags here are about 100 bytes or less, so a request of 4096 bytes or more would have to
    // come from a claimed count.
    EXPECT_LT(alloc.maxSize, 4096u) << c.what;
  }
}

TEST_F(TextTagsTest, MultiLocalizedTextsKeepEveryRecordAndDeriveTheASCII) {
  const Decoded d = Tag(Mluc({{"en", "US", u"Caf\u00E9"}, {"de", "DE", u"Kaffee"}}), kMac,
                        Sig("text"));
  ASSERT_EQ(d.code, 0u);
  EXPECT_EQ(d.localizedCount, 2u);
  EXPECT_EQ(d.unicode, u"Caf\u00E9");
  // How é is turned into ASCII is left open: the text must only be non-empty and begin with "Caf".
  EXPECT_FALSE(d.ascii.empty());
  EXPECT_EQ(d.ascii.substr(0, 3), "Caf");
}

// The same 12-byte 'desc' that gives kErrBPro through DecodeTextTag gives kErrBDes here. A tag
// that decodes to an empty text is refused with that code too.
TEST_F(TextTagsTest, EmptyDescriptionsAndUnreadableOnesAnswerBadDescription) {
  EXPECT_EQ(Description(Desc({.ascii = ""})).code, zol::kErrBDes);
  EXPECT_EQ(Description({'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1}).code, zol::kErrBDes);
  EXPECT_EQ(Description(Mluc({{"en", "US", u""}})).code, zol::kErrBDes);
  EXPECT_EQ(Description(Desc({.ascii = "Fine"})).unicode, u"Fine");
}

TEST_F(TextTagsTest, DescriptionPairPrefersTheLocalizedTextWhenItSaysTheSame) {
  const std::vector<uint8_t> desc = Desc({.ascii = "Display"});
  const std::vector<uint8_t> same = Mluc({{"en", "US", u"Display"}, {"de", "DE", u"Anzeige"}});
  const std::vector<uint8_t> other = Mluc({{"en", "US", u"Monitor"}});
  // The callee takes both pointers first and then both sizes, so the arguments are not grouped by
  // tag.
  auto pair = [&](const std::vector<uint8_t>& d, const std::vector<uint8_t>& m) {
    return Run([&] {
      return DecodeProfileDescriptionPair(ctx, d.data(), m.data(), uint32_t(d.size()),
                                          uint32_t(m.size()), kMac);
    });
  };
  // Both tags say "Display", so the text cannot show which one was used; the count of 2 can,
  // because only the 'mluc' has two records.
  EXPECT_EQ(pair(desc, same).localizedCount, 2u);
  EXPECT_EQ(pair(desc, other).unicode, u"Display");
  EXPECT_EQ(pair(desc, other).localizedCount, 1u);

  ZOLProfileRef both(Open(MakeProfile({{Sig("desc"), desc}, {Sig("dscm"), same}})));
  ZOLStringRef s(both->GetDescription());
  EXPECT_EQ(s->Payload().count, 2u);
  // Without a 'desc' tag there is nothing to compare with, and the 'dscm' text is used as it is.
  ZOLProfileRef onlyDscm(Open(MakeProfile({{Sig("dscm"), other}})));
  ZOLStringRef t(onlyDscm->GetDescription());
  EXPECT_EQ(std::u16string(t->Unicode()), u"Monitor");
}

TEST_F(TextTagsTest, ProfileTextsAnswerTheirCodes) {
  ZOLProfileRef none(Open(MakeProfile({{Sig("wtpt"), XYZData(1, 2, 3)}})));
  ZOLProfileRef shortCopyright(
      Open(MakeProfile({{Sig("cprt"), {'t', 'e', 'x', 't', 0, 0, 0, 0}}})));
  ZOLProfileRef good(Open(MakeProfile({{Sig("desc"), Desc({.ascii = "Good"})},
                                       {Sig("cprt"), TextTag(Sig("text"), "(c) Us")},
                                       {Sig("vued"), {'X', 'Y', 'Z', ' ', 0, 0, 0, 0, 0, 0, 0, 1}}})));
  // Both returns must have the same type for the deduced return type, hence the cast of the 0.
  auto code = [](auto&& f) {
    try {
      ZOLStringRef s(f());
      return uint32_t(0);
    } catch (const ZOLException& e) {
      return e.code;
    }
  };
  EXPECT_EQ(code([&] { return none->GetDescription(); }), zol::kErrBPro);
  EXPECT_EQ(code([&] { return none->GetCopyright(); }), zol::kErrBPro);
  EXPECT_EQ(code([&] { return shortCopyright->GetCopyright(); }), zol::kErrBPro);
  ZOLStringRef copyright(good->GetCopyright());
  EXPECT_STREQ(copyright->ASCII(), "(c) Us");
  // ReadTextTag answers an absent or undecodable tag with null, where GetDescription and
  // GetCopyright throw.
  EXPECT_EQ(none->ReadTextTag(Sig("desc")), nullptr);
  EXPECT_EQ(good->ReadTextTag(Sig("vued")), nullptr);  // read as a 'desc' of 12 bytes
  ZOLStringRef read(good->ReadTextTag(Sig("desc")));
  ASSERT_TRUE(read);
  EXPECT_STREQ(read->ASCII(), "Good");
}

}  // namespace
}  // namespace zol
