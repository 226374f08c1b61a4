// The string methods of "ZOLInterface2", called by name through the stand-in host.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "support/engine_fixture.h"
#include "support/refusing_allocator.h"
#include "zol/zol_strings.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLString;

// Passed as the size along with a null buffer to ask for the full count. A smaller size would
// limit the answer even without a buffer: size 3 on "abcdef" gives kErrStrO and 4, not 7.
constexpr uint32_t kUnbounded = 0xFFFFFFFF;

// Starts the engine and looks up the ten string methods by name before each test. The test bodies
// call the pointers without checking them, because a null one is a fatal failure in SetUp and the
// body then does not run.
class StringProcs : public EngineBoundaryTest {
 protected:
  // The base SetUp comes first and Start second, since the lookups below need a running engine. A
  // method added to this fixture also belongs in the null check at the end.
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    ASSERT_NE(Start(), nullptr);
    make = Proc2<ZOL_MakeStringProc2>("MakeString");
    makeUTF8 = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
    makeUTF16 = Proc1<ZOL_MakeStringUTF16Proc>("MakeStringUTF16");
    ref = Proc2<ZOL_ReferenceStringProc2>("ReferenceString");
    unref = Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString");
    ascii = Proc2<ZOL_StringASCIIProc2>("StringASCII");
    localized = Proc2<ZOL_StringLocalizedProc2>("StringLocalized");
    unicode = Proc2<ZOL_StringUnicodeProc2>("StringUnicode");
    utf16 = Proc1<ZOL_StringUTF16Proc>("StringUTF16");
    utf8 = Proc1<ZOL_StringUTF8Proc>("StringUTF8");
    for (void* p : {(void*)make, (void*)makeUTF8, (void*)makeUTF16, (void*)ref, (void*)unref,
                    (void*)ascii, (void*)localized, (void*)unicode, (void*)utf16, (void*)utf8})
      ASSERT_NE(p, nullptr);
  }

  // The result carries one reference that the test must give back with unref. If the call fails,
  // the expectation is recorded and the pointer is returned as it stands, possibly null.
  ZOLString* Make(const char* a, const char16_t* u) {
    ZOLString* s = nullptr;
    EXPECT_EQ(make(&s, a, u), 0u);
    return s;
  }
  ZOLString* MakeUTF8(const std::string& text) {
    ZOLString* s = nullptr;
    EXPECT_EQ(makeUTF8(&s, text.c_str()), 0u);
    return s;
  }
  // Reads in two calls: the first, without a buffer, gets the count, and the second fills a buffer
  // of exactly that size. The count includes the terminator, so "abc" reports 4 and the result is
  // cut to 3. A count of 0, as a failed read gives, must not be decremented, or the size would
  // wrap around.
  std::u16string ReadUnicode(ZOLString* s) {
    uint32_t needed = 0;
    EXPECT_EQ(unicode(s, nullptr, &needed, kUnbounded), 0u);
    std::u16string out(needed, u'\0');
    EXPECT_EQ(unicode(s, out.data(), &needed, needed), 0u);
    out.resize(needed ? needed - 1 : 0);
    return out;
  }
  // The same two calls as ReadUnicode, but the count is in bytes: U+00E9 alone reports 3, two
  // bytes and the terminator.
  std::string ReadUTF8(ZOLString* s) {
    uint32_t needed = 0;
    EXPECT_EQ(utf8(s, nullptr, &needed, kUnbounded), 0u);
    std::string out(needed, '\0');
    EXPECT_EQ(utf8(s, out.data(), &needed, needed), 0u);
    out.resize(needed ? needed - 1 : 0);
    return out;
  }

  // These have no initial value and become usable once SetUp has assigned them.
  ZOL_MakeStringProc2 make;
  ZOL_MakeStringUTF8Proc makeUTF8;
  ZOL_MakeStringUTF16Proc makeUTF16;
  ZOL_ReferenceStringProc2 ref;
  ZOL_UnReferenceStringProc2 unref;
  ZOL_StringASCIIProc2 ascii;
  ZOL_StringLocalizedProc2 localized;
  ZOL_StringUnicodeProc2 unicode;
  ZOL_StringUTF16Proc utf16;
  ZOL_StringUTF8Proc utf8;
};

// One reading procedure with its form type erased: (buffer given?, size) -> status, needed,
// what the buffer holds up to its first terminator (as UTF-8 for the UTF-16 forms).
struct ReadResult {
  uint32_t status;
  uint32_t needed;
  std::string buffer;
  // Separates a buffer that was never written from one that received just a terminator; in both
  // cases the buffer text above is "".
  bool bufferUntouched;
};

TEST_F(StringProcs, ReadingTruncatesInEveryFormAsTheTableSays) {
  // Plain ASCII text takes one unit per character in both encodings, so one table of sizes and
  // counts can serve all four readers.
  ZOLString* s = Make("abcdef", u"abcdef");
  using Reader = std::function<ReadResult(bool, uint32_t)>;
  // Wraps a byte-oriented procedure as a Reader. The inner lambda captures by value because proc
  // is a parameter of the outer call and is gone by the time the reader runs.
  auto narrow = [&](auto proc) -> Reader {
    return [=](bool withBuffer, uint32_t size) {
      char buf[16];
      // The fill byte occurs nowhere in "abcdef", so a buffer still full of it after the call was
      // not written to.
      std::memset(buf, 0x7E, sizeof buf);
      // A start value that no case expects, so a call that forgets to set the count is noticed.
      uint32_t needed = 0xDEAD;
      const uint32_t status = proc(s, withBuffer ? buf : nullptr, &needed, size);
      const bool untouched = std::all_of(buf, buf + 16, [](char c) { return c == 0x7E; });
      // The length search is bounded at 16, so a missing terminator cannot lead the test past the
      // buffer.
      return ReadResult{status, needed, untouched ? "" : std::string(buf, strnlen(buf, 16)), untouched};
    };
  };
  // The UTF-16 counterpart of narrow. Sizes and counts are in units here, not in bytes.
  auto wide = [&](auto proc) -> Reader {
    return [=](bool withBuffer, uint32_t size) {
      char16_t buf[16];
      std::fill(buf, buf + 16, char16_t(0x7E));
      uint32_t needed = 0xDEAD;
      const uint32_t status = proc(s, withBuffer ? buf : nullptr, &needed, size);
      const bool untouched = std::all_of(buf, buf + 16, [](char16_t c) { return c == 0x7E; });
      std::string text;
      // Narrowing each unit to a char loses nothing for this test's ASCII text; other text would
      // need a real conversion.
      for (size_t i = 0; !untouched && i < 16 && buf[i]; ++i) text.push_back(char(buf[i]));
      return ReadResult{status, needed, text, untouched};
    };
  };
  const struct {
    const char* name;
    Reader read;
  } readers[] = {{"StringASCII", narrow(ascii)},
                 {"StringUTF8", narrow(utf8)},
                 {"StringUnicode", wide(unicode)},
                 {"StringUTF16", wide(utf16)}};
  // On truncation the count is the given size plus one, not the length of the whole text: size 4
  // stores "abc" with its terminator and reports 5, although 7 are needed. A caller that grows its
  // buffer by this count alone advances one unit per try; the full count comes from a null buffer
  // with kUnbounded.
  struct Case {
    bool withBuffer;
    uint32_t size;
    uint32_t status;
    uint32_t needed;
    const char* buffer;  // null: the buffer stays untouched
  } cases[] = {
      {true, 7, 0, 7, "abcdef"},  // exact
      {true, 12, 0, 7, "abcdef"},
      {true, 4, zol::kErrStrO, 5, "abc"},  // too small: terminated prefix, size + 1
      {true, 1, zol::kErrStrO, 2, ""},
      {true, 0, zol::kErrStrO, 2, nullptr},
      {false, kUnbounded, 0, 7, nullptr},  // none: the full count
      {false, 3, zol::kErrStrO, 4, nullptr},
  };
  for (const auto& r : readers) {
    for (const auto& c : cases) {
      // Size 0 with a buffer reports like a truncation but must not write even the terminator,
      // which is why that row expects an untouched buffer.
      const ReadResult got = r.read(c.withBuffer, c.size);
      const std::string label = std::string(r.name) + (c.withBuffer ? " buffer" : " no buffer") +
                                " size " + std::to_string(c.size);
      EXPECT_EQ(got.status, c.status) << label << ": " << CodeText(got.status);
      EXPECT_EQ(got.needed, c.needed) << label;
      if (c.buffer) {
        EXPECT_FALSE(got.bufferUntouched) << label;
        EXPECT_EQ(got.buffer, c.buffer) << label;
      } else {
        EXPECT_TRUE(got.bufferUntouched) << label;
      }
    }
  }
  EXPECT_EQ(unref(s), 0u);
}

// Forms are not derived from one another here: an ASCII string has no Unicode form, and so no
// UTF-8 one either. Localized fails for the UTF-16 string because a text made through this method
// has no language to match.
TEST_F(StringProcs, MissingFormsAnswerTheirCodeWithOutputsCleared) {
  ZOLString* utf16Only = nullptr;
  ASSERT_EQ(makeUTF16(&utf16Only, u"text"), 0u);
  ZOLString* asciiOnly = Make("text", nullptr);
  struct Case {
    const char* name;
    std::function<uint32_t(char*, char16_t*, uint32_t*)> read;
    uint32_t code;
  } cases[] = {
      {"ASCII of a UTF-16 string", [&](char* b, char16_t*, uint32_t* n) { return ascii(utf16Only, b, n, 8); }, zol::kErrNoA},
      {"Localized of a host string", [&](char*, char16_t* w, uint32_t* n) { return localized(utf16Only, w, n, 8); }, zol::kErrNoL},
      {"Unicode of an ASCII string", [&](char*, char16_t* w, uint32_t* n) { return unicode(asciiOnly, w, n, 8); }, zol::kErrNoU},
      {"UTF16 of an ASCII string", [&](char*, char16_t* w, uint32_t* n) { return utf16(asciiOnly, w, n, 8); }, zol::kErrNoU},
      {"UTF8 of an ASCII string", [&](char* b, char16_t*, uint32_t* n) { return utf8(asciiOnly, b, n, 8); }, zol::kErrNoU},
  };
  for (const auto& c : cases) {
    // Both buffers and the count start with visible junk, so that clearing them shows.
    char narrow[8] = "xxxxxxx";
    char16_t wide[8] = u"xxxxxxx";
    uint32_t needed = 99;
    EXPECT_EQ(c.read(narrow, wide, &needed), c.code) << c.name;
    EXPECT_EQ(needed, 0u) << c.name;
    // A case hands just one of the two buffers to its method and the other keeps its 'x'; hence
    // the "or".
    EXPECT_TRUE(narrow[0] == 0 || wide[0] == 0) << c.name << ": buffer not emptied";
  }
  EXPECT_EQ(unref(utf16Only), 0u);
  EXPECT_EQ(unref(asciiOnly), 0u);
}

// The given size is applied twice, first to the UTF-16 copy in units and then to the UTF-8 result
// in bytes. Text that passes the first limit and fails the second gets kErrParm instead of a
// truncated prefix with kErrStrO.
TEST_F(StringProcs, UTF8ThatOutgrowsItsUTF16CopyIsAParameterError) {
  // Ten units of two UTF-8 bytes each: the UTF-16 copy fits 12, the 21 UTF-8 bytes do not.
  const std::u16string text(10, u'\u00E9');
  ZOLString* s = nullptr;
  ASSERT_EQ(makeUTF16(&s, text.c_str()), 0u);
  char buf[12];
  std::memset(buf, 'x', sizeof buf);
  uint32_t needed = 99;
  EXPECT_EQ(utf8(s, buf, &needed, sizeof buf), zol::kErrParm);
  // The failure leaves no hint of the size needed: the count is 0 and the buffer is an empty
  // string. The null-buffer call below is the way to learn that it takes 21 bytes.
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(buf[0], 0);
  needed = 0;
  EXPECT_EQ(utf8(s, nullptr, &needed, kUnbounded), 0u);
  EXPECT_EQ(needed, 21u);
  EXPECT_EQ(unref(s), 0u);
}

TEST_F(StringProcs, EmptyTextWithNoRoomReadsNothingPastItsCopy) {
  ZOLString* s = nullptr;
  ASSERT_EQ(makeUTF16(&s, u""), 0u);
  // The UTF-16 copy-out of an empty text fits a size of 0; its UTF-8 form with the terminator
  // does not fit a buffer of 0 bytes. Nothing is written either way.
  uint32_t needed = 99;
  // With no buffer there is no byte limit to break, so the count of 1 for the terminator comes
  // back with success.
  EXPECT_EQ(utf8(s, nullptr, &needed, 0), 0u);
  EXPECT_EQ(needed, 1u);
  char buf[4] = {'x', 'x', 'x', 'x'};
  needed = 99;
  EXPECT_EQ(utf8(s, buf, &needed, 0), zol::kErrParm);
  EXPECT_EQ(needed, 0u);
  // The buffer cannot be emptied as in other failures, since with a size of 0 even its first byte
  // is out of bounds.
  EXPECT_EQ(buf[0], 'x');
  // With room for the terminator the empty text reads back.
  EXPECT_EQ(utf8(s, buf, &needed, 1), 0u);
  EXPECT_EQ(needed, 1u);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(unref(s), 0u);
}

// A cut never splits a character. Size 3 has room for two bytes and the terminator, but U+00E9
// after "a" would need three, so just "a" is stored. Size 8 fits exactly: 1 + 2 + 4 bytes and the
// terminator.
TEST_F(StringProcs, TruncatedUTF8KeepsWholeCharacters) {
  // U+00E9 is two bytes, U+1F600 four (a surrogate pair in UTF-16).
  ZOLString* s = nullptr;
  // The text is 11 UTF-16 units plus a terminator. The trailing letters keep it longer than the
  // largest size below, 8, so these reads end in truncation and not in the kErrParm given when
  // just the UTF-8 form is too long.
  ASSERT_EQ(makeUTF16(&s, u"a\u00E9\U0001F600bcdefgh"), 0u);
  struct Case {
    uint32_t size;
    const char* prefix;
  } cases[] = {{2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {5, "a\xC3\xA9"}, {8, "a\xC3\xA9\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    uint32_t needed = 0;
    EXPECT_EQ(utf8(s, buf, &needed, c.size), zol::kErrStrO) << "size " << c.size;
    // The count follows the size asked for, not the bytes stored: size 5 stores three bytes and a
    // terminator, yet reports 6.
    EXPECT_EQ(needed, c.size + 1) << "size " << c.size;
    EXPECT_STREQ(buf, c.prefix) << "size " << c.size;
    EXPECT_LT(std::strlen(buf), c.size) << "size " << c.size;
  }
  EXPECT_EQ(unref(s), 0u);
}

// The lengths lie just below, at and well above 260, so a conversion through a fixed buffer of
// that size would show up as lost text. In the last case the bytes exceed 260 while the units do
// not.
TEST_F(StringProcs, LongTextsConvertWholeBothWays) {
  struct Case {
    std::string utf8;
    size_t units;
  } cases[] = {
      {std::string(259, 'a'), 259},
      {std::string(260, 'b'), 260},
      {std::string(300, 'c'), 300},
      {std::string(5000, 'd'), 5000},
      {[] { std::string t; for (int i = 0; i < 200; ++i) t += "\xC3\xA9"; return t; }(), 200},  // 400 bytes
  };
  for (const auto& c : cases) {
    ZOLString* s = MakeUTF8(c.utf8);
    ASSERT_NE(s, nullptr);
    const std::u16string wide = ReadUnicode(s);
    EXPECT_EQ(wide.size(), c.units) << c.utf8.size() << " bytes";
    EXPECT_EQ(ReadUTF8(s), c.utf8) << c.utf8.size() << " bytes";
    EXPECT_EQ(unref(s), 0u);
  }
  // A long UTF-16 text reads back as UTF-8 in full too.
  const std::u16string longWide(1000, u'\u4E2D');
  ZOLString* s = nullptr;
  ASSERT_EQ(makeUTF16(&s, longWide.c_str()), 0u);
  // U+4E2D takes three UTF-8 bytes, so 1000 units give 3000 bytes without the terminator.
  EXPECT_EQ(ReadUTF8(s).size(), 3000u);
  EXPECT_EQ(unref(s), 0u);
}

TEST_F(StringProcs, MadeStringsHaveOnlyTheFormsGiven) {
  ZOLString* s = MakeUTF8("caf\xC3\xA9 \xFF");  // an ill-formed byte becomes U+FFFD
  EXPECT_EQ(ReadUnicode(s), u"caf\u00E9 \uFFFD");
  uint32_t needed = 5;
  // A count pointer without a buffer is a valid request, so this code stems from the absent ASCII
  // form and not from the arguments.
  EXPECT_EQ(ascii(s, nullptr, &needed, 0), zol::kErrNoA);  // nothing derived
  EXPECT_EQ(unref(s), 0u);

  ZOLString* both = Make("plain", u"pl\u00E4in");
  char buf[8];
  // The count pointer may be null as long as there is a buffer.
  EXPECT_EQ(ascii(both, buf, nullptr, sizeof buf), 0u);
  EXPECT_STREQ(buf, "plain");
  EXPECT_EQ(ReadUnicode(both), u"pl\u00E4in");
  // UTF-8 is made from the Unicode form even when an ASCII form exists; otherwise this would read
  // "plain".
  EXPECT_EQ(ReadUTF8(both), "pl\xC3\xA4in");
  EXPECT_EQ(unref(both), 0u);
}

// The out pointer starts as a made-up address so that its clearing can be seen. It must be null
// after a refused call, or a host that ignores the status would go on to use a stray handle.
TEST_F(StringProcs, MakersRefuseMissingArguments) {
  ZOLString* s = reinterpret_cast<ZOLString*>(0x1234);
  EXPECT_EQ(make(&s, nullptr, nullptr), zol::kErrParm);
  EXPECT_EQ(s, nullptr);
  s = reinterpret_cast<ZOLString*>(0x1234);
  EXPECT_EQ(makeUTF8(&s, nullptr), zol::kErrParm);
  EXPECT_EQ(s, nullptr);
  s = reinterpret_cast<ZOLString*>(0x1234);
  EXPECT_EQ(makeUTF16(&s, nullptr), zol::kErrParm);
  EXPECT_EQ(s, nullptr);
  // Without an out pointer there is nowhere to put the string, and the call is refused although
  // its text is fine.
  EXPECT_EQ(make(nullptr, "a", u"a"), zol::kErrParm);
  EXPECT_EQ(makeUTF8(nullptr, "a"), zol::kErrParm);
  EXPECT_EQ(makeUTF16(nullptr, u"a"), zol::kErrParm);
}

// A null handle is a parameter error, while a non-null one that is not a live string answers
// kErrGen.
TEST_F(StringProcs, BadHandlesAnswerCodesNeverCrash) {
  ZOLString* stale = Make("gone", nullptr);
  // No string may be made between this release and the end of the loop. A new one could be given
  // the same address, and the stale handle would then be valid again.
  ASSERT_EQ(unref(stale), 0u);
  zol::ZOLGlobals* engine = nullptr;
  ASSERT_EQ(Proc2<ZOL_GetZOLGlobalsProc2>("GetZOLGlobals")(&engine), 0u);
  // The engine itself is a live object, but not a string.
  ZOLString* notAString = reinterpret_cast<ZOLString*>(engine);
  struct Case {
    const char* name;
    ZOLString* handle;
    uint32_t code;
  } cases[] = {{"null", nullptr, zol::kErrParm},
               {"stale", stale, zol::kErrGen},
               {"the engine", notAString, zol::kErrGen}};
  for (const auto& c : cases) {
    char narrow[4] = "xx";
    char16_t wide[4] = u"xx";
    uint32_t needed = 9;
    EXPECT_EQ(ref(c.handle), c.code) << c.name;
    EXPECT_EQ(unref(c.handle), c.code) << c.name;
    EXPECT_EQ(ascii(c.handle, narrow, &needed, 4), c.code) << c.name;
    EXPECT_EQ(localized(c.handle, wide, &needed, 4), c.code) << c.name;
    EXPECT_EQ(unicode(c.handle, wide, &needed, 4), c.code) << c.name;
    EXPECT_EQ(utf16(c.handle, wide, &needed, 4), c.code) << c.name;
    EXPECT_EQ(utf8(c.handle, narrow, &needed, 4), c.code) << c.name;
  }
  // A good handle with neither a buffer nor a needed pointer.
  ZOLString* s = Make("a", u"a");
  // The handle and the size are fine here; the call is refused because it has nowhere to put a
  // result.
  EXPECT_EQ(ascii(s, nullptr, nullptr, 4), zol::kErrParm);
  EXPECT_EQ(unicode(s, nullptr, nullptr, 4), zol::kErrParm);
  EXPECT_EQ(utf8(s, nullptr, nullptr, 4), zol::kErrParm);
  EXPECT_EQ(unref(s), 0u);
}

// The count goes 1 after Make, 2 after ref, 1 after the first unref and 0 after the second. The
// memory goes back to the host at the second, not before.
TEST_F(StringProcs, ReferencesKeepTheStringUntilTheLastRelease) {
  const uint64_t before = TheHost().LiveAllocations();
  ZOLString* s = Make("kept", nullptr);
  EXPECT_GT(TheHost().LiveAllocations(), before);
  EXPECT_EQ(ref(s), 0u);
  EXPECT_EQ(unref(s), 0u);
  char buf[8];
  EXPECT_EQ(ascii(s, buf, nullptr, sizeof buf), 0u);  // still alive
  EXPECT_STREQ(buf, "kept");
  EXPECT_EQ(unref(s), 0u);
  EXPECT_EQ(TheHost().LiveAllocations(), before);
  // The handle now points at freed memory, yet another release must answer a code and not release
  // twice.
  EXPECT_EQ(unref(s), zol::kErrGen);  // released: now stale
}

// Making a string with both forms takes four allocations, and "after" moves the failure through
// them one by one. Both ways of failing, a null result and a throw, must end in the same status.
TEST_F(StringProcs, FailingFrameworkMemoryAnswersGenWithoutLeaks) {
  // The framework's memory interface fails as a standard allocation failure, which is 'gen '
  // and leaves the out pointer alone.
  const uint64_t before = TheHost().LiveAllocations();
  for (auto how : {yuxhost::AllocFailure::ReturnNull, yuxhost::AllocFailure::Throw}) {
    for (uint64_t after = 0; after < 4; ++after) {
      TheHost().FailAllocations(how, after);
      ZOLString* s = reinterpret_cast<ZOLString*>(0x1234);
      const uint32_t status = make(&s, "ascii", u"unicode");
      // Failures are switched off straight after the call, so that they hit nothing but the method
      // under test.
      TheHost().FailAllocations(yuxhost::AllocFailure::None);
      EXPECT_EQ(status, zol::kErrGen) << "after " << after;
      // The out pointer keeps its old value here, unlike after a refusal by the host's own memory
      // callbacks, where it becomes null.
      EXPECT_EQ(s, reinterpret_cast<ZOLString*>(0x1234)) << "after " << after;
      EXPECT_EQ(TheHost().LiveAllocations(), before) << "after " << after;
    }
  }
}

using StringMemory = EngineBoundaryTest;

// Uses the plain engine fixture because StringProcs would already have started an engine without
// these callbacks. The allocator is declared before the start since the engine keeps calling it
// until Terminate.
TEST_F(StringMemory, RefusedCallbackMemoryAnswersMemFAndClearsTheOutPointer) {
  RefusingAllocator refusing;
  ASSERT_NO_FATAL_FAILURE(StartWithCallbacks([&](ZOLCallbacks& block) { refusing.Install(block); }));
  auto make = Proc2<ZOL_MakeStringProc2>("MakeString");
  auto makeUTF8 = Proc1<ZOL_MakeStringUTF8Proc>("MakeStringUTF8");
  const int64_t live = refusing.live;
  // The number allowed is how many allocations succeed before one is refused, so 0 to 3 refuse
  // each of the four that make needs. A value of -1 lifts the limit.
  for (int allowed = 0; allowed < 4; ++allowed) {
    ZOLString* s = reinterpret_cast<ZOLString*>(0x1234);
    refusing.allowed = allowed;
    EXPECT_EQ(make(&s, "ascii", u"unicode"), zol::kErrMemF) << "allowed " << allowed;
    EXPECT_EQ(s, nullptr);
    // A string made from UTF-8 stores no ASCII form and so needs one allocation less; with 3
    // allowed it is not expected to fail.
    if (allowed < 3) {
      s = reinterpret_cast<ZOLString*>(0x1234);
      refusing.allowed = allowed;
      EXPECT_EQ(makeUTF8(&s, std::string(400, 'u').c_str()), zol::kErrMemF) << "allowed " << allowed;
      EXPECT_EQ(s, nullptr);
    }
    refusing.allowed = -1;
    // Blocks obtained before the refusal must have been given back, which the live count shows.
    EXPECT_EQ(refusing.live, live) << "allowed " << allowed;
  }
  ZOLString* s = nullptr;
  EXPECT_EQ(make(&s, "ascii", u"unicode"), 0u);  // ascii, array, text, object
  EXPECT_EQ(refusing.live, live + 4);
  EXPECT_EQ(Proc2<ZOL_TerminateProc2>("Terminate")(), 0u);  // frees the unreleased string too
  // Zero, not the count from the start of the test: the engine's own blocks are gone as well as
  // the string's four.
  EXPECT_EQ(refusing.live, 0);
}

// With the engine gone even a former handle answers kErrParm, not the kErrGen of a stale one. The
// pointer s is dangling from here on and may be passed as a handle but never read.
TEST_F(StringProcs, WithoutAnEngineEveryMethodAnswersParm) {
  ZOLString* s = Make("a", u"a");
  lib.Terminate();  // the engine frees the string the host still held
  ExpectNothingHeld("after ZOLTerminate with a live string");
  ZOLString* out = nullptr;
  EXPECT_EQ(make(&out, "a", nullptr), zol::kErrParm);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ref(s), zol::kErrParm);
  uint32_t needed = 0;
  EXPECT_EQ(ascii(s, nullptr, &needed, 4), zol::kErrParm);
}

}  // namespace
}  // namespace zoltest
