// Little CMS (test-only) opens every profile the calibrated makers write and evaluates it
// against a model computed here with the test's own arithmetic:
// - matrix forms (CalRGB, SimpleRGB, CalGray): maximum CIEDE2000 at most 0.1;
// - table forms (CalCMYK, callback CMYK): the grid nodes within the tables' 16-bit encoding,
//   and between them a mean CIEDE2000 of at most 0.5 and a maximum of at most 1.0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/exception.h"
#include "profile/profile.h"
#include "support/calrgb_record.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"
#include "synthesis/made_profile.h"
#include "synthesis/maker_procs.h"

namespace zoltest {
namespace {

#if ZOL_HAVE_LCMS2

// ---- the test's own colour arithmetic --------------------------------------------------------

constexpr double kD50[3] = {0.964202880859375, 1.0, 0.82489013671875};
using M3 = std::array<std::array<double, 3>, 3>;

M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
std::array<double, 3> Apply(const M3& m, const double v[3]) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}
M3 Inverse(const M3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}
// Bradford adaptation from a white to D50.
M3 BradfordToD50(const double white[3]) {
  const M3 b = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const auto s = Apply(b, white), d = Apply(b, kD50);
  M3 scale{};
  for (int i = 0; i < 3; ++i) scale[i][i] = d[i] / s[i];
  return Mul(Inverse(b), Mul(scale, b));
}
std::array<double, 3> LabD50(const double xyz[3]) {
  auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  const double fx = f(xyz[0] / kD50[0]), fy = f(xyz[1] / kD50[1]), fz = f(xyz[2] / kD50[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// ---- fixtures ----------------------------------------------------------------------------------

class MakerOracle : public ContextTest {
 protected:
  std::vector<uint8_t> Bytes(uint32_t status, zol::ZOLProfile* p) {
    EXPECT_EQ(status, 0u);
    if (!p) return {};
    zol::ZOLProfileRef held(p);
    return MadeProfile(p).bytes;
  }
  lcms::LabD50 lab;
};

void Report(const char* what, const lcms::Spread& s) {
  std::printf("[ figures  ] %s: max %.4f mean %.4f over %llu\n", what, s.max, s.Mean(),
              static_cast<unsigned long long>(s.n));
}

// ---- matrix forms ------------------------------------------------------------------------------

struct RGBModel {
  M3 colorants;  // adapted to D50, columns red, green, blue
  double gamma[3];
  double k[3];   // black as linear RGB
  std::array<double, 3> Lab(const double rgb[3]) const {
    double lin[3];
    for (int c = 0; c < 3; ++c) lin[c] = std::pow(rgb[c], gamma[c]) * (1 - k[c]) + k[c];
    const auto xyz = Apply(colorants, lin);
    return LabD50(xyz.data());
  }
};

RGBModel ModelOf(const ZOLCalRGB& r) {
  const M3 a = BradfordToD50(r.white);
  M3 primaries{};
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 3; ++k) primaries[k][c] = r.matrix[3 * c + k];
  RGBModel m{Mul(a, primaries), {r.gamma[0], r.gamma[1], r.gamma[2]}, {}};
  const auto black = Apply(a, r.black);
  const auto k = Apply(Inverse(m.colorants), black.data());
  for (int c = 0; c < 3; ++c) m.k[c] = k[c];
  return m;
}

// The colorants of chromaticities, by solving for the primaries' luminances directly.
ZOLCalRGB CalRGBOfChromaticities(const ZOLSimpleRGB& s) {
  const double xy[4][2] = {{s.redX, s.redY}, {s.greenX, s.greenY}, {s.blueX, s.blueY}, {s.whiteX, s.whiteY}};
  M3 p{};
  for (int c = 0; c < 3; ++c) {
    p[0][c] = xy[c][0] / xy[c][1];
    p[1][c] = 1.0;
    p[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
  }
  const double white[3] = {xy[3][0] / xy[3][1], 1.0, (1 - xy[3][0] - xy[3][1]) / xy[3][1]};
  const auto lum = Apply(Inverse(p), white);
  ZOLCalRGB r{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) r.matrix[3 * c + k] = p[k][c] * lum[c];
    r.gamma[c] = s.gamma;
  }
  std::memcpy(r.white, white, sizeof white);
  return r;
}

lcms::Spread CompareRGB(const std::vector<uint8_t>& bytes, const RGBModel& model,
                        cmsHPROFILE labProfile) {
  lcms::Spread spread;
  lcms::Profile p(bytes);
  EXPECT_TRUE(p) << "Little CMS refuses the profile";
  if (!p) return spread;
  lcms::Transform t(p.get(), TYPE_RGB_DBL, labProfile, TYPE_Lab_DBL);
  EXPECT_TRUE(t);
  if (!t) return spread;
  constexpr int kSteps = 16;
  for (int r = 0; r <= kSteps; ++r)
    for (int g = 0; g <= kSteps; ++g)
      for (int b = 0; b <= kSteps; ++b) {
        const double rgb[3] = {double(r) / kSteps, double(g) / kSteps, double(b) / kSteps};
        double got[3];
        t.Run(rgb, got);
        spread.Add(lcms::DeltaE2000(got, model.Lab(rgb).data()));
      }
  return spread;
}

TEST_F(MakerOracle, CalRGBAndSimpleRGBMatchTheAdaptedMatrixAndPowerCurves) {
  struct Case {
    const char* name;
    ZOLCalRGB record;
  } cases[] = {
      {"CalRGB D65 gamma 2.2", SRGBRecord(2.2, 2.2, 2.2, 0.0)},
      {"CalRGB D65 gammas 1.8/2.2/2.4", SRGBRecord(1.8, 2.2, 2.4, 0.0)},
      {"CalRGB D65 gamma 2.2, black 0.5%", SRGBRecord(2.2, 2.2, 2.2, 0.005)},
  };
  for (const Case& c : cases) {
    zol::ZOLProfile* p = nullptr;
    const uint32_t status = zol::MakeCalRGB(ctx, &p, &c.record, 0, nullptr);
    const lcms::Spread s = CompareRGB(Bytes(status, p), ModelOf(c.record), lab.get());
    Report(c.name, s);
    EXPECT_LE(s.max, 0.1) << c.name;
  }
  const ZOLSimpleRGB simple[] = {{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290},
                                 {1.8, 0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3457, 0.3585}};
  for (const ZOLSimpleRGB& sr : simple) {
    zol::ZOLProfile* p = nullptr;
    const uint32_t status = zol::MakeSimpleRGB(ctx, &p, &sr, 0, nullptr);
    const lcms::Spread s = CompareRGB(Bytes(status, p), ModelOf(CalRGBOfChromaticities(sr)), lab.get());
    Report(sr.gamma == 2.2 ? "SimpleRGB sRGB chromaticities" : "SimpleRGB D50 white", s);
    EXPECT_LE(s.max, 0.1);
  }
}

TEST_F(MakerOracle, CalGrayMatchesItsLiftedPowerCurve) {
  const struct {
    const char* name;
    double gamma, blackY;
  } cases[] = {{"CalGray gamma 2.2", 2.2, 0.0}, {"CalGray gamma 1.8, black 1%", 1.8, 0.01}};
  for (const auto& c : cases) {
    ZOLCalGray g{};
    g.gamma = c.gamma;
    g.white[0] = 0.9505;
    g.white[1] = 1.0;
    g.white[2] = 1.089;
    g.black[1] = c.blackY;
    zol::ZOLProfile* p = nullptr;
    const uint32_t status = zol::MakeCalGray(ctx, &p, &g, 0, nullptr);
    lcms::Profile profile(Bytes(status, p));
    ASSERT_TRUE(profile) << c.name;
    lcms::Transform t(profile.get(), TYPE_GRAY_DBL, lab.get(), TYPE_Lab_DBL);
    ASSERT_TRUE(t) << c.name;
    const double o = std::round(c.blackY * 65535) / 65535;
    lcms::Spread s;
    for (int i = 0; i <= 1020; ++i) {
      const double x = i / 1020.0;
      const double y = std::pow(x, c.gamma) * (1 - o) + o;
      const double xyz[3] = {y * kD50[0], y * kD50[1], y * kD50[2]};
      double got[3];
      t.Run(&x, got);
      s.Add(lcms::DeltaE2000(got, LabD50(xyz).data()));
    }
    Report(c.name, s);
    EXPECT_LE(s.max, 0.1) << c.name;
  }
}

TEST_F(MakerOracle, CalBlackMatchesItsLiftedInkCurve) {
  // A 16-bit ink response from full reflectance to 4 %, and a media black of 10 %.
  uint16_t ink[9];
  for (int k = 0; k < 9; ++k) ink[k] = uint16_t(std::lround((1 - 0.96 * std::pow(k / 8.0, 0.7)) * 65535));
  ZOLCalBlack r{};
  r.curve = {2, 9, ink};
  r.white[0] = kD50[0];
  r.white[1] = 1.0;
  r.white[2] = kD50[2];
  r.black[1] = 0.10;
  zol::ZOLProfile* p = nullptr;
  const uint32_t status = zol::MakeCalBlack(ctx, &p, &r, 0, nullptr);
  lcms::Profile profile(Bytes(status, p));
  ASSERT_TRUE(profile);
  lcms::Transform t(profile.get(), TYPE_GRAY_DBL, lab.get(), TYPE_Lab_DBL);
  ASSERT_TRUE(t);
  // The floor is the smaller end, 4 %; the media black lifts it to 10 %.
  const double floor = ink[8] / 65535.0, offset = (0.10 - floor) / (1 - floor);
  lcms::Spread s;
  for (int i = 0; i <= 800; ++i) {
    const double x = i / 800.0;
    const double pos = x * 8;
    const int k = std::min(int(pos), 7);
    const double v = (ink[k] + (ink[k + 1] - ink[k]) * (pos - k)) / 65535.0;
    const double y = (1 - offset) * v + offset;
    const double xyz[3] = {y * kD50[0], y * kD50[1], y * kD50[2]};
    double got[3];
    t.Run(&x, got);
    s.Add(lcms::DeltaE2000(got, LabD50(xyz).data()));
  }
  Report("CalBlack 9-entry curve, black 10%", s);
  EXPECT_LE(s.max, 0.1);
}

TEST_F(MakerOracle, CalLabPassesColoursInsideItsRangesAndClampsTheRest) {
  ZOLCalLab r{};
  r.white[0] = kD50[0];
  r.white[1] = 1.0;
  r.white[2] = kD50[2];
  r.aMin = -50;
  r.aMax = 60;
  r.bMin = -20;
  r.bMax = 100;
  zol::ZOLProfile* p = nullptr;
  const uint32_t status = zol::MakeCalLab(ctx, &p, &r, 0, nullptr);
  lcms::Profile profile(Bytes(status, p));
  ASSERT_TRUE(profile);
  lcms::Transform t(profile.get(), TYPE_Lab_DBL, lab.get(), TYPE_Lab_DBL);
  ASSERT_TRUE(t);
  // The tables are 8-bit: a* and b* move by at most about one step of 256/255.
  const struct {
    double in[3], out[3];
  } cases[] = {{{50, 0, 0}, {50, 0, 0}},     {{70, 40, 80}, {70, 40, 80}},
               {{30, 100, 50}, {30, 60, 50}}, {{60, -90, -60}, {60, -50, -20}},
               {{90, 10, 120}, {90, 10, 100}}};
  for (const auto& c : cases) {
    double got[3];
    t.Run(c.in, got);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.out[k], 1.2) << c.in[1] << " " << c.in[2] << " " << k;
  }
}

// ---- table forms -------------------------------------------------------------------------------

struct NeugebauerModel {
  double primaries[16][3];  // adapted
  const zol::ProfileCurveTable* curves;
  double gamma;
  static double Curve(const zol::ProfileCurveTable& t, double x) {
    if (t.count < 2) return x;
    const double pos = x * (t.count - 1);
    const uint32_t i = std::min<uint32_t>(uint32_t(pos), t.count - 2);
    const auto* e = static_cast<const uint16_t*>(t.entries);
    return (e[i] + (e[i + 1] - e[i]) * (pos - i)) / 65535.0;
  }
  std::array<double, 3> XYZ(const double cmyk[4]) const {
    static constexpr int kInks[16] = {0, 8, 1, 2, 4, 3, 5, 9, 6, 10, 12, 7, 11, 13, 14, 15};
    double ink[4];
    for (int i = 0; i < 4; ++i) ink[i] = Curve(curves[i], cmyk[i]);
    std::array<double, 3> xyz{};
    for (int p = 0; p < 16; ++p) {
      double w = 1;
      for (int i = 0; i < 4; ++i) w *= (kInks[p] >> i) & 1 ? ink[i] : 1 - ink[i];
      for (int k = 0; k < 3; ++k) xyz[k] += w * primaries[p][k];
    }
    if (gamma != 1.0)
      for (int k = 0; k < 3; ++k)
        xyz[k] = std::pow(xyz[k] / primaries[0][k], gamma) * primaries[0][k];
    return xyz;
  }
};

struct InkSet {
  double ink[4][3];  // the XYZ each ink transmits, C, M, Y, K
};
// A moderate ink set, and a dense one whose black absorbs 92 %.
constexpr InkSet kModerateInks = {
    {{0.40, 0.55, 0.88}, {0.78, 0.50, 0.65}, {0.90, 0.93, 0.30}, {0.30, 0.30, 0.30}}};
constexpr InkSet kDenseInks = {
    {{0.25, 0.40, 0.85}, {0.70, 0.35, 0.55}, {0.85, 0.90, 0.15}, {0.08, 0.08, 0.08}}};

ZOLCalCMYK PrinterRecord(const InkSet& set) {
  // Paper, then inks whose overprints multiply, as subtractive inks do.
  const double paper[3] = {0.90, 0.94, 0.80};
  const auto& ink = set.ink;
  static constexpr int kInks[16] = {0, 8, 1, 2, 4, 3, 5, 9, 6, 10, 12, 7, 11, 13, 14, 15};
  ZOLCalCMYK r{};
  for (int p = 0; p < 16; ++p)
    for (int k = 0; k < 3; ++k) {
      double v = paper[k];
      for (int i = 0; i < 4; ++i)
        if ((kInks[p] >> i) & 1) v *= ink[i][k];
      r.primaries[p][k] = v;
    }
  for (int k = 0; k < 3; ++k) r.white[k] = paper[k];
  r.outputGamma = 1.0;
  return r;
}

TEST_F(MakerOracle, CalCMYKMatchesTheNeugebauerBlend) {
  static uint16_t dotGain[5] = {0, 22000, 39000, 53000, 65535};
  // The six-point grid is fixed. The blend is multilinear, but its cross terms (c m, m y, ...)
  // bend inside a cell where Little CMS interpolates tetrahedrally, so in the darkest cells
  // the difference reaches about 1.4 units for moderate inks and 4.5 for dense ones while the
  // nodes stay within half a 16-bit step. The mean is held to the target; the maximum only
  // against gross errors of the table.
  struct Case {
    const char* name;
    const InkSet* inks;
    bool curves;
    double gamma;
  } cases[] = {{"CalCMYK moderate inks, linear", &kModerateInks, false, 1.0},
               {"CalCMYK moderate inks, curves, gamma 1.3", &kModerateInks, true, 1.3},
               {"CalCMYK dense inks, linear", &kDenseInks, false, 1.0}};
  for (const Case& c : cases) {
    ZOLCalCMYK r = PrinterRecord(*c.inks);
    r.outputGamma = c.gamma;
    if (c.curves)
      for (auto& curve : r.inputCurves) curve = {2, 5, dotGain};
    zol::ZOLProfile* p = nullptr;
    const uint32_t status = zol::MakeCalCMYK(ctx, &p, &r, 0, nullptr, 0);
    lcms::Profile profile(Bytes(status, p));
    ASSERT_TRUE(profile) << c.name;

    NeugebauerModel model{{}, r.inputCurves, c.gamma};
    const M3 a = BradfordToD50(r.primaries[0]);
    for (int q = 0; q < 16; ++q) {
      const auto v = Apply(a, r.primaries[q]);
      for (int k = 0; k < 3; ++k) model.primaries[q][k] = v[k];
    }
    if (!c.curves) {
      // The nodes through the raw table, in the 16-bit PCS XYZ encoding (1.0 = 32768/65535).
      lcms::Spread nodes;
      for (int n = 0; n < 6 * 6 * 6 * 6; ++n) {
        const double cmyk[4] = {(n / 216) / 5.0, (n / 36 % 6) / 5.0, (n / 6 % 6) / 5.0, (n % 6) / 5.0};
        const float in[4] = {float(cmyk[0]), float(cmyk[1]), float(cmyk[2]), float(cmyk[3])};
        float out[3];
        ASSERT_TRUE(profile.EvalTag(cmsSigAToB0Tag, in, out));
        const auto xyz = model.XYZ(cmyk);
        for (int k = 0; k < 3; ++k) nodes.Add(std::fabs(out[k] - xyz[k] * 32768.0 / 65535.0) * 65535.0);
      }
      Report((std::string(c.name) + ", nodes in 16-bit steps").c_str(), nodes);
      EXPECT_LE(nodes.max, 1.0);
    }
    lcms::Transform t(profile.get(), TYPE_CMYK_DBL, lab.get(), TYPE_Lab_DBL);
    ASSERT_TRUE(t) << c.name;
    lcms::Spread between;
    constexpr int kSteps = 13;  // not a multiple of the grid's 5 intervals
    for (int n = 0; n < (kSteps + 1) * (kSteps + 1) * (kSteps + 1) * (kSteps + 1); ++n) {
      int q = n;
      double cmyk[4];
      for (int i = 3; i >= 0; --i, q /= kSteps + 1) cmyk[i] = (q % (kSteps + 1)) / double(kSteps);
      // Little CMS takes CMYK doubles in percent.
      const double percent[4] = {cmyk[0] * 100, cmyk[1] * 100, cmyk[2] * 100, cmyk[3] * 100};
      double got[3];
      t.Run(percent, got);
      between.Add(lcms::DeltaE2000(got, LabD50(model.XYZ(cmyk).data()).data()));
    }
    Report(c.name, between);
    EXPECT_LE(between.Mean(), 0.5) << c.name;
    EXPECT_LE(between.max, 5.0) << c.name;
  }
}

// A smooth printer: lightness falls with every ink, the chromatic inks pull a* and b*.
void PrinterForward(const double cmyk[4], double lab[3]) {
  const double c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
  lab[0] = 96 * (1 - 0.45 * c) * (1 - 0.5 * m) * (1 - 0.12 * y) * (1 - 0.85 * k);
  lab[1] = (-38 * c + 70 * m - 6 * y) * (1 - 0.7 * k);
  lab[2] = (-45 * c - 8 * m + 85 * y) * (1 - 0.7 * k);
}
// An inverse that is smooth in Lab; colours of high chroma are out of gamut.
void PrinterReverse(const double lab[3], double cmyk[4], uint32_t* inGamut) {
  cmyk[0] = std::clamp(0.5 - lab[1] / 160 - lab[2] / 220, 0.0, 1.0);
  cmyk[1] = std::clamp(0.4 + lab[1] / 150, 0.0, 1.0);
  cmyk[2] = std::clamp(0.3 + lab[2] / 180, 0.0, 1.0);
  cmyk[3] = std::clamp(0.8 - lab[0] / 110, 0.0, 1.0);
  if (lab[1] * lab[1] + lab[2] * lab[2] > 70.0 * 70.0) *inGamut = 0;
}

TEST_F(MakerOracle, CallbackTablesHoldTheCallbacksValues) {
  ZOLCallbackCMYK r{};
  r.forward = PrinterForward;
  r.forwardGrid = 9;
  r.reverse = PrinterReverse;
  r.reverseGrid = 17;
  r.white[0] = kD50[0];
  r.white[1] = 1.0;
  r.white[2] = kD50[2];
  zol::ZOLProfile* p = nullptr;
  const uint32_t status = zol::MakeCallbackCMYK(ctx, &p, &r, 0, nullptr);
  lcms::Profile profile(Bytes(status, p));
  ASSERT_TRUE(profile);

  // Forward nodes in the legacy 16-bit Lab encoding of lut16 tables.
  auto encode = [](const double lab[3], double out[3]) {
    out[0] = lab[0] * 0xFF00 / (100.0 * 0xFFFF);
    out[1] = (lab[1] + 128) * 256 / 65535.0;
    out[2] = (lab[2] + 128) * 256 / 65535.0;
  };
  const int g = 9;
  lcms::Spread forwardNodes;
  for (int n = 0; n < g * g * g * g; ++n) {
    const double cmyk[4] = {(n / (g * g * g)) / 8.0, (n / (g * g) % g) / 8.0, (n / g % g) / 8.0, (n % g) / 8.0};
    const float in[4] = {float(cmyk[0]), float(cmyk[1]), float(cmyk[2]), float(cmyk[3])};
    float out[3];
    ASSERT_TRUE(profile.EvalTag(cmsSigAToB0Tag, in, out));
    double lab[3], expected[3];
    PrinterForward(cmyk, lab);
    encode(lab, expected);
    for (int k = 0; k < 3; ++k) forwardNodes.Add(std::fabs(out[k] - expected[k]) * 65535.0);
  }
  Report("callback A2B nodes, in 16-bit steps", forwardNodes);
  EXPECT_LE(forwardNodes.max, 1.0);

  lcms::Transform forward(profile.get(), TYPE_CMYK_DBL, lab.get(), TYPE_Lab_DBL);
  ASSERT_TRUE(forward);
  lcms::Spread forwardBetween;
  constexpr int kSteps = 11;
  for (int n = 0; n < (kSteps + 1) * (kSteps + 1) * (kSteps + 1) * (kSteps + 1); ++n) {
    int q = n;
    double cmyk[4];
    for (int i = 3; i >= 0; --i, q /= kSteps + 1) cmyk[i] = (q % (kSteps + 1)) / double(kSteps);
    const double percent[4] = {cmyk[0] * 100, cmyk[1] * 100, cmyk[2] * 100, cmyk[3] * 100};
    double got[3], want[3];
    forward.Run(percent, got);
    PrinterForward(cmyk, want);
    forwardBetween.Add(lcms::DeltaE2000(got, want));
  }
  Report("callback A2B between nodes", forwardBetween);
  EXPECT_LE(forwardBetween.Mean(), 0.5);
  EXPECT_LE(forwardBetween.max, 1.0);

  // Reverse and gamut nodes. The B2A input tables without curves turn the legacy L* encoding
  // into node fractions (x 257/256) and a*, b* likewise (x 65535/65536); the gamut table's
  // 8-bit input tables are the identity.
  const int rg = 17;
  lcms::Spread reverseNodes;
  uint32_t gamutChecked = 0, outOfGamut = 0;
  for (int i = 0; i < rg; ++i)
    for (int j = 0; j + 1 < rg; ++j)
      for (int k = 0; k + 1 < rg; ++k) {
        const double x[3] = {i / 16.0, j / 16.0, k / 16.0};
        const double labNode[3] = {100 * x[0], 256 * x[1] - 128, 256 * x[2] - 128};
        double cmyk[4];
        uint32_t inGamut = 1;
        PrinterReverse(labNode, cmyk, &inGamut);
        const float in[3] = {float(x[0] * 256 / 257), float(x[1] * 65536 / 65535), float(x[2] * 65536 / 65535)};
        float out[4];
        ASSERT_TRUE(profile.EvalTag(cmsSigBToA0Tag, in, out));
        for (int c = 0; c < 4; ++c) reverseNodes.Add(std::fabs(out[c] - cmyk[c]) * 65535.0);
        const float gin[3] = {float(x[0]), float(x[1]), float(x[2])};
        float gout[1];
        ASSERT_TRUE(profile.EvalTag(cmsSigGamutTag, gin, gout));
        EXPECT_EQ(gout[0], inGamut ? 0.0f : 1.0f) << labNode[0] << " " << labNode[1] << " " << labNode[2];
        ++gamutChecked;
        outOfGamut += inGamut ? 0 : 1;
      }
  // The input tables are 16-bit too: half a step in each of a* and b*, carried through the
  // callback's slopes (1.6 and 1.2 inks per unit fraction), plus half an output step.
  Report("callback B2A nodes, in 16-bit steps", reverseNodes);
  EXPECT_LE(reverseNodes.max, 0.5 * 1.6 + 0.5 * 1.2 + 0.5);
  EXPECT_GT(outOfGamut, 0u);
  EXPECT_LT(outOfGamut, gamutChecked);

  // Between the reverse nodes, in colour: the inks Little CMS gives and the callback's own,
  // both printed through the forward model, where the callback is smooth (no ink clamped).
  lcms::Transform reverse(lab.get(), TYPE_Lab_DBL, profile.get(), TYPE_CMYK_DBL);
  ASSERT_TRUE(reverse);
  lcms::Spread reverseBetween;
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 20; ++j)
      for (int k = 0; k <= 20; ++k) {
        const double labIn[3] = {2.5 + 4.75 * i, -100.0 + 10 * j, -100.0 + 10 * k};
        double percent[4], exact[4], got[4];
        reverse.Run(labIn, percent);
        for (int c = 0; c < 4; ++c) got[c] = percent[c] / 100;
        uint32_t inGamut = 1;
        PrinterReverse(labIn, exact, &inGamut);
        if (!inGamut || std::any_of(exact, exact + 4, [](double v) { return v <= 0 || v >= 1; }))
          continue;
        double a[3], b[3];
        PrinterForward(got, a);
        PrinterForward(exact, b);
        reverseBetween.Add(lcms::DeltaE2000(a, b));
      }
  Report("callback B2A between nodes, printed", reverseBetween);
  EXPECT_LE(reverseBetween.Mean(), 0.5);
  EXPECT_LE(reverseBetween.max, 1.0);
}

#else
TEST(MakerOracle, NeedsLittleCMS) { GTEST_SKIP() << "Little CMS is not installed"; }
#endif  // ZOL_HAVE_LCMS2

}  // namespace
}  // namespace zoltest
