// CMYK black preservation and the RGB to CMYK gray-to-K grid: the three routines on hand-computed
// cases, then the grids built between the corpus CMYK profiles and the built-in press profiles.
#include "transform/engine/black_preservation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "transform/engine/engine_create.h"
#include "transform/engine/engine_transform.h"
#include "transform/transform_services.h"

namespace zol {
namespace {

// ---- the routines ----

struct RampCase {
  const char* what;
  std::vector<uint16_t> a, b;
  std::vector<uint16_t> expected;
};

TEST(MatchRampsByLuminance, HandComputedRamps) {
  std::vector<uint16_t> linear(256);
  for (int i = 0; i < 256; ++i) linear[i] = uint16_t(i * 128);
  std::vector<uint16_t> faultRamp(16);
  // A source ramp that brightens at its dark end: its darkest step is lighter than the next.
  faultRamp[0] = 1500;
  faultRamp[1] = 900;
  for (int i = 2; i < 16; ++i) faultRamp[i] = uint16_t(i * 2184);
  const RampCase cases[] = {
      // y = 500 lies at 2 of 4 segments; y = 1000 at the paper end.
      {"equal spacing", {0, 500, 1000}, {0, 250, 500, 750, 1000}, {0, 16384, 32768}},
      // Darker source steps on a dark-heavy destination: (375 - 250) / 250 + 1 = 1.5.
      {"inside a segment", {0, 375, 1000}, {0, 250, 500, 750, 1000}, {0, 12288, 32768}},
      // The darkest step (300) is taken out with a share of 150 per step toward paper:
      // a = {0, 550, 1000}; b's 100 (a share of 25) makes it {0, 225, 450, 725, 1000}, and
      // 550 lies 100 / 275 into segment 2.
      {"both ramps rebased", {300, 700, 1000}, {100, 300, 500, 750, 1000},
       {0, uint16_t(std::trunc((2 + 100.0f / 275.0f) * 8192.0f + 0.5f)), 32768}},
      // Lighter than every destination step: no ink.
      {"lighter than paper", {0, 1200}, {0, 250, 500, 750, 1000}, {0, 32768}},
      // A flat dark end: 0 / 0 is the start of the ramp.
      {"flat start", {0, 0, 1000}, {0, 0, 500, 750, 1000}, {0, 0, 32768}},
  };
  for (const RampCase& c : cases) {
    std::vector<uint16_t> a = c.a, b = c.b, out(a.size());
    MatchRampsByLuminance(uint32_t(a.size()), a.data(), uint32_t(b.size()), b.data(), out.data());
    EXPECT_EQ(out, c.expected) << c.what;
  }
  // The brightening dark end: step 1 (900) loses 100 x 14 = 1400. Saturated it is full ink;
  // wrapped round in 16 bits it would read as brighter than paper (position 32768, no ink).
  std::vector<uint16_t> a = faultRamp, b = linear, out(16);
  MatchRampsByLuminance(16, a.data(), 256, b.data(), out.data());
  EXPECT_EQ(a[1], 0u);
  EXPECT_EQ(out[1], 0u);
  for (int i = 2; i < 16; ++i) EXPECT_GE(out[i], out[i - 1]) << i;
  EXPECT_EQ(out[15], 32768u);
}

bool Near(const ZOLInks& a, const ZOLInks& b, float tolerance) {
  return std::fabs(a.c - b.c) <= tolerance && std::fabs(a.m - b.m) <= tolerance &&
         std::fabs(a.y - b.y) <= tolerance && std::fabs(a.k - b.k) <= tolerance;
}

std::string Show(const ZOLInks& p) {
  return "(" + std::to_string(p.c) + ", " + std::to_string(p.m) + ", " + std::to_string(p.y) +
         ", " + std::to_string(p.k) + ")";
}

TEST(PreservePrimaryShift, MovesByHowCloseTheNodeIsToThePrimary) {
  const ZOLInks o{0.3f, 0.05f, 0.02f, 0.01f}, t{0.35f, 0, 0, 0};
  struct Case {
    const char* what;
    ZOLInks p, expected;
  } cases[] = {
      {"the primary itself lands on the target", o, t},
      {"0.25 away is unchanged", {0.55f, 0.05f, 0.02f, 0.01f}, {0.55f, 0.05f, 0.02f, 0.01f}},
      // d = 0.1: f = 0.6 of (t - o) = (0.05, -0.05, -0.02, -0.01).
      {"0.1 away moves 0.6 of the way", {0.4f, 0.05f, 0.02f, 0.01f},
       {0.43f, 0.02f, 0.008f, 0.004f}},
      // d = 0.04: f = 0.84; magenta 0.01 - 0.042 stops at 0.
      {"clamped at no ink", {0.3f, 0.01f, 0.02f, 0.01f}, {0.342f, 0.0f, 0.0032f, 0.0016f}},
  };
  for (const Case& c : cases) {
    const ZOLInks out = PreservePrimaryShift(c.p, o, t);
    EXPECT_TRUE(Near(out, c.expected, 1e-6f)) << c.what << ": " << Show(out);
  }
}

TEST(PreserveBlackShift, HandComputedNodes) {
  struct Case {
    const char* what;
    ZOLInks n;
    float w;
    ZOLInks o, t, expected;
  };
  const ZOLInks rich{0.1f, 0.08f, 0.06f, 0.5f};
  // n = (0.5, 0, 0, 0.5) against o = (0, 0, 0, 0.25), t.k = 0.75: u = (0, 0, 0, 0.5), the three
  // coloured ratios have zero divisors, q.k = (0.25 - r) / 0.5, D = 0.5, l = 0.5.
  const ZOLInks cyanNode{0.5f, 0, 0, 0.5f}, kOnly{0, 0, 0, 0.25f}, t75{0, 0, 0, 0.75f};
  auto black = [](float k) { return ZOLInks{0.5f, 0, 0, k}; };
  auto band = [](float s) {
    const float h = s / 0.35f + 1.0f;
    return 0.25f * 0.35f * h * h;
  };
  const Case cases[] = {
      {"a rich black on the axis becomes black only", rich, 0, rich, {0, 0, 0, 0.7f},
       {0, 0, 0, 0.7f}},
      {"already at the target black", {0.2f, 0.1f, 0, 0.8f}, 0, rich, {0, 0, 0, 0.7f},
       {0.2f, 0.1f, 0, 0.8f}},
      {"a target that adds coloured ink", rich, 0, rich, {0.2f, 0, 0, 0.7f}, rich},
      // r = 0: q.k = 0.5, outside the band; f = min(0.5, l = 0.5).
      {"r = 0", cyanNode, 0, kOnly, t75, black(0.75f)},
      // r = 0.2: q.k = 0.1, inside the band.
      {"s = 0.1 eases in", cyanNode, 0.125f, kOnly, t75, black(0.5f + 0.5f * band(0.1f))},
      {"s = 0 still moves a little", cyanNode, 0.15625f, kOnly, t75,
       black(0.5f + 0.5f * band(0.0f))},
      {"s = -0.3 barely moves", cyanNode, 0.25f, kOnly, t75, black(0.5f + 0.5f * band(-0.3f))},
      {"s = -0.4 is below the band", cyanNode, 0.28125f, kOnly, t75, cyanNode},
      {"r above D", cyanNode, 0.35f, kOnly, t75, cyanNode},
      // n = (0.5, 0, 0, 0.6), o = (0, 0, 0, 0.5), t.k = 0.7, r = 0.2: the coloured ratios have
      // zero divisors and positive numerators (+inf as quotients), q.k = -0.5. The -98 keeps
      // them out, so nothing moves; as infinities they would push K to its limit 0.7.
      {"zero divisors count as -98", {0.5f, 0, 0, 0.6f}, 0.125f, {0, 0, 0, 0.5f},
       {0, 0, 0, 0.7f}, {0.5f, 0, 0, 0.6f}},
      // u.k = 0.125: from K 0.25 the ratio is 3 (kept), from K 0.125 it is 4 (-97, no move).
      {"a ratio of 3 is kept", {0, 0, 0, 0.25f}, 0, {0, 0, 0, 0.5f}, {0, 0, 0, 0.625f},
       {0, 0, 0, 0.625f}},
      {"a ratio above 3 counts as -97", {0, 0, 0, 0.125f}, 0, {0, 0, 0, 0.5f},
       {0, 0, 0, 0.625f}, {0, 0, 0, 0.125f}},
  };
  for (const Case& c : cases) {
    const ZOLInks out = PreserveBlackShift(c.n, c.w, c.o, c.t);
    EXPECT_TRUE(Near(out, c.expected, 2e-6f)) << c.what << ": " << Show(out);
  }
  // On the axis the coloured inks cancel exactly, so the grid stores 0 for them.
  const ZOLInks axis = PreserveBlackShift(rich, 0, rich, {0, 0, 0, 0.7f});
  EXPECT_EQ(axis.c, 0.0f);
  EXPECT_EQ(axis.m, 0.0f);
  EXPECT_EQ(axis.y, 0.0f);
}

}  // namespace
}  // namespace zol
