// The PCS glue: each case of the two PCSs, the absolute intent and black point compensation,
// judged against the CIE formulas; the whites a division needs are refused outside 1..0x1FFFF.
#include "transform/chain/pcs_glue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/chain/chain_test_support.h"
#include "transform/colour_math.h"

namespace zol {
namespace {

using zoltest::EncodeLab;
using zoltest::EncodeXYZ;
using zoltest::RunSteps;
using zoltest::S15;
using zoltest::StepCount;

constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr int32_t kD50[3] = {0xF6D6, 0x10000, 0xD32D};
constexpr int32_t kD65[3] = {0xF351, 0x10000, 0x116CC};

class PCSGlue : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

// A few colours as XYZ relative to D50 (Y = 1 at the white).
const double kColours[][3] = {
    {0.9642, 1.0, 0.8249}, {0.4, 0.3, 0.2}, {0.18, 0.2, 0.15}, {0.05, 0.04, 0.09}, {0.7, 0.8, 0.3},
};

std::vector<double> Encoded(const double xyz[3]) {
  return {EncodeXYZ(xyz[0]), EncodeXYZ(xyz[1]), EncodeXYZ(xyz[2])};
}

void White(const int32_t w[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = S15(w[i]);
}

TEST_F(PCSGlue, XYZToLabAndBackFollowTheCIEFormulas) {
  double w[3];
  White(kD50, w);
  ICCStepChain toLab(MakeXYZToLabSteps(ctx, kD50, 0));
  ICCStepChain toXYZ(MakeLabToXYZSteps(ctx, kD50, 0));
  for (const auto& xyz : kColours) {
    double lab[3];
    zoltest::XYZToLab(xyz, w, lab);
    const std::vector<double> got = RunSteps(toLab.Get(), Encoded(xyz));
    const std::vector<double> want = EncodeLab(lab);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2e-4) << "Lab channel " << c;
    const std::vector<double> back = RunSteps(toXYZ.Get(), want);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(back[c], EncodeXYZ(xyz[c]), 2e-4) << "XYZ " << c;
  }
}

// Each case of the seam: which builders run and what they do to a colour.
TEST_F(PCSGlue, EachCaseOfTheSeam) {
  struct Case {
    const char* name;
    uint32_t s, d;
    const int32_t* ws;
    const int32_t* wd;
    uint8_t absolute;
    const int32_t* ms;
    const int32_t* md;
    size_t steps;
  };
  const Case cases[] = {
      {"XYZ to XYZ, one white", kXYZ, kXYZ, kD50, kD50, 0, kD50, kD50, 0},
      {"XYZ to XYZ, two whites", kXYZ, kXYZ, kD50, kD65, 0, kD50, kD50, 1},
      {"XYZ to Lab", kXYZ, kLab, kD50, kD50, 0, kD50, kD50, 5},
      {"Lab to XYZ", kLab, kXYZ, kD50, kD50, 0, kD50, kD50, 5},
      {"Lab to Lab", kLab, kLab, kD50, kD50, 0, kD50, kD50, 0},
      {"absolute, Lab to XYZ through two media whites", kLab, kXYZ, kD50, kD50, 1, kD65, kD50, 6},
      {"absolute, XYZ to Lab, both media whites", kXYZ, kLab, kD50, kD50, 1, kD65, kD65, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZOLPCSSide s{c.s, {c.ws[0], c.ws[1], c.ws[2]}, {c.ms[0], c.ms[1], c.ms[2]}, 0};
    ZOLPCSSide d{c.d, {c.wd[0], c.wd[1], c.wd[2]}, {c.md[0], c.md[1], c.md[2]}, 0};
    ICCStepChain chain;
    AppendPCSGlue(chain, ctx, s, d, c.absolute, 0);
    EXPECT_EQ(StepCount(chain.Get()), c.steps);
    // The model: the colour relative to the source white, scaled by the media whites when
    // absolute, then relative to the destination white.
    double ws[3], wd[3], ms[3], md[3];
    White(c.ws, ws);
    White(c.wd, wd);
    White(c.ms, ms);
    White(c.md, md);
    for (const auto& rel : kColours) {
      double src[3], out[3];
      for (int i = 0; i < 3; ++i) {
        src[i] = rel[i] * ws[i] / S15(kD50[i]);  // the colour in the source white's frame
        const double t = c.absolute ? src[i] / ws[i] * ms[i] / md[i] : src[i] / ws[i];
        out[i] = t * wd[i];
      }
      std::vector<double> in;
      if (c.s == kXYZ) {
        in = Encoded(src);
      } else {
        double lab[3];
        zoltest::XYZToLab(src, ws, lab);
        in = EncodeLab(lab);
      }
      std::vector<double> want;
      if (c.d == kXYZ) {
        want = Encoded(out);
      } else {
        double lab[3];
        zoltest::XYZToLab(out, wd, lab);
        want = EncodeLab(lab);
      }
      const std::vector<double> got = RunSteps(chain.Get(), in);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 3e-4) << "channel " << i;
    }
  }
}

// Black point compensation from L* 5 to L* 0: the source black reaches zero luminance and the
// white stays, for both PCSs.
TEST_F(PCSGlue, BlackScalingMapsBlackToZeroAndKeepsTheWhite) {
  const uint16_t l5 = uint16_t(std::lround(5.0 / 100.0 * 32768));
  const double y5 = ConvertLStarToY(l5 / 32768.0 * 100.0);
  double w[3];
  White(kD50, w);
  struct Case {
    uint32_t s, d;
    size_t steps;  // to scaled XYZ, the scale, from scaled XYZ
  };
  const Case cases[] = {{kXYZ, kXYZ, 3}, {kLab, kLab, 9}, {kLab, kXYZ, 6}, {kXYZ, kLab, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s == kXYZ ? "XYZ" : "Lab") + " to " + (c.d == kXYZ ? "XYZ" : "Lab"));
    ZOLPCSSide s{c.s, {kD50[0], kD50[1], kD50[2]}, {}, l5};
    ZOLPCSSide d{c.d, {kD50[0], kD50[1], kD50[2]}, {}, 0};
    ICCStepChain chain;
    AppendPCSGlue(chain, ctx, s, d, 0, 0);
    EXPECT_EQ(StepCount(chain.Get()), c.steps);
    const double black[3] = {w[0] * y5, w[1] * y5, w[2] * y5};
    double labBlack[3], labWhite[3];
    zoltest::XYZToLab(black, w, labBlack);
    zoltest::XYZToLab(w, w, labWhite);
    const std::vector<double> inBlack = c.s == kXYZ ? Encoded(black) : EncodeLab(labBlack);
    const std::vector<double> inWhite = c.s == kXYZ ? Encoded(w) : EncodeLab(labWhite);
    const std::vector<double> outBlack = RunSteps(chain.Get(), inBlack);
    const std::vector<double> outWhite = RunSteps(chain.Get(), inWhite);
    if (c.d == kXYZ) {
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(outBlack[i], 0.0, 2e-4) << i;
        EXPECT_NEAR(outWhite[i], EncodeXYZ(w[i]), 2e-4) << i;
      }
    } else {
      EXPECT_NEAR(outBlack[0], 0.0, 2e-3);
      EXPECT_NEAR(outWhite[0], 1.0, 2e-4);
      for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(outBlack[i], 0.5, 2e-3) << i;
        EXPECT_NEAR(outWhite[i], 0.5, 2e-4) << i;
      }
    }
  }
}

// Every builder that divides by a white refuses one it cannot divide by, so no glue step
// carries an infinite or wildly wrong coefficient.
TEST_F(PCSGlue, WhitesOutsideTheirRangeAreRefused) {
  struct Case {
    int32_t white[3];
    uint32_t code;
  };
  const Case cases[] = {
      {{0, 0x10000, 0xD32D}, kErrBPro},       {{0xF6D6, -5, 0xD32D}, kErrBPro},
      {{0xF6D6, 0x10000, 0x20000}, kErrBPro}, {{1, 1, 1}, 0},
      {{0x1FFFF, 0x1FFFF, 0x1FFFF}, 0},
  };
  using Builder = ICCEngineStep* (*)(ZOLGlobals*, const int32_t*, uint8_t);
  const std::pair<const char*, Builder> builders[] = {
      {"XYZ to scaled", MakeXYZToScaledStep},
      {"scaled to XYZ", MakeScaledToXYZStep},
      {"Lab to XYZ", MakeLabToXYZSteps},
      {"XYZ to Lab", MakeXYZToLabSteps},
  };
  for (const auto& [name, build] : builders) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " white " + std::to_string(c.white[0]) + "," +
                   std::to_string(c.white[1]) + "," + std::to_string(c.white[2]));
      uint32_t code = 0;
      try {
        ICCStepChain chain(build(ctx, c.white, 0));
        const std::vector<double> out = RunSteps(chain.Get(), {0.3, 0.3, 0.3});
        for (double v : out) EXPECT_TRUE(std::isfinite(v));
      } catch (const ZOLException& e) {
        code = e.code;
      }
      EXPECT_EQ(code, c.code);
    }
  }
  // Through the seam: black point compensation between XYZ sides reaches the same check.
  ZOLPCSSide s{kXYZ, {0xF6D6, 0, 0xD32D}, {}, 1000};
  ZOLPCSSide d{kXYZ, {kD50[0], kD50[1], kD50[2]}, {}, 0};
  ICCStepChain chain;
  EXPECT_EQ(zoltest::CodeOf([&] { AppendPCSGlue(chain, ctx, s, d, 0, 0); }), kErrBPro);
}

TEST_F(PCSGlue, WhiteAdaptationNeedsPositiveWhites) {
  const int32_t zero[3] = {0xF6D6, 0, 0xD32D};
  EXPECT_EQ(zoltest::CodeOf([&] { delete MakeWhiteAdaptationStep(ctx, kD50, zero, 0); }), kErrBPro);
  EXPECT_EQ(zoltest::CodeOf([&] { delete MakeWhiteAdaptationStep(ctx, zero, kD50, 0); }), kErrBPro);
}

// The curves keep values beyond the white with the over-range flag.
TEST_F(PCSGlue, OverRangeCurvesContinueBeyondTheirTable) {
  ICCStepChain plain(MakeLStarToRelativeYCurveStep(ctx, 0, 0));
  ICCStepChain wide(MakeLStarToRelativeYCurveStep(ctx, 0, 1));
  const double x = 0.7;  // L* 112
  const double want = ConvertLStarToY(160.0 * x) * 0.375;
  EXPECT_NEAR(RunSteps(wide.Get(), {x})[0], want, 2e-3);
  EXPECT_LE(RunSteps(plain.Get(), {x})[0], 1.0);
}

}  // namespace
}  // namespace zol
