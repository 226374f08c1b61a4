/*
 * Checks date comparison, the conversions between Unix time, file time and calendar date, and the
 * replaceable clock. File times count 100 ns ticks from 1601 in UTC. The clock test installs its
 * hooks one after another and ends by removing them, because a hook stays in force until the next
 * SetClockHook call.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace zol {
namespace {

// Comparing this text compares all six fields at once, and a failure prints readable dates.
std::string Show(const ZOLDateTime& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", d.year, d.month, d.day,
                d.hour, d.minute, d.second);
  return text;
}

// Each pair is compared in both directions. The end of 2019 has a later month, day and time than
// the base, yet the base is greater because the year decides first.
TEST(CompareDateTime, OrdersFieldByFieldFromTheYearDown) {
  const ZOLDateTime base{2020, 6, 15, 12, 30, 30};
  struct Case {
    ZOLDateTime other;
    int32_t expected;  // base compared with other
  };
  const Case cases[] = {
      {{2020, 6, 15, 12, 30, 30}, 0},  {{2020, 6, 15, 12, 30, 29}, 1},
      {{2020, 6, 15, 12, 30, 31}, -1}, {{2020, 6, 15, 12, 31, 0}, -1},
      {{2020, 6, 15, 13, 0, 0}, -1},   {{2020, 6, 16, 0, 0, 0}, -1},
      {{2020, 7, 1, 0, 0, 0}, -1},     {{2019, 12, 31, 23, 59, 59}, 1},
      {{2021, 1, 1, 0, 0, 0}, -1},     {{2020, 5, 31, 23, 59, 59}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareDateTime(&base, &c.other), c.expected) << Show(c.other);
    EXPECT_EQ(CompareDateTime(&c.other, &base), -c.expected) << Show(c.other);
  }
}

TEST(ConvertFileTimeToDate, GivesTheUTCDateAndZerosOutOfRange) {
  struct Case {
    uint64_t fileTime;
    ZOLDateTime expected;
  };
  // A fraction of a second is dropped, so 999999999 ns stays in 1999. The largest signed 64-bit
  // value is the last one converted; one more gives zeros.
  const Case cases[] = {
      {0, {1601, 1, 1, 0, 0, 0}},
      {FileTimeFromUnix(0, 0), {1970, 1, 1, 0, 0, 0}},
      {FileTimeFromUnix(946684799, 999999999), {1999, 12, 31, 23, 59, 59}},
      {FileTimeFromUnix(1709210096, 0), {2024, 2, 29, 12, 34, 56}},
      {0x7FFFFFFFFFFFFFFFull, {30828, 9, 14, 2, 48, 5}},
      {0x8000000000000000ull, {0, 0, 0, 0, 0, 0}},
      {~0ull, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starting from ones shows that the zeros are written by the function.
    ZOLDateTime got{1, 1, 1, 1, 1, 1};
    ConvertFileTimeToDate(c.fileTime, &got);
    EXPECT_EQ(Show(got), Show(c.expected)) << "file time " << c.fileTime;
  }
}

TEST(FileTimeFromUnix, CountsTicksSince1601AndClampsEarlierTimes) {
  EXPECT_EQ(FileTimeFromUnix(0, 0), 116444736000000000ull);
  // One second is 10,000,000 ticks, and 250 ns is cut to 2 ticks.
  EXPECT_EQ(FileTimeFromUnix(1, 250), 116444736010000002ull);
  EXPECT_EQ(FileTimeFromUnix(-kFileTimeUnixEpochSeconds, 0), 0u);
  // A second before 1601 gives 0 instead of wrapping to a huge unsigned value.
  EXPECT_EQ(FileTimeFromUnix(-kFileTimeUnixEpochSeconds - 1, 0), 0u);
}

bool FixedNow(int64_t* s, int32_t* ns) {
  *s = 1709210096;
  *ns = 500;
  return true;
}
// gmtime_r on the shifted time keeps the result independent of the machine's own zone: 12:34 UTC
// becomes 14:34.
bool FixedLocal(int64_t s, std::tm* out) {
  // A zone two hours east of UTC.
  const time_t t = time_t(s + 7200);
  return gmtime_r(&t, out) != nullptr;
}
bool NoClock(int64_t*, int32_t*) { return false; }

TEST(ClockHook, FixesTheTimeAndTheZoneUntilRemoved) {
  const ZOLClockHook fixed{FixedNow, FixedLocal};
  SetClockHook(&fixed);
  EXPECT_EQ(CurrentFileTime(), FileTimeFromUnix(1709210096, 500));
  int64_t s = 0;
  int32_t ns = 0;
  ASSERT_TRUE(CurrentTime(&s, &ns));
  std::tm local{};
  ASSERT_TRUE(LocalTimeOf(s, &local));
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(local.tm_min, 34);

  const ZOLClockHook broken{NoClock, nullptr};
  SetClockHook(&broken);
  // A clock that reports failure yields file time 0.
  EXPECT_EQ(CurrentFileTime(), 0u);

  SetClockHook(nullptr);
  const int64_t before = int64_t(time(nullptr));
  ASSERT_TRUE(CurrentTime(&s, &ns));
  EXPECT_GE(s, before);
  EXPECT_LE(s, before + 5);
}

}  // namespace
}  // namespace zol
