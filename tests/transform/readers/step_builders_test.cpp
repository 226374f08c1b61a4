// The shared step builders run through the kernels: what each curve means inside and (with
// over-range) outside 0..1, the grids they make, and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "transform/readers/reader_fixture.h"
#include "transform/readers/step_builders.h"

namespace zol {
namespace {

using namespace zoltest;

// Runs curve steps made by the shared builders through their kernels and compares the results with
// closed formulas, after checking which curve type the builder chose. Grid steps are not run:
// their 16-bit nodes are read straight from the table and compared with the coordinates they
// should hold. Arguments that describe no usable curve or grid must end in an error code instead
// of a step.
class StepBuilders : public ContextTest {};

// Each curve builder against its formula, at inputs inside and beyond 0..1.
TEST_F(StepBuilders, CurvesMeanTheirFormulas) {
  // One builder call with its formula, its inputs and the curve type it must choose. The context
  // is an argument of make, so the table's lambdas capture nothing from the fixture.
  struct Case {
    std::string name;
    std::function<ICCEngineStep*(ZOLGlobals*)> make;
    std::function<double(double)> expected;
    std::vector<double> at;
    uint32_t curveType;
  };
  const std::vector<double> inside = {0.0, 0.1, 0.37, 0.5, 0.93, 1.0};
  // These inputs show how a curve continues outside 0..1. Gamma 2.2 is mirrored about zero, for
  // instance: -0.5 must give -(0.5^2.2), about -0.218.
  const std::vector<double> beyond = {-0.5, -0.1, 0.0, 0.3, 1.0, 1.4, 1.9};
  const std::vector<Case> cases = {
      {"scale x 100 with over-range", [](ZOLGlobals* c) { return MakeScaleCurveStep(c, 0, 100.0, 1); },
       [](double x) { return 100.0 * x; }, beyond, curvetype::SampledPower},
      {"scale x 0.5", [](ZOLGlobals* c) { return MakeScaleCurveStep(c, 0, 0.5, 0); },
       [](double x) { return 0.5 * x; }, inside, curvetype::Sampled},
      {"invert with over-range", [](ZOLGlobals* c) { return MakeInvertCurveStep(c, 0, 1); },
       [](double x) { return 1.0 - x; }, beyond, curvetype::SampledPower},
      {"invert", [](ZOLGlobals* c) { return MakeInvertCurveStep(c, 0, 0); },
       [](double x) { return 1.0 - x; }, inside, curvetype::Sampled},
      {"gamma 2.2 with over-range", [](ZOLGlobals* c) { return MakeGammaCurveStep(c, 0, 2.2, 1, 1); },
       [](double x) { return std::copysign(std::pow(std::fabs(x), 2.2), x); }, beyond,
       curvetype::Gamma},
      {"gamma 0.5 with over-range", [](ZOLGlobals* c) { return MakeGammaCurveStep(c, 0, 0.5, 1, 1); },
       [](double x) { return std::copysign(std::sqrt(std::fabs(x)), x); }, beyond,
       curvetype::SignedSqrt},
      {"gamma 1.8 repaired", [](ZOLGlobals* c) { return MakeGammaCurveStep(c, 0, 1.8, 0, 1); },
       [](double x) { return std::pow(x, 1.8); }, inside, curvetype::Sampled},
      {"offset power (para 2) with over-range",
       [](ZOLGlobals* c) { return MakeOffsetPowerCurveStep(c, 0, 2.0, 1.0, -0.2, 0.1, 1, 0); },
       [](double x) { return x >= 0.2 ? std::pow(x - 0.2, 2.0) + 0.1 : 0.1; },
       {0.0, 0.1, 0.2, 0.5, 1.0, 1.5}, curvetype::Parametric},
      {"segmented power (para 4)",
       [](ZOLGlobals* c) {
         // The two offsets differ, so exchanging them would show: x = 0 gives 0.02 from the linear
         // part, x = 1 gives 1 - 0.01 = 0.99 from the power part.
         return MakeSegmentedPowerCurveStep(c, 0, 2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92,
                                            0.04045, -0.01, 0.02, 0, 0);
       },
       [](double x) {
         return x >= 0.04045 ? std::pow(x / 1.055 + 0.055 / 1.055, 2.4) - 0.01 : x / 12.92 + 0.02;
       },
       inside, curvetype::Sampled},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ICCStepChain step(k.make(ctx));
    // The formula alone would not reveal a wrong choice here, since a sampled table can come
    // within the tolerance of an exact curve.
    EXPECT_EQ(static_cast<const ICCStep1DTable*>(step.Get())->CurveType(), k.curveType);
    const uint32_t c = 0;
    zol::ZOLFloatSampleBlock block(4, 32);
    for (size_t i = 0; i < k.at.size(); ++i) block.At(uint32_t(i), c) = float(k.at[i]);
    // The kernel works in place: the block holds the inputs before this call and the outputs after
    // it, so the expected values are computed from k.at.
    ICCEngineStep::RunKernel(step.Get(), block);
    // The tolerance is absolute up to magnitude 1 and relative above it: 100 x 1.9 = 190 may be
    // off by 0.019.
    for (size_t i = 0; i < k.at.size(); ++i)
      EXPECT_NEAR(block.At(uint32_t(i), c), k.expected(k.at[i]),
                  1e-4 * std::max(1.0, std::fabs(k.expected(k.at[i]))))
          << "x = " << k.at[i];
  }
}

TEST_F(StepBuilders, RefuseWhatHasNoCurve) {
  // An exponent must be above zero; 0 is tried without over-range and -1 with it.
  EXPECT_EQ(CodeOf([&] { ICCStepChain s(MakeGammaCurveStep(ctx, 0, 0.0, 0, 0)); }), kErrBPro);
  EXPECT_EQ(CodeOf([&] { ICCStepChain s(MakeGammaCurveStep(ctx, 0, -1.0, 1, 0)); }), kErrBPro);
  // Here the exponent is valid and the zero slope is what must be refused.
  EXPECT_EQ(CodeOf([&] { ICCStepChain s(MakeOffsetPowerCurveStep(ctx, 0, 2.2, 0.0, 0, 0, 0, 0)); }),
            kErrBPro);
  EXPECT_EQ(CodeOf([&] {
              ICCStepChain s(MakeSegmentedPowerCurveStep(ctx, 0, 0.0, 1, 0, 1, 0, 0, 0, 1, 0));
            }),
            kErrBPro);
}

TEST_F(StepBuilders, IdentityAndResampledGrids) {
  const uint32_t rgb = FourCC("RGB ");
  ZOLOwnedObject<ICCStepMDTable> identity(MakeIdentityGridStep(ctx, 5, rgb, rgb));
  EXPECT_EQ(MaxGridPoints(identity.Get()), 5u);
  // Three outputs per node, with the last input varying fastest: node (1, 2, 4) has index 39, so
  // its values are entries 117 to 119.
  const auto* g = static_cast<const uint16_t*>(identity->Data());
  // Node (1, 2, 4): levels (65535 + 2)/4, (131070 + 2)/4 and 65535.
  const uint32_t node = (1 * 5 + 2) * 5 + 4;
  EXPECT_EQ(g[node * 3], 16384);
  EXPECT_EQ(g[node * 3 + 1], 32768);
  EXPECT_EQ(g[node * 3 + 2], 65535);

  // Going from 5 to 3 points lands on source levels 0, 2 and 4, so the middle level is 32768
  // against the ideal 32767.5, inside the tolerance of 1.
  ZOLOwnedObject<ICCStepMDTable> resampled(MakeResampledGridStep(ctx, identity.Get(), 3));
  EXPECT_EQ(MaxGridPoints(resampled.Get()), 3u);
  const auto* r = static_cast<const uint16_t*>(resampled->Data());
  for (uint32_t n = 0; n < 27; ++n) {
    // Splits the node index into its three levels: n = 14 gives (1, 1, 2).
    const uint32_t at[3] = {n / 9, n / 3 % 3, n % 3};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(r[n * 3 + c], at[c] * 32767.5, 1.0) << n;
  }
  // One point per axis leaves no interval to interpolate in. This is a parameter error, unlike the
  // curve refusals above.
  EXPECT_EQ(CodeOf([&] { ZOLOwnedObject<ICCStepMDTable> s(MakeIdentityGridStep(ctx, 1, rgb, rgb)); }),
            kErrParm);
}

}  // namespace
}  // namespace zol
