// The edits the PostScript fitters make to matrix and grid steps: an inverted input or output
// changes the map exactly as 1 - x before it or 1 - y after it would, and a grid's entries run
// through following steps hold what the steps compute at its nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "kernels/kernel_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/chain/chain_test_support.h"
#include "transform/readers/step_builders.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/md_table.h"

namespace zol {
namespace {

using zoltest::RunSteps;

class StepInversions : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

constexpr double kMatrix[3][4] = {
    {0.3, 0.2, 0.1, 0.1}, {0.1, 0.5, 0.2, 0.05}, {0.05, 0.1, 0.6, 0.08}};

TEST_F(StepInversions, MatrixInputAndOutputInversions) {
  const std::vector<double> x = {0.2, 0.7, 0.4};
  for (uint32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    ICCStepChain plain(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(1)));
    static_cast<ICCStep3by4Matrix*>(plain.Get())->SetMatrix(kMatrix);
    const std::vector<double> want = RunSteps(plain.Get(), x);

    ICCStepChain in(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(1)));
    static_cast<ICCStep3by4Matrix*>(in.Get())->SetMatrix(kMatrix);
    static_cast<ICCStep3by4Matrix*>(in.Get())->InvertInput(c);
    std::vector<double> flipped = x;
    flipped[c] = 1 - x[c];
    const std::vector<double> a = RunSteps(in.Get(), flipped);

    ICCStepChain out(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(1)));
    static_cast<ICCStep3by4Matrix*>(out.Get())->SetMatrix(kMatrix);
    static_cast<ICCStep3by4Matrix*>(out.Get())->InvertOutput(c);
    const std::vector<double> b = RunSteps(out.Get(), x);
    for (uint32_t r = 0; r < 3; ++r) {
      EXPECT_NEAR(a[r], want[r], 1e-5) << r;
      EXPECT_NEAR(b[r], r == c ? 1 - want[r] : want[r], 1e-5) << r;
    }
  }
}

// A grid of uneven grid points with random entries (3 or 4 inputs, 3 outputs).
ICCStepMDTable* RandomGrid(ZOLGlobals* ctx, uint32_t inputs, uint32_t seed) {
  const uint32_t points[4] = {3, 4, 5, 3};
  uint32_t nodes = 1;
  for (uint32_t k = 0; k < inputs; ++k) nodes *= points[k];
  std::vector<uint16_t> grid(size_t(nodes) * 3);
  std::mt19937 rng(seed);
  for (uint16_t& v : grid) v = uint16_t(rng());
  return MakeGridTableStep(ctx, grid.data(), points, inputs == 4 ? FourCC("CMYK") : FourCC("RGB "),
                           FourCC("XYZ "));
}

TEST_F(StepInversions, GridReversedInputAndInvertedOutput) {
  for (uint32_t inputs : {3u, 4u}) {
    for (uint32_t c = 0; c < inputs; ++c) {
      SCOPED_TRACE(std::to_string(inputs) + " inputs, channel " + std::to_string(c));
      ICCStepChain plain(RandomGrid(ctx, inputs, 5));
      ICCStepChain reversed(RandomGrid(ctx, inputs, 5));
      static_cast<ICCStepMDTable*>(reversed.Get())->ReverseInput(c);
      ICCStepChain inverted(RandomGrid(ctx, inputs, 5));
      if (c < 3) static_cast<ICCStepMDTable*>(inverted.Get())->InvertOutput(c);
      // At every node: between them the three-input kernel's tetrahedral split of a cell is
      // not symmetric under a mirrored axis, so only the nodes agree exactly.
      const uint32_t points[4] = {3, 4, 5, 3};
      uint32_t nodes = 1;
      for (uint32_t k = 0; k < inputs; ++k) nodes *= points[k];
      for (uint32_t node = 0; node < nodes; ++node) {
        std::vector<double> x(inputs);
        for (uint32_t k = 0, rest = node; k < inputs; rest /= points[k], ++k)
          x[k] = double(rest % points[k]) / (points[k] - 1);
        const std::vector<double> want = RunSteps(plain.Get(), x);
        std::vector<double> flipped = x;
        flipped[c] = 1 - x[c];
        const std::vector<double> a = RunSteps(reversed.Get(), flipped);
        const std::vector<double> b = RunSteps(inverted.Get(), x);
        for (uint32_t r = 0; r < 3; ++r) {
          EXPECT_NEAR(a[r], want[r], 1e-5) << node << " output " << r;
          if (c < 3) {
            EXPECT_NEAR(b[r], r == c ? 1 - want[r] : want[r], 1e-5) << node << " " << r;
          }
        }
      }
    }
  }
}

TEST_F(StepInversions, GridEntriesRunThroughFollowingSteps) {
  ICCStepChain grid(MakeIdentityGridStep(ctx, 5, FourCC("RGB "), FourCC("XYZ ")));
  ICCStepChain matrix(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0)));
  static_cast<ICCStep3by4Matrix*>(matrix.Get())->SetMatrix(kMatrix);
  ICCEngineStep* steps[3] = {nullptr, matrix.Get(), nullptr};
  static_cast<ICCStepMDTable*>(grid.Get())->TransformEntries(steps, 3);
  // At the nodes the folded grid is the matrix; between them its interpolation of it.
  for (const std::vector<double>& x :
       std::vector<std::vector<double>>{{0, 0, 0}, {0.25, 0.5, 1}, {1, 1, 1}, {0.75, 0, 0.5}}) {
    const std::vector<double> want = RunSteps(matrix.Get(), x);
    const std::vector<double> got = RunSteps(grid.Get(), x);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(got[r], want[r], 2.0 / 65535) << r;
  }
  ICCStepChain floats(NewStep<ICCStepMDTable>(ctx, uint8_t(1)));
  EXPECT_EQ(zoltest::CodeOf(
                [&] { static_cast<ICCStepMDTable*>(floats.Get())->TransformEntries(steps, 3); }),
            kErrBPro);
}

}  // namespace
}  // namespace zol
