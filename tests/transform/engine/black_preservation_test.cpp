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
#include "support/lcms_oracle.h"
#include "core/startup.h"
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

namespace zol {
namespace {

// Node level l of an ink (ink l / 15) in the 15-bit packing, where 32768 is no ink.
uint16_t Level(uint32_t l) { return uint16_t(std::trunc((15 - l) * 32768.0 / 15.0 + 0.5)); }

struct PressProfile {
  const char* name;  // a corpus file, or a built-in code
  bool builtIn;
};
const PressProfile kPress[] = {{"ColorLogic_ISO_Coated_CMYK.icc", false},
                               {"PrintOpen_ISO_Coated_CMYK.icc", false},
                               {"XRite_GRACol7_340_CMYK.icc", false},
                               {"mbt5", true},
                               {"mbt9", true}};

class BlackPreservationTest : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  void TearDown() override {
    profiles.clear();
    ContextTest::TearDown();
  }

  // The CMYK profiles at hand: the corpus ones when the corpus is there, and the press ones.
  void OpenPress() {
    for (const PressProfile& p : kPress) {
      ZOLProfile* profile = nullptr;
      if (p.builtIn) {
        profile = MakeBuiltInProfile(ctx, FourCCFromText(p.name));
      } else {
        const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(
            std::string(ZOL_CORPUS_DIR) + "/icc/realworld/" + p.name);
        if (bytes.empty()) continue;
        profile = MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
      }
      ASSERT_TRUE(profile) << p.name;
      profiles.push_back({p.name, ZOLProfileRef(profile)});
    }
  }

  ZOLTransformRef Build(ZOLProfile* s, ZOLProfile* d, uint32_t intent, uint8_t ppok,
                        uint8_t pall, uint8_t kptc = 0) {
    ZOLTransformBuildOptions o;
    o.ppok = ppok;
    o.pall = pall;
    o.kptc = kptc;
    o.rle = 1;
    return ZOLTransformRef(BuildColorTransform(s, d, intent, o, 0, 0, 0));
  }

  struct Named {
    std::string name;
    ZOLProfileRef profile;
  };
  std::vector<Named> profiles;
};

// The 15-bit L of each 'CMYK' pixel through the profile to Lab D50.
std::vector<double> Lightness(ZOLGlobals* ctx, ZOLProfile* p, const uint16_t (*px)[4], uint32_t n) {
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(ctx, 0));
  ZOLTransformBuildOptions o;
  o.rle = 1;
  ZOLTransformRef t(BuildColorTransform(p, lab.get(), 1, o, 0, 0, 0));
  std::vector<uint16_t> out(4 * n);
  t->ConvertPacked(px, out.data(), n, packing::kCMYK, packing::kPLAB, 0);
  std::vector<double> L(n);
  for (uint32_t i = 0; i < n; ++i) L[i] = out[4 * i + 1] * 100.0 / 32768.0;
  return L;
}

double YOfL(double L) {
  const double f = (L + 16.0) / 116.0;
  return f > 6.0 / 29.0 ? f * f * f : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (f - 4.0 / 29.0);
}
double LOfY(double y) {
  const double e = 6.0 / 29.0;
  const double f = y > e * e * e ? std::cbrt(y) : y / (3 * e * e) + 4.0 / 29.0;
  return 116.0 * f - 16.0;
}

// The L* of ramp step i with its luminance scaled between the ramp's paper (step 0) and full
// black (the last step): Y' = (Y - Yblack) / (Ypaper - Yblack).
double ScaledLightness(const std::vector<double>& L, size_t i) {
  const double black = YOfL(L.back()), paper = YOfL(L.front());
  const double ink = double(i) / double(L.size() - 1);
  return LOfY((YOfL(L[i]) - black * ink) / (paper - black));
}

// 'ppok' and 'pall' on every ordered pair of the CMYK profiles: black ink alone stays black
// ink alone wherever the plain transform gives less black than the matched amount, between the
// grid levels too; black grows with black; its lightness, scaled between the ramp's full black
// and paper, follows the source's.
TEST_F(BlackPreservationTest, BlackOnlyInkStaysBlackOnlyWithMatchedLightness) {
  OpenPress();
  ASSERT_GE(profiles.size(), 2u);
  constexpr uint32_t kSteps = 61;  // every level, every midpoint and more
  for (const Named& s : profiles)
    for (const Named& d : profiles) {
      if (&s == &d) continue;
      ZOLTransformRef plain = Build(s.profile.get(), d.profile.get(), 1, 0, 0, 1);
      for (int all = 0; all < 2; ++all) {
        const std::string what = s.name + " -> " + d.name + (all ? " pall" : " ppok");
        ZOLTransformRef t = Build(s.profile.get(), d.profile.get(), 1, !all, all);
        ASSERT_NE(t.get(), plain.get()) << what;
        uint16_t in[kSteps][4], out[kSteps][4], po[kSteps][4];
        for (uint32_t i = 0; i < kSteps; ++i) {
          in[i][0] = in[i][1] = in[i][2] = 32768;
          // Step 4 l is grid level l; the steps between lie between two levels.
          in[i][3] = uint16_t(std::lround(32768.0 * (1.0 - i / double(kSteps - 1))));
        }
        for (uint32_t l = 0; l < 16; ++l) in[4 * l][3] = Level(l);
        t->ConvertPacked(in, out, kSteps, packing::kCMYK, packing::kCMYK, 0);
        plain->ConvertPacked(in, po, kSteps, packing::kCMYK, packing::kCMYK, 0);
        // Levels where the plain black is below the matched black (packed: above).
        bool shifted[16];
        uint32_t count = 0;
        for (uint32_t l = 0; l < 16; ++l) {
          shifted[l] = po[4 * l][3] > out[4 * l][3];
          count += shifted[l];
        }
        EXPECT_GE(count, 12u) << what;
        for (uint32_t i = 0; i < kSteps; ++i) {
          const uint32_t below = i / 4, above = std::min<uint32_t>(15, (i + 3) / 4);
          if (!shifted[below] || !shifted[above]) continue;
          for (int c = 0; c < 3; ++c)
            EXPECT_EQ(out[i][c], 32768u) << what << " step " << i << " ink " << c;
        }
        EXPECT_EQ(out[kSteps - 1][3], 0u) << what << ": full black";
        for (uint32_t i = 1; i < kSteps; ++i)
          EXPECT_LE(out[i][3], out[i - 1][3]) << what << " step " << i;
        const std::vector<double> Ls = Lightness(ctx, s.profile.get(), in, kSteps);
        const std::vector<double> Ld = Lightness(ctx, d.profile.get(), out, kSteps);
        // The rule rebases the 256-step destination ramp by an integer share of its darkest Y
        // per step (Y div 255), which leaves up to 254 of 32768 in the dark end: about 2 L* at
        // L* 15 of the scaled ramp. Above L* 20 the 2 L* hold.
        double worst = 0;
        for (uint32_t i = 0; i < kSteps; ++i) {
          const double a = ScaledLightness(Ls, i), b = ScaledLightness(Ld, i);
          worst = std::max(worst, std::fabs(a - b));
          EXPECT_NEAR(a, b, a >= 20 ? 2.0 : 2.5) << what << " step " << i;
        }
        printf("%s: %u of 16 levels shifted, scaled L* within %.2f\n", what.c_str(), count, worst);
      }
    }
}

// With 'pall' cyan, magenta and yellow alone stay alone, growing with the input; with 'ppok'
// only they follow the plain transform, which mixes in other inks somewhere.
TEST_F(BlackPreservationTest, PureInksStayPureWithPreserveAll) {
  OpenPress();
  ASSERT_GE(profiles.size(), 2u);
  constexpr uint32_t kSteps = 61;
  bool plainMixes = false;
  for (const Named& s : profiles)
    for (const Named& d : profiles) {
      if (&s == &d) continue;
      const std::string what = s.name + " -> " + d.name;
      ZOLTransformRef all = Build(s.profile.get(), d.profile.get(), 1, 0, 1);
      ZOLTransformRef black = Build(s.profile.get(), d.profile.get(), 1, 1, 0);
      ZOLTransformRef plain = Build(s.profile.get(), d.profile.get(), 1, 0, 0, 1);
      for (int ink = 0; ink < 3; ++ink) {
        uint16_t in[kSteps][4], out[kSteps][4], kept[kSteps][4], po[kSteps][4];
        for (uint32_t i = 0; i < kSteps; ++i) {
          for (int c = 0; c < 4; ++c) in[i][c] = 32768;
          in[i][ink] = uint16_t(std::lround(32768.0 * (1.0 - i / double(kSteps - 1))));
        }
        all->ConvertPacked(in, out, kSteps, packing::kCMYK, packing::kCMYK, 0);
        black->ConvertPacked(in, kept, kSteps, packing::kCMYK, packing::kCMYK, 0);
        plain->ConvertPacked(in, po, kSteps, packing::kCMYK, packing::kCMYK, 0);
        for (uint32_t i = 0; i < kSteps; ++i) {
          for (int c = 0; c < 4; ++c) {
            if (c == ink) continue;
            EXPECT_EQ(out[i][c], 32768u) << what << " ink " << ink << " step " << i;
            if (po[i][c] != 32768) plainMixes = true;
          }
          if (i > 0) {
            EXPECT_LE(out[i][ink], out[i - 1][ink]) << what << " ink " << ink << " " << i;
          }
          // Only the grid's 16-bit nodes lie between the plain and the black-only transform.
          if (i % 4 == 0) {
            for (int c = 0; c < 4; ++c)
              EXPECT_NEAR(kept[i][c], po[i][c], 1) << what << " ink " << ink << " step " << i;
          }
        }
        EXPECT_LT(out[kSteps - 1][ink], 1000u) << what << " ink " << ink;
      }
    }
  EXPECT_TRUE(plainMixes);
}

// A node whose plain result already carries the target black or more is left as the plain
// transform gives it; the target at black level k is what the K-only node receives. A 15-bit
// level lies up to 1/65536 of full ink off its node, toward a neighbour that may have moved by
// most of the range, and the node is held in 16 bits: 3 units cover both.
TEST_F(BlackPreservationTest, NodesAtTheTargetBlackKeepThePlainResult) {
  OpenPress();
  ASSERT_GE(profiles.size(), 2u);
  constexpr uint32_t kNodes = 65536;
  std::vector<uint16_t> in(4 * kNodes), out(4 * kNodes), po(4 * kNodes);
  for (uint32_t n = 0; n < kNodes; ++n)
    for (int c = 0; c < 4; ++c) in[4 * n + c] = Level((n >> (4 * (3 - c))) & 15);
  for (const Named& s : profiles)
    for (const Named& d : profiles) {
      if (&s == &d) continue;
      const std::string what = s.name + " -> " + d.name;
      ZOLTransformRef t = Build(s.profile.get(), d.profile.get(), 1, 1, 0);
      ZOLTransformRef plain = Build(s.profile.get(), d.profile.get(), 1, 0, 0, 1);
      t->ConvertPacked(in.data(), out.data(), kNodes, packing::kCMYK, packing::kCMYK, 0);
      plain->ConvertPacked(in.data(), po.data(), kNodes, packing::kCMYK, packing::kCMYK, 0);
      uint32_t kept = 0, moved = 0;
      for (uint32_t n = 0; n < kNodes; ++n) {
        const uint16_t target = out[4 * (n & 15) + 3];  // node (0, 0, 0, k)
        int diff = 0;
        for (int c = 0; c < 4; ++c) diff = std::max(diff, std::abs(out[4 * n + c] - po[4 * n + c]));
        if (po[4 * n + 3] <= target) {  // at least the target black ink
          ++kept;
          EXPECT_LE(diff, 3) << what << " node " << n;
        } else if (diff > 3) {
          ++moved;
        }
      }
      EXPECT_GT(kept, 1000u) << what;
      EXPECT_GT(moved, 100u) << what;
    }
}

// The key of the black-preserving transform, the split intent word with an absolute destination,
// and the derivation from a live plain transform giving the same grid as a fresh build.
TEST_F(BlackPreservationTest, KeyIntentsAndDerivationFromALivePlainTransform) {
  OpenPress();
  ASSERT_GE(profiles.size(), 2u);
  ZOLProfile* s = profiles[0].profile.get();
  ZOLProfile* d = profiles[1].profile.get();
  constexpr uint32_t kSteps = 31;
  uint16_t in[kSteps][4], fresh[kSteps][4], derived[kSteps][4];
  for (uint32_t i = 0; i < kSteps; ++i) {
    in[i][0] = in[i][1] = in[i][2] = uint16_t(32768 - i * 512);
    in[i][3] = uint16_t(32768 - i * 1024);
  }
  {
    ZOLTransformRef t = Build(s, d, 1, 1, 0);
    const EngineTransformKey& k = static_cast<ZOLEngineTransform*>(t.get())->Key();
    EXPECT_EQ(k.preserveBlack, 1u);
    EXPECT_EQ(k.preserveAll, 0u);
    EXPECT_EQ(k.sourceKey, ComputeProfileCacheKey(s, 0, 1, 0));
    EXPECT_EQ(k.destinationKey, ComputeProfileCacheKey(d, 1, 1, 0));
    EXPECT_EQ(k.preferFloat, 1u);
    EXPECT_EQ(k.sceneRendering, 1u);
    EXPECT_EQ(k.runLength, 1u);
    EXPECT_EQ(k.absoluteWhiteDiffers, 0u);
    t->ConvertPacked(in, fresh, kSteps, packing::kCMYK, packing::kCMYK, 0);
    ZOLTransformRef all = Build(s, d, 1, 0, 1);
    EXPECT_EQ(static_cast<ZOLEngineTransform*>(all.get())->Key().preserveAll, 1u);
    EXPECT_EQ(static_cast<ZOLEngineTransform*>(all.get())->Key().preserveBlack, 0u);
  }
  {
    // A plain transform of the same request stays alive: the preserving build starts from it.
    ZOLTransformRef plain = Build(s, d, 1, 0, 0, 1);
    const uint32_t refs = plain->RefCount();
    ZOLTransformRef t = Build(s, d, 1, 1, 0);
    EXPECT_NE(t.get(), plain.get());
    EXPECT_EQ(plain->RefCount(), refs);
    t->ConvertPacked(in, derived, kSteps, packing::kCMYK, packing::kCMYK, 0);
    for (uint32_t i = 0; i < kSteps; ++i)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(derived[i][c], fresh[i][c]) << i << " " << c;
  }
  // Perceptual source, absolute destination: the media whites decide the flag.
  int32_t ws[3], wd[3];
  s->GetMediaWhitePoint(ws);
  d->GetMediaWhitePoint(wd);
  ASSERT_FALSE(ws[0] == wd[0] && ws[1] == wd[1] && ws[2] == wd[2]);
  const uint32_t word = 0 | 0x8000 | (3u << 8);
  ZOLTransformRef absolute = Build(s, d, word, 1, 0);
  const EngineTransformKey& k = static_cast<ZOLEngineTransform*>(absolute.get())->Key();
  EXPECT_EQ(k.preserveBlack, 1u);
  EXPECT_EQ(k.absoluteWhiteDiffers, 1u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(k.sourceMediaWhite[c], ws[c]);
    EXPECT_EQ(k.destinationMediaWhite[c], wd[c]);
  }
  EXPECT_EQ(k.destinationKey, ComputeProfileCacheKey(d, 1, 3, 0));
}

// An engine context whose allocator refuses blocks of one size: the grid buffers of the two
// builders are the only blocks of their size.
class RefusedGridTest : public ::testing::Test {
 protected:
  static void* Alloc(uint32_t size, void* client) {
    auto* self = static_cast<RefusedGridTest*>(client);
    if (size == self->refuse) {
      ++self->refused;
      return nullptr;
    }
    ++self->live;
    return std::malloc(size);
  }
  static void Free(void* block, void* client) {
    --static_cast<RefusedGridTest*>(client)->live;
    std::free(block);
  }
  void SetUp() override {
    ZOLCallbacks block;
    DefaultCallbacks(&block, 3);
    block.alloc = &Alloc;
    block.free = &Free;
    block.clientData = this;
    ASSERT_EQ(CreateEngineContext(&ctx, &block, nullptr), 0u);
    BuildKernelTable(false);
  }
  void TearDown() override {
    EXPECT_EQ(Terminate(ctx), 0u);
    EXPECT_EQ(live, 0);
  }
  ZOLGlobals* ctx = nullptr;
  uint32_t refuse = 0;
  int refused = 0;
  int64_t live = 0;
};

// When the grid cannot be built the request still gets a transform: the plain one.
TEST_F(RefusedGridTest, AFailedGridLeavesThePlainTransform) {
  ZOLProfileRef mbt5(MakeBuiltInProfile(ctx, FourCC("mbt5")));
  ZOLProfileRef mbt9(MakeBuiltInProfile(ctx, FourCC("mbt9")));
  ZOLProfileRef srgb(MakeBuiltInSRGBProfile(ctx));
  ASSERT_TRUE(mbt5 && mbt9 && srgb);
  ZOLTransformBuildOptions ppok, gr2k;
  ppok.ppok = gr2k.gr2k = 1;
  struct Case {
    const char* what;
    ZOLProfile* source;
    ZOLTransformBuildOptions options;
    uint32_t gridBytes;
  } cases[] = {{"black preservation", mbt9.get(), ppok, 65536 * 8},
               {"gray to K", srgb.get(), gr2k, 33 * 33 * 33 * 8}};
  for (const Case& c : cases) {
    refuse = c.gridBytes;
    refused = 0;
    ZOLTransformRef t(BuildColorTransform(c.source, mbt5.get(), 1, c.options, 0, 0, 0));
    EXPECT_EQ(refused, 1) << c.what;
    ASSERT_TRUE(t) << c.what;
    const EngineTransformKey& k = static_cast<ZOLEngineTransform*>(t.get())->Key();
    EXPECT_EQ(k.preserveBlack, 0u) << c.what;
    EXPECT_EQ(k.grayToK, c.options.gr2k) << c.what;
    EXPECT_NE(k.sourceKey, 0u) << c.what;  // the plain build's own key, not a grid's
  }
}

// Hand cases of the gray-to-K grid's black scaling, with s above 1 driving values past both
// ends of the encoding.
TEST(ScaleXYZTowardWhite, StaysInsideTheEncoding) {
  struct Case {
    double s;
    uint16_t v, expected;
  } cases[] = {{0.5, 0, 16384},     {0.5, 32768, 32768}, {2.0, 20000, 7232},
               {2.0, 0, 0},         {2.0, 16383, 0},     {2.0, 65535, 65535},
               {1.25, 40000, 41808}, {10.0, 29000, 0}};
  for (const Case& c : cases) {
    uint16_t px[4] = {7, c.v, c.v, c.v};
    ScaleXYZTowardWhite(px, 1, c.s);
    EXPECT_EQ(px[0], 7u);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(px[k], c.expected) << c.s << " " << c.v;
  }
}

// 'gr2k' from RGB into each CMYK profile: the RGB neutrals on the grid nodes print with black
// ink alone, black growing toward the RGB black, where the plain transform mixes all four inks.
TEST_F(BlackPreservationTest, GrayToKGridPrintsRGBNeutralsWithBlackOnly) {
  OpenPress();
  std::vector<Named> sources;
  sources.push_back({"sRGB", ZOLProfileRef(MakeBuiltInSRGBProfile(ctx))});
  for (const char* name : {"Kodak_sRGB.icc", "Lexmark_X110.icc", "Display_P3_LUT.icc"}) {
    const std::vector<uint8_t> bytes =
        zoltest::ReadFileBytes(std::string(ZOL_CORPUS_DIR) + "/icc/realworld/" + name);
    if (!bytes.empty())
      sources.push_back(
          {name, ZOLProfileRef(MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())))});
  }
  ZOLTransformBuildOptions gr2k, plainOptions;
  gr2k.gr2k = 1;
  uint16_t in[33][4];
  for (uint32_t i = 0; i < 33; ++i) {
    in[i][0] = 0;
    in[i][1] = in[i][2] = in[i][3] = uint16_t(i * 1024);
  }
  for (const Named& s : sources)
    for (const Named& d : profiles) {
      const std::string what = s.name + " -> " + d.name;
      ZOLTransformRef t(BuildColorTransform(s.profile.get(), d.profile.get(), 1, gr2k, 0, 0, 0));
      ZOLTransformRef plain(
          BuildColorTransform(s.profile.get(), d.profile.get(), 1, plainOptions, 0, 0, 0));
      const EngineTransformKey& k = static_cast<ZOLEngineTransform*>(t.get())->Key();
      EXPECT_EQ(k.grayToK, 1u) << what;
      EXPECT_EQ(k.sourceKey, 0u) << what << ": the grid, not the plain transform";
      uint16_t out[33][4], po[33][4];
      t->ConvertPacked(in, out, 33, packing::kPRGB, packing::kCMYK, 0);
      plain->ConvertPacked(in, po, 33, packing::kPRGB, packing::kCMYK, 0);
      bool plainMixes = false;
      for (uint32_t i = 0; i < 33; ++i) {
        for (int c = 0; c < 3; ++c) {
          EXPECT_EQ(out[i][c], 32768u) << what << " node " << i << " ink " << c;
          if (po[i][c] < 32000) plainMixes = true;
        }
        if (i > 0) {
          EXPECT_GE(out[i][3], out[i - 1][3]) << what << " node " << i;
        }
      }
      EXPECT_TRUE(plainMixes) << what;
      EXPECT_EQ(out[0][3], 0u) << what << ": RGB black is full black ink";
      EXPECT_GT(out[32][3], 32000u) << what << ": RGB white is nearly no ink";
    }
}

// An RGB black as light as white leaves no range for the black scaling: the plain transform.
TEST_F(BlackPreservationTest, GrayToKWithAnRGBBlackAtWhiteKeepsThePlainTransform) {
  ZOLProfileRef srgb(MakeBuiltInSRGBProfile(ctx));
  ZOLProfileRef cmyk(MakeBuiltInProfile(ctx, FourCC("mbt5")));
  ASSERT_TRUE(srgb && cmyk);
  // Every channel's curve is 1.0 throughout.
  const uint8_t flat[16] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF};
  ZOLProfileRef p1(srgb->EditTag(FourCC("rTRC"), sizeof flat, flat));
  ZOLProfileRef p2(p1->EditTag(FourCC("gTRC"), sizeof flat, flat));
  ZOLProfileRef white(p2->EditTag(FourCC("bTRC"), sizeof flat, flat));
  ZOLProfileRef flatXYZ(MakeBuiltInFlatXYZProfile(ctx));
  {
    ZOLTransformRef toXYZ(BuildColorTransform(white.get(), flatXYZ.get(), 1, {}, 0, 0, 0));
    const uint16_t black[4] = {0, 0, 0, 0};
    uint16_t xyz[4];
    toXYZ->ConvertPacked(black, xyz, 1, packing::kPRGB, packing::kPXYZ, 0);
    ASSERT_GE(xyz[2], 32768u);
  }
  ZOLTransformBuildOptions gr2k;
  gr2k.gr2k = 1;
  ZOLTransformRef t(BuildColorTransform(white.get(), cmyk.get(), 1, gr2k, 0, 0, 0));
  const EngineTransformKey& k = static_cast<ZOLEngineTransform*>(t.get())->Key();
  EXPECT_EQ(k.grayToK, 1u);
  EXPECT_NE(k.sourceKey, 0u);
}

#if ZOL_HAVE_LCMS2
std::vector<uint8_t> BytesOf(ZOLProfile* p) {
  std::vector<uint8_t> bytes(p->ProfileSize());
  p->Read(0, bytes.size(), bytes.data());
  return bytes;
}

// Little CMS's black-preserving intents on black-only ramps (test-only oracle). Where the rules
// agree the black amounts come out close; they differ in how the amount is found: Little CMS
// maps black through a tone curve that matches the L* of the two black ramps (its black point
// compensation scales them between the detected blacks), this engine matches the luminance Y
// of 16 source levels against 256 destination steps after the compensation to a zero black and
// a linear rebase of each ramp's darkest step, and keeps the plain result where that already
// carries more black: up to about 5 % of full ink apart (mbt5 as the source, whose black ramp
// is the least like the others'). Little CMS's black-plane intent also lets the coloured inks
// move, which black-only input does not exercise.
TEST_F(BlackPreservationTest, BlackOnlyRampsAgreeLooselyWithLittleCMS) {
  OpenPress();
  ASSERT_GE(profiles.size(), 2u);
  constexpr uint32_t kSteps = 21;
  for (const Named& s : profiles)
    for (const Named& d : profiles) {
      if (&s == &d) continue;
      const std::vector<uint8_t> sb = BytesOf(s.profile.get()), db = BytesOf(d.profile.get());
      cmsHPROFILE hs = cmsOpenProfileFromMem(sb.data(), cmsUInt32Number(sb.size()));
      cmsHPROFILE hd = cmsOpenProfileFromMem(db.data(), cmsUInt32Number(db.size()));
      ASSERT_TRUE(hs && hd);
      ZOLTransformRef t = Build(s.profile.get(), d.profile.get(), 1, 1, 0);
      uint16_t in[kSteps][4], out[kSteps][4];
      for (uint32_t i = 0; i < kSteps; ++i) {
        in[i][0] = in[i][1] = in[i][2] = 32768;
        in[i][3] = uint16_t(32768 - i * 32768 / (kSteps - 1));
      }
      t->ConvertPacked(in, out, kSteps, packing::kCMYK, packing::kCMYK, 0);
      // The black-plane intent is slow to build and gives the same on black-only input: one pair.
      const bool firstPair = &s == &profiles[0] && &d == &profiles[1];
      for (cmsUInt32Number intent : {INTENT_PRESERVE_K_ONLY_RELATIVE_COLORIMETRIC,
                                     INTENT_PRESERVE_K_PLANE_RELATIVE_COLORIMETRIC}) {
        if (intent == INTENT_PRESERVE_K_PLANE_RELATIVE_COLORIMETRIC && !firstPair) continue;
        cmsHTRANSFORM x = cmsCreateTransform(hs, TYPE_CMYK_DBL, hd, TYPE_CMYK_DBL, intent,
                                             cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
        ASSERT_TRUE(x);
        double worst = 0;
        for (uint32_t i = 0; i < kSteps; ++i) {
          const double ink[4] = {0, 0, 0, 100.0 * i / (kSteps - 1)};
          double ref[4];
          cmsDoTransform(x, ink, ref, 1);
          const double ours = 100.0 * (1.0 - out[i][3] / 32768.0);
          worst = std::max(worst, std::fabs(ours - ref[3]));
          // Both keep black-only input black-only.
          for (int c = 0; c < 3; ++c) {
            EXPECT_LT(ref[c], 0.5) << s.name << " -> " << d.name << " step " << i;
          }
          EXPECT_NEAR(ours, ref[3], 6.0) << s.name << " -> " << d.name << " step " << i
                                         << " intent " << intent;
        }
        printf("%s -> %s intent %u: black within %.2f %% of Little CMS\n", s.name.c_str(),
               d.name.c_str(), intent, worst);
        cmsDeleteTransform(x);
      }
      cmsCloseProfile(hs);
      cmsCloseProfile(hd);
    }
}
#endif

}  // namespace
}  // namespace zol
