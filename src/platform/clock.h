// The engine's clock and local-time conversion. Both go through a hook so that tests can fix
// the time and the time zone and dated output is reproducible.
#pragma once
#include <cstdint>
#include <ctime>

namespace zol {

struct ZOLClockHook {
  // The current time as seconds and nanoseconds since 1970-01-01 UTC; false when unknown.
  bool (*now)(int64_t* seconds, int32_t* nanoseconds);
  // The local broken-down time of a time since 1970; false when it cannot be converted.
  bool (*localTime)(int64_t seconds, std::tm* out);
};

// Installs a hook (copied); null restores the system clock (clock_gettime, localtime_r).
void SetClockHook(const ZOLClockHook* hook);

bool CurrentTime(int64_t* seconds, int32_t* nanoseconds);
// The caller holds LocalTimeLock() when it needs the conversion serialised with others.
bool LocalTimeOf(int64_t seconds, std::tm* out);
// The current time as a Windows file time; 0 when the clock cannot be read.
uint64_t CurrentFileTime();

}  // namespace zol
