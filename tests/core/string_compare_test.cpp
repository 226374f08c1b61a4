#include "core/string_compare.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/globals.h"
#include "core/keyed_string.h"
#include "core/startup.h"
#include "core/string.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using zoltest::ContextTest;
using zoltest::CountingAllocator;

std::u16string Text(const char16_t* s) { return s ? std::u16string(s) : u"(null)"; }

// One side of a comparison: the forms a string is made with.
struct Forms {
  const char* ascii;
  const char16_t* unicode;
};
std::string Label(const Forms& f) {
  std::string out = f.ascii ? std::string("'") + f.ascii + "'" : "-";
  out += f.unicode ? " +u16" : "";
  return out;
}

using StringCompareTest = ContextTest;

TEST_F(StringCompareTest, CompareFoldsCaseOverApproximationsThenBreaksTiesExactly) {
  struct Case {
    Forms a, b;
    int32_t expected;
  } cases[] = {
      {{"abc", nullptr}, {"ABC", nullptr}, 1},  // tie-break: the capital is less
      {{"ABC", nullptr}, {"abc", nullptr}, -1},
      {{"abc", nullptr}, {"abc", nullptr}, 0},
      {{"abc", nullptr}, {"abd", nullptr}, -1},
      {{"abc", nullptr}, {"ABD", nullptr}, -1},  // letters fold before they are compared
      {{"ab", nullptr}, {"abc", nullptr}, -1},  // a proper prefix sorts first
      {{nullptr, u"Zebra"}, {"apple", nullptr}, 1},
      // U+00E9 approximates to e: it sorts with e and E, after d and before f.
      {{nullptr, u"\u00E9clair"}, {"eclair", nullptr}, 1},
      {{nullptr, u"\u00E9clair"}, {"Eclair", nullptr}, 1},
      {{nullptr, u"\u00E9clair"}, {"eclairs", nullptr}, -1},
      {{nullptr, u"\u00E9clair"}, {"d", nullptr}, 1},
      {{nullptr, u"\u00E9clair"}, {"f", nullptr}, -1},
      // The text, not the ASCII form, is what a string with both sorts by.
      {{"zzz", u"aaa"}, {"bbb", nullptr}, -1},
      // Units without a replacement compare as themselves: U+20AC after every letter.
      {{nullptr, u"\u20AC"}, {nullptr, u"z"}, 1},
      // An ASCII form is read through the Mac Roman table: 0x8E is e.
      {{"\x8E", nullptr}, {"f", nullptr}, -1},
  };
  for (const auto& c : cases) {
    ZOLStringRef a(CreateString(ctx, c.a.ascii, c.a.unicode));
    ZOLStringRef b(CreateString(ctx, c.b.ascii, c.b.unicode));
    EXPECT_EQ(a->Compare(*b.get()), c.expected) << Label(c.a) << " vs " << Label(c.b);
  }
}

TEST_F(StringCompareTest, CompareUsesTheLocalizedTextWhenTheContextLanguageHasOne) {
  ZOLStringBuilder builder(ctx);
  builder.Payload().AddLocalized(ctx, u"Zebra", kLanguageEnglish, kCountryUS);
  builder.Payload().AddLocalized(ctx, u"Antilope", PackCode('d', 'e'), 0);
  ZOLStringRef animal(CreateStringFromPayload(ctx, builder.Detach()));
  ZOLStringRef middle(CreateString(ctx, "M", nullptr));
  EXPECT_EQ(animal->Compare(*middle.get()), 1);
  ctx->options.language = PackCode('d', 'e');
  EXPECT_EQ(animal->Compare(*middle.get()), -1);
}

TEST_F(StringCompareTest, CompareTextFormsRanksUnicodeAboveBytesBeyondASCII) {
  struct Case {
    const char* asciiA;
    const char* asciiB;
    const char16_t* unicodeA;
    const char16_t* unicodeB;
    int32_t expected;
  } cases[] = {
      {nullptr, "\xE9", u"\u00E9", nullptr, 1},  // the UTF-16 side is greater
      {"\xE9", nullptr, nullptr, u"\u00E9", -1},
      {nullptr, "\xE9", u"\u0100", nullptr, 1},
      {nullptr, "\xFF", u"\u0080", nullptr, 1},   // even when its unit is smaller
      {nullptr, "\x7F", u"\u0080", nullptr, 1},   // by value: 0x80 > 0x7F
      {nullptr, "\xE9", u"a", nullptr, -1},       // by value: 'a' < 0xE9
      {"\xE9", "\xE9", nullptr, nullptr, 0},      // two byte sides compare by value
      {"\xE8", "\xE9", nullptr, nullptr, -1},
      {nullptr, nullptr, u"\u00E9", u"\u00E8", 1},
      {"abc", "abc", u"abc", u"abd", -1},         // the text takes precedence
      {nullptr, nullptr, nullptr, nullptr, 0},
      {"a", nullptr, nullptr, nullptr, 1},
      {nullptr, nullptr, u"", u"", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(CompareTextForms(c.asciiA, c.asciiB, c.unicodeA, c.unicodeB), c.expected) << "case " << i;
  }
}

TEST_F(StringCompareTest, EqualityFormsCompareWhatTheyName) {
  struct Case {
    Forms a, b;
    bool equals, equalsASCII;
  } cases[] = {
      {{"abc", u"abc"}, {"abc", u"abc"}, true, true},
      {{"abc", nullptr}, {"ABC", nullptr}, false, false},
      {{"abc", u"x"}, {"abc", u"y"}, false, true},
      {{nullptr, u"x"}, {nullptr, u"x"}, true, false},  // no ASCII forms: not ASCII-equal
      {{"", nullptr}, {"", nullptr}, true, true},
  };
  for (const auto& c : cases) {
    ZOLStringRef a(CreateString(ctx, c.a.ascii, c.a.unicode));
    ZOLStringRef b(CreateString(ctx, c.b.ascii, c.b.unicode));
    EXPECT_EQ(a->Equals(*b.get()), c.equals) << Label(c.a) << " vs " << Label(c.b);
    EXPECT_EQ(a->EqualsASCII(*b.get()), c.equalsASCII) << Label(c.a) << " vs " << Label(c.b);
  }
}

TEST_F(StringCompareTest, UnicodeMatchesASCIIThroughEitherCodePage) {
  struct Case {
    const char16_t* unicode;
    const char* ascii;
    bool expected;
  } cases[] = {
      {u"\u00E9", "\x8E", true},   // Mac Roman
      {u"\u00E9", "\xE9", true},   // Windows-1252
      {u"\u00E9", "\x01", false},
      {u"\u00E9\u00E9", "\x8E\xE9", true},  // each position through either table
      {u"caf\u00E9", "caf", false},         // different lengths never match
      {u"caf", "caf\x8E", false},
      {u"", "", true},
      {nullptr, "x", false},
      {u"x", nullptr, false},
  };
  for (const auto& c : cases) {
    ZOLStringRef u(CreateString(ctx, nullptr, c.unicode ? c.unicode : nullptr));
    ZOLStringRef a(CreateString(ctx, c.ascii, nullptr));
    EXPECT_EQ(u->UnicodeMatchesASCII(*a.get()), c.expected) << Text(c.unicode).size() << " units vs "
                                                      << (c.ascii ? c.ascii : "(null)");
  }
}

TEST_F(StringCompareTest, DefaultTextOfAKeyIsMacRomanWithItsASCIIFormDerived) {
  struct Case {
    const char* key;
    std::u16string unicode;
    const char* ascii;
  } cases[] = {
      {kKeyDirectCMM, u"Direct CMM", "Direct CMM"},
      {kKeyBuiltInEngine, u"Quenz (ZOL)", "Quenz (ZOL)"},
      {kKeyMicrosoftICM, u"Microsoft ICM", "Microsoft ICM"},
      {"$$$/ZOL/X=caf\x8E", u"caf\u00E9", "cafe"},
      {"$$$/ZOL/X=a=b", u"a=b", "a=b"},  // only the first '=' separates
      {"$$$/ZOL/X=", u"", ""},
      {"$$$/ZOL/X=2^^3", u"2^3", "2^3"},
  };
  for (const auto& c : cases) {
    ZOLStringRef s(CreateStringFromKey(ctx, c.key));
    EXPECT_EQ(Text(s->Unicode()), c.unicode) << c.key;
    EXPECT_STREQ(s->ASCII(), c.ascii) << c.key;
  }
}

TEST_F(StringCompareTest, DefaultTextKeepsAt255Bytes) {
  const std::string key = "$$$/ZOL/Long=" + std::string(300, 'x');
  ZOLStringRef s(CreateStringFromKeyDefault(ctx, key.c_str()));
  EXPECT_EQ(Text(s->Unicode()), std::u16string(255, u'x'));
  // An escape counts as one written byte, and text past the limit is dropped unread, even a
  // bad escape.
  const std::string escaped = "$$$/ZOL/Long=" + std::string(254, 'y') + "^^^^^";
  ZOLStringRef t(CreateStringFromKeyDefault(ctx, escaped.c_str()));
  EXPECT_EQ(Text(t->Unicode()), std::u16string(254, u'y') + u"^");
}

TEST_F(StringCompareTest, BadEscapesInADefaultTextFail) {
  for (const char* key : {"$$$/ZOL/X=ends in a caret^", "$$$/ZOL/X=^x", "$$$/ZOL/X=^"}) {
    const int64_t live = alloc.live;
    EXPECT_EQ(GuardStatus([&] { CreateStringFromKey(ctx, key); }), kErrGen) << key;
    EXPECT_EQ(alloc.live, live) << key;
  }
}

// A context whose decimal separator comes from the environment, as the locale gives it.
TEST(KeyedStringSeparator, CaretFullStopIsTheLocaleDecimalSeparator) {
  struct Case {
    const char* environment;  // null: unset
    const char16_t* expected;
  } cases[] = {{",", u"1,5"}, {nullptr, u"1.5"}, {"", u"1.5"}, {";", u"1;5"}};
  for (const auto& c : cases) {
    if (c.environment)
      setenv("ZOL_DECIMAL_SEPARATOR", c.environment, 1);
    else
      unsetenv("ZOL_DECIMAL_SEPARATOR");
    CountingAllocator alloc;
    ZOLGlobals* ctx = zoltest::ContextTest::MakeContextForTest(&alloc);
    ASSERT_NE(ctx, nullptr);
    {
      ZOLStringRef s(CreateStringFromKey(ctx, "$$$/ZOL/Gamma=1^.5"));
      EXPECT_EQ(Text(s->Unicode()), c.expected) << (c.environment ? c.environment : "(unset)");
    }
    EXPECT_EQ(Terminate(ctx), 0u);
    EXPECT_EQ(alloc.live, 0);
  }
  unsetenv("ZOL_DECIMAL_SEPARATOR");
}

// The host's string procedures, handed in through the callback block. They have no client
// data, so what they see and answer lives here.
struct HostProcs {
  ZOLGlobals* context = nullptr;
  uint32_t status = 0;
  int32_t order = 0;
  bool answerString = false;
  int calls = 0;
  std::string key;
  uint32_t flag = 0;
  ZOLString* first = nullptr;
  ZOLString* second = nullptr;
  int32_t presetOrder = -99;
  ZOLString* presetOut = reinterpret_cast<ZOLString*>(1);
};
HostProcs gHost;

uint32_t HostLookup(ZOLString** out, const char* key, uint32_t flag) {
  ++gHost.calls;
  gHost.key = key;
  gHost.flag = flag;
  gHost.presetOut = *out;
  if (gHost.answerString) *out = CreateString(gHost.context, "Translated", u"\u00DCbersetzt");
  return gHost.status;
}

uint32_t HostCompare(ZOLString* a, ZOLString* b, int32_t* order) {
  ++gHost.calls;
  gHost.first = a;
  gHost.second = b;
  gHost.presetOrder = *order;
  *order = gHost.order;
  return gHost.status;
}

class HostStringProcsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gHost = HostProcs{};
    ZOLCallbacks block;
    DefaultCallbacks(&block, 3);
    block.alloc = &CountingAllocator::Alloc;
    block.free = &CountingAllocator::Free;
    block.clientData = &alloc;
    block.lookupString = &HostLookup;
    block.compareStrings = &HostCompare;
    ASSERT_EQ(CreateEngineContext(&ctx, &block, nullptr), 0u);
    gHost.context = ctx;
  }
  void TearDown() override {
    EXPECT_EQ(Terminate(ctx), 0u);
    EXPECT_EQ(alloc.live, 0);
  }
  CountingAllocator alloc;
  ZOLGlobals* ctx = nullptr;
};

TEST_F(HostStringProcsTest, HostComparisonDecidesTheOrder) {
  ZOLStringRef a(CreateString(ctx, "a", nullptr));
  ZOLStringRef b(CreateString(ctx, "b", nullptr));
  for (int32_t order : {42, 0, -7}) {
    gHost.order = order;
    EXPECT_EQ(a->Compare(*b.get()), order);  // the host's result, unchanged
  }
  EXPECT_EQ(gHost.first, a.get());
  EXPECT_EQ(gHost.second, b.get());
  EXPECT_EQ(gHost.presetOrder, 0);
  // The exact forms never ask the host.
  const int calls = gHost.calls;
  EXPECT_EQ(a->CompareExact(*b.get()), -1);
  EXPECT_EQ(gHost.calls, calls);
}

TEST_F(HostStringProcsTest, HostStatusesAreThrownUnchanged) {
  ZOLStringRef a(CreateString(ctx, "a", nullptr));
  ZOLStringRef b(CreateString(ctx, "b", nullptr));
  for (uint32_t status : {FourCC("abrt"), FourCC("host"), uint32_t(1)}) {
    gHost.status = status;
    EXPECT_EQ(GuardStatus([&] { a->Compare(*b.get()); }), status);
    EXPECT_EQ(GuardStatus([&] { CreateStringFromKey(ctx, kKeyDirectCMM); }), status);
  }
}

TEST_F(HostStringProcsTest, HostTranslationReplacesTheDefaultText) {
  gHost.answerString = true;
  ZOLStringRef s(CreateStringFromKey(ctx, kKeyDirectCMM));
  EXPECT_EQ(gHost.key, kKeyDirectCMM);
  EXPECT_EQ(gHost.flag, 1u);
  EXPECT_EQ(gHost.presetOut, nullptr);
  EXPECT_STREQ(s->ASCII(), "Translated");
  EXPECT_EQ(s->RefCount(), 1u);  // the host's new reference is handed on
}

TEST_F(HostStringProcsTest, NoTranslationFallsBackToTheDefaultText) {
  ZOLStringRef s(CreateStringFromKey(ctx, kKeyMicrosoftICM));
  EXPECT_EQ(gHost.calls, 1);
  EXPECT_STREQ(s->ASCII(), "Microsoft ICM");
  // The default maker alone never asks the host.
  ZOLStringRef d(CreateStringFromKeyDefault(ctx, kKeyMicrosoftICM));
  EXPECT_EQ(gHost.calls, 1);
}

}  // namespace
}  // namespace zol
