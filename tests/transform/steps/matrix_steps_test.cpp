// The 3 x 4 matrix step's fixed-point forms, its shape codes and its merging; the general
// matrix and the channel copy.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/colour_math.h"
#include "transform/steps/matrix_steps.h"

namespace zol {
namespace {

using MatrixStep = zoltest::ContextTest;
using zoltest::CodeOf;

// Each row holds three coefficients and then the offset in column 3. The struct lets a whole
// matrix be copied and zeroed with braces.
struct Rows {
  double m[3][4];
};

// The step comes back without an owner, so the caller must put it in a chain, either as its holder
// or through AppendStep.
ICCStep3by4Matrix* MakeMatrix(ZOLGlobals* ctx, const Rows& rows, uint8_t overRange = 0) {
  auto* step = NewStep<ICCStep3by4Matrix>(ctx, overRange);
  step->SetMatrix(rows.m);
  return step;
}

// Coefficients carry 24 fraction bits and offsets 20: 0xA00000 is 0.625 and 0x80000 is 0.5. The
// casts mark negative values; 0xFD4E5847 is the exact negative of 0x2B1A7B9 beside it, so equal
// inputs cancel without a remainder.
TEST_F(MatrixStep, LabMatricesTakeTheirExactFixedFormsAndCodes) {
  struct Case {
    const char* name;
    void (ICC3by4Matrix::*set)();
    int32_t fixed[9];
    int32_t offsets[3];
    ZOLPixelOpCode code;
  } cases[] = {
      {"Lab from f", &ICC3by4Matrix::SetLabFromF,
       {0, 0x199999A, 0, 0x2B1A7B9, int32_t(0xFD4E5847), 0, 0, 0x113DCB1, int32_t(0xFEEC234F)},
       {0, 0x80000, 0x80000}, opcode::LabFromF},
      {"f from Lab", &ICC3by4Matrix::SetFFromLab,
       {0xA00000, 0x5F06F7, 0, 0xA00000, 0, 0, 0xA00000, 0, int32_t(0xFF126E98)},
       {int32_t(0xFFFD07C8), 0, 0x76C8B}, opcode::FFromLab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICC3by4Matrix m;
    (m.*c.set)();
    ICCStepChain step(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0)));
    static_cast<ICCStep3by4Matrix*>(step.Get())->SetMatrix(m);
    auto* s = static_cast<ICCStep3by4Matrix*>(step.Get());
    EXPECT_EQ(s->FractionBits(), 24u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(s->Fixed(i / 3, i % 3), c.fixed[i]) << "coefficient " << i;
    for (int r = 0; r < 3; ++r) EXPECT_EQ(s->FixedOffset(r), c.offsets[r]) << "offset " << r;
    EXPECT_EQ(s->Op().code, c.code);
    // One unit off in one coefficient is an ordinary matrix.
    m.m[0][1] += 1.0 / 16777216.0;
    // The first row's middle coefficient moves from 0x199999A to 0x199999B in the first case. That
    // is enough to lose the special code, and the offsets then rule out the forms without them.
    s->SetMatrix(m);
    EXPECT_EQ(s->Op().code, opcode::MatrixOffsetClamp);
  }
}

// Each row is rounded from left to right, and what rounding drops is added to the next
// coefficient. In the first case 5033164.8 alone would give 5033165, but the carried 0.8 makes it
// 5033166. In the second the third value reaches 1.2 units with the carry, yet stays 0 because it
// rounds to zero by itself.
TEST_F(MatrixStep, CoefficientsRoundingToZeroStayZeroAndCarryIntoTheNext) {
  const double u = 1.0 / 16777216.0;  // one unit of 24 fraction bits
  struct Case {
    const char* name;
    double row[3];
    int32_t fixed[3];
  } cases[] = {
      // 0.4 + 0.4 units carried into 5033164.8 units: 5033165.6 rounds up.
      {"carried into the third", {0.4 * u, 0.4 * u, 0.3}, {0, 0, 5033166}},
      // Each rounds to zero on its own; the carry never makes one of them non-zero.
      {"all too small", {0.4 * u, 0.4 * u, 0.4 * u}, {0, 0, 0}},
      // 5033164.8 keeps -0.2 as carry; 0.4 units round to zero and move on: -0.2 + 0.4 + 0.4.
      {"carry of the rounding", {0.3, 0.4 * u, 0.4 * u + 0.25}, {5033165, 0, 4194305}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the middle row is filled, so a carry that started anywhere but at the row's own first
    // coefficient would have nothing to bring in.
    Rows rows{};
    for (int k = 0; k < 3; ++k) rows.m[1][k] = c.row[k];
    ICCStepChain holder(MakeMatrix(ctx, rows));
    auto* s = static_cast<ICCStep3by4Matrix*>(holder.Get());
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s->Fixed(1, k), c.fixed[k]) << "coefficient " << k;
  }
}

// 200 * 2^24 is 3355443200, past the largest int32_t, 2147483647. One such coefficient moves the
// whole matrix to 16 bits, which is why 0.5 becomes 32768 here.
TEST_F(MatrixStep, LargeCoefficientsUseSixteenFractionBits) {
  Rows rows{};
  rows.m[0][0] = 200.0;
  rows.m[1][1] = 0.5;
  rows.m[2][2] = 1.0;
  ICCStepChain holder(MakeMatrix(ctx, rows));
  auto* s = static_cast<ICCStep3by4Matrix*>(holder.Get());
  EXPECT_EQ(s->FractionBits(), 16u);
  EXPECT_EQ(s->Fixed(0, 0), 200 * 65536);
  EXPECT_EQ(s->Fixed(1, 1), 32768);
  // Diagonal and without offsets, yet the special forms need 24 bits.
  EXPECT_EQ(s->Op().code, opcode::MatrixOffsetClamp);
  EXPECT_EQ(s->Op().params.matrixOffset.fractionBits, 16u);
  // The operation carries the coefficient as a plain float, not in its fixed form.
  EXPECT_EQ(s->Op().params.matrixOffset.matrix[0], 200.0f);
  // 127 itself still fits 24 bits.
  rows.m[0][0] = 127.0;
  // Setting the same step again chooses the fraction bits anew. 127 * 2^24 is 2130706432, which
  // fits, so the diagonal form is available once more.
  s->SetMatrix(rows.m);
  EXPECT_EQ(s->FractionBits(), 24u);
  EXPECT_EQ(s->Op().code, opcode::ScaleClamp);
}

TEST_F(MatrixStep, IdentityNeedsTwentyFourBits) {
  ICCStepChain holder(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0)));
  auto* s = static_cast<ICCStep3by4Matrix*>(holder.Get());
  EXPECT_FALSE(s->IsIdentity()) << "a new matrix is zero, with 16 bits";
  EXPECT_EQ(s->FractionBits(), 16u);
  s->SetIdentity();
  EXPECT_TRUE(s->IsIdentity());
  EXPECT_EQ(s->Op().code, opcode::ScaleClamp);
  Rows rows{};
  for (int r = 0; r < 3; ++r) rows.m[r][r] = 1.0;
  rows.m[2][3] = 1e-6;  // one unit of the 20-bit offset
  // 1e-6 * 2^20 is about 1.05 and rounds to 1, the smallest offset that counts, so the matrix is
  // no longer an identity.
  s->SetMatrix(rows.m);
  EXPECT_FALSE(s->IsIdentity());
  ICCStepChain overRange(NewStep<ICCStep3by4Matrix>(ctx, uint8_t(1)));
  auto* o = static_cast<ICCStep3by4Matrix*>(overRange.Get());
  o->SetIdentity();
  EXPECT_TRUE(o->IsIdentity()) << "the over-range flag is not part of the test";
  // With the over-range flag even an identity gets the form that does not clamp, since ScaleClamp
  // would cut off the values the flag is there to keep.
  EXPECT_EQ(o->Op().code, opcode::MatrixOffset);
}

// The shape is read from the fixed values, not the doubles: 0.2e-7 * 2^24 is about 0.34 and 0.4e-6
// * 2^20 about 0.42, so both count as zero. A zero matrix passes as a diagonal. 128 * 2^24 is
// 2^31, one more than an int32_t holds, which forces 16 bits.
TEST_F(MatrixStep, ShapeCodesFollowTheFixedCoefficients) {
  struct Case {
    const char* name;
    std::vector<double> v;  // 12 values, row by row
    uint8_t overRange;
    ZOLPixelOpCode code;
    std::vector<float> params;  // the three values of the vector forms
  } cases[] = {
      {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, opcode::ScaleClamp, {0, 0, 0}},
      {"diagonal", {0.5, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.25, 0}, 0, opcode::ScaleClamp, {0.5f, 2, 0.25f}},
      {"one diagonal entry", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0}, 0, opcode::ScaleClamp, {0, 0, 3}},
      {"first column", {0.9, 0, 0, 0, 1, 0, 0, 0, 0.8, 0, 0, 0}, 0, opcode::GrayTo3, {0.9f, 1, 0.8f}},
      {"below the diagonal in column 0", {0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0}, 0, opcode::GrayTo3, {0, 0.5f, 0}},
      {"first row", {0.25, 0.5, 0.125, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, opcode::WeightedGray, {0.25f, 0.5f, 0.125f}},
      {"right of the diagonal in row 0", {0, 0, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, opcode::WeightedGray, {0, 0, 0.5f}},
      {"general", {0.5, 0.25, 0, 0, 0, 1, 0.5, 0, 0.25, 0, 1, 0}, 0, opcode::MatrixClamp, {}},
      {"coefficient too small to count", {0.5, 0.2e-7, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, opcode::ScaleClamp, {0.5f, 1, 1}},
      {"offsets", {1, 0, 0, 0.1, 0, 1, 0, 0, 0, 0, 1, 0}, 0, opcode::MatrixOffsetClamp, {}},
      {"offset too small to count", {1, 0, 0, 0.4e-6, 0, 1, 0, 0, 0, 0, 1, 0}, 0, opcode::ScaleClamp, {1, 1, 1}},
      {"over-range diagonal", {0.5, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.25, 0}, 1, opcode::MatrixOffset, {}},
      {"sixteen bits", {128, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 0, opcode::MatrixOffsetClamp, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows{};
    for (int i = 0; i < 12; ++i) rows.m[i / 4][i % 4] = c.v[size_t(i)];
    ICCStepChain holder(MakeMatrix(ctx, rows, c.overRange));
    const ZOLPixelOp& op = holder->Op();
    EXPECT_EQ(op.code, c.code);
    // The vector holds the diagonal for ScaleClamp, the first column for GrayTo3 and the first row
    // for WeightedGray. Cases with an empty list skip this loop.
    for (size_t k = 0; k < c.params.size(); ++k) EXPECT_EQ(op.params.vector3.v[k], c.params[k]) << "value " << k;
    if (c.code == opcode::MatrixClamp) {
      for (int i = 0; i < 9; ++i) {
        // The operation has 9 values without offsets while the case has 12, so the index steps
        // over every fourth one: i = 5 reads value 6.
        EXPECT_EQ(op.params.matrix.matrix[i], float(c.v[size_t(i / 3 * 4 + i % 3)]));
      }
    }
  }
}

// The first matrix has the flag clear, so only a second one with the flag clear may merge.
TEST_F(MatrixStep, MergesIntoTheProductWhenTheFlagsAgree) {
  Rows a{{{0.5, 0.1, 0, 0.1}, {0, 1, 0.2, 0}, {0, 0, 2, -0.05}}};
  Rows b{{{1, 0, 0.25, 0}, {0.5, 0.5, 0, 0.2}, {0, 0.1, 1, 0}}};
  for (uint8_t secondFlag : {0, 1}) {
    SCOPED_TRACE(int(secondFlag));
    ICCStepChain chain(MakeMatrix(ctx, a));
    auto* first = static_cast<ICCStep3by4Matrix*>(chain.Get());
    auto* second = MakeMatrix(ctx, b, secondFlag);
    AppendStep(chain, second);
    // The second step is not deleted by a merge, so the pointer to it stays valid for the checks
    // below.
    const bool merged = first->MergeWithNext();
    EXPECT_EQ(merged, secondFlag == 0);
    if (!merged) {
      EXPECT_FALSE(second->IsIdentity());
      continue;
    }
    // The second step remains in the chain and must become an identity, or its matrix would be
    // applied twice.
    EXPECT_TRUE(second->IsIdentity());
    // The product applies a first: check it on a point.
    const double x[3] = {0.3, 0.6, 0.2};
    // By hand, ya is 0.31, 0.64, 0.35 and yb is 0.3975, 0.675, 0.414. The opposite order would
    // give 0.34 as the first value, so the check tells the two products apart.
    double ya[3], yb[3];
    for (int r = 0; r < 3; ++r) ya[r] = a.m[r][0] * x[0] + a.m[r][1] * x[1] + a.m[r][2] * x[2] + a.m[r][3];
    for (int r = 0; r < 3; ++r) yb[r] = b.m[r][0] * ya[0] + b.m[r][1] * ya[1] + b.m[r][2] * ya[2] + b.m[r][3];
    // The tolerance of 1e-12 is far below one fixed unit of about 6e-8, so the merged matrix has
    // to be kept in doubles.
    for (int r = 0; r < 3; ++r) {
      const auto& m = first->Matrix();
      EXPECT_NEAR(m[r][0] * x[0] + m[r][1] * x[1] + m[r][2] * x[2] + m[r][3], yb[r], 1e-12);
    }
  }
}

// The constructor takes the outputs first and then the inputs, and each is limited to four on its
// own.
TEST_F(MatrixStep, GeneralMatrixRefusesMoreThanFourChannels) {
  EXPECT_EQ(CodeOf([&] { ICCQxPMatrix m(ctx, 5, 3); }), kErrUPro);
  EXPECT_EQ(CodeOf([&] { ICCQxPMatrix m(ctx, 3, 5); }), kErrUPro);
  ICCQxPMatrix m(ctx, 2, 4);
  for (uint32_t r = 0; r < 2; ++r) {
    for (uint32_t k = 0; k < 4; ++k) m.Coefficient(r, k) = float(r * 4 + k);
    m.Offset(r) = 10.0f + r;
  }
  ICCStepChain holder(NewStep<ICCStepQxPMatrix>(ctx));
  auto* step = static_cast<ICCStepQxPMatrix*>(holder.Get());
  EXPECT_EQ(step->Op().code, 0u) << "no operation before the matrix is set";
  step->SetMatrix(m);
  m.Coefficient(0, 0) = 99.0f;  // the step keeps its own copy
  const ZOLMPEMatrixParams& p = step->Op().params.mpeMatrix;
  EXPECT_EQ(step->Op().code, opcode::MPEMatrix);
  EXPECT_EQ(p.outputs, 2u);
  EXPECT_EQ(p.inputs, 4u);
  // The eight coefficients come row by row and the two offsets follow directly, at 8 and 9. The
  // first value is still 0 although the source matrix was changed to 99 after SetMatrix.
  const float want[10] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p.coefficients[i], want[i]) << i;
  EXPECT_FALSE(step->IsIdentity());
}

// One step is reused for all counts, so SetCount must rewrite the operation each time. The code
// stays ReplicateChannel0 even for one channel; only IsIdentity tells that the copy then changes
// nothing.
TEST_F(MatrixStep, ChannelCopyIsAnIdentityOnlyForOneChannel) {
  ICCStepChain holder(NewStep<ICCStep1toNCopy>(ctx));
  auto* step = static_cast<ICCStep1toNCopy*>(holder.Get());
  for (uint32_t n : {1u, 3u, 4u}) {
    step->SetCount(n);
    EXPECT_EQ(step->Op().code, opcode::ReplicateChannel0);
    EXPECT_EQ(step->Op().params.replicate.channels, n);
    EXPECT_EQ(step->IsIdentity(), n == 1) << n;
  }
}

}  // namespace
}  // namespace zol
