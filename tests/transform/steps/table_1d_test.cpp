// The 1-D curve steps: entry access with guard cells, shape operations, inversion of every
// curve type, merging, monotonic repair, smoothing and the continuation beyond the end.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "kernels/float_sample_block.h"
#include "kernels/kernel_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

using zoltest::CodeOf;
using Curve = std::function<double(double)>;

// Tests build curve steps from plain functions and hold them in ICCStepChain. Fill and Distance
// use the same positions, i / LastIndex(), so a curve sampled by one can be measured against a
// formula by the other.
class CurveStep : public zoltest::ContextTest {
 protected:
  // The type and the entries are independent here. For the parametric types the caller still has
  // to write Parameters() itself, because f only fills the table.
  ICCStepSmall1DTable* Small(uint32_t channel, uint32_t type, const Curve& f) {
    auto* step = NewStep<ICCStepSmall1DTable>(ctx, channel, type);
    Fill(step, f);
    return step;
  }
  ICCStepLarge1DTable* Large(uint32_t channel, uint32_t n, uint32_t type, const Curve& f) {
    auto* step = NewStep<ICCStepLarge1DTable>(ctx, channel, n, type);
    Fill(step, f);
    return step;
  }
  // LastIndex() is the index of the last entry, not the count, so the loop includes n and f is
  // sampled at both 0 and 1. With n = 2048, entry 1024 receives f(0.5) exactly. SetValue limits
  // what is stored to -1..2.
  static void Fill(ICCStep1DTable* step, const Curve& f) {
    const uint32_t n = step->LastIndex();
    for (uint32_t i = 0; i <= n; ++i) step->SetValue(i, f(double(i) / n));
  }
  // The largest distance of the entries from f at their positions.
  static double Distance(const ICCStep1DTable* step, const Curve& f) {
    const uint32_t n = step->LastIndex();
    double worst = 0.0;
    for (uint32_t i = 0; i <= n; ++i)
      worst = std::max(worst, std::fabs(step->GetValue(i) - f(double(i) / n)));
    return worst;
  }
  // Reads the pointer in the operation's record instead of going through GetValue, so a test can
  // compare the two views. Small and large tables keep it in different parameter records, hence
  // the choice by Kind(). It points at entry 0, and index -1 is the lower guard.
  static const float* Table(const ICCEngineStep* step) {
    return step->Kind() == stepkind::Small1DTable ? step->Op().params.curve2049.table
                                                  : step->Op().params.curveTable.table;
  }
  static bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(v[i])) return false;
    return true;
  }
};

// ---- entry access ---------------------------------------------------------------------------

TEST_F(CurveStep, EntryAccessClampsAndKeepsTheGuards) {
  // Fixed values count in units of 2^-20, so 0x100000 is 1.0 and 0x80000 is 0.5. SetFixed has the
  // narrower range: 0x200000 (2.0) is held to 1 + 1/64 and -100000 (about -0.095) to -1/64, while
  // SetValue accepts -1..2. The expected floats are exactly representable, which permits
  // comparison with EXPECT_EQ.
  struct Case {
    const char* name;
    bool large;
    std::function<void(ICCStep1DTable*)> write;
    uint32_t index;  // UINT32_MAX: the last entry
    float stored;
  } cases[] = {
      {"value below -1", false, [](ICCStep1DTable* t) { t->SetValue(0, -5.0); }, 0, -1.0f},
      {"value above 2", false, [](ICCStep1DTable* t) { t->SetValue(2048, 3.0); }, UINT32_MAX, 2.0f},
      {"fixed above 1 + 1/64", false, [](ICCStep1DTable* t) { t->SetFixed(2048, 0x200000); }, UINT32_MAX, 1.015625f},
      {"fixed below -1/64", false, [](ICCStep1DTable* t) { t->SetFixed(0, -100000); }, 0, -0.015625f},
      {"fixed in range", false, [](ICCStep1DTable* t) { t->SetFixed(7, 0x80000); }, 7, 0.5f},
      {"large: value below -1", true, [](ICCStep1DTable* t) { t->SetValue(0, -5.0); }, 0, -1.0f},
      {"large: fixed above", true, [](ICCStep1DTable* t) { t->SetFixed(3000, 0x200000); }, UINT32_MAX, 1.015625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two helpers return unrelated pointer types to the conditional operator, so one branch is
    // cast to the common base and the other converts to it.
    ICCStepChain holder(c.large ? static_cast<ICCEngineStep*>(Large(0, 3000, 0, [](double x) { return x; }))
                                : Small(0, 0, [](double x) { return x; }));
    auto* t = static_cast<ICCStep1DTable*>(holder.Get());
    c.write(t);
    const uint32_t n = t->LastIndex();
    const uint32_t i = c.index == UINT32_MAX ? n : c.index;
    EXPECT_EQ(float(t->GetValue(i)), c.stored);
    EXPECT_EQ(Table(t)[i], c.stored) << "the operation reads the same entries";
    // The guards repeat the ends, so the kernels may read one beyond either end.
    EXPECT_EQ(Table(t)[-1], Table(t)[0]);
    EXPECT_EQ(Table(t)[n + 1], Table(t)[n]);
    // Index n + 1 exists in memory as the upper guard, but it is not an entry: writing it through
    // SetValue must be refused, or the guard could stop repeating the end.
    EXPECT_EQ(CodeOf([&] { t->SetValue(n + 1, 0.5); }), kErrParm);
  }
}

TEST_F(CurveStep, FixedReadsRoundHalfAwayFromZero) {
  ICCStepChain holder(Small(0, 0, [](double x) { return x; }));
  auto* t = static_cast<ICCStep1DTable*>(holder.Get());
  // One fixed unit, 2^-20. The halves in the table tell the rounding rules apart: -0.5 units must
  // give -1, where truncation or floor(v + 0.5) would give 0.
  const double unit = 1.0 / 1048576.0;
  struct Case {
    double value;
    int32_t fixed;
  } cases[] = {{0.5 * unit, 1}, {-0.5 * unit, -1}, {0.25 * unit, 0}, {1.0, 0x100000}, {-0.75 * unit, -1}};
  for (const Case& c : cases) {
    t->SetValue(9, c.value);
    EXPECT_EQ(t->GetFixed(9), c.fixed) << c.value;
  }
}

TEST_F(CurveStep, EvaluateInterpolatesAndContinuesTheEndSegments) {
  ICCStepChain holder(Small(0, 0, [](double x) { return x * x; }));
  auto* t = static_cast<ICCStep1DTable*>(holder.Get());
  // The spacing of the entries. At 0.5 + h/2 the result is the mean of entries 1024 and 1025. The
  // first segment rises from 0 to h * h, so one spacing below 0 it continues to -h * h; the last
  // segment's rise is likewise repeated once beyond 1.
  const double h = 1.0 / 2048;
  struct Case {
    double x, want;
  } cases[] = {
      {0.5, 0.25},
      {0.5 + 0.5 * h, 0.5 * (0.25 + (0.5 + h) * (0.5 + h))},
      {-h, -h * h},                                       // first segment continued
      {1.0 + h, 1.0 + (1.0 - (1 - h) * (1 - h))},         // last segment continued
  };
  for (const Case& c : cases) EXPECT_NEAR(t->Evaluate(c.x), c.want, 1e-7) << c.x;
}

// ---- shape ----------------------------------------------------------------------------------

TEST_F(CurveStep, ReverseComplementAndEquals) {
  ICCStepChain a(Small(0, 0, [](double x) { return 0.1 + 0.8 * x * x; }));
  ICCStepChain b(Small(1, 0, [](double x) { return 0.1 + 0.8 * x * x; }));
  auto* ta = static_cast<ICCStep1DTable*>(a.Get());
  auto* tb = static_cast<ICCStep1DTable*>(b.Get());
  EXPECT_TRUE(ta->Equals(tb)) << "entries only, whatever the channel";
  EXPECT_FALSE(ta->IsDecreasing());
  // Reverse only moves entries, so doing it twice must restore exact equality with tb. Complement
  // computes 1 - y in floating point, so its round trip below is checked with a tolerance instead.
  ta->Reverse();
  EXPECT_TRUE(ta->IsDecreasing());
  EXPECT_NEAR(ta->GetValue(0), 0.9, 1e-7);
  EXPECT_EQ(Table(ta)[-1], Table(ta)[0]) << "guards travel with the entries";
  EXPECT_FALSE(ta->Equals(tb));
  ta->Reverse();
  EXPECT_TRUE(ta->Equals(tb));
  ta->Complement();
  EXPECT_NEAR(ta->GetValue(2048), 0.1, 1e-7);
  ta->Complement();
  EXPECT_NEAR(Distance(ta, [](double x) { return 0.1 + 0.8 * x * x; }), 0.0, 1e-7);
  // Both tables get a NaN at the same index, so a comparison by bit pattern would call these two
  // entries equal while a comparison by value does not.
  tb->SetValue(5, std::numeric_limits<double>::quiet_NaN());
  ta->SetValue(5, std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(ta->Equals(tb)) << "NaN equals nothing";
  EXPECT_FALSE(ta->Equals(nullptr));
  // Both tables hold y = x; they differ in length, 2048 against 3000 as the last index.
  ICCStepChain large(Large(0, 2048, 0, [](double x) { return x; }));
  ICCStepChain large2(Large(0, 3000, 0, [](double x) { return x; }));
  EXPECT_FALSE(static_cast<ICCStep1DTable*>(large.Get())->Equals(static_cast<ICCStep1DTable*>(large2.Get())));
}

TEST_F(CurveStep, IdentityDependsOnTheCurveType) {
  auto identity = [](double x) { return x; };
  // For types 0 and 5 the entries decide; for types 1 to 4 the parameters do, whatever the table
  // holds. So gamma 1 over squared entries is an identity and gamma 2 over y = x is not. Type 3 is
  // not reported as an identity even with g = 1, a = 1 and no offsets. In type 4 the breakpoint d
  // is irrelevant once both pieces are y = x.
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<float> params;
    Curve entries;
    bool identity;
  } cases[] = {
      {"sampled identity", 0, {}, identity, true},
      {"sampled, one entry off", 0, {}, [](double x) { return x == 0.5 ? 0.5 + 1e-6 : x; }, false},
      {"sampled power identity", 5, {}, identity, true},
      {"gamma 1", 1, {1}, [](double x) { return x * x; }, true},
      {"gamma 2", 1, {2}, identity, false},
      {"square root", 2, {0.5f}, identity, false},
      {"parametric", 3, {1, 1, 0, 0}, identity, false},
      {"parametric with linear part, d any", 4, {1, 1, 0, 1, 0.3f, 0, 0}, identity, true},
      {"parametric with linear part, f set", 4, {1, 1, 0, 1, 0.3f, 0, 0.1f}, identity, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(Small(0, c.type, c.entries));
    auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
    std::copy(c.params.begin(), c.params.end(), t->Parameters());
    EXPECT_EQ(t->IsIdentity(), c.identity);
  }
  ICCStepChain large(Large(0, 4000, 0, identity));
  EXPECT_FALSE(large->IsIdentity()) << "a large table is never taken for an identity";
}

// ---- inversion ------------------------------------------------------------------------------

// Linear interpolation of the rising curve through the nodes (x_k, y_k), inverted, at y: the
// bound on how far inverted entries may lie from the true inverse is that of interpolating the
// inverse between nodes of the original curve, (dy)^2 max|f''| / 8 over a segment.
TEST_F(CurveStep, InvertingSampledCurvesGivesTheirInverses) {
  // For the straight line the table ends at 0.75, so larger y fall in the guard segment. One entry
  // is 2^-11 wide and the least rise is 2^-20, which gives the slope 2^9 = 512; the result then
  // meets the entry limit of 2 at y = 0.75 + 1/512. At y = 0 the first segment continued gives
  // -0.5.
  struct Case {
    const char* name;
    Curve f, inverse;
    double bound;
  } cases[] = {
      // Near 0 the inverse's segments are 2k+1 units wide: the worst is below 2e-6.
      {"x squared", [](double x) { return x * x; }, [](double y) { return std::sqrt(y); }, 2e-6},
      {"decreasing", [](double x) { return (1 - x) * (1 - x); }, [](double y) { return 1 - std::sqrt(y); }, 2e-6},
      // Below the curve's range the first segment continues; above it the flat guard segment
      // counts as the least rise, 2^-20 per entry, so the inverse climbs by 512 per unit.
      {"straight line", [](double x) { return 0.25 + 0.5 * x; },
       [](double y) { return y <= 0.75 ? std::max(-1.0, (y - 0.25) * 2) : std::min(2.0, 1 + (y - 0.75) * 512); },
       1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(Small(0, 0, c.f));
    auto* t = static_cast<ICCStep1DTable*>(holder.Get());
    // Read before Invert because the inversion works in place. The inverse of a falling curve
    // falls too, so the direction must survive.
    const bool decreasing = t->IsDecreasing();
    t->Invert();
    EXPECT_EQ(t->IsDecreasing(), decreasing);
    EXPECT_LE(Distance(t, c.inverse), c.bound);
    EXPECT_EQ(t->Op().code, opcode::Curve2049);
  }
}

TEST_F(CurveStep, SquareRootInvertsToGammaTwo) {
  ICCStepChain holder(Small(3, curvetype::SignedSqrt, [](double x) { return std::sqrt(x); }));
  auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
  t->Parameters()[0] = 0.5f;
  t->Invert();
  // The curve type and the operation code have to change together: the code selects how the curve
  // is evaluated, and a square root code with an exponent of 2 would disagree with the step's
  // type. 1 / 0.5 is exact in float, so the exponent is compared exactly.
  EXPECT_EQ(t->CurveType(), curvetype::Gamma);
  EXPECT_EQ(t->Op().code, opcode::GammaCurve);
  EXPECT_EQ(t->Parameters()[0], 2.0f);
  // The square root's first segment spans 0 .. 0.0221: x^2 interpolated over it is off by at
  // most 0.0221^2 / 4.
  EXPECT_LE(Distance(t, [](double x) { return x * x; }), 1.25e-4);
}

TEST_F(CurveStep, GammaInvertsItsExponentAndItsEntries) {
  ICCStepChain holder(Small(0, curvetype::Gamma, [](double x) { return std::pow(x, 2.2); }));
  auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
  t->Parameters()[0] = 2.2f;
  t->Invert();
  EXPECT_FLOAT_EQ(t->Parameters()[0], 1.0f / 2.2f);
  EXPECT_LE(Distance(t, [](double x) { return std::pow(x, 1 / 2.2); }), 1e-3);
  // For -1 a reciprocal exists, so the refusal concerns the sign and not just division by zero. It
  // has to come before the entries are inverted, or a failed call would leave the table and the
  // exponent describing different curves; entry 100 is the sample that shows it.
  for (float g : {0.0f, -1.0f}) {
    t->Parameters()[0] = g;
    const float before = t->Op().params.curve2049.table[100];
    EXPECT_EQ(CodeOf([&] { t->Invert(); }), kErrBPro) << g;
    EXPECT_EQ(t->Op().params.curve2049.table[100], before) << "entries untouched";
  }
}

// Through the kernels: the curve, then its inverse, gives back the input on 0..1.
TEST_F(CurveStep, ParametricCurvesFollowedByTheirInversesAreIdentities) {
  BuildKernelTable(false);
  // The last case joins at d = 0.1: the power part gives 0.145^2.2 + 0.04564, about 0.0599, and
  // the linear part gives 0.5 * 0.1 + 0.01 = 0.06. So e offsets the power part and f the linear
  // one, and the two must nearly meet for the curve to have a single inverse.
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<float> p;  // g, a, b, c, d, e, f
  } cases[] = {
      {"type 3", 3, {2.2f, 0.9f, 0.1f, 0.05f}},
      {"type 3, no offset", 3, {1.8f, 0.8f, 0.2f, 0.0f}},
      {"type 4, sRGB", 4, {2.4f, float(1 / 1.055), float(0.055 / 1.055), float(1 / 12.92), 0.04045f, 0, 0}},
      {"type 4, offsets", 4, {2.2f, 0.95f, 0.05f, 0.5f, 0.1f, 0.04564f, 0.01f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two equal steps are needed because Invert changes its own step. Only the parameters are set,
    // not the entries, since these curves are evaluated from their parameters.
    auto make = [&] {
      auto* t = NewStep<ICCStepSmall1DTable>(ctx, 0u, c.type);
      std::copy(c.p.begin(), c.p.end(), t->Parameters());
      return t;
    };
    ICCStepChain forward(make());
    ICCStepChain inverse(make());
    static_cast<ICCStep1DTable*>(inverse.Get())->Invert();
    // A type 3 curve has no linear part, yet its inverse is also expressed in the form that has
    // one.
    EXPECT_EQ(inverse->Op().code, opcode::ParametricCurveLinear);
    EXPECT_TRUE(Finite(static_cast<ICCStepSmall1DTable*>(inverse.Get())->Parameters(), 8));
    ZOLFloatSampleBlock block(4, 256);
    for (int32_t p = 0; p < block.capacity(); ++p) block.At(uint32_t(p), 0) = float(p) / float(block.capacity() - 1);
    // The kernels work in place, so the second run reads what the first one wrote. The first case
    // maps 1 to (0.9 + 0.1)^2.2 + 0.05 = 1.05, so the inverse must also handle values above 1 to
    // bring the last pixel back.
    ICCEngineStep::RunKernel(forward.Get(), block);
    ICCEngineStep::RunKernel(inverse.Get(), block);
    for (int32_t p = 0; p < block.capacity(); ++p)
      ASSERT_NEAR(block.At(uint32_t(p), 0), double(p) / (block.capacity() - 1), 1e-4) << "pixel " << p;
  }
}

TEST_F(CurveStep, ParametricCurvesWithoutAPositiveSlopeHaveNoInverse) {
  // With a = 0 or g = 0 the power part is constant, and with a < 0 it falls as x grows; each of
  // these must be refused.
  struct Case {
    const char* name;
    uint32_t type;
    std::vector<float> p;
  } cases[] = {
      {"type 3, a = 0", 3, {2.2f, 0, 0.1f, 0.05f}},
      {"type 3, a < 0, fractional g", 3, {2.2f, -0.5f, 1, 0}},
      {"type 4, a = 0", 4, {2.4f, 0, 0.1f, 0.1f, 0.04f, 0, 0}},
      {"type 4, a < 0", 4, {0.5f, -1, 1, 0.1f, 0.04f, 0, 0}},
      {"type 3, g = 0", 3, {0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(NewStep<ICCStepSmall1DTable>(ctx, 0u, c.type));
    auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
    std::copy(c.p.begin(), c.p.end(), t->Parameters());
    // All eight parameters and the operation code are saved first, so a refusal that had already
    // rewritten some of them would show.
    const std::vector<float> before(t->Parameters(), t->Parameters() + 8);
    const ZOLPixelOpCode code = t->Op().code;
    EXPECT_EQ(CodeOf([&] { t->Invert(); }), kErrBPro);
    EXPECT_EQ(std::vector<float>(t->Parameters(), t->Parameters() + 8), before);
    EXPECT_EQ(t->Op().code, code);
  }
}

TEST_F(CurveStep, PowerContinuationInvertsInItsOwnForm) {
  // y = (0.9 x + 0.05)^1.5 + 0.02 beyond the end, inverted: x = (a' y + b')^g' + c'.
  ICCStepChain holder(Small(0, curvetype::SampledPower, [](double x) { return 0.02 + 0.9 * x; }));
  auto* t = static_cast<ICCStep1DTable*>(holder.Get());
  // The arguments are g, a, b, c of y = (a x + b)^g + c. Solving for x gives g' = 1/g, a' = a^-g,
  // b' = -c a' and c' = -b/a, here about 0.667, 1.171, -0.0234 and -0.0556. The inverse therefore
  // fits in the same four numbers.
  t->SetEndExtrapolation(1.5f, 0.9f, 0.05f, 0.02f);
  t->Invert();
  const float* e = t->Extrapolation();
  ASSERT_TRUE(Finite(e, 4));
  // Both positions lie beyond the end, where the continuation applies. For x = 1.1, y is 1.04^1.5
  // + 0.02, about 1.081, and the inverted form has to return 1.1.
  for (double x : {1.1, 1.3}) {
    const double y = std::pow(0.9 * x + 0.05, 1.5) + 0.02;
    EXPECT_NEAR(std::pow(e[1] * y + e[2], e[0]) + e[3], x, 1e-5) << x;
  }
}

TEST_F(CurveStep, ConstantContinuationInvertsToTheConstantOfTheNewEnd) {
  // A curve that reaches 1.0 at 3/4 and stays there, continued by the constant 1.
  ICCStepChain holder(Small(0, curvetype::SampledPower, [](double x) { return std::min(1.0, x * 4 / 3); }));
  auto* t = static_cast<ICCStep1DTable*>(holder.Get());
  // With a = 0 and b = 0 the power term vanishes and c = 1 remains. Solving that form for x would
  // divide by a, so a constant needs its own treatment, and the finiteness checks below catch
  // infinities or NaN in either the step or its operation record.
  t->SetEndExtrapolation(1.0f, 0.0f, 0.0f, 1.0f);
  t->Invert();
  const float* e = t->Extrapolation();
  ASSERT_TRUE(Finite(e, 4)) << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
  EXPECT_EQ(e[1], 0.0f);
  EXPECT_EQ(e[3], float(t->GetValue(t->EndIndex()))) << "the constant is the inverted curve's own end";
  // Entry 1024 stands for y = 0.5, which the rising part x * 4 / 3 reaches at 0.375.
  EXPECT_NEAR(t->GetValue(1024), 0.375, 1e-6);
  const float* p = t->Op().params.curve2049.extension;
  EXPECT_TRUE(Finite(p, 4));
}

TEST_F(CurveStep, LargeTablesInvertLikeSmallOnes) {
  ICCStepChain holder(Large(0, 4096, 0, [](double x) { return x * x; }));
  auto* t = static_cast<ICCStep1DTable*>(holder.Get());
  // Entry 1 of the result stands for y = 1/4096 and must become 1/64, the position of original
  // entry 64, whose square is exactly that y.
  t->Invert();
  EXPECT_LE(Distance(t, [](double y) { return std::sqrt(y); }), 2e-6);
}

// ---- merging --------------------------------------------------------------------------------

TEST_F(CurveStep, MergeWithNextFollowsTheChain) {
  auto square = [](double x) { return x * x; };
  auto half = [](double x) { return 0.5 * x + 0.25; };
  auto identity = [](double x) { return x; };
  // Takes the twelve coefficients row by row; the fourth in each row is the offset. The matrix is
  // not over-range unless a case asks for it.
  auto matrix = [&](std::vector<double> v, uint8_t overRange = 0) {
    auto* m = NewStep<ICCStep3by4Matrix>(ctx, overRange);
    double rows[3][4];
    for (int i = 0; i < 12; ++i) rows[i / 4][i % 4] = v[size_t(i)];
    m->SetMatrix(rows);
    return m;
  };
  // Channels 0 and 2 pass through unchanged, while channel 1 becomes 0.5 x + 0.1.
  const std::vector<double> diagonal = {1, 0, 0, 0, 0, 0.5, 0, 0.1, 0, 0, 1, 0};
  // The chain is a function so that each case builds fresh steps when it runs. The check receives
  // them by their original positions, which stay valid after a merge because an absorbed step
  // remains in the chain as an identity.
  struct Case {
    const char* name;
    std::function<std::vector<ICCEngineStep*>()> chain;
    bool merged;
    std::function<void(const std::vector<ICCEngineStep*>&)> check;
  };
  auto curveIs = [&](size_t index, Curve f, double tol) {
    // Captures by copy: the returned check runs long after index, f and tol have gone out of
    // scope.
    return [=](const std::vector<ICCEngineStep*>& s) {
      EXPECT_LE(Distance(static_cast<ICCStep1DTable*>(s[index]), f), tol) << "step " << index;
    };
  };
  // A small table looks past tables of other channels for one of its own channel. Before a matrix,
  // its channel must feed just its own row, or no row at all. Where the matrix ignores the
  // channel, or the channel is 3 and the matrix has only three inputs, the curve has no effect and
  // becomes an identity, which also counts as a merge.
  Case cases[] = {
      {"other channels only", [&] { return std::vector<ICCEngineStep*>{Small(0, 0, square), Small(1, 0, half)}; }, false,
       curveIs(0, square, 1e-7)},
      {"same channel", [&] { return std::vector<ICCEngineStep*>{Small(0, 0, square), Small(1, 0, half), Small(0, 0, half)}; },
       true, [&](const std::vector<ICCEngineStep*>& s) {
         curveIs(0, [](double x) { return 0.5 * x * x + 0.25; }, 1e-6)(s);
         EXPECT_TRUE(s[2]->IsIdentity());
         curveIs(1, half, 1e-7)(s);
       }},
      {"a later table of another type", [&] { return std::vector<ICCEngineStep*>{Small(0, 0, square), Small(1, 1, half)}; },
       false, curveIs(0, square, 1e-7)},
      {"into a later large table", [&] { return std::vector<ICCEngineStep*>{Small(2, 0, square), Large(2, 4000, 0, half)}; },
       true, [&](const std::vector<ICCEngineStep*>& s) {
         // Here the later step keeps the result: the combined curve goes into the large table and
         // the small one in front becomes the identity. When a large table comes first, as in a
         // case further down, it takes in the small one instead.
         curveIs(1, [](double x) { return 0.5 * x * x + 0.25; }, 1e-6)(s);
         EXPECT_TRUE(s[0]->IsIdentity());
       }},
      {"large table of type 5", [&] { return std::vector<ICCEngineStep*>{Small(2, 0, square), Large(2, 4000, 5, half)}; },
       false, curveIs(0, square, 1e-7)},
      {"matrix scales and offsets the channel", [&] { return std::vector<ICCEngineStep*>{Small(1, 0, square), matrix(diagonal)}; },
       true, [&](const std::vector<ICCEngineStep*>& s) {
         // Channel 1 takes over its row: 0.5 * x^2 + 0.1 goes into the curve and the row is reset
         // to scale 1 and offset 0. Leaving the row as it was would apply scale and offset twice.
         curveIs(0, [](double x) { return 0.5 * x * x + 0.1; }, 1e-6)(s);
         const auto& m = static_cast<ICCStep3by4Matrix*>(s[1])->Matrix();
         EXPECT_EQ(m[1][1], 1.0);
         EXPECT_EQ(m[1][3], 0.0);
         EXPECT_TRUE(s[1]->IsIdentity());
         EXPECT_FALSE(static_cast<ICCStep1DTable*>(s[0])->MergeWithNext()) << "nothing left to absorb";
       }},
      {"matrix ignoring the channel", [&] { return std::vector<ICCEngineStep*>{Small(0, 0, square), matrix({0, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})}; },
       true, [&](const std::vector<ICCEngineStep*>& s) { EXPECT_TRUE(s[0]->IsIdentity()); }},
      {"channel 3 before a matrix", [&] { return std::vector<ICCEngineStep*>{Small(3, 0, square), matrix(diagonal)}; }, true,
       [&](const std::vector<ICCEngineStep*>& s) { EXPECT_TRUE(s[0]->IsIdentity()); }},
      {"matrix mixing the channel", [&] { return std::vector<ICCEngineStep*>{Small(1, 0, square), matrix({1, 0.2, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0})}; },
       false, curveIs(0, square, 1e-7)},
      {"matrix followed by a matrix", [&] { return std::vector<ICCEngineStep*>{Small(1, 0, square), matrix(diagonal), matrix(diagonal)}; },
       false, curveIs(0, square, 1e-7)},
      {"over-range matrix", [&] { return std::vector<ICCEngineStep*>{Small(1, 0, square), matrix(diagonal, 1)}; }, false,
       curveIs(0, square, 1e-7)},
      {"large, then small of the same channel", [&] { return std::vector<ICCEngineStep*>{Large(1, 3000, 0, square), Small(0, 0, half), Small(1, 0, half)}; },
       true, [&](const std::vector<ICCEngineStep*>& s) {
         curveIs(0, [](double x) { return 0.5 * x * x + 0.25; }, 1e-6)(s);
         EXPECT_TRUE(s[2]->IsIdentity());
       }},
      {"large, then large of the same channel", [&] { return std::vector<ICCEngineStep*>{Large(1, 3000, 0, square), Large(1, 3000, 0, half)}; },
       false, curveIs(0, square, 1e-7)},
      {"large before a matrix", [&] { return std::vector<ICCEngineStep*>{Large(1, 3000, 0, square), matrix(diagonal)}; }, false,
       curveIs(0, square, 1e-7)},
      {"end of the chain", [&] { return std::vector<ICCEngineStep*>{Small(0, 0, identity)}; }, false, curveIs(0, identity, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ICCEngineStep*> steps = c.chain();
    ICCStepChain chain;
    for (ICCEngineStep* s : steps) AppendStep(chain, s);
    // Asks just the first step to merge, which is why in most cases step 0 is the one examined.
    EXPECT_EQ(chain->MergeWithNext(), c.merged);
    c.check(steps);
  }
}

// ---- repair and smoothing -------------------------------------------------------------------

TEST_F(CurveStep, RepairMonotonicRisesStrictlyToTheEndValue) {
  struct Case {
    const char* name;
    Curve f;
    uint8_t wholeRange;
  } cases[] = {
      {"dip in the middle", [](double x) { return x < 0.5 ? x : (x < 0.6 ? 0.4 : x); }, 0},
      {"flat start and end kept", [](double x) { return std::min(0.9, std::max(0.1, x)); }, 0},
      {"flat start and end repaired", [](double x) { return std::min(0.9, std::max(0.1, x)); }, 1},
      {"noise", [](double x) { return x + 0.002 * std::sin(x * 2000); }, 0},
      {"steps", [](double x) { return std::floor(x * 8) / 8; }, 1},
      {"decreasing", [](double x) { return 1 - x + 0.003 * std::sin(x * 900); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(Small(0, 0, c.f));
    auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
    const bool decreasing = t->IsDecreasing();
    // A falling curve is examined in mirrored form, so that range, end value and rises can be read
    // as for a rising one. It is turned back before RepairMonotonic, which must see the original
    // direction, and mirrored again for the checks.
    if (decreasing) t->Reverse();
    // The range the repair works on, read as the repair reads it.
    uint32_t lo = 0, hi = 2048;
    // Finds the last entry of the flat start and the first of the flat end. For the curve held to
    // 0.1..0.9, lo is 204 and hi is 1844, as 0.1 * 2048 = 204.8 and 0.9 * 2048 = 1843.2. The
    // bounds keep at least one segment between them.
    if (!c.wholeRange && !decreasing) {
      while (lo < 2047 && t->GetFixed(lo + 1) == t->GetFixed(lo)) ++lo;
      while (hi > lo + 1 && t->GetFixed(hi - 1) == t->GetFixed(hi)) --hi;
    }
    // Saved before the repair and limited to 0..1. The noise case needs this: its last entry is
    // about 1.0019, so the repaired curve has to end at 1.0.
    const int32_t end = std::min(0x100000, std::max(0, t->GetFixed(hi)));
    if (decreasing) t->Reverse();
    t->RepairMonotonic(c.wholeRange);
    if (decreasing) t->Reverse();
    for (uint32_t i = lo + 1; i <= hi; ++i) {
      // Each rise lies between 2^-16 and 2^-6. A jump of 1/8 in the steps case is 131072 units, so
      // it has to be spread over at least 131072 / 16384 = 8 entries.
      const int32_t rise = t->GetFixed(i) - t->GetFixed(i - 1);
      ASSERT_GE(rise, 16) << "entry " << i;
      ASSERT_LE(rise, 16384) << "entry " << i;
    }
    EXPECT_EQ(t->GetFixed(hi), end);
    for (uint32_t i = 0; i < lo; ++i) EXPECT_EQ(t->GetFixed(i), t->GetFixed(lo)) << "flat start kept";
  }
}

TEST_F(CurveStep, SmoothKeepsTheEndsOfTheCurvedPart) {
  struct Case {
    const char* name;
    Curve f;
    uint32_t radius, passes;
  } cases[] = {
      {"noisy ramp", [](double x) { return x + 0.01 * std::sin(x * 3000); }, 8, 3},
      {"flat ends", [](double x) { return std::min(0.8, std::max(0.2, x + 0.01 * std::sin(x * 3000))); }, 8, 3},
      {"radius beyond the curved part", [](double x) { return x < 0.998 ? 0.3 : (x - 0.998) * 100 + 0.3; }, 50, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(Small(0, 0, c.f));
    auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
    // The curved part runs from the last entry of the flat start to the first of the flat end. In
    // the third case it is just entries 2043 to 2048, far shorter than the radius of 50, so the
    // averaging window cannot be taken whole.
    uint32_t lo = 0, hi = 2048;
    while (lo < 2048 && t->GetFixed(lo + 1) == t->GetFixed(lo)) ++lo;
    while (hi > lo && t->GetFixed(hi - 1) == t->GetFixed(hi)) --hi;
    std::vector<int32_t> before(2049);
    for (uint32_t i = 0; i <= 2048; ++i) before[i] = t->GetFixed(i);
    t->Smooth(c.radius, c.passes);
    EXPECT_EQ(t->GetFixed(lo), before[lo]);
    EXPECT_EQ(t->GetFixed(hi), before[hi]);
    for (uint32_t i = 0; i <= 2048; ++i) {
      if (i < lo || i > hi) {
        EXPECT_EQ(t->GetFixed(i), before[i]) << "outside the curved part, entry " << i;
      }
    }
    // Sums the absolute second differences, which are zero on a straight line: neighbours 0, 10, 0
    // contribute 20. The sum uses 64 bits, and the loop stays one entry inside each end because it
    // reads both neighbours.
    auto roughness = [&](auto get) {
      int64_t r = 0;
      for (uint32_t i = lo + 1; i < hi; ++i) r += std::abs(get(i + 1) - 2 * get(i) + get(i - 1));
      return r;
    };
    EXPECT_LT(roughness([&](uint32_t i) { return int64_t(t->GetFixed(i)); }),
              roughness([&](uint32_t i) { return int64_t(before[i]); }));
  }
  // Nothing to smooth in an identity or a constant.
  ICCStepChain flat(Small(0, 0, [](double) { return 0.4; }));
  auto* t = static_cast<ICCStepSmall1DTable*>(flat.Get());
  t->Smooth(8, 3);
  EXPECT_NEAR(Distance(t, [](double) { return 0.4; }), 0, 1e-7);
}

// ---- continuation beyond the end ------------------------------------------------------------

TEST_F(CurveStep, EndExtrapolationRecoversTheExponentOfAPowerCurve) {
  struct Case {
    const char* name;
    bool large;
    uint32_t n;
    double g;
    double flatFrom;  // entries flat from here on (1: no flat end)
  } cases[] = {
      // The slope difference is taken from float entries, which limits the fit for weakly
      // bent curves; these are the gamma-like ends the fit is made for.
      {"small, 2.2", false, 2048, 2.2, 1},  {"small, 1.0", false, 2048, 1.0, 1},
      {"small, 3.0", false, 2048, 3.0, 1},  {"small, flat end", false, 2048, 1.8, 0.75},
      {"large, 2.2", true, 4096, 2.2, 1},   {"large, 1.8", true, 4096, 1.8, 1},
      {"large, 8192 entries", true, 8192, 2.2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Below the flat part this is 0.9 x^g, which the continuation's form can match with b = 0, c =
    // 0 and a = 0.9^(1/g), about 0.953 for g = 2.2. The recovered exponent can therefore be
    // compared directly with g.
    auto f = [&](double x) { return 0.9 * std::pow(std::min(x, c.flatFrom), c.g); };
    ICCStepChain holder(c.large ? static_cast<ICCEngineStep*>(Large(0, c.n, 5, f)) : Small(0, 5, f));
    auto* t = static_cast<ICCStep1DTable*>(holder.Get());
    // The flag lets the fit step back over a flat end. With flatFrom = 0.75 the end should be near
    // entry 1536 of 2048, and the check below allows one entry either way.
    t->ComputeEndExtrapolation(c.flatFrom < 1 ? 1 : 0);
    const uint32_t end = t->EndIndex();
    EXPECT_NEAR(double(end) / c.n, c.flatFrom, 1.5 / c.n);
    const float* e = t->Extrapolation();
    EXPECT_NEAR(e[0], c.g, 0.01 * c.g);
    // The continuation meets the last sampled entry.
    const double xEnd = double(end) / c.n;
    EXPECT_NEAR(std::pow(e[1] * xEnd + e[2], e[0]) + e[3], t->GetValue(end), 1e-5);
    // The operation's threshold must match the step's own end index, or the kernels would change
    // to the continuation at a different entry from the one it was fitted to.
    EXPECT_EQ(c.large ? t->Op().params.curveTable.threshold : t->Op().params.curve2049.threshold, end);
  }
}

TEST_F(CurveStep, EndExtrapolationFallsBackOnEndsWithoutAPowerFit) {
  // There are two fallbacks. The values 1, 0, 0, c give the constant c, the end value, such as 0.8
  // for the falling end. The values 1, 1, 0, 0 give y = x, used when the exponent is out of reach;
  // x^40 ends at 1, so the line still meets it there.
  struct Case {
    const char* name;
    Curve f;
    std::vector<float> want;  // g, a, b; c is checked separately when it is the end value
    bool constant;
  } cases[] = {
      {"falling end", [](double x) { return x < 0.9 ? x : 1.8 - x; }, {1, 0, 0}, true},
      {"flat end without the flag", [](double x) { return std::min(x, 0.5); }, {1, 0, 0}, true},
      {"exponent beyond 10", [](double x) { return std::pow(x, 40); }, {1, 1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICCStepChain holder(Small(0, 5, c.f));
    auto* t = static_cast<ICCStep1DTable*>(holder.Get());
    t->ComputeEndExtrapolation(0);
    const float* e = t->Extrapolation();
    for (size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(e[k], c.want[k]) << k;
    if (c.constant) {
      EXPECT_EQ(e[3], float(t->GetValue(t->EndIndex())));
    }
  }
}

// A large table whose entries go flat early: the scan would stop at entry 30 while the second
// slope window, n/200 entries lower, reaches below the entries.
TEST_F(CurveStep, LargeEndExtrapolationKeepsBothSlopeWindowsInsideTheEntries) {
  for (uint32_t n : {4096u, 8000u}) {
    SCOPED_TRACE(n);
    ICCStepChain holder(Large(0, n, 5, [n](double x) { return std::min(x, 20.0 / n) * 10; }));
    auto* t = static_cast<ICCStep1DTable*>(holder.Get());
    t->ComputeEndExtrapolation(1);
    // For n = 8000 the second window lies 40 entries lower, so an end at entry 30 would put it at
    // negative indices. The end must stay at 62 or above there, and at 42 or above for n = 4096,
    // although the flat run begins at entry 20.
    EXPECT_GE(t->EndIndex(), n / 200 + 22);
    EXPECT_TRUE(Finite(t->Extrapolation(), 4));
    EXPECT_EQ(t->Op().params.curveTable.threshold, t->EndIndex());
  }
  // A short large table leaves no room for the windows at all: the continuation is y = x.
  ICCStepChain tiny(Large(0, 20, 5, [](double x) { return x * x; }));
  auto* t = static_cast<ICCStep1DTable*>(tiny.Get());
  t->ComputeEndExtrapolation(0);
  EXPECT_EQ(std::vector<float>(t->Extrapolation(), t->Extrapolation() + 4), (std::vector<float>{1, 1, 0, 0}));
}

TEST_F(CurveStep, SetEndExtrapolationPlacesTheEndAtTheFlatRun) {
  ICCStepChain holder(Small(0, 5, [](double x) { return std::min(x, 0.5); }));
  auto* t = static_cast<ICCStep1DTable*>(holder.Get());
  t->SetEndExtrapolation(1, 2, 0, -0.5f);
  EXPECT_EQ(t->EndIndex(), 1024u);
  ICCStepChain flat(Small(0, 5, [](double) { return 0.5; }));
  auto* f = static_cast<ICCStep1DTable*>(flat.Get());
  f->SetEndExtrapolation(1, 1, 0, 0);
  EXPECT_EQ(f->EndIndex(), 30u) << "never below entry 30";
}

// ---- data and construction ------------------------------------------------------------------

TEST_F(CurveStep, FreeAndAllocateDataKeepTheOperationOnValidData) {
  ICCStepChain holder(Small(0, 0, [](double x) { return x; }));
  auto* t = static_cast<ICCStepSmall1DTable*>(holder.Get());
  // 8224 bytes hold 2056 floats: the 2049 entries, the two guards and five more. Entry 0 sits one
  // float into the block, which leaves room for the guard at index -1.
  EXPECT_EQ(t->DataSize(), 8224u);
  EXPECT_EQ(t->Op().params.curve2049.table, static_cast<float*>(t->Data()) + 1);
  const int64_t live = alloc.live;
  t->FreeData();
  EXPECT_EQ(t->Data(), nullptr);
  // The operation's pointer must be cleared with the block and set again by AllocateData, or it
  // would point into freed memory. After reallocation the test compares pointers, sizes and the
  // count of live blocks, and not the entries.
  EXPECT_EQ(t->Op().params.curve2049.table, nullptr);
  EXPECT_EQ(alloc.live, live - 1);
  t->FreeData();  // twice is harmless
  t->AllocateData();
  ASSERT_NE(t->Data(), nullptr);
  EXPECT_EQ(t->Op().params.curve2049.table, static_cast<float*>(t->Data()) + 1);
  EXPECT_EQ(alloc.lastSize, 8224u);
  void* block = t->Data();
  t->AllocateData();  // present already: kept
  EXPECT_EQ(t->Data(), block);
  EXPECT_EQ(alloc.live, live);

  ICCStepChain large(Large(0, 3000, 0, [](double x) { return x; }));
  EXPECT_EQ(large->DataSize(), 0u) << "large entries are never purged";
  large->FreeData();
  EXPECT_NE(large->Op().params.curveTable.table, nullptr);
}

TEST_F(CurveStep, ConstructionRefusesWhatTheRecordsCannotHold) {
  // Curve types end at 5. For the large tables the size is the concern: 0xFFFFFFFF + 1 entries
  // wraps to 0 in 32 bits, and 0x3FFFFFFA gives 0x3FFFFFFD floats with the guards, or 0xFFFFFFF4
  // bytes, only 12 short of 2^32.
  EXPECT_EQ(CodeOf([&] { NewStep<ICCStepSmall1DTable>(ctx, 0u, 6u); }), kErrBPro);
  EXPECT_EQ(CodeOf([&] { NewStep<ICCStepLarge1DTable>(ctx, 0u, 0xFFFFFFFFu, 0u); }), kErrBPro);
  EXPECT_EQ(CodeOf([&] { NewStep<ICCStepLarge1DTable>(ctx, 0u, 0x3FFFFFFAu, 0u); }), kErrBPro);
  ICCStepChain other(NewStep<ICCStepLarge1DTable>(ctx, 0u, 5000u, 2u));
  EXPECT_EQ(other->Op().code, 0u) << "a large table has no parametric form";
  // A refused allocation fails the construction and leaks nothing.
  alloc.refuseAfter = 1;
  EXPECT_EQ(CodeOf([&] { NewStep<ICCStepSmall1DTable>(ctx, 0u, 0u); }), kErrMemF);
  alloc.refuseAfter = -1;
}

}  // namespace
}  // namespace zol
