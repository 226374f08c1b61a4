// Calendar dates of files and profiles, and the Windows file-time scale the engine keeps in
// its cache records.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zol {

// Year, month, day, hour, minute, second (UTC for file dates): the layout of the ICC
// dateTimeNumber in host byte order.
struct ZOLDateTime {
  uint16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};
static_assert(sizeof(ZOLDateTime) == 12);
static_assert(offsetof(ZOLDateTime, month) == 2 && offsetof(ZOLDateTime, second) == 10);

// 1 when a is later, -1 when earlier, 0 when equal, field by field from the year down.
int32_t CompareDateTime(const ZOLDateTime* a, const ZOLDateTime* b);

// Windows file time: 100-nanosecond ticks since 1601-01-01 00:00 UTC.
inline constexpr int64_t kFileTimeUnixEpochSeconds = 11644473600;  // 1601 to 1970
inline constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

// The UTC date of a file time. Like the system conversion, a value with the top bit set is
// out of range and gives all zeros; the sub-second part is dropped.
void ConvertFileTimeToDate(uint64_t fileTime, ZOLDateTime* out);

// A POSIX time as a file time; times before 1601 give 0.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

}  // namespace zol
