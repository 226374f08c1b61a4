// Unit-test support: the procedures of a fixed clock for the engine's clock hook, at
// 2024-02-29 12:34:56 UTC in a zone two hours east of UTC (14:34:56 local).
#pragma once
#include <cstdint>
#include <ctime>

namespace zoltest {

inline bool FixedNow(int64_t* s, int32_t* ns) {
  *s = 1709210096;
  *ns = 0;
  return true;
}
inline bool FixedLocal(int64_t s, std::tm* out) {
  const time_t t = time_t(s + 7200);
  return gmtime_r(&t, out) != nullptr;
}

}  // namespace zoltest
