// The PostScript text primitives: the bounded buffer, numbers by the decimal rule, string
// literals, hexadecimal bytes and codes. Expected texts are worked out from the rules.
#include "transform/postscript/postscript_buffer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "support/codes.h"
#include "support/postscript_text.h"

namespace zol {
namespace {

using zoltest::CodeOf;
using zoltest::Text;

// Runs a single number through a buffer and returns the text it left. The default of 10 decimals
// is what most rows of the table below rely on.
std::string Real(double v, uint32_t d = 10) {
  return Text([&](PostScriptBuffer& b) { b.WriteRealDigits(v, d); });
}

// One row of the table: the value, the largest number of decimals to keep, and the exact text
// expected. With v = 2.5 and d = 0, 2.5 + 0.5001 = 3.0001, so the text is "3", where rounding
// halves to even would give "2".
struct RealCase {
  double v;
  uint32_t d;
  const char* expected;
};

// |v| 10^d + 0.5001, its integer digits, the last d of them decimals without trailing zeros.
const RealCase kRealCases[] = {
    {0.5, 10, "0.5"},
    {1.25, 10, "1.25"},
    {3.0, 10, "3"},
    {100.0, 10, "100"},
    {-1e-10, 10, "-0.0000000001"},
    {1e-11, 10, "0"},
    {1.999969482421875, 10, "1.9999694824"},
    // zero and values that round to zero carry no sign
    {0.0, 10, "0"},
    {-0.0, 10, "0"},
    {-1e-11, 10, "0"},
    {5e-324, 10, "0"},
    {-2.5, 10, "-2.5"},
    // rounding at the last decimal: the bias of 0.5001 rounds a half up
    {5e-11, 10, "0.0000000001"},
    {4.9e-11, 10, "0"},
    {0.12345678905, 10, "0.1234567891"},
    {0.12345678904, 10, "0.123456789"},  // the tenth decimal 0 is not written
    {9.99999999995, 10, "10"},
    {0.00390625, 10, "0.00390625"},
    {123456.7890123456, 10, "123456.7890123456"},
    // other digit counts
    {1e-5, 5, "0.00001"},
    {0.999995, 5, "1"},
    {0.3333333, 5, "0.33333"},
    {2.5, 0, "3"},
    {0.4, 0, "0"},
    {-0.5, 0, "-1"},
    // large magnitudes: the scaled value passes 2^64 (1.8e9 at 10 decimals) and the double range
    {1.8e9, 10, "1800000000"},
    {2e9, 10, "2000000000"},
    {-4294967296.0, 10, "-4294967296"},
    {1800000000.5, 10, "1800000000.4999999488"},  // the double nearest 18000000005 x 10^9
    {-12345678901.5, 10, "-12345678901.5000006656"},
    {1e20, 10, "100000000000000001988.4624838656"},  // the double nearest 10^30, by digits
};

TEST(PostScriptNumbers, WriteRealDigitsFollowsTheDecimalRule) {
  for (const RealCase& c : kRealCases)
    EXPECT_EQ(Real(c.v, c.d), c.expected) << "v = " << c.v << ", d = " << c.d;
}

// The scaled route cannot be taken when the product overflows. A double this large has no fraction
// bits, so printing its integer digits loses nothing.
TEST(PostScriptNumbers, ScaledValuesBeyondTheDoubleRangeGiveTheIntegerDigits) {
  // |v| 10^10 is infinite here; |v| itself is an integer, written digit for digit.
  const std::string max =
      "17976931348623157081452742373170435679807056752584499659891747680315726078002853876058955"
      "86327668781715404589535143824642343213268894641827684675467035375169860499105765512820762"
      "45490090389328944075868508455133942304583236903222948165808559332123348274797826204144723"
      "168738177180919299881250404026184124858368";
  EXPECT_EQ(Real(DBL_MAX), max);
  EXPECT_EQ(Real(-DBL_MAX), "-" + max);
  // The double nearest 10^300 is not 10^300 itself, so its digits depart from zeros after the
  // sixteenth place. The first 40 digits and the total length of 301 stand in for spelling out the
  // whole number.
  EXPECT_EQ(Real(1e300).substr(0, 40), "1000000000000000052504760255204420248704");
  EXPECT_EQ(Real(1e300).size(), 301u);
}

TEST(PostScriptNumbers, NaNAndInfinityAreRefusedWithoutText) {
  const double values[] = {
      std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double v : values) {
    // A null pointer with capacity 0 makes a buffer that only counts, which is enough here because
    // the check is on the length and not on stored bytes.
    PostScriptBuffer buffer(nullptr, 0);
    buffer.WriteText("x ");
    EXPECT_EQ(CodeOf([&] { buffer.WriteReal(v); }), kErrBPro) << v;
    EXPECT_EQ(CodeOf([&] { buffer.WriteRealDigits(v, 5); }), kErrBPro) << v;
    // The 2 is the length of "x ". A sign or a partial number written before the refusal would
    // raise it.
    EXPECT_EQ(buffer.Length(), 2u) << "a refused number wrote text: " << v;
  }
  PostScriptBuffer buffer(nullptr, 0);
  // A digit count out of range gives a different code from a value that is not finite. The limit
  // itself is still accepted, as the next check shows.
  EXPECT_EQ(CodeOf([&] { buffer.WriteRealDigits(1.0, PostScriptBuffer::kMaxDecimals + 1); }),
            kErrParm);
  EXPECT_EQ(Real(1.5, PostScriptBuffer::kMaxDecimals), "1.5");
}

TEST(PostScriptNumbers, TheCallersRoundingModeDoesNotChangeTheDigits) {
  // 18000000005 x 10^9 lies 512 above one double and 1536 below the next: rounding upward
  // would give "1800000000.5000001536".
  const int saved = std::fegetround();
  // The rounding mode belongs to the thread and outlives the test, so results are gathered first
  // and compared only after the saved mode is back.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const std::string up = Real(1800000000.5);
  // Read before the mode is changed again, so it shows whether the writer put the caller's upward
  // mode back after its own arithmetic.
  const int during = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  const std::string towardZero = Real(0.12345678905);
  std::fesetround(saved);
  EXPECT_EQ(up, "1800000000.4999999488");
  EXPECT_EQ(towardZero, "0.1234567891");
  EXPECT_EQ(during, FE_UPWARD) << "the caller's rounding mode was not restored";
}

// A German numeric locale (decimal comma), made in a temporary folder when the system has none.
class GermanNumbers {
 public:
  // Tries an installed locale first and builds one only if that fails. The outcome is read through
  // active(), since a machine without localedef must lead to a skip and not to a failure.
  GermanNumbers() {
    // Copied into a string at once, because the pointer setlocale returns may be overwritten by
    // the next call.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      active_ = true;
      return;
    }
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zol_locale_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      // LOCPATH is set only around this one setlocale call, so that later locale lookups do not
      // search the temporary folder.
      setenv("LOCPATH", dir.c_str(), 1);
      active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
      unsetenv("LOCPATH");
    }
    // Recorded even when localedef failed, so the destructor removes the folder in that case too.
    // It stays empty when the system's own locale was used.
    dir_ = dir;
  }
  ~GermanNumbers() {
    // The saved locale comes back before the folder is deleted, so the process is no longer using
    // the files that go away.
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (!dir_.empty()) {
      // With an error code, a failed removal is ignored instead of throwing out of a destructor,
      // which would end the process.
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  bool active() const { return active_; }

 private:
  std::string saved_;
  std::filesystem::path dir_;
  bool active_ = false;
};

TEST(PostScriptNumbers, TheProcessLocaleDoesNotChangeTheText) {
  GermanNumbers german;
  if (!german.active()) GTEST_SKIP() << "no German locale can be made here";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  // Proves that the C library now prints a decimal comma. Without this check the test could pass
  // under a locale that changes nothing.
  ASSERT_STREQ(probe, "0,5") << "the locale did not take effect";
  for (const RealCase& c : kRealCases)
    EXPECT_EQ(Real(c.v, c.d), c.expected) << "v = " << c.v << ", d = " << c.d;
  // German groups thousands with dots, so a localized form would be "1.234.567".
  EXPECT_EQ(Text([](PostScriptBuffer& b) { b.WriteInt(1234567); }), "1234567");
}

// ---- the other primitives -------------------------------------------------------------------

struct PrimitiveCase {
  const char* what;
  zoltest::Writing write;
  // A std::string and not a C string, because the first case expects a zero byte in the middle of
  // its text.
  std::string expected;
};

// Builds the string from a list so that zero bytes survive; a plain literal converted to a string
// would end at the first one.
std::string Bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(PostScriptPrimitives, EachWritesItsExactBytes) {
  // The returned writer holds its own copy of s, since it runs in the loop at the end, long after
  // the argument is gone.
  auto str = [](std::string s) {
    return [s](PostScriptBuffer& b) {
      b.WriteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
    };
  };
  // Each 0xE9 byte becomes the four characters \351, so 300 bytes of input give 1202 characters
  // with the two parentheses.
  std::string allHigh(300, char(0xE9));
  std::string allHighText = "(";
  for (int i = 0; i < 300; ++i) allHighText += "\\351";
  allHighText += ")";

  // Parentheses stay bare only when they all pair up in order. In ")(" the counts match but the
  // order does not, and in "((()" one real pair exists, yet every parenthesis is escaped in both.
  // Codes are written highest byte first under the same rule: 0x28015C29 is "(", 1, "\", ")",
  // which balances.
  const PrimitiveCase cases[] = {
      {"Write", [](PostScriptBuffer& b) { b.Write("ab\0c", 4); }, std::string("ab\0c", 4)},
      {"WriteChar", [](PostScriptBuffer& b) { b.WriteChar('}'); }, "}"},
      {"WriteText", [](PostScriptBuffer& b) { b.WriteText("dup /Range"); }, "dup /Range"},
      {"WriteLine", [](PostScriptBuffer& b) { b.WriteLine("] put"); }, "] put\n"},
      {"NewLine and Space",
       [](PostScriptBuffer& b) {
         b.NewLine();
         b.Space();
       },
       "\n "},
      {"WriteInt 0", [](PostScriptBuffer& b) { b.WriteInt(0); }, "0"},
      {"WriteInt 33", [](PostScriptBuffer& b) { b.WriteInt(33); }, "33"},
      {"WriteInt top", [](PostScriptBuffer& b) { b.WriteInt(4294967295u); }, "4294967295"},
      {"WriteHexByte",
       [](PostScriptBuffer& b) {
         // Always two upper-case digits, so the leading zeros of 0x00 and 0x0A are kept.
         b.WriteHexByte(0x00);
         b.WriteHexByte(0x0A);
         b.WriteHexByte(0xBF);
         b.WriteHexByte(0xFF);
       },
       "000ABFFF"},
      {"WriteString a(b", str("a(b"), "(a\\(b)"},
      {"WriteString a(b)", str("a(b)"), "(a(b))"},
      {"WriteString e-acute", str("\xE9"), "(\\351)"},
      {"WriteString exec", str(") exec ("), "(\\) exec \\()"},
      {"WriteString )(", str(")("), "(\\)\\()"},
      {"WriteString ((()", str("((()"), "(\\(\\(\\(\\))"},
      {"WriteString nested", str("f((x) y)"), "(f((x) y))"},
      {"WriteString backslash", str("a\\b"), "(a\\\\b)"},
      {"WriteString controls", str(Bytes({0, '\n', 0x1F, 0x7F, 0x80, ' ', '~'})),
       "(\\000\\012\\037\\177\\200 ~)"},
      {"WriteString empty", str(""), "()"},
      {"WriteString long", str(allHigh), allHighText},
      {"WriteStringZ", [](PostScriptBuffer& b) { b.WriteStringZ("Display (sRGB)"); },
       "(Display (sRGB))"},
      {"WriteCode RGB", [](PostScriptBuffer& b) { b.WriteCode(0x52474220); }, "(RGB )"},
      {"WriteCode balanced", [](PostScriptBuffer& b) { b.WriteCode(0x28015C29); }, "((\\001\\\\))"},
      {"WriteCode unbalanced", [](PostScriptBuffer& b) { b.WriteCode(0x29015C28); },
       "(\\)\\001\\\\\\()"},
      {"WriteReal", [](PostScriptBuffer& b) { b.WriteReal(0.1); }, "0.1"},
  };
  for (const PrimitiveCase& c : cases) EXPECT_EQ(Text(c.write), c.expected) << c.what;
}

// ---- the bounds -----------------------------------------------------------------------------

TEST(PostScriptBufferBounds, OverflowIsRefusedAndKeepsWhatWasWritten) {
  // The array is larger than the capacity of 4 passed below, so a write past the bound would show
  // up as a changed '#'.
  uint8_t bytes[8];
  std::memset(bytes, '#', sizeof bytes);
  PostScriptBuffer buffer(bytes, 4);
  buffer.WriteText("abc");
  // 3 + 2 = 5 exceeds 4, and the write is refused whole: 'd' alone would have fitted, but the
  // fourth byte stays '#'.
  EXPECT_EQ(CodeOf([&] { buffer.WriteText("de"); }), kErrStrO);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 8), "abc#####");
  EXPECT_EQ(buffer.Length(), 5u) << "the length stays increased by the refused bytes";
  // Once refused, the buffer refuses every later byte as well.
  EXPECT_EQ(CodeOf([&] { buffer.WriteChar('x'); }), kErrStrO);
  EXPECT_EQ(bytes[3], '#');

  // A real pointer with capacity 0 refuses the first byte, unlike the null pointer that turns a
  // buffer into a counter.
  PostScriptBuffer none(bytes, 0);
  EXPECT_EQ(CodeOf([&] { none.WriteChar('x'); }), kErrStrO);
  EXPECT_EQ(CodeOf([&] { none.Write("", 0); }), kErrStrO) << "already past the capacity";
}

TEST(PostScriptBufferBounds, ASizeBeyond32BitsIsRefusedRatherThanWrapped) {
  // Only counted, so no memory is needed; a 32-bit length would wrap to 0x10 and the host would
  // be told a tiny size for a 4 GB text.
  PostScriptBuffer counting(nullptr, 0);
  const uint8_t* none = nullptr;
  // 0xFFFFFFF0 + 0x0F is exactly 0xFFFFFFFF, the largest length accepted. Adding 0x11 then gives
  // 0x100000010.
  EXPECT_EQ(CodeOf([&] { counting.Write(none, 0xFFFFFFF0u); }), 0u);
  EXPECT_EQ(CodeOf([&] { counting.Write(none, 0x0Fu); }), 0u);
  EXPECT_EQ(counting.Length(), 0xFFFFFFFFu);
  EXPECT_EQ(CodeOf([&] { counting.Write(none, 0x11u); }), kErrStrO);
  EXPECT_GT(counting.Length(), uint64_t(UINT32_MAX));
}

}  // namespace
}  // namespace zol
