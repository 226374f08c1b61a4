#include "transform/colour_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/exception.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

void ExpectMatrixNear(const ICC3by4Matrix& a, const ICC3by4Matrix& b, double tolerance) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << r << "," << c;
}

ICC3by4Matrix Sample() {
  ICC3by4Matrix m;
  const double rows[3][4] = {{0.9, 0.2, -0.1, 0.05}, {-0.3, 1.1, 0.4, -0.2}, {0.1, 0.05, 0.7, 0.3}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = rows[r][c];
  return m;
}

TEST(ColourMath, BradfordD65ToD50MatchesThePublishedMatrix) {
  ICC3by4Matrix m;
  ASSERT_TRUE(ComputeBradfordAdaptation(&m, 0.95047, 1.0, 1.08883, 0.96422, 1.0, 0.82521));
  const double published[3][3] = {{1.0478112, 0.0228866, -0.0501270},
                                  {0.0295424, 0.9904844, -0.0170491},
                                  {-0.0092345, 0.0150436, 0.7521316}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], published[r][c], 1e-6) << r << c;
    EXPECT_EQ(m.m[r][3], 0.0);
  }
  ICC3by4Matrix same, identity;
  identity.SetIdentity();
  ASSERT_TRUE(ComputeBradfordAdaptation(&same, 0.9642, 1.0, 0.8249, 0.9642, 1.0, 0.8249));
  ExpectMatrixNear(same, identity, 1e-12);
  // A white whose cone response is not positive cannot be adapted from.
  EXPECT_FALSE(ComputeBradfordAdaptation(&m, 0.0, 0.0, 0.0, 0.96422, 1.0, 0.82521));
  EXPECT_FALSE(ComputeBradfordAdaptation(&m, 0.96422, 1.0, 0.82521, -1.0, 1.0, 1.0));
}

TEST(ColourMath, LStarConversionsUseTheCieConstants) {
  EXPECT_DOUBLE_EQ(ConvertYToLStar(1.0), 100.0);
  EXPECT_NEAR(ConvertLStarToY(8.0), 8.0 / 903.2963, 1e-9);
  EXPECT_DOUBLE_EQ(ConvertYToLStar(-0.5), -ConvertYToLStar(0.5));
  EXPECT_DOUBLE_EQ(ConvertLStarToY(-50.0), -ConvertLStarToY(50.0));
  EXPECT_NEAR(ConvertLStarToY(50.0), 0.18418651851244416, 1e-12);  // ((50+16)/116)^3
  // The two pieces meet at the threshold (6/29)^3 = L* 8, and the maps invert each other.
  EXPECT_NEAR(ConvertYToLStar(0.008856451679035631), 8.0, 1e-9);
  for (double l : {0.0, 0.5, 7.9, 8.0, 8.1, 20.0, 50.0, 99.0, 100.0})
    EXPECT_NEAR(ConvertYToLStar(ConvertLStarToY(l)), l, 1e-9) << l;
}

TEST(ColourMath, InvertFailsOnNearSingularAndLeavesTheMatrix) {
  ICC3by4Matrix m;
  m.SetIdentity();
  m.m[2][2] = 1e-7;  // determinant 1e-7
  m.m[0][3] = 3.0;
  const ICC3by4Matrix before = m;
  EXPECT_FALSE(m.Invert());
  ExpectMatrixNear(m, before, 0.0);
  double offsets[3];
  try {
    m.GetInverseOffsets(offsets);
    ADD_FAILURE() << "no exception";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, FourCC("bPro"));
  }
}

TEST(ColourMath, InverseAndProductComposeAsAffineMaps) {
  const ICC3by4Matrix a = Sample();
  ICC3by4Matrix inverse = a;
  ASSERT_TRUE(inverse.Invert());
  ICC3by4Matrix product, identity;
  identity.SetIdentity();
  product.SetProduct(inverse, a);
  ExpectMatrixNear(product, identity, 1e-12);
  // SetProduct(a, b) applies b first, offsets included; arguments may alias the result.
  ICC3by4Matrix b = Sample();
  b.m[0][1] = 0.6;
  b.m[2][3] = -0.7;
  ICC3by4Matrix ab;
  ab.SetProduct(a, b);
  double v[3] = {0.3, -0.2, 0.9}, w[3] = {0.3, -0.2, 0.9};
  b.ApplyToVector(v);
  a.ApplyToVector(v);
  ab.ApplyToVector(w);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], w[i], 1e-12);
  ICC3by4Matrix alias = b;
  alias.SetProduct(a, alias);
  ExpectMatrixNear(alias, ab, 0.0);
  // Inverse offsets are M^-1 t, the negated offsets of the inverse.
  double offsets[3];
  a.GetInverseOffsets(offsets);
  for (int r = 0; r < 3; ++r) EXPECT_NEAR(offsets[r], -inverse.m[r][3], 1e-15);
}

TEST(ColourMath, LabFromFAndItsInverse) {
  ICC3by4Matrix labFromF, fFromLab;
  labFromF.SetLabFromF();
  fFromLab.SetFFromLab();
  // Mid gray: f = 0.5 on all three gives L* = 42, a* = b* = 0.
  const double u = 0.625 * (116 * 0.5 - 16) / 100;
  double v[3] = {u, u, u};
  labFromF.ApplyToVector(v);
  EXPECT_NEAR(v[0], 0.42, 1e-12);
  EXPECT_NEAR(v[1], 0.5, 1e-12);
  EXPECT_NEAR(v[2], 0.5, 1e-12);
  // fx - fy = 0.1 gives a* = 50, so a*/256 + 0.5.
  double w[3] = {0.625 * (116 * 0.6 - 16) / 100, u, u};
  labFromF.ApplyToVector(w);
  EXPECT_NEAR(w[1], 50.0 / 256 + 0.5, 1e-12);
  fFromLab.ApplyToVector(w);
  EXPECT_NEAR(w[0], 0.625 * (116 * 0.6 - 16) / 100, 1e-12);
  EXPECT_NEAR(w[1], u, 1e-12);
}

TEST(ColourMath, RoundWithCarryKeepsEachRowsSum) {
  constexpr double kScale = 65536.0;
  // Entries of 0.4 units: rounded alone each row would lose 1.6 units; with the carry the
  // row's total moves by at most half a unit.
  ICC3by4Matrix m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = (0.4 + 0.1 * r) / kScale;
  const ICC3by4Matrix before = m;
  m.RoundWithCarry(kScale);
  for (int r = 0; r < 3; ++r) {
    double sumBefore = 0, sumAfter = 0;
    for (int c = 0; c < 4; ++c) {
      sumBefore += before.m[r][c];
      sumAfter += m.m[r][c];
      EXPECT_EQ(m.m[r][c] * kScale, std::round(m.m[r][c] * kScale)) << r << c;
    }
    EXPECT_LE(std::fabs(sumAfter - sumBefore) * kScale, 0.5 + 1e-9) << r;
  }
  // The offset is rounded first: 0.00001 is 0.655 units, so it becomes one unit and its error
  // of about -5.26e-6 moves coefficient 0 from 6553.6 units down to 6553; 0.000005 rounds to 0
  // and carries +5e-6 instead.
  ICC3by4Matrix row;
  row.m[0][0] = row.m[0][1] = row.m[0][2] = 0.1;
  row.m[0][3] = 0.00001;
  row.RoundWithCarry(kScale);
  EXPECT_EQ(row.m[0][3], 1.0 / kScale);
  EXPECT_EQ(row.m[0][0], 6553.0 / kScale);
  ICC3by4Matrix half;
  half.m[0][3] = 0.000005;
  half.m[0][0] = 2.6 / kScale;  // 2.6 + 0.33 units rounds to 3
  half.RoundWithCarry(kScale);
  EXPECT_EQ(half.m[0][3], 0.0);
  EXPECT_EQ(half.m[0][0], 3.0 / kScale);
}

TEST(ColourMath, OffsetsDropTinyMagnitudes) {
  ICC3by4Matrix m;
  m.SetIdentity();
  m.m[0][3] = 5e-7;
  m.m[1][3] = -0.25;
  m.m[2][3] = -9e-7;
  double out[3];
  m.GetOffsets(out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(out[1], -0.25);
  EXPECT_EQ(out[2], 0.0);
}

TEST(ColourMath, ScaleColorantsToWhite) {
  // sRGB's D50-adapted colorants as columns; their sum misses the D50 white a little.
  const double columns[9] = {0.4361, 0.2225, 0.0139, 0.3851, 0.7169, 0.0971,
                             0.1431, 0.0606, 0.7141};
  ICC3by4Matrix m;
  m.SetFromColumns(columns);
  EXPECT_EQ(m.m[1][0], 0.2225);
  EXPECT_EQ(m.m[0][1], 0.3851);
  ASSERT_TRUE(ScaleColorantsToWhite(&m, 0.9642, 1.0, 0.8249, 0.02));
  double white[3] = {1, 1, 1};
  m.ApplyToVector(white);
  EXPECT_NEAR(white[0], 0.9642, 1e-12);
  EXPECT_NEAR(white[1], 1.0, 1e-12);
  EXPECT_NEAR(white[2], 0.8249, 1e-12);
  // Each case changes one thing of the colorants above; a refusal leaves the matrix as it was.
  struct Case {
    double redX;      // m[0][0]
    double greenY;    // m[1][1]
    double wy, tolerance;
    bool ok;
  } cases[] = {
      {0.4361 * 1.06, 0.7169, 1.0, 0.02, false},  // k_X about 0.973
      {0.4361 * 1.06, 0.7169, 1.0, 0.05, true},
      {0.4361, 0.7169, 1.1, 0.02, false},         // k_Y = 1.1
      {0.4361, 0.7169, 1.1, 0.11, true},
      {0.4361, 0.09 - 0.2831, 0.09, 0.5, false},  // row sum 0.09, k_Y = 1
      {0.4361, 0.11 - 0.2831, 0.11, 0.5, true},   // row sum 0.11
  };
  for (const Case& c : cases) {
    ICC3by4Matrix n;
    n.SetFromColumns(columns);
    n.m[0][0] = c.redX;
    n.m[1][1] = c.greenY;
    const ICC3by4Matrix before = n;
    EXPECT_EQ(ScaleColorantsToWhite(&n, 0.9642, c.wy, 0.8249, c.tolerance), c.ok)
        << c.redX << " " << c.greenY << " " << c.wy;
    if (!c.ok) {
      ExpectMatrixNear(n, before, 0.0);
    } else {
      EXPECT_NEAR(n.m[1][0] + n.m[1][1] + n.m[1][2], c.wy, 1e-12);
    }
  }
}

TEST(ColourMath, ColorSpaceChannelTable) {
  struct Case {
    const char* space;
    uint32_t channels;  // 0: refused with 'bPro'
    bool supported, pcs;
  } cases[] = {
      {"GRAY", 1, true, false}, {"2CLR", 2, true, false}, {"RGB ", 3, true, false},
      {"Lab ", 3, true, true},  {"XYZ ", 3, true, true},  {"YCbr", 3, true, false},
      {"3CLR", 3, true, false}, {"CMYK", 4, true, false}, {"4CLR", 4, true, false},
      {"5CLR", 5, true, false}, {"9CLR", 9, true, false}, {"ACLR", 10, true, false},
      {"FCLR", 15, true, false}, {"1CLR", 0, false, false}, {"GCLR", 0, false, false},
      {"HSV ", 0, false, false}, {"aCLR", 0, false, false}, {"Luv ", 0, false, false},
  };
  for (const Case& c : cases) {
    const uint32_t space = FourCCFromText(c.space);
    if (c.channels) {
      EXPECT_EQ(RequireColorSpaceChannels(space), c.channels) << c.space;
    } else {
      EXPECT_EQ(GuardStatus([&] { RequireColorSpaceChannels(space); }), FourCC("bPro"))
          << c.space;
    }
    EXPECT_EQ(IsSupportedColorSpace(space, 0), c.supported) << c.space;
    EXPECT_EQ(IsSupportedColorSpace(space, 1), c.pcs) << c.space;
  }
}

TEST(ColourMath, CollinearSamplesAndProjection) {
  // A neutral ramp of a white 0.9642, 1, 0.8249 is on one line; bending one sample by 0.002
  // in X is not, nor is a ramp whose Y does not rise.
  double ramp[5 * 3];
  for (int i = 0; i < 5; ++i) {
    const double y = 0.05 + 0.2 * i;
    ramp[3 * i] = 0.9642 * y;
    ramp[3 * i + 1] = y;
    ramp[3 * i + 2] = 0.8249 * y;
  }
  EXPECT_TRUE(AreSamplesCollinear(ramp, 5));
  ramp[3 * 2] += 0.0009;
  EXPECT_TRUE(AreSamplesCollinear(ramp, 5));
  ramp[3 * 2] += 0.0011;
  EXPECT_FALSE(AreSamplesCollinear(ramp, 5));
  ramp[3 * 2] -= 0.002;
  ramp[3 * 4 + 1] = ramp[1];
  EXPECT_FALSE(AreSamplesCollinear(ramp, 5));

  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
  const double p[3] = {0.5, 3, 0}, before[3] = {-1, 0, 0}, past[3] = {5, 1, 1};
  EXPECT_DOUBLE_EQ(ProjectPointOntoSegment(a, p, b), 0.25);
  EXPECT_EQ(ProjectPointOntoSegment(a, before, b), 0.0);
  EXPECT_EQ(ProjectPointOntoSegment(a, past, b), 1.0);
  EXPECT_EQ(ProjectPointOntoSegment(a, p, a), 0.0);
  const double points[9] = {0, 0, 0, 1, 1, 0, 4, 0, 0};
  double t[3];
  ProjectPointsOntoSegment(points, t, 3);
  EXPECT_EQ(t[0], 0.0);
  EXPECT_DOUBLE_EQ(t[1], 0.25);
  EXPECT_EQ(t[2], 1.0);
}

TEST(ColourMath, ClampFloat4ClampsInPlaceAndCopies) {
  float v[4] = {-0.5f, 0.25f, 1.5f, 1.0f}, out[4] = {};
  ClampFloat4(out, 0.0f, v, 1.0f);
  const float expected[4] = {0.0f, 0.25f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i], expected[i]);
    EXPECT_EQ(out[i], expected[i]);
  }
}

}  // namespace
}  // namespace zol
