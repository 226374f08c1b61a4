#include "platform/clock.h"

#include <atomic>

#include "platform/date_time.h"

namespace zol {
namespace {

bool SystemNow(int64_t* seconds, int32_t* nanoseconds) {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return false;
  *seconds = ts.tv_sec;
  *nanoseconds = int32_t(ts.tv_nsec);
  return true;
}

bool SystemLocalTime(int64_t seconds, std::tm* out) {
  const time_t t = time_t(seconds);
  return localtime_r(&t, out) != nullptr;
}

constexpr ZOLClockHook kSystemClock{SystemNow, SystemLocalTime};

// Hooks are installed by tests between calls; the copy keeps the caller's record free.
ZOLClockHook g_installed = kSystemClock;
std::atomic<const ZOLClockHook*> g_hook{&kSystemClock};

}  // namespace

void SetClockHook(const ZOLClockHook* hook) {
  if (!hook) {
    g_hook.store(&kSystemClock);
    return;
  }
  g_hook.store(&kSystemClock);
  g_installed = ZOLClockHook{hook->now ? hook->now : SystemNow,
                             hook->localTime ? hook->localTime : SystemLocalTime};
  g_hook.store(&g_installed);
}

bool CurrentTime(int64_t* seconds, int32_t* nanoseconds) {
  return g_hook.load()->now(seconds, nanoseconds);
}

bool LocalTimeOf(int64_t seconds, std::tm* out) { return g_hook.load()->localTime(seconds, out); }

uint64_t CurrentFileTime() {
  int64_t s = 0;
  int32_t ns = 0;
  if (!CurrentTime(&s, &ns)) return 0;
  return FileTimeFromUnix(s, ns);
}

}  // namespace zol
