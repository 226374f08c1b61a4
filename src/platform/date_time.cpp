#include "platform/date_time.h"

namespace zol {
namespace {

struct CivilDate {
  int64_t year;
  unsigned month, day;
};

// Proleptic Gregorian date of a day count since 1970-01-01 (H. Hinnant's algorithm).
CivilDate CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

}  // namespace

int32_t CompareDateTime(const ZOLDateTime* a, const ZOLDateTime* b) {
  const uint16_t fa[6] = {a->year, a->month, a->day, a->hour, a->minute, a->second};
  const uint16_t fb[6] = {b->year, b->month, b->day, b->hour, b->minute, b->second};
  for (int i = 0; i < 6; ++i) {
    if (fa[i] != fb[i]) return fa[i] > fb[i] ? 1 : -1;
  }
  return 0;
}

void ConvertFileTimeToDate(uint64_t fileTime, ZOLDateTime* out) {
  *out = ZOLDateTime{};
  if (fileTime >> 63) return;
  const int64_t seconds = int64_t(fileTime / kFileTimeTicksPerSecond) - kFileTimeUnixEpochSeconds;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const CivilDate date = CivilFromDays(days);
  out->year = uint16_t(date.year);  // at most 30828 for the accepted range
  out->month = uint16_t(date.month);
  out->day = uint16_t(date.day);
  out->hour = uint16_t(rest / 3600);
  out->minute = uint16_t(rest / 60 % 60);
  out->second = uint16_t(rest % 60);
}

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  if (seconds < -kFileTimeUnixEpochSeconds) return 0;
  return uint64_t(seconds + kFileTimeUnixEpochSeconds) * kFileTimeTicksPerSecond +
         uint64_t(nanoseconds / 100);
}

}  // namespace zol
