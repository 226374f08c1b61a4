#include "core/float_mode.h"
#include <gtest/gtest.h>
#include <xmmintrin.h>

namespace zol {
namespace {

constexpr uint32_t kRoundMask = 0x6000;
constexpr uint32_t kRoundTowardZero = 0x6000;
constexpr uint32_t kFtz = 0x8000;
constexpr uint32_t kFlags = 0x3F;

struct CsrRestore {
  uint32_t saved = _mm_getcsr();
  ~CsrRestore() { _mm_setcsr(saved); }
};

TEST(FloatModeGuard, SetsFlushToZeroRoundNearestAndRestores) {
  CsrRestore restore;
  const uint32_t before = (_mm_getcsr() & ~(kRoundMask | kFtz | kFlags)) | kRoundTowardZero;
  _mm_setcsr(before);
  {
    ZOLFloatModeGuard guard;
    const uint32_t inside = _mm_getcsr();
    EXPECT_EQ(inside & kRoundMask, 0u);
    EXPECT_EQ(inside & kFtz, kFtz);
    volatile float tiny = 1e-30f;
    volatile float r = tiny * tiny;  // raises underflow/inexact inside the guard
    (void)r;
  }
  // Flags raised inside a guard that changed the mode are replaced by the saved ones.
  EXPECT_EQ(_mm_getcsr(), before);
}

TEST(FloatModeGuard, WritesNothingWhenModeAlreadyRight) {
  CsrRestore restore;
  const uint32_t mode = (_mm_getcsr() & ~(kRoundMask | kFlags)) | kFtz;
  _mm_setcsr(mode);
  {
    ZOLFloatModeGuard outer;
    {
      ZOLFloatModeGuard inner;
      volatile float a = 1.0f, b = 3.0f;
      volatile float c = a / b;  // inexact
      (void)c;
    }
  }
  // The guards wrote nothing, so the inexact flag raised inside stays set.
  EXPECT_NE(_mm_getcsr() & 0x20u, 0u);
  EXPECT_EQ(_mm_getcsr() & ~kFlags, mode & ~kFlags);
}

TEST(FloatModeGuard, NestedGuardsOnlyOuterRestores) {
  CsrRestore restore;
  const uint32_t before = (_mm_getcsr() & ~(kRoundMask | kFtz | kFlags)) | kRoundTowardZero;
  _mm_setcsr(before);
  {
    ZOLFloatModeGuard outer;
    const uint32_t afterOuter = _mm_getcsr();
    {
      ZOLFloatModeGuard inner;
      EXPECT_EQ(_mm_getcsr(), afterOuter);
    }
    EXPECT_EQ(_mm_getcsr() & ~kFlags, afterOuter & ~kFlags);
  }
  EXPECT_EQ(_mm_getcsr(), before);
}

}  // namespace
}  // namespace zol
