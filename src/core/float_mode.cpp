#include "core/float_mode.h"
#include <xmmintrin.h>

namespace zol {

namespace {
constexpr uint32_t kRoundingBits = 0x6000;  // bits 13 and 14: rounding control
constexpr uint32_t kFlushToZero = 0x8000;   // bit 15
constexpr uint32_t kStatusFlags = 0x003F;
}  // namespace

ZOLFloatModeGuard::ZOLFloatModeGuard() noexcept : saved_(_mm_getcsr()), changed_(false) {
  const uint32_t mode = (saved_ & ~kRoundingBits) | kFlushToZero;
  if (mode != saved_) {
    _mm_setcsr(mode);
    changed_ = true;
  }
}

ZOLFloatModeGuard::~ZOLFloatModeGuard() noexcept {
  // The whole saved word comes back, status flags included; a guard that wrote nothing
  // leaves the flags that the guarded code raised.
  if (changed_) _mm_setcsr(saved_);
}

void ClearFloatStatus() noexcept { _mm_setcsr(_mm_getcsr() & ~kStatusFlags); }

}  // namespace zol
