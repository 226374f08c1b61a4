/*
 * Checks single processing operations against double-precision formulas written out in the tests.
 * Apply sends stride-4 pixels through the dispatcher and returns the changed copy; CurveOp and
 * Segmented fill the parameter blocks for the curve operations. These blocks hold raw pointers, so
 * the tables and parameter arrays have to outlive the operation. Expected values come from
 * reference helpers such as InterpRef and LabFromFReference, whose limits are part of what is
 * tested: where a value is clamped, extended or mirrored matters as much as the arithmetic.
 */
#include <cmath>
#include <limits>
#include "kernel_test_util.h"
#include "zol/fourcc.h"

namespace zol::test {
namespace {

using ProcessingOps = PortableKernels;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// NaN gives the lower bound here, and the clamping sampled curve is held to that.
double Clamp01d(double v) { return std::isnan(v) ? 0.0 : std::min(1.0, std::max(0.0, v)); }

// Runs one op on pixels of stride 4 through the dispatcher.
std::vector<float> Apply(const ZOLPixelOp& op, std::vector<float> px) {
  // The operation works in place on the by-value copy, so the caller keeps its input for
  // comparison. The size should be a multiple of 4; leftover floats are not processed.
  CallRunProcessingOp(px.data(), uint32_t(px.size() / 4), 4, &op);
  return px;
}

TEST_F(ProcessingOps, MatricesMatchDoublePrecisionProducts) {
  std::mt19937 rng(3);
  // Inputs reach a little outside 0..1 and coefficients are signed, so results fall on both sides
  // of the clamp as well as inside it.
  std::uniform_real_distribution<float> coef(-1.5f, 1.5f), in(-0.2f, 1.2f);
  for (ZOLPixelOpCode code : {opcode::MatrixOffset, opcode::MatrixOffsetClamp, opcode::MatrixClamp}) {
    for (int trial = 0; trial < 50; ++trial) {
      ZOLPixelOp op = MakeOp(code);
      // The form without offsets keeps its matrix in a different parameter struct, so the pointer
      // has to follow the code.
      float* m = code == opcode::MatrixClamp ? op.params.matrix.matrix : op.params.matrixOffset.matrix;
      for (int i = 0; i < 9; ++i) m[i] = coef(rng);
      const bool offsets = code != opcode::MatrixClamp;
      if (offsets)
        for (float& o : op.params.matrixOffset.offsets) o = coef(rng) * 0.3f;
      std::vector<float> px(64 * 4);
      for (float& v : px) v = in(rng);
      const std::vector<float> out = Apply(op, px);
      for (size_t p = 0; p < 64; ++p) {
        for (int r = 0; r < 3; ++r) {
          double y = 0;
          for (int k = 0; k < 3; ++k) y += double(m[r * 3 + k]) * px[p * 4 + k];
          if (offsets) y += op.params.matrixOffset.offsets[r];
          if (code != opcode::MatrixOffset) y = Clamp01d(y);
          ASSERT_NEAR(out[p * 4 + r], y, 1e-6) << "code " << code << " pixel " << p << " row " << r;
        }
        // Comparing bits rather than values would also catch a changed sign of zero.
        ASSERT_EQ(Bits(out[p * 4 + 3]), Bits(px[p * 4 + 3])) << "channel 3 untouched";
      }
    }
  }
}

TEST_F(ProcessingOps, MatrixOffsetClampsOnlyInTheClampingForm) {
  for (ZOLPixelOpCode code : {opcode::MatrixOffsetClamp, opcode::MatrixOffset}) {
    ZOLPixelOp op = MakeOp(code);
    // Index r * 4 is the diagonal of a row-major 3x3 matrix. With offsets of 2 the first channel
    // becomes 0.5 + 2 = 2.5, which is either cut to 1 or passed on.
    for (int r = 0; r < 3; ++r) op.params.matrixOffset.matrix[r * 4] = 1.0f;
    for (float& o : op.params.matrixOffset.offsets) o = 2.0f;
    const auto out = Apply(op, {0.5f, 0.25f, 0.75f, 0.0f});
    for (int r = 0; r < 3; ++r) {
      if (code == opcode::MatrixOffsetClamp) EXPECT_EQ(out[r], 1.0f);
      else EXPECT_GT(out[r], 2.0f);
    }
  }
}

TEST_F(ProcessingOps, DiagonalColumnAndRowForms) {
  ZOLPixelOp scale = MakeOp(opcode::ScaleClamp), gray3 = MakeOp(opcode::GrayTo3),
             weighted = MakeOp(opcode::WeightedGray);
  const float s[3] = {0.5f, 2.0f, -1.0f};
  // The same vector drives two operations. ScaleClamp multiplies channel k by s[k]: 0.4, 0.8 and
  // -0.3 cut to 0. GrayTo3 multiplies channel 0 by each entry: 0.4, 1.6 cut to 1, and -0.8 cut to
  // 0.
  for (int k = 0; k < 3; ++k) scale.params.vector3.v[k] = gray3.params.vector3.v[k] = s[k];
  const float w[3] = {0.2126f, 0.7152f, 0.0722f};
  for (int k = 0; k < 3; ++k) weighted.params.vector3.v[k] = w[k];
  const std::vector<float> px = {0.8f, 0.4f, 0.3f, 7.0f};
  auto a = Apply(scale, px);
  EXPECT_FLOAT_EQ(a[0], 0.4f);
  EXPECT_FLOAT_EQ(a[1], 0.8f);
  EXPECT_EQ(a[2], 0.0f);
  auto b = Apply(gray3, px);
  EXPECT_FLOAT_EQ(b[0], 0.4f);
  EXPECT_EQ(b[1], 1.0f);
  EXPECT_EQ(b[2], 0.0f);
  auto c = Apply(weighted, px);
  EXPECT_NEAR(c[0], 0.2126 * 0.8 + 0.7152 * 0.4 + 0.0722 * 0.3, 1e-6);
  // The weighted sum goes to channel 0 and channels 1 and 2 are cleared, while the fourth float
  // keeps its 7.
  EXPECT_EQ(c[1], 0.0f);
  EXPECT_EQ(c[2], 0.0f);
  EXPECT_EQ(c[3], 7.0f);
}

// CIE Lab from f(X/Xn), f(Y/Yn), f(Z/Zn), with the pipeline's encodings of both sides.
void LabFromFReference(const double f[3], double lab[3]) {
  // The f values are stored as 0.725 f - 0.1, which is undone here. L has an upper limit but no
  // lower one, unlike a and b.
  const double fx = (f[0] + 0.1) / 0.725, fy = (f[1] + 0.1) / 0.725, fz = (f[2] + 0.1) / 0.725;
  lab[0] = std::min(1.0, (116.0 * fy - 16.0) / 100.0);
  lab[1] = Clamp01d((500.0 * (fx - fy) + 128.0) / 256.0);
  lab[2] = Clamp01d((200.0 * (fy - fz) + 128.0) / 256.0);
}

TEST_F(ProcessingOps, LabStepsFollowTheCieDefinition) {
  const ZOLPixelOp toLab = MakeOp(opcode::LabFromF), toF = MakeOp(opcode::FFromLab);
  // Traced for L: fy = (0.2 + 0.1) / 0.725 = 0.41379, and 116 fy - 16 = 32, stored as 0.32.
  auto known = Apply(toLab, {0.3f, 0.2f, 0.1f, 0.0f});
  EXPECT_NEAR(known[0], 0.32f, 1e-7);
  EXPECT_NEAR(known[1], 0.7693965f, 1e-7);
  EXPECT_NEAR(known[2], 0.6077586f, 1e-7);
  EXPECT_LT(Apply(toLab, {0.3f, -0.1f, 0.1f, 0.0f})[0], 0.0f) << "no lower limit on L";

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 2000; ++i) {
    const std::vector<float> f = {u(rng), u(rng), u(rng), 0.0f};
    const double fd[3] = {f[0], f[1], f[2]};
    double lab[3];
    LabFromFReference(fd, lab);
    const auto got = Apply(toLab, f);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], lab[k], 2e-6) << "LabFromF " << i << " ch " << k;

    // f-space from Lab: fy = (L* + 16)/116, fx = fy + a*/500, fz = fy - b*/200.
    const std::vector<float> lab3 = {u(rng), u(rng), u(rng), 0.0f};
    const double fy = (100.0 * lab3[0] + 16.0) / 116.0;
    const double fx = fy + (256.0 * lab3[1] - 128.0) / 500.0, fz = fy - (256.0 * lab3[2] - 128.0) / 200.0;
    // The middle value needs no clamp: L = 0 gives fy = 16/116 and exactly 0, and L = 1 gives fy =
    // 1 and 0.625.
    const double want[3] = {Clamp01d(0.725 * fx - 0.1), 0.725 * fy - 0.1, Clamp01d(0.725 * fz - 0.1)};
    const auto gotF = Apply(toF, lab3);
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(gotF[k], want[k], 2e-6) << "FFromLab " << i << " ch " << k;
    // Clamping X or Z loses part of a or b, so the round trip is checked only where neither
    // reached a bound.
    if (want[0] > 0 && want[0] < 1 && want[2] > 0 && want[2] < 1) {
      const auto back = Apply(toLab, gotF);
      for (int k = 0; k < 3; ++k) ASSERT_NEAR(back[k], lab3[k], 3e-6) << "round trip " << i;
    }
  }
}

// Linear interpolation of a table in double, the interval limited to the table.
double InterpRef(const GuardedTable& t, uint32_t last, double s) {
  // NaN has to leave before the conversion to an integer, which is undefined for it.
  if (std::isnan(s)) return std::nan("");
  double i = std::floor(s);
  if (i < 0) i = 0;
  if (i > last) i = last;
  const uint32_t k = uint32_t(i);
  // At and above the last entry both ends are t[last], so the curve stays flat: x = 2 gives the
  // same as x = 1. Below 0 the index stays 0 while s - i is negative, which extends the first
  // interval downwards.
  const double a = t[k], b = k + 1 <= last ? t[k + 1] : t[last];
  return a + (b - a) * (s - i);
}

ZOLPixelOp CurveOp(ZOLPixelOpCode code, const GuardedTable& t, const float* params,
                   uint32_t channel = 1) {
  ZOLPixelOp op = MakeOp(code);
  op.params.curve2049.channel = channel;
  op.params.curve2049.table = t.entries();
  op.params.curve2049.curve = params;
  return op;
}

TEST_F(ProcessingOps, SampledCurvesInterpolateTheirTable) {
  const auto t = GuardedTable::From(2048, [](double x) { return std::pow(x, 2.2) * 0.9 + 0.05; });
  const ZOLPixelOp op = CurveOp(opcode::Curve2049, t, nullptr);
  // Covers both ends, values beyond them, an exact table position (1/2048), the largest float
  // below 1, and NaN.
  const float xs[] = {0.0f, 0.5f, 1.0f, 2.0f, -0.5f, 0.123456f, 0.99999994f, 1.0f / 2048, kNaN};
  for (float x : xs) {
    const auto out = Apply(op, {9.0f, x, 9.0f, 9.0f});
    const double want = Clamp01d(InterpRef(t, 2048, double(x) * 2048));
    EXPECT_NEAR(out[1], want, 1e-6) << "x " << x;
    EXPECT_EQ(out[0], 9.0f);
    EXPECT_EQ(out[2], 9.0f);
  }
  // These inputs fall exactly on entries, so the fraction adds nothing and the entry must come
  // back unchanged.
  EXPECT_EQ(Apply(op, {0, 1.0f, 0, 0})[1], t[2048]);
  EXPECT_EQ(Apply(op, {0, 0.5f, 0, 0})[1], t[1024]);
  EXPECT_EQ(Apply(op, {0, 2.0f, 0, 0})[1], t[2048]);

  // Other table sizes through code 15.
  for (uint32_t last : {1u, 2u, 255u, 4095u}) {
    const auto tn = GuardedTable::From(last, [](double x) { return std::sqrt(x); });
    ZOLPixelOp opn = MakeOp(opcode::CurveTable);
    // The fields are channel, last index, table, threshold and extension; the last two are unused
    // by this code, so 0 and null are given. A last index of 1 is a table of two entries.
    opn.params.curveTable = {2, last, tn.entries(), 0, nullptr};
    std::mt19937 rng(last);
    std::uniform_real_distribution<float> u(-0.1f, 1.1f);
    for (int i = 0; i < 200; ++i) {
      const float x = u(rng);
      const double want = Clamp01d(InterpRef(tn, last, double(x) * last));
      ASSERT_NEAR(Apply(opn, {0, 0, x, 0})[2], want, 2e-6) << "N " << last << " x " << x;
    }
  }
}

TEST_F(ProcessingOps, GammaCurveUsesTheTableOnlyForOrdinaryGammas) {
  for (float g : {2.2f, 2.6f, 0.3f, 1.0f}) {
    // The table deliberately differs from the power so the chosen path shows.
    const auto t = GuardedTable::From(2048, [](double x) { return x * 0.5; });
    const float params[8] = {g, 0, 0, 0, 0, 0, 0, 0};
    const ZOLPixelOp op = CurveOp(opcode::GammaCurve, t, params);
    // The table serves gammas from 0.4 to 2.5 and magnitudes up to 1; everything else is computed
    // as a power. With g = 2.2, x = 0.5 gives 0.25 from the halving table where the power would
    // give about 0.218, and x = -0.5 gives -0.25.
    const bool table = g >= 0.4f && g <= 2.5f;
    for (float x : {0.25f, 0.5f, 1.0f, -0.5f, 1.5f, -1.5f}) {
      const double ax = std::fabs(x);
      double v = (table && ax <= 1.0) ? ax * 0.5 : std::pow(ax, double(g));
      if (x < 0) v = -v;
      // Results above 1, such as 1.5 raised to 2.6, get a tolerance that grows with their size.
      EXPECT_NEAR(Apply(op, {0, x, 0, 0})[1], v, 1e-6 * std::max(1.0, std::fabs(v))) << "g " << g << " x " << x;
    }
  }
  const auto t = GuardedTable::From(2048, [](double x) { return std::pow(x, 2.2); });
  const float params[8] = {2.2f};
  EXPECT_EQ(Apply(CurveOp(opcode::GammaCurve, t, params), {0, -0.5f, 0, 0})[1], -t[1024]);
}

TEST_F(ProcessingOps, SignedSqrtKeepsTheSign) {
  const auto t = GuardedTable::From(2048, [](double x) { return x; });
  const ZOLPixelOp op = CurveOp(opcode::SignedSqrt, t, nullptr, 0);
  for (float x : {0.0f, 0.25f, 2.0f, -0.81f}) {
    const double want = x < 0 ? -std::sqrt(-double(x)) : std::sqrt(double(x));
    EXPECT_NEAR(Apply(op, {x, 0, 0, 0})[0], want, 1e-7) << x;
  }
}

TEST_F(ProcessingOps, ParametricCurvesMatchTheirFormulas) {
  const auto t = GuardedTable::From(2048, [](double x) { return x; });
  // The first five values are those of the sRGB decoding curve. The last three are nonzero so that
  // a dropped constant or mirror term would show.
  const float p[8] = {2.4f, 1.0f / 1.055f, 0.055f / 1.055f, 1.0f / 12.92f, 0.04045f, 0.01f, 0.002f, 0.3f};
  const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6], mirror = p[7];
  // Here c is the constant added after the power, while in type 13 it is the slope of the linear
  // part.
  auto type12 = [&](double x) {
    const double base = x * a + b;
    return base < 0 ? c : std::pow(base, g) + c;
  };
  auto type13 = [&](double x) {
    // The linear part ends before d: x = 0.04045 already takes the power branch.
    if (x < d) return c * x + f;
    const double base = x * a + b;
    return base < 0 ? e : std::pow(base, g) + e;
  };
  const ZOLPixelOp op12 = CurveOp(opcode::ParametricCurve, t, p);
  const ZOLPixelOp op13 = CurveOp(opcode::ParametricCurveLinear, t, p);
  for (float x : {0.0f, 0.01f, 0.04045f, 0.2f, 0.5f, 1.0f, 1.3f, -0.2f, -0.7f}) {
    const double ax = std::fabs(x);
    // Negative inputs are evaluated at their magnitude and subtracted from the mirror value, so
    // 0.3 - f(0.2) is expected for x = -0.2.
    const double w12 = x >= 0 ? type12(ax) : mirror - type12(ax);
    const double w13 = x >= 0 ? type13(ax) : mirror - type13(ax);
    EXPECT_NEAR(Apply(op12, {0, x, 0, 0})[1], w12, 2e-6) << "type 12, x " << x;
    EXPECT_NEAR(Apply(op13, {0, x, 0, 0})[1], w13, 2e-6) << "type 13, x " << x;
  }
  // A negative base takes the constant.
  const float neg[8] = {2.0f, 1.0f, -0.5f, 0.125f, 0, 0, 0, 0};
  EXPECT_EQ(Apply(CurveOp(opcode::ParametricCurve, t, neg), {0, 0.25f, 0, 0})[1], 0.125f);
}

TEST_F(ProcessingOps, SampledCurvesWithPowerExtension) {
  const auto t = GuardedTable::From(2048, [](double x) { return x * 0.8; });
  const float ext[4] = {1.5f, 0.9f, 0.05f, 0.01f};
  ZOLPixelOp op = CurveOp(opcode::Curve2049Power, t, nullptr, 2);
  // The threshold is in table positions, so 1024 stands for x = 0.5, and that position still reads
  // the table.
  op.params.curve2049.threshold = 1024;
  op.params.curve2049.extension = ext;
  for (float x : {0.25f, 0.5f, 0.75f, 1.0f, 1.5f, -0.25f, -0.75f}) {
    const double s = std::fabs(double(x)) * 2048;
    // The extension works on s, so its slope is divided by 2048. For x = 0.75 it gives (0.9 * 0.75
    // + 0.05)^1.5 + 0.01, about 0.627, where the table would give 0.6.
    double v = s <= 1024 ? InterpRef(t, 2048, s) : std::pow(s * (0.9 / 2048) + 0.05, 1.5) + 0.01;
    if (x < 0) v = 2 * t[0] - v;
    EXPECT_NEAR(Apply(op, {0, 0, x, 0})[2], v, 2e-6) << "x " << x;
  }

  const uint32_t last = 100;
  // The table starts at 0.1 rather than 0, which makes the mirroring about entry 0 visible: a
  // negative x gives 0.2 - v instead of plain -v.
  const auto tn = GuardedTable::From(last, [](double x) { return 0.1 + x * 0.8; });
  for (uint32_t threshold : {40u, last}) {
    ZOLPixelOp opn = MakeOp(opcode::CurveTablePower);
    opn.params.curveTable = {0, last, tn.entries(), threshold, ext};
    for (float x : {0.1f, 0.37f, 0.7f, 1.0f, 1.2f, -0.6f}) {
      const double s = std::fabs(double(x)) * last;
      double v = s <= threshold ? InterpRef(tn, last, s) : std::pow(s * (0.9 / last) + 0.05, 1.5) + 0.01;
      if (x < 0) v = 2 * tn[0] - v;
      EXPECT_NEAR(Apply(opn, {x, 0, 0, 0})[0], v, 2e-6) << "threshold " << threshold << " x " << x;
      if (threshold == last && std::fabs(x) <= 1.0f) {
        EXPECT_NEAR(Apply(opn, {std::fabs(x), 0, 0, 0})[0], InterpRef(tn, last, s), 2e-6)
            << "a threshold of N never extends inside 0..1";
      }
    }
  }
}

struct Segmented {
  std::vector<float> breakpoints;
  std::vector<uint32_t> kinds, types, counts;
  std::vector<std::vector<float>> params, samples;
  std::vector<const float*> paramPtrs, samplePtrs;
  ZOLPixelOp op = MakeOp(opcode::MPESegmentedCurve);
  // Call this once, after the vectors have their final contents: it stores their addresses in op,
  // and a second call would append the pointers again. Moving the object keeps the vectors'
  // buffers and so the pointers; a copy would refer to the original's buffers.
  void Finish(uint32_t channel) {
    for (auto& p : params) paramPtrs.push_back(p.empty() ? nullptr : p.data());
    for (auto& s : samples) {
      samplePtrs.push_back(s.empty() ? nullptr : s.data());
      counts.push_back(uint32_t(s.size()));
    }
    op.params.segmentedCurve = {channel,          uint32_t(kinds.size()), breakpoints.data(), kinds.data(),
                                types.data(),     paramPtrs.data(),       counts.data(),      samplePtrs.data()};
  }
};

// Three segments: a type-0 formula up to 0, samples of x^2 on 0..1, a type-2 formula above 1.
Segmented ThreeSegments(std::vector<float> middleSamples) {
  Segmented s;
  // Three segments need two breakpoints. An upper breakpoint belongs to the segment below it, so 0
  // is still in segment 0 and 1 is still in segment 1.
  s.breakpoints = {0.0f, 1.0f};
  s.kinds = {FourCC("parf"), FourCC("samf"), FourCC("parf")};
  s.types = {0, 0, 2};
  s.params = {{1.0f, 0.5f, 0.0f, 0.0f}, {}, {0.5f, 2.0f, 1.0f, -1.0f, 0.5f}};
  s.samples = {{}, std::move(middleSamples), {}};
  s.Finish(1);
  return s;
}

TEST_F(ProcessingOps, SegmentedCurveChoosesSegmentsByBreakpoint) {
  std::vector<float> squares;
  for (int i = 0; i <= 16; ++i) squares.push_back(float((i / 16.0) * (i / 16.0)));
  Segmented s = ThreeSegments(squares);
  auto sampled = [&](double x) {
    // Seventeen samples span sixteen intervals. For x = 0.3, u = 4.8 and j = 4, and the result is
    // 0.090625 rather than the true square 0.09. The cap at 15 lets x = 1 reach the last sample
    // with a fraction of 1.
    const double u = std::min(1.0, std::max(0.0, x)) * 16;
    const int j = std::min(15, int(u));
    return squares[j] + (squares[j + 1] - squares[j]) * (u - j);
  };
  struct Case {
    float x;
    double want;
  };
  const Case cases[] = {
      {-0.5f, 0.5 * -0.5 + 0.0},                 // segment 0: (p1 x + p2)^p0 + p3
      {0.0f, 0.0},                               // x = 0 is still segment 0
      {0.5f, sampled(0.5)},                      // segment 1
      {0.3f, sampled(0.3)},
      {1.0f, squares.back()},                    // the upper breakpoint yields the last sample
      {1.5f, std::pow(2.0, 1.0 * 1.5 - 1.0) * 0.5 + 0.5},  // segment 2: p1^(p2 x + p3) p0 + p4
  };
  for (const Case& c : cases) {
    std::vector<float> px = {0, c.x, 0, 0};
    CallRunProcessingOp(px.data(), 1, 4, &s.op);
    EXPECT_NEAR(px[1], c.want, 1e-6) << "x " << c.x;
  }
  std::vector<float> px = {0, kNaN, 0, 0};
  CallRunProcessingOp(px.data(), 1, 4, &s.op);
  EXPECT_TRUE(std::isnan(px[1])) << "NaN takes segment 0 (here a power of a negative base)";
}

TEST_F(ProcessingOps, SegmentedCurveLogFormula) {
  Segmented s;
  // With no breakpoints the single segment covers the whole axis. At x = 1 the formula gives
  // log10(4) * 0.5 + 0.25, about 0.551.
  s.breakpoints = {};
  s.kinds = {FourCC("parf")};
  s.types = {1};
  s.params = {{2.0f, 0.5f, 3.0f, 1.0f, 0.25f}};
  s.samples = {{}};
  s.Finish(0);
  for (float x : {0.1f, 0.5f, 1.0f}) {
    std::vector<float> px = {x, 0, 0, 0};
    CallRunProcessingOp(px.data(), 1, 4, &s.op);
    EXPECT_NEAR(px[0], std::log10(std::pow(double(x), 2.0) * 3.0 + 1.0) * 0.5 + 0.25, 1e-6) << x;
  }
}

TEST_F(ProcessingOps, SampledSegmentWithFewerThanTwoSamplesStaysInBounds) {
  // Exactly sized buffers, so that a read past them shows under the address sanitizer.
  for (size_t n : {0u, 1u}) {
    Segmented s = ThreeSegments(std::vector<float>(n, 0.625f));
    // All three inputs lie in the sampled segment; 0 would belong to segment 0. No samples must
    // give 0, and one sample is used as a constant.
    for (float x : {0.0001f, 0.5f, 1.0f}) {
      std::vector<float> px = {0, x, 0, 0};
      CallRunProcessingOp(px.data(), 1, 4, &s.op);
      EXPECT_EQ(px[1], n == 1 ? 0.625f : 0.0f) << n << " samples, x " << x;
    }
  }
}

TEST_F(ProcessingOps, MpeMatrixReadsAllInputsBeforeWriting) {
  // 3 outputs from 3 inputs, rows then offsets.
  const float coef[12] = {0, 1, 0, 0, 0, 1, 1, 0, 0, 0.5f, 0.25f, -1.0f};
  ZOLPixelOp op = MakeOp(opcode::MPEMatrix);
  op.params.mpeMatrix = {3, 3, coef};
  // The rows pick inputs 1, 2 and 0. Row 2 needs the old channel 0, which row 0 has replaced by
  // then, so writing results directly would give a wrong third channel.
  auto out = Apply(op, {0.1f, 0.2f, 0.3f, 5.0f});
  EXPECT_FLOAT_EQ(out[0], 0.2f + 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.3f + 0.25f);
  EXPECT_FLOAT_EQ(out[2], 0.1f - 1.0f);
  EXPECT_EQ(out[3], 5.0f);
  // 2 outputs from 4 inputs leave channels 2 and 3.
  const float c24[10] = {1, 1, 1, 1, 1, -1, 1, -1, 0.5f, 0};
  op.params.mpeMatrix = {2, 4, c24};
  out = Apply(op, {0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_NEAR(out[0], 1.0 + 0.5, 1e-6);
  EXPECT_NEAR(out[1], 0.1 - 0.2 + 0.3 - 0.4, 1e-6);
  EXPECT_EQ(out[2], 0.3f);
  EXPECT_EQ(out[3], 0.4f);
}

TEST_F(ProcessingOps, ReplicateAndReservedCodes) {
  ZOLPixelOp op = MakeOp(opcode::ReplicateChannel0);
  // The number includes channel 0 itself: 3 fills channels 0 to 2, and 1 changes nothing.
  op.params.replicate.channels = 3;
  EXPECT_EQ(Apply(op, {0.7f, 0, 0, 0.1f}), (std::vector<float>{0.7f, 0.7f, 0.7f, 0.1f}));
  op.params.replicate.channels = 1;
  EXPECT_EQ(Apply(op, {0.7f, 0, 0, 0.1f}), (std::vector<float>{0.7f, 0, 0, 0.1f}));
  const std::vector<float> px = {0.1f, 0.2f, 0.3f, 0.4f};
  for (ZOLPixelOpCode code : {0u, 21u, 23u, 99u})
    EXPECT_EQ(Apply(MakeOp(code), px), px) << "code " << code << " does nothing";
}

}  // namespace
}  // namespace zol::test
