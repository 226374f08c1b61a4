/*
 * Exercises the engine's string objects directly through a context, below the methods a host
 * calls. Texts go into a payload of one optional ASCII form and an ordered array of records tagged
 * with language and country; a builder owns that payload until it is detached into a
 * reference-counted string. Lookups walk the records in order, guided by the language and country
 * in the context options where the localized form is asked for. Failures arrive as exceptions,
 * which GuardStatus turns into codes to compare. The allocator's live count, shared through the
 * fixture, shows whether ownership was handed over and released correctly.
 */
#include "core/string.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/encodings.h"
#include "core/globals.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using zoltest::ContextTest;

// Language and country codes are two letters packed into one 16-bit value; the case of the letters
// matters, so 'de' and 'DE' differ.
constexpr uint16_t kDE = PackCode('d', 'e');
constexpr uint16_t kCountryDE = PackCode('D', 'E');
constexpr uint16_t kCountryGB = PackCode('G', 'B');
constexpr uint16_t kCountryCH = PackCode('C', 'H');
constexpr uint16_t kCountryAT = PackCode('A', 'T');

// Spells out the units for failure messages, so that characters which look alike or do not print
// can be told apart. One unit takes four digits, a space and a terminator, 6 of the 8 bytes.
std::string Hex(const char16_t* s) {
  if (!s) return "(null)";
  std::string out;
  char buf[8];
  for (; *s; ++s) {
    std::snprintf(buf, sizeof buf, "%04X ", unsigned(*s));
    out += buf;
  }
  return out;
}

// Maps null to a marker, because building a std::u16string from null is undefined. A missing form
// thus also compares unequal to an empty one.
std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : u"(null)"; }

using StringTest = ContextTest;

// Makes a string of the given (language, country, text) records.
struct Record {
  // A language or country of 0 means the text is not tagged with one.
  uint16_t language;
  uint16_t country;
  const char16_t* text;
};
// The records keep the order given, which decides ties in later lookups. Detach passes the payload
// from the builder to the string, so it has one owner at a time. The caller gets one reference and
// normally puts it straight into a ZOLStringRef.
ZOLString* MakeLocalized(ZOLGlobals* ctx, std::initializer_list<Record> records) {
  ZOLStringBuilder builder(ctx);
  for (const Record& r : records) builder.Payload().AddLocalized(ctx, r.text, r.language, r.country);
  return CreateStringFromPayload(ctx, builder.Detach());
}

TEST_F(StringTest, CreateStringKeepsExactlyTheGivenForms) {
  struct Case {
    const char* ascii;
    const char16_t* unicode;
    bool hasASCII, hasUnicode;
  } cases[] = {
      {nullptr, u"only UTF-16", false, true},
      {"only ASCII", nullptr, true, false},
      {"both", u"beide", true, true},
      {"", u"", true, true},  // empty forms are forms
  };
  for (const auto& c : cases) {
    ZOLStringRef s(CreateString(ctx, c.ascii, c.unicode));
    const std::string label = c.ascii ? c.ascii : "(no ascii)";
    EXPECT_EQ(s->HasASCII(), c.hasASCII) << label;
    EXPECT_EQ(s->HasUnicode(), c.hasUnicode) << label;
    // Host-made texts carry no language, so no localized lookup finds them.
    EXPECT_FALSE(s->HasLocalized()) << label;
    if (c.ascii) {
      EXPECT_STREQ(s->ASCII(), c.ascii);
    }
    if (c.unicode) {
      EXPECT_EQ(Text(s->Unicode()), c.unicode);
    }
    // The holder adopts the reference from creation instead of adding one; otherwise this would be
    // 2 and the string would outlive the holder.
    EXPECT_EQ(s->RefCount(), 1u);
  }
}

// A copy has every form of its source, record by record, in memory of its own.
TEST_F(StringTest, ACopyHasTheSameFormsInItsOwnMemory) {
  ZOLStringBuilder both(ctx);
  both.Payload().SetASCII(ctx, "Farbe");
  both.Payload().AddLocalized(ctx, u"Farbe", kDE, kCountryDE);
  both.Payload().AddLocalized(ctx, u"Colour", kLanguageEnglish, kCountryGB);
  // For German the alternate language equals the language itself, so a copy that mixed up the two
  // fields would go unnoticed. 'nb' has 'no' as its alternate and tells them apart.
  both.Payload().AddLocalized(ctx, u"nb", PackCode('n', 'b'), 0);
  ZOLStringRef sources[] = {
      ZOLStringRef(CreateStringFromPayload(ctx, both.Detach())),
      ZOLStringRef(CreateString(ctx, "only ASCII", nullptr)),
      ZOLStringRef(CreateString(ctx, nullptr, u"only UTF-16")),
      ZOLStringRef(MakeLocalized(ctx, {{kDE, kCountryAT, u"de-AT"}, {kDE, 0, u"de"}})),
  };
  for (const ZOLStringRef& source : sources) {
    ZOLStringRef copy(CreateStringCopy(ctx, *source.get()));
    ASSERT_NE(copy.get(), source.get());
    const ZOLStringPayload& a = source->Payload();
    const ZOLStringPayload& b = copy->Payload();
    // This and the count check below are fatal, since the comparisons that follow read through the
    // pointers and index both arrays.
    ASSERT_EQ(a.ascii == nullptr, b.ascii == nullptr);
    if (a.ascii) {
      EXPECT_STREQ(a.ascii, b.ascii);
      // Equal text at a different address: a shared pointer would be freed twice, once with the
      // source and once with the copy.
      EXPECT_NE(a.ascii, b.ascii);
    }
    ASSERT_EQ(a.count, b.count);
    for (uint32_t i = 0; i < a.count; ++i) {
      EXPECT_EQ(a.texts[i].language, b.texts[i].language) << i;
      EXPECT_EQ(a.texts[i].alternateLanguage, b.texts[i].alternateLanguage) << i;
      EXPECT_EQ(a.texts[i].country, b.texts[i].country) << i;
      EXPECT_EQ(Text(a.texts[i].text), Text(b.texts[i].text)) << i;
      EXPECT_NE(a.texts[i].text, b.texts[i].text) << i;
    }
    EXPECT_TRUE(copy->Equals(*source.get()));
  }
}

TEST_F(StringTest, UnicodePrefersEnglishAndLocalizedFollowsTheContextOptions) {
  ZOLStringRef s(MakeLocalized(ctx, {{kDE, kCountryDE, u"Farbe"}, {kLanguageEnglish, kCountryGB, u"colour"}}));
  // No record is English with the US as country, so the first pass finds nothing and the second
  // takes the English one for GB.
  EXPECT_EQ(Text(s->Unicode()), u"colour");  // language match in the second pass
  // The options steer Localized but not Unicode. German for CH has no exact record, so the lookup
  // falls back on the German text for DE.
  ctx->options.language = kDE;
  ctx->options.country = kCountryCH;
  EXPECT_EQ(Text(s->Localized()), u"Farbe");

  ZOLStringRef us(MakeLocalized(ctx, {{kDE, 0, u"Farbe"}, {kLanguageEnglish, kCountryGB, u"colour"},
                                      {kLanguageEnglish, kCountryUS, u"color"}}));
  EXPECT_EQ(Text(us->Unicode()), u"color");

  ZOLStringRef noEnglish(MakeLocalized(ctx, {{PackCode('f', 'r'), 0, u"couleur"}, {kDE, 0, u"Farbe"}}));
  // Without an English text the first record is used, here the French one, whatever its language.
  EXPECT_EQ(Text(noEnglish->Unicode()), u"couleur");
}

// Three passes over the records, each looser than the last, and the first hit wins. Asking for
// 'no' with 'NO' shows why the order matters: no record matches both, the language pass finds
// "no", and the alias pass that would accept "nb-NO" is never reached.
TEST_F(StringTest, FindTextTriesLanguageAndCountryThenLanguageThenAlias) {
  ZOLStringRef s(MakeLocalized(ctx, {{kDE, kCountryDE, u"de-DE"},
                                     {kDE, kCountryAT, u"de-AT"},
                                     {PackCode('n', 'o'), 0, u"no"},
                                     {PackCode('i', 'w'), PackCode('I', 'L'), u"iw"},
                                     {PackCode('n', 'b'), PackCode('N', 'O'), u"nb-NO"}}));
  struct Case {
    uint16_t language, country;
    const char16_t* expected;  // null: not found
  } cases[] = {
      {kDE, kCountryAT, u"de-AT"},
      {kDE, kCountryCH, u"de-DE"},  // first text of the language
      {kDE, 0, u"de-DE"},
      {PackCode('n', 'b'), PackCode('N', 'O'), u"nb-NO"},
      {PackCode('n', 'b'), 0, u"nb-NO"},  // language match before alias
      {PackCode('n', 'o'), PackCode('N', 'O'), u"no"},
      {PackCode('h', 'e'), 0, u"iw"},  // found through the alias pair
      {PackCode('i', 'w'), 0, u"iw"},
      {PackCode('f', 'r'), 0, nullptr},
      {0, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Asks the payload directly, so the context options play no part.
    const char16_t* found = s->Payload().FindText(c.language, c.country);
    EXPECT_EQ(Text(found), Text(c.expected)) << std::hex << c.language << "/" << c.country;
  }
}

// The alias is stored with the record when it is added, so the lookup just compares the asked
// language with it. The pairs are separate: 'no' does not lead to 'he'.
TEST_F(StringTest, AliasPairsWorkInBothDirections) {
  struct Case {
    const char* stored;
    const char* asked;
    bool found;
  } cases[] = {{"no", "nb", true}, {"nb", "no", true}, {"he", "iw", true}, {"iw", "he", true},
               {"no", "he", false}, {"nb", "iw", false}, {"de", "nb", false}};
  for (const auto& c : cases) {
    const uint16_t stored = PackCode(c.stored[0], c.stored[1]);
    const uint16_t asked = PackCode(c.asked[0], c.asked[1]);
    ZOLStringRef s(MakeLocalized(ctx, {{stored, 0, u"text"}}));
    // HasLocalized searches with the options as they are at the call, so setting them after the
    // string is made is enough.
    ctx->options.language = asked;
    ctx->options.country = 0;
    EXPECT_EQ(s->HasLocalized(), c.found) << c.stored << " asked as " << c.asked;
    EXPECT_EQ(s->Payload().texts[0].alternateLanguage, AlternateLanguage(stored));
  }
  // A language without an alias is its own alternate, so the alias pass finds nothing new for it.
  EXPECT_EQ(AlternateLanguage(kDE), kDE);
}

TEST_F(StringTest, PayloadGrowsByOneRecordPerText) {
  ZOLStringBuilder builder(ctx);
  ZOLStringPayload& p = builder.Payload();
  for (uint32_t i = 1; i <= 5; ++i) {
    p.AddLocalized(ctx, u"t", uint16_t(i), 0);
    EXPECT_EQ(p.count, i);
    // The array has no spare records: capacity equals count after each addition, which therefore
    // reallocates. Pointers into texts should not be held across an addition.
    EXPECT_EQ(p.capacity, i);
  }
  p.AddLocalized(ctx, nullptr, 1, 1);  // a null text adds nothing
  EXPECT_EQ(p.count, 5u);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(p.texts[i].language, i + 1) << "order of addition";
  // The builder still owns: its destruction returns everything (checked at teardown).
}

// One text counts as localized if it has a language or a country. Two texts count even when
// neither is tagged.
TEST_F(StringTest, HasLocalizedFormsOnlyForTaggedOrSeveralTexts) {
  struct Case {
    std::vector<Record> records;
    bool expected;
  } cases[] = {{{}, false},
               {{{0, 0, u"a"}}, false},
               {{{kDE, 0, u"a"}}, true},
               {{{0, kCountryDE, u"a"}}, true},
               {{{0, 0, u"a"}, {0, 0, u"b"}}, true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ZOLStringBuilder builder(ctx);
    for (const Record& r : cases[i].records)
      builder.Payload().AddLocalized(ctx, r.text, r.language, r.country);
    EXPECT_EQ(builder.Payload().HasLocalizedForms(), cases[i].expected) << "case " << i;
  }
}

// Copy-out is the same rule for the three forms; each case runs through all of them.
struct CopyCase {
  const char* text;
  bool withBuffer;
  // Counted in units of the form, terminator included: "abcdef" needs 7.
  uint32_t size;
  uint32_t status;
  uint32_t needed;
  const char* buffer;  // expected buffer text; null: the buffer is not written at all
};
// An empty text at size 0 succeeds with a count of 1, whereas "abcdef" at size 0 is an overflow
// with a count of 2. With size 6 the count of 7 happens to equal the real need; with size 4 it is
// 5 and falls short of it.
const CopyCase kCopyCases[] = {
    {"abcdef", true, 4, kErrStrO, 5, "abc"},
    {"abcdef", true, 6, kErrStrO, 7, "abcde"},
    {"abcdef", true, 7, 0, 7, "abcdef"},  // exact fit
    {"abcdef", true, 100, 0, 7, "abcdef"},
    {"abcdef", false, 0xFFFFFFFF, 0, 7, nullptr},
    {"abcdef", false, 3, kErrStrO, 4, nullptr},
    {"abcdef", true, 1, kErrStrO, 2, ""},
    {"abcdef", true, 0, kErrStrO, 2, nullptr},  // size 0 writes nothing
    {"", true, 1, 0, 1, ""},
    {"", true, 0, 0, 1, nullptr},
};

// Runs the table for one form. The copy function makes its own string for each case, and the text
// in the table is ASCII so that widening it gives the expected units.
template <class Char, class Copy>
void RunCopyCases(const char* form, Copy copy) {
  for (const auto& c : kCopyCases) {
    // The buffer holds 16 units even where the case claims 100. That works because no text takes
    // more than 7, and a copy that padded to the claimed size would overrun it.
    std::vector<Char> buffer(16, Char(0x7E));
    uint32_t needed = 0xDEAD;
    // The copy throws on overflow, yet the count and the truncated text must already be stored by
    // then, as the checks below demand.
    const uint32_t status = GuardStatus([&] {
      copy(c.text, c.withBuffer ? buffer.data() : nullptr, &needed, c.size);
    });
    const std::string label = std::string(form) + " '" + c.text + "' size " + std::to_string(c.size);
    EXPECT_EQ(status, c.status) << label;
    EXPECT_EQ(needed, c.needed) << label;
    if (c.buffer) {
      const size_t n = std::strlen(c.buffer);
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(buffer[i], Char(uint8_t(c.buffer[i]))) << label << " at " << i;
      EXPECT_EQ(buffer[n], Char(0)) << label << ": terminator";
      // Units behind the terminator keep the fill value: the copy must not clear the rest of the
      // buffer.
      for (size_t i = n + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], Char(0x7E)) << label << ": wrote past at " << i;
    } else {
      for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], Char(0x7E)) << label << ": wrote at " << i;
    }
  }
}

TEST_F(StringTest, CopyOutTruncatesWithTerminatedPrefixAndReportsSizePlusOne) {
  RunCopyCases<char>("ASCII", [&](const char* text, char* buf, uint32_t* needed, uint32_t size) {
    ZOLStringRef s(CreateString(ctx, text, nullptr));
    s->CopyASCII(buf, needed, size);
  });
  RunCopyCases<char16_t>("Unicode", [&](const char* text, char16_t* buf, uint32_t* needed, uint32_t size) {
    const std::u16string wide = Utf8ToUtf16(text);
    ZOLStringRef s(CreateString(ctx, nullptr, wide.c_str()));
    s->CopyUnicode(buf, needed, size);
  });
  // Set before the run because CopyLocalized looks up its text through the options. The record is
  // tagged DE while the request has no country, so the match is made on language alone.
  ctx->options.language = kDE;
  ctx->options.country = 0;
  RunCopyCases<char16_t>("Localized", [&](const char* text, char16_t* buf, uint32_t* needed, uint32_t size) {
    const std::u16string wide = Utf8ToUtf16(text);
    ZOLStringRef s(MakeLocalized(ctx, {{kDE, kCountryDE, wide.c_str()}}));
    s->CopyLocalized(buf, needed, size);
  });
}

// At this level a missing form leaves the outputs as they were. Clearing them is up to the methods
// the host calls, which report 0 and an empty buffer for the same codes.
TEST_F(StringTest, CopyOutOfAMissingFormThrowsItsCodeAndWritesNothing) {
  ZOLStringRef unicodeOnly(CreateString(ctx, nullptr, u"text"));
  ZOLStringRef asciiOnly(CreateString(ctx, "text", nullptr));
  struct Case {
    const char* name;
    std::function<void(char*, char16_t*, uint32_t*)> copy;
    uint32_t code;
  } cases[] = {
      {"ASCII", [&](char* b, char16_t*, uint32_t* n) { unicodeOnly->CopyASCII(b, n, 8); }, kErrNoA},
      {"Unicode", [&](char*, char16_t* w, uint32_t* n) { asciiOnly->CopyUnicode(w, n, 8); }, kErrNoU},
      {"Localized", [&](char*, char16_t* w, uint32_t* n) { unicodeOnly->CopyLocalized(w, n, 8); }, kErrNoL},
  };
  for (const auto& c : cases) {
    char narrow[8] = "xxxxxxx";
    char16_t wide[8] = u"xxxxxxx";
    uint32_t needed = 99;
    EXPECT_EQ(GuardStatus([&] { c.copy(narrow, wide, &needed); }), c.code) << c.name;
    EXPECT_EQ(needed, 99u) << c.name;
    EXPECT_EQ(narrow[0], 'x') << c.name;
    EXPECT_EQ(wide[0], u'x') << c.name;
  }
}

// A byte first becomes a UTF-16 unit through the table of its encoding, and the ASCII form is then
// derived from that unit. Byte E9 under Mac Roman gives U+00C8 and so "CafE", under Windows U+00E9
// and "Cafe". A unit without an ASCII counterpart is written as its hex value in brackets, with at
// least two digits. Control characters such as a newline are bracketed too, but stay as they are
// in the Unicode form.
TEST_F(StringTest, BytesMapThroughTheirTableAndDeriveTheASCIIForm) {
  struct Case {
    const char* bytes;
    uint32_t encoding;
    std::u16string unicode;
    const char* ascii;
  } cases[] = {
      {"Caf\xE9", kEncodingWindows, u"Caf\u00E9", "Cafe"},
      {"Caf\xE9", kEncodingMacRoman, u"Caf\u00C8", "CafE"},
      {"\x8E", kEncodingMacRoman, u"\u00E9", "e"},
      {"\x80", kEncodingWindows, u"\u0080", "[80]"},
      {"\xDB", kEncodingMacRoman, u"\u00A4", "[A4]"},
      {"\xBD", kEncodingMacRoman, u"\u2126", "[2126]"},
      {"a\nb", kEncodingMacRoman, u"a\nb", "a[0A]b"},
      {"", kEncodingMacRoman, u"", ""},
  };
  for (const auto& c : cases) {
    ZOLStringRef s(CreateStringFromBytes(ctx, c.bytes, c.encoding));
    EXPECT_EQ(Text(s->Unicode()), c.unicode) << Hex(s->Unicode());
    ASSERT_TRUE(s->HasASCII());
    EXPECT_STREQ(s->ASCII(), c.ascii);
    EXPECT_EQ(s->Payload().count, 1u);
    // Such a text is untagged, like one made by CreateString.
    EXPECT_EQ(s->Payload().texts[0].language, 0);
  }
  EXPECT_EQ(GuardStatus([&] { CreateStringFromBytes(ctx, nullptr, kEncodingMacRoman); }), kErrParm);
}

TEST_F(StringTest, FromUnicodeKeepsAPrintableASCIIFormElseDerivesOne) {
  struct Case {
    const char16_t* unicode;
    const char* ascii;
    const char* expected;
  } cases[] = {
      {u"Gr\u00F6\u00DFe", nullptr, "Gro[DF]e"},
      {u"Gr\u00F6\u00DFe", "Groesse", "Groesse"},
      {u"Gr\u00F6\u00DFe", "", "Gro[DF]e"},           // empty is not printable ASCII
      {u"Gr\u00F6\u00DFe", "Gr\xF6" "sse", "Gro[DF]e"},  // nor is a byte above 126
      {u"\u2026\u201C", nullptr, "...\""},
      {u"\u20AC", nullptr, "[20AC]"},
  };
  for (const auto& c : cases) {
    ZOLStringRef s(CreateStringFromUnicode(ctx, c.unicode, c.ascii));
    EXPECT_STREQ(s->ASCII(), c.expected) << Hex(c.unicode);
    EXPECT_EQ(Text(s->Unicode()), c.unicode);
  }
}

// The bounds are tested from both sides: 32 and 126 pass, 31 and 127 fail. One bad byte rejects
// the whole text, and null or empty text is rejected too.
TEST_F(StringTest, IsPrintableASCIIAcceptsOnlyBytes32To126) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{nullptr, false}, {"", false}, {" ~", true}, {"a\x7F", false}, {"\x1F", false},
               {"plain text", true}};
  for (const auto& c : cases) EXPECT_EQ(IsPrintableASCII(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST_F(StringTest, ScriptAndSystemBytesMakeStrings) {
  // Script 0 reads the bytes as Mac Roman, where 8E is U+00E9. Script 2 below is refused with
  // kErrGen.
  ZOLStringRef roman(CreateStringFromScriptBytes(ctx, "caf\x8E", 0, nullptr));
  EXPECT_EQ(Text(roman->Unicode()), u"caf\u00E9");
  EXPECT_STREQ(roman->ASCII(), "cafe");
  ZOLStringRef given(CreateStringFromScriptBytes(ctx, "caf\x8E", 0, "Cafe given"));
  EXPECT_STREQ(given->ASCII(), "Cafe given");
  EXPECT_EQ(GuardStatus([&] { CreateStringFromScriptBytes(ctx, "x", 2, nullptr); }), kErrGen);

  // 'APPL' bytes always take the Mac Roman table; 'MSFT' on code page 1252 the engine's table.
  ZOLStringRef mac(CreateStringFromSystemBytes(ctx, "\x80", kEncodingMacRoman));
  EXPECT_EQ(Text(mac->Unicode()), u"\u00C4");
  ZOLStringRef win(CreateStringFromSystemBytes(ctx, "\x80", kEncodingWindows));
  EXPECT_EQ(Text(win->Unicode()), u"\u0080");
  EXPECT_STREQ(win->ASCII(), "[80]");
}

TEST_F(StringTest, RefusedAllocationsLeaveNothingAllocated) {
  // A maker with several allocations (text, ASCII form, record array, object) is refused at
  // each of them in turn.
  const int64_t baseline = alloc.live;
  bool succeeded = false;
  // Allows one more allocation on each round until the call succeeds, so each allocation gets its
  // turn at being refused. The cap of 10 stops the loop if success never comes, and the check
  // after it reports that.
  for (int64_t allowed = 0; allowed < 10 && !succeeded; ++allowed) {
    alloc.refuseAfter = allowed;
    ZOLString* made = nullptr;
    const uint32_t status = GuardStatus([&] { made = CreateStringFromUnicode(ctx, u"Gr\u00F6\u00DFe", nullptr); });
    alloc.refuseAfter = -1;
    if (status == 0) {
      succeeded = true;
      // Fewer than four would mean that some of the steps listed above were not put to the test.
      EXPECT_GE(allowed, 4) << "fewer allocations than expected";
      // Released inside the loop so that the baseline check after it holds for success as well as
      // for failure.
      made->Release();
    } else {
      EXPECT_EQ(status, kErrMemF) << "refused after " << allowed;
    }
    EXPECT_EQ(alloc.live, baseline) << "refused after " << allowed;
  }
  EXPECT_TRUE(succeeded);
}

TEST_F(StringTest, PayloadOfAFailedObjectIsFreed) {
  ZOLStringBuilder builder(ctx);
  builder.Payload().AddLocalized(ctx, u"text", kDE, 0);
  builder.Payload().SetASCII(ctx, "text");
  // From here the payload belongs to nobody but this variable, which does not free it on its own.
  // The next call has to take it over.
  const ZOLStringPayload detached = builder.Detach();
  EXPECT_FALSE(builder.Owns());
  const int64_t withPayload = alloc.live;
  alloc.refuseAfter = 0;  // the object allocation is refused
  EXPECT_EQ(GuardStatus([&] { CreateStringFromPayload(ctx, detached); }), kErrMemF);
  alloc.refuseAfter = -1;
  // The failed call has freed the payload it was given, so a caller must not free it again or
  // retry with it.
  EXPECT_EQ(alloc.live, withPayload - 3);  // the text, the ASCII form and the record array
}

TEST_F(StringTest, ReleasingTheLastReferenceFreesTheString) {
  const int64_t baseline = alloc.live;
  ZOLString* s = CreateString(ctx, "a", u"b");
  // Four blocks: the ASCII form, the Unicode text, the record array and the object itself.
  EXPECT_EQ(alloc.live, baseline + 4);
  s->AddRef();
  s->Release();
  EXPECT_EQ(alloc.live, baseline + 4);
  { ZOLStringRef holder(s); }  // adopts the remaining reference and releases it
  EXPECT_EQ(alloc.live, baseline);
  { ZOLStringRef empty; }  // holds nothing, releases nothing
}

// The returned pointer is dropped on purpose. The context keeps its own list of live objects, and
// that list is how teardown still finds the string.
TEST_F(StringTest, TeardownDeletesStringsTheHostNeverReleased) {
  CreateString(ctx, "left", u"behind");
  EXPECT_NE(ctx->allPooled, nullptr);
  // The fixture's teardown checks that every block came back.
}

}  // namespace
}  // namespace zol
