// The ramp fit of destination black point detection on round trips of known shape, and the
// source black measured on a known transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "kernels/kernel_table.h"
#include "support/context_fixture.h"
#include "transform/engine/color_transform.h"
#include "transform/transform.h"

namespace zol {
namespace {

// Lab to Lab in 'PLAB': L becomes f(L), a and b stay.
class LabCurve : public ZOLTransform {
 public:
  LabCurve(ZOLGlobals* c, uint32_t space, std::function<uint16_t(uint16_t)> f)
      : ZOLTransform(c, nullptr, kColorTransform, space, FourCC("Lab "), 0, 0, 0),
        f_(std::move(f)) {
    nativeSource_[0] = space == FourCC("Lab ") ? FourCC("PLAB") : FourCC("CMYK");
    nativeDestination_[0] = FourCC("PLAB");
  }
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                   uint32_t) override {
    const auto* in = static_cast<const uint16_t*>(source);
    auto* out = static_cast<uint16_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
      const uint16_t p[4] = {in[4 * i], in[4 * i + 1], in[4 * i + 2], in[4 * i + 3]};
      out[4 * i] = 0;
      out[4 * i + 1] = f_(SourceSpace() == FourCC("Lab ") ? p[1] : uint16_t(p[3]));
      out[4 * i + 2] = SourceSpace() == FourCC("Lab ") ? p[2] : 20000;
      out[4 * i + 3] = SourceSpace() == FourCC("Lab ") ? p[3] : 12000;
    }
  }

 private:
  std::function<uint16_t(uint16_t)> f_;
};

constexpr uint32_t kLabSpace = FourCC("Lab ");

class BlackPointTest : public zoltest::ContextTest {
 protected:
  ZOLTransform* Curve(std::function<uint16_t(uint16_t)> f, uint32_t space = kLabSpace) {
    return new (&ctx->MemoryProcs()) LabCurve(ctx, space, std::move(f));
  }
};

TEST_F(BlackPointTest, RampFitCases) {
  const uint16_t neutral[4] = {0, 0, 16384, 16384};
  const uint16_t measured[4] = {0, 2000, 16384, 16384};
  auto clipAt = [](uint16_t floor) { return [floor](uint16_t l) { return std::max(l, floor); }; };
  struct Case {
    const char* what;
    std::function<uint16_t(uint16_t)> f;
    const uint16_t* estimate;
    uint32_t intent;
    int expected;
    int tolerance;
  };
  const Case cases[] = {
      // A faithful round trip at the relative intent keeps the measured black.
      {"faithful, relative", [](uint16_t l) { return l; }, measured, 1, 2000, 0},
      // A ramp that does not rise answers 0.
      {"flat", [](uint16_t) { return uint16_t(16000); }, neutral, 0, 0, 0},
      // Darks clipped at L* 10: the fitted line reaches the floor there.
      {"clipped at L* 10", clipAt(3277), neutral, 0, 3277, 200},
      // At the relative intent a round trip that is faithful above 20 % of its range keeps the
      // estimate, whatever happens in the darks.
      {"clipped at L* 10, relative", clipAt(3277), neutral, 1, 0, 0},
      {"clipped at L* 10, relative, measured", clipAt(3277), measured, 1, 2000, 0},
      // Darks clipped at L* 30: the root lies further up.
      {"clipped at L* 30", clipAt(9830), neutral, 2, 9830, 300},
  };
  for (const Case& c : cases) {
    ZOLTransformRef t(Curve(c.f));
    EXPECT_NEAR(EstimateBlackByRampFit(t.get(), c.estimate, c.intent), c.expected, c.tolerance)
        << c.what;
  }
}

TEST_F(BlackPointTest, MeasuredCMYKBlackIsNeutralAndCapped) {
  BuildKernelTable(false);
  // The darker of no ink and full ink, with a and b of a chromatic black made neutral and L
  // capped at 16339 (just below L* 50).
  const struct {
    uint16_t darkL;
    uint16_t expected;
  } cases[] = {{1000, 1000}, {20000, 16339}};
  for (const auto& c : cases) {
    // 'CMYK' 15-bit: 0 is full ink, so K = 0 is the dark pixel.
    ZOLTransformRef t(
        Curve([&](uint16_t k) { return k == 0 ? c.darkL : uint16_t(32000); }, FourCC("CMYK")));
    uint16_t px[4];
    EXPECT_EQ(MeasureBlackPoint(t.get(), px), c.expected);
    EXPECT_EQ(px[1], c.expected);
    EXPECT_EQ(px[2], 16384u);
    EXPECT_EQ(px[3], 16384u);
  }
}

}  // namespace
}  // namespace zol
