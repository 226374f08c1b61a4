// The JPEG 2000 CIELAB profiles: the parameter checks in 64-bit arithmetic, the illuminant
// table and the colour temperatures, the description and tag structure, and (with Little CMS,
// test-only) both elements against a direct CIE Lab -> XYZ of the decoded code values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"
#include "synthesis/colour_model.h"
#include "synthesis/jpx_profiles.h"
#include "synthesis/made_profile.h"
#include "synthesis/video_jpx_procs.h"

namespace zoltest {
namespace {

using model::M3;
using model::V3;

constexpr uint32_t kD50IL = 0x00443530;
constexpr uint32_t CT(uint32_t kelvin) { return 0x43540000u | kelvin; }

// ---- the test's model of a JPX CIELAB decoding -------------------------------------------------

struct Illuminant {
  uint32_t code;
  const char* name;
  V3 white;
  M3 adaptation;
};
const Illuminant kTable[] = {
    {0x00004632, "F2", {0.992, 1, 0.674},
     {{{0.96277, -0.0216189, 0.0456252},
       {-0.028103, 1.01738, 0.0155825},
       {0.00831523, -0.0134852, 1.23166}}}},
    {0x00004637, "F7", {0.9505, 1, 1.0872},
     {{{1.04757, 0.02278, -0.0499386},
       {0.0293996, 0.99052, -0.0169833},
       {-0.00920214, 0.0149925, 0.752993}}}},
    {0x00005341, "A", {1.0985, 1, 0.3558},
     {{{0.877969, -0.0915185, 0.25652},
       {-0.111733, 1.09244, 0.0851482},
       {0.0501791, -0.083725, 2.39883}}}},
    {0x00005343, "C", {0.9807, 1, 1.1823},
     {{{1.03775, 0.0154206, -0.0583156},
       {0.0171036, 1.00559, -0.0189156},
       {-0.0120221, 0.0204513, 0.690382}}}},
    {kD50IL, "D50", {0.9642, 1, 0.8249}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {0x00443635, "D65", {0.9505, 1, 1.0891},
     {{{1.04785668, 0.022902, -0.0502155},
       {0.02955598, 0.9905058, -0.0170772},
       {-0.00925367, 0.0150768, 0.7516471}}}},
    {0x00443735, "D75", {0.9496, 1, 1.2261},
     {{{1.07006, 0.0321351, -0.0685624},
       {0.0416884, 0.989088, -0.0233875},
       {-0.0125358, 0.0202574, 0.665889}}}},
    {0x00463131, "F11", {1.0096, 1, 0.6437},
     {{{0.948494, -0.0309002, 0.0582586},
       {-0.0409618, 1.02837, 0.0201674},
       {0.0102416, -0.0163516, 1.29084}}}},
};

// The two rows of the locus table around the temperatures the tests use.
struct LocusRow {
  double kelvin, x, y;
};
constexpr LocusRow kRow1515 = {1515, 0.583, 0.395};
constexpr LocusRow kRow3077 = {3077, 0.43156, 0.40216};
constexpr LocusRow kRow3333 = {3333, 0.41502, 0.39535};
constexpr LocusRow kRow3636 = {3636, 0.39792, 0.3869};
constexpr LocusRow kRow4000 = {4000, 0.38045, 0.37676};
constexpr LocusRow kRow5714 = {5714, 0.32775, 0.3369};
constexpr LocusRow kRow6667 = {6667, 0.31101, 0.32116};
constexpr LocusRow kRow16667 = {16667, 0.2607, 0.26333};
constexpr LocusRow kRow20000 = {20000, 0.25645, 0.25763};
constexpr LocusRow kRow50000 = {50000, 0.2456, 0.2424};
constexpr LocusRow kRow100000 = {100000, 0.24258, 0.23802};

V3 WhiteOf(double x, double y) { return {x / y, 1, (1 - x - y) / y}; }
V3 Between(const LocusRow& a, const LocusRow& b, double t) {
  const double w = (t - a.kelvin) / (b.kelvin - a.kelvin);
  return WhiteOf(a.x + w * (b.x - a.x), a.y + w * (b.y - a.y));
}

struct Decoding {
  uint8_t depths[3];
  double rL, oL, rA, oA, rB, oB;  // offsets as fractions
  V3 white;
  M3 adaptation;
};

double FullScale(uint8_t n) { return std::ldexp(1.0, n) - 1; }

Decoding WithParams(const uint8_t d[3], const ZOLJPXLabParams& p, const V3& white, const M3& a) {
  return {{d[0], d[1], d[2]},
          double(int32_t(p.RL)), double(int32_t(p.OL)) / FullScale(d[0]),
          double(int32_t(p.Ra)), double(p.Oa) / FullScale(d[1]),
          double(int32_t(p.Rb)), double(p.Ob) / FullScale(d[2]),
          white, a};
}
Decoding Defaults(const uint8_t d[3]) {
  return {{d[0], d[1], d[2]},
          100, 0,
          170, std::ldexp(1.0, d[1] - 1) / FullScale(d[1]),
          200, (std::ldexp(1.0, d[2] - 2) + std::ldexp(1.0, d[2] - 3)) / FullScale(d[2]),
          kTable[4].white, kTable[4].adaptation};
}

// Normalized code values (x = v / (2^n - 1)) to Lab D50: CIE Lab -> XYZ of the illuminant's
// white, then the adaptation.
V3 ModelLabD50(const Decoding& m, const V3& x, bool perceptual) {
  const V3 lab = {m.rL * (x[0] - m.oL), m.rA * (x[1] - m.oA), m.rB * (x[2] - m.oB)};
  V3 xyz = model::Apply(m.adaptation, model::XYZOfLab(lab, m.white));
  if (perceptual) {
    // The reference black (0.00336, 0.0034731, 0.00287) as the PCS encoding holds it: the raw
    // offsets 110, 114 and 94 of 65536, each of 65535 / 32768.
    constexpr double kBlack[3] = {0.00336, 0.0034731, 0.00287};
    constexpr double kEncodedBlack[3] = {110 / 32768.0, 114 / 32768.0, 94 / 32768.0};
    for (int i = 0; i < 3; ++i)
      xyz[i] = xyz[i] * (1 - kBlack[i] / model::kD50[i]) + kEncodedBlack[i] * 65535 / 65536;
  }
  return model::Lab(xyz);
}

class JPXProfiles : public ContextTest {
 protected:
  MadeProfile Build(const uint8_t d[3], const ZOLJPXLabParams* p) {
    zol::ZOLProfile* made = nullptr;
    const uint32_t status = zol::ProfileFromJPXLabParams(ctx, &made, d, p);
    EXPECT_EQ(status, 0u);
    if (!made) return MadeProfile(std::vector<uint8_t>{});
    zol::ZOLProfileRef held(made);
    return MadeProfile(made);
  }
  std::string Description(const uint8_t d[3], const ZOLJPXLabParams* p) {
    zol::ZOLProfile* made = nullptr;
    if (zol::ProfileFromJPXLabParams(ctx, &made, d, p) != 0) return "<refused>";
    zol::ZOLProfileRef held(made);
    zol::ZOLStringRef text(made->GetDescription());
    return text && text->HasASCII() ? text->ASCII() : "<none>";
  }
};

constexpr uint8_t k888[3] = {8, 8, 8};
constexpr ZOLJPXLabParams kStandard8 = {100, 0, 170, 128, 200, 96, kD50IL};

TEST_F(JPXProfiles, HeaderTagsAndDescriptions) {
  const MadeProfile made = Build(k888, nullptr);
  ASSERT_FALSE(made.bytes.empty());
  EXPECT_EQ(made.HeaderU32(8), 0x04000000u);
  EXPECT_EQ(made.HeaderU32(12), Sig("scnr"));
  EXPECT_EQ(made.HeaderU32(16), Sig("3CLR"));
  EXPECT_EQ(made.HeaderU32(20), Sig("XYZ "));
  EXPECT_EQ(made.HeaderU32(24), (2002u << 16) | 9u);
  EXPECT_EQ(made.HeaderU32(28), 1u << 16);
  EXPECT_EQ(made.HeaderU32(40), Sig("APPL"));
  EXPECT_EQ(made.HeaderU32(64), 1u);
  EXPECT_EQ(made.HeaderU32(76), 0xD32Du);
  const std::vector<uint32_t> order = {Sig("cprt"), Sig("desc"), Sig("wtpt"), Sig("chad"),
                                       Sig("A2B0"), Sig("A2B2"), Sig("A2B1")};
  EXPECT_EQ(made.Signatures(), order);
  EXPECT_EQ(made.Find(Sig("A2B0"))->offset, made.Find(Sig("A2B2"))->offset);
  // The defaults adapt nothing: 'chad' is the identity.
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(int32_t(made.U32(Sig("chad"), 8 + 4 * i)), i % 4 == 0 ? 0x10000 : 0) << i;
  // Both elements: identity A and B curves, a 2x2x2 16-bit table, type-4 M curves.
  for (uint32_t sig : {Sig("A2B0"), Sig("A2B1")}) {
    const model::LutElement lut(made, sig);
    EXPECT_EQ(lut.type, Sig("mAB "));
    EXPECT_EQ(lut.grid[0], 2);
    EXPECT_EQ(lut.grid[1], 2);
    EXPECT_EQ(lut.grid[2], 2);
    EXPECT_EQ(lut.grid[3], 0);
    EXPECT_EQ(lut.precision, 2);
    EXPECT_EQ(model::FirstCurve(made, sig, lut.aOffset).word, 0u);
    EXPECT_EQ(model::FirstCurve(made, sig, lut.bOffset).word, 0u);
    const model::CurveHead m = model::FirstCurve(made, sig, lut.mOffset);
    EXPECT_EQ(m.type, Sig("para"));
    EXPECT_EQ(m.word, 4u);
    ASSERT_EQ(lut.matrix.size(), 12u);
    const int32_t offsets = sig == Sig("A2B0") ? 1 : 0;
    EXPECT_EQ(lut.matrix[9], offsets * 110);
    EXPECT_EQ(lut.matrix[10], offsets * 114);
    EXPECT_EQ(lut.matrix[11], offsets * 94);
  }

  EXPECT_EQ(Description(k888, nullptr), "JPX CIELAB bits/ch:(8,8,8) default parameters");
  const uint8_t d[3] = {8, 10, 12};
  ZOLJPXLabParams p = {100, 0, 170, 512, 200, 1536, CT(6500)};
  EXPECT_EQ(Description(d, &p),
            "JPX CIELAB bits/ch:(8,10,12) RL:100 OL:0 Ra:170 Oa:512 Rb:200 Ob:1536 IL:6500K");
  p.IL = 0x00443635;
  EXPECT_EQ(Description(d, &p),
            "JPX CIELAB bits/ch:(8,10,12) RL:100 OL:0 Ra:170 Oa:512 Rb:200 Ob:1536 IL:D65");
}

TEST_F(JPXProfiles, EqualInputsGiveEqualBytesAndTheSameProfile) {
  zol::ZOLProfile *a = nullptr, *b = nullptr;
  ASSERT_EQ(zol::ProfileFromJPXLabParams(ctx, &a, k888, &kStandard8), 0u);
  ASSERT_EQ(zol::ProfileFromJPXLabParams(ctx, &b, k888, &kStandard8), 0u);
  EXPECT_EQ(a, b);
  const MadeProfile made(a);
  EXPECT_EQ(std::vector<uint8_t>(made.bytes.begin() + 84, made.bytes.begin() + 100),
            ExpectedProfileID(made.bytes));
  a->Release();
  b->Release();
}

TEST_F(JPXProfiles, ChecksParametersAndDepthsIn64BitArithmetic) {
  struct Case {
    const char* what;
    uint8_t depths[3];
    ZOLJPXLabParams p;
    bool valid;
  } cases[] = {
      {"standard 8-bit", {8, 8, 8}, kStandard8, true},
      {"L* range zero divides the L* curve", {8, 8, 8}, {0, 0, 170, 128, 200, 96, kD50IL}, false},
      {"a* range zero", {8, 8, 8}, {100, 0, 0, 128, 200, 96, kD50IL}, false},
      {"b* range zero", {8, 8, 8}, {100, 0, 170, 128, 0, 96, kD50IL}, false},
      {"L* range at its limit", {1, 8, 8}, {100, 0, 170, 128, 200, 96, kD50IL}, true},
      {"L* range past its limit", {1, 8, 8}, {101, 0, 170, 128, 200, 96, kD50IL}, false},
      {"L* offset past full scale", {8, 8, 8}, {100, 256, 170, 128, 200, 96, kD50IL}, false},
      {"a* range past its limit", {8, 8, 8}, {100, 0, 255001, 128, 200, 96, kD50IL}, false},
      {"a* offset past its limit", {8, 8, 8}, {100, 0, 170, 1006, 200, 96, kD50IL}, false},
      {"b* range past its limit", {8, 8, 8}, {100, 0, 170, 128, 102001, 96, kD50IL}, false},
      {"b* offset past its limit", {8, 8, 8}, {100, 0, 170, 128, 200, 511, kD50IL}, false},
      {"b* offset at its limit", {8, 8, 8}, {100, 0, 170, 128, 200, 510, kD50IL}, true},
      {"unknown illuminant", {8, 8, 8}, {100, 0, 170, 128, 200, 96, 0x12345678}, false},
      {"temperature 0 takes the first row", {8, 8, 8}, {100, 0, 170, 128, 200, 96, CT(0)}, true},
      // An a* offset this far lifts every X at or below zero: the curve cannot encode it.
      {"no positive X at all", {8, 8, 8}, {100, 10, 170, 1005, 200, 96, kD50IL}, false},
      // 2^34 - 1 and 100 (2^34 - 1) do not fit 32 bits.
      {"34-bit channels", {34, 34, 34}, {100, 0, 170, 0x80000000u, 200, 0x60000000u, kD50IL}, true},
      {"38-bit L*", {38, 8, 8}, {100, 0x7FFFFFFF, 170, 128, 200, 96, kD50IL}, true},
      {"depth 0", {0, 8, 8}, kStandard8, false},
      {"depth 39", {8, 8, 39}, kStandard8, false},
  };
  for (const Case& c : cases) {
    zol::ZOLProfile* out = reinterpret_cast<zol::ZOLProfile*>(uintptr_t(1));
    const uint32_t status = zol::ProfileFromJPXLabParams(ctx, &out, c.depths, &c.p);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(status, c.valid ? 0u : zol::kErrParm) << c.what;
    EXPECT_EQ(out != nullptr, c.valid) << c.what;
    if (out) out->Release();
  }
  // The defaults exist for every depth 1..38; 0 and 39 do not.
  for (uint8_t n : {1, 2, 3, 16, 31, 32, 33, 38}) {
    const uint8_t d[3] = {n, n, n};
    zol::ZOLProfile* out = nullptr;
    EXPECT_EQ(zol::ProfileFromJPXLabParams(ctx, &out, d, nullptr), 0u) << int(n);
    if (out) out->Release();
  }
  for (uint8_t n : {0, 39, 255}) {
    const uint8_t d[3] = {8, n, 8};
    zol::ZOLProfile* out = nullptr;
    EXPECT_EQ(zol::ProfileFromJPXLabParams(ctx, &out, d, nullptr), zol::kErrParm) << int(n);
  }
  zol::ZOLProfile* out = nullptr;
  EXPECT_EQ(zol::ProfileFromJPXLabParams(ctx, nullptr, k888, nullptr), zol::kErrParm);
  EXPECT_EQ(zol::ProfileFromJPXLabParams(ctx, &out, nullptr, nullptr), zol::kErrParm);
}

TEST_F(JPXProfiles, ColourTemperaturesInterpolateTheLocusTable) {
  struct Case {
    double kelvin;
    V3 white;
  } cases[] = {
      {1280, WhiteOf(kRow1515.x, kRow1515.y)},
      {1515, WhiteOf(kRow1515.x, kRow1515.y)},
      {3200, Between(kRow3077, kRow3333, 3200)},
      {3636, WhiteOf(kRow3636.x, kRow3636.y)},
      {3800, Between(kRow3636, kRow4000, 3800)},
      {6500, Between(kRow5714, kRow6667, 6500)},
      {18000, Between(kRow16667, kRow20000, 18000)},
      {65535, Between(kRow50000, kRow100000, 65535)},
      {70000, Between(kRow50000, kRow100000, 65535)},
  };
  for (const Case& c : cases) {
    double white[3];
    zol::CCTToWhite(c.kelvin, white);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(white[i], c.white[i], 1e-12) << c.kelvin << " " << i;
  }
  char name[32];
  zol::FormatJPXIlluminant(CT(6500), name, sizeof name);
  EXPECT_STREQ(name, "6500K");
  zol::FormatJPXIlluminant(0x00463131, name, sizeof name);
  EXPECT_STREQ(name, "F11");
}

// The CIE 1931 observer, as colord ships it (360..830 nm in 5 nm steps); empty when absent.
std::vector<std::vector<double>> ReadObserver() {
  std::ifstream in("/usr/share/colord/cmf/CIE1931-2deg-XYZ.cmf");
  std::vector<std::vector<double>> rows;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    if (line.rfind("END_DATA", 0) == 0 && data) break;
    if (data) {
      std::istringstream values(line);
      std::vector<double> row;
      double v;
      while (values >> v) row.push_back(v);
      rows.push_back(row);
    }
    if (line.rfind("BEGIN_DATA", 0) == 0 && line.find("FORMAT") == std::string::npos) data = true;
  }
  if (rows.size() != 3 || rows[0].size() != 95) rows.clear();
  return rows;
}

TEST_F(JPXProfiles, The2857KelvinRowLiesOnThePlanckianLocus) {
  const auto observer = ReadObserver();
  if (observer.empty()) GTEST_SKIP() << "the CIE 1931 observer (colord-data) is not installed";
  // Planck's law with c2 = 1.4388e-2 m K; the constant factor cancels in the chromaticity.
  constexpr double kC2 = 1.4388e-2, kT = 2857;
  double X = 0, Y = 0, Z = 0;
  for (size_t i = 0; i < 95; ++i) {
    const double lambda = (360 + 5 * double(i)) * 1e-9;
    const double m = 1 / (std::pow(lambda, 5) * (std::exp(kC2 / (lambda * kT)) - 1));
    X += m * observer[0][i];
    Y += m * observer[1][i];
    Z += m * observer[2][i];
  }
  const double x = X / (X + Y + Z), y = Y / (X + Y + Z);
  double white[3];
  zol::CCTToWhite(kT, white);
  const double sum = white[0] + white[1] + white[2];
  std::printf("[ figures  ] Planckian locus at 2857 K: x %.6f y %.6f; table x %.5f y %.5f\n", x, y,
              white[0] / sum, white[1] / sum);
  EXPECT_NEAR(white[0] / sum, x, 1e-5);
  EXPECT_NEAR(white[1] / sum, y, 5e-5);
  // And the row is reached exactly: the neighbours would give other values.
  EXPECT_GT(white[0] / sum, 0.43156);
  EXPECT_LT(white[0] / sum, 0.46262);
}

#if ZOL_HAVE_LCMS2

// Little CMS evaluates both elements of the profile on a grid of code values; each result is
// compared as Lab D50 with the model's, the perceptual one with the reference black mapping.
void CompareWithModel(const MadeProfile& made, const Decoding& m, const char* what,
                      lcms::Spread* colorimetric, lcms::Spread* perceptual) {
  lcms::Profile p(made.bytes);
  ASSERT_TRUE(p) << what;
  constexpr int kSteps = 8;
  for (int l = 0; l <= kSteps; ++l)
    for (int a = 0; a <= kSteps; ++a)
      for (int b = 0; b <= kSteps; ++b) {
        // Code values of the channel depths, read as x = v / (2^n - 1).
        const double v[3] = {std::round(FullScale(m.depths[0]) * l / kSteps),
                             std::round(FullScale(m.depths[1]) * a / kSteps),
                             std::round(FullScale(m.depths[2]) * b / kSteps)};
        const V3 x = {v[0] / FullScale(m.depths[0]), v[1] / FullScale(m.depths[1]),
                      v[2] / FullScale(m.depths[2])};
        const float in[3] = {float(x[0]), float(x[1]), float(x[2])};
        for (bool isPerceptual : {false, true}) {
          float out[3];
          ASSERT_TRUE(p.EvalTag(isPerceptual ? cmsSigAToB0Tag : cmsSigAToB1Tag, in, out));
          const V3 xyz = {out[0] * 65535.0 / 32768, out[1] * 65535.0 / 32768,
                          out[2] * 65535.0 / 32768};
          const V3 got = model::Lab(xyz);
          const V3 want = ModelLabD50(m, x, isPerceptual);
          const double e = lcms::DeltaE2000(got.data(), want.data());
          (isPerceptual ? perceptual : colorimetric)->Add(e);
          EXPECT_LE(e, 0.1) << what << (isPerceptual ? " A2B0" : " A2B1") << " at " << x[0]
                            << " " << x[1] << " " << x[2] << ": Lab " << got[0] << " "
                            << got[1] << " " << got[2] << " want " << want[0] << " " << want[1]
                            << " " << want[2];
        }
      }
}

TEST_F(JPXProfiles, EveryIlluminantAndSomeTemperaturesAgreeWithTheDirectDecoding) {
  lcms::Spread colorimetric, perceptual;
  const uint8_t d[3] = {8, 8, 8};
  for (const Illuminant& il : kTable) {
    ZOLJPXLabParams p = kStandard8;
    p.IL = il.code;
    CompareWithModel(Build(d, &p), WithParams(d, p, il.white, il.adaptation), il.name,
                     &colorimetric, &perceptual);
  }
  struct Temperature {
    uint32_t kelvin;
    V3 white;
  } temperatures[] = {{1280, WhiteOf(kRow1515.x, kRow1515.y)},
                      {3200, Between(kRow3077, kRow3333, 3200)},
                      {6500, Between(kRow5714, kRow6667, 6500)},
                      {18000, Between(kRow16667, kRow20000, 18000)}};
  for (const Temperature& t : temperatures) {
    ZOLJPXLabParams p = kStandard8;
    p.IL = CT(t.kelvin);
    const std::string what = std::to_string(t.kelvin) + " K";
    CompareWithModel(Build(d, &p), WithParams(d, p, t.white, model::BradfordToD50(t.white)),
                     what.c_str(), &colorimetric, &perceptual);
  }
  std::printf("[ figures  ] JPX Lab A2B1 vs direct decoding: max dE2000 %.4f mean %.4f over %llu\n",
              colorimetric.max, colorimetric.Mean(), (unsigned long long)colorimetric.n);
  std::printf(
      "[ figures  ] JPX Lab A2B0 vs direct decoding with perceptual black: max %.4f mean %.4f\n",
              perceptual.max, perceptual.Mean());
}

TEST_F(JPXProfiles, DepthsAndOffsetsAgreeWithTheDirectDecoding) {
  lcms::Spread colorimetric, perceptual;
  struct Case {
    const char* what;
    uint8_t depths[3];
    const ZOLJPXLabParams* p;
  };
  const ZOLJPXLabParams wide = {100, 0, 170, 0x80000000u, 200, 0x60000000u, kD50IL};
  const ZOLJPXLabParams shifted = {90, 20, 200, 600, 150, 1000, 0x00443635};
  const Case cases[] = {{"defaults 1-bit", {1, 1, 1}, nullptr},
                        {"defaults 2-bit", {2, 2, 2}, nullptr},
                        {"defaults 8/10/12-bit", {8, 10, 12}, nullptr},
                        {"defaults 16-bit", {16, 16, 16}, nullptr},
                        {"defaults 38-bit", {38, 38, 38}, nullptr},
                        {"34-bit with explicit offsets", {34, 34, 34}, &wide},
                        {"10-bit shifted ranges under D65", {10, 10, 10}, &shifted}};
  for (const Case& c : cases) {
    const Illuminant& il = c.p && c.p->IL != kD50IL ? kTable[5] : kTable[4];
    const Decoding m =
        c.p ? WithParams(c.depths, *c.p, il.white, il.adaptation) : Defaults(c.depths);
    CompareWithModel(Build(c.depths, c.p), m, c.what, &colorimetric, &perceptual);
  }
  std::printf("[ figures  ] JPX Lab depths 1..38: A2B1 max dE2000 %.4f, A2B0 max %.4f\n",
              colorimetric.max, perceptual.max);
}

#endif  // ZOL_HAVE_LCMS2

TEST_F(JPXProfiles, JabParametersAnswerTheBuiltInLabProfile) {
  zol::ZOLProfile* lab = nullptr;
  const uint32_t record[4] = {0xDEADBEEF, 1, 2, 3};
  ASSERT_EQ(zol::ProfileFromJPXJabParams(ctx, &lab, record, nullptr), 0u);
  zol::ZOLProfile* again = nullptr;
  const uint8_t other[1] = {0};
  ASSERT_EQ(zol::ProfileFromJPXJabParams(ctx, &again, other, record), 0u);
  EXPECT_EQ(lab, again);
  EXPECT_EQ(lab->Header().colorSpace, Sig("Lab "));
  lab->Release();
  again->Release();
  zol::ZOLProfile* out = nullptr;
  EXPECT_EQ(zol::ProfileFromJPXJabParams(ctx, &out, nullptr, nullptr), zol::kErrParm);
  EXPECT_EQ(zol::ProfileFromJPXJabParams(ctx, nullptr, record, nullptr), zol::kErrParm);
}

}  // namespace
}  // namespace zoltest
