// Simple models read back out of profiles: records taken through their maker and back through
// their extractor, the gamma fit, the kept model, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "profile/builtin_profiles.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "transform/transform.h"
#include "transform/transform_services.h"
#include "core/exception.h"
#include "profile/profile.h"
#include "support/calrgb_record.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "synthesis/calrgb_arithmetic.h"
#include "synthesis/maker_procs.h"
#include "synthesis/model_extraction.h"
#include "support/profile_bytes.h"

namespace zoltest {
namespace {

using zol::ZOLProfile;
using zol::ZOLProfileRef;

class ModelExtraction : public ContextTest {
 protected:
  ZOLProfileRef MakeRGB(const ZOLCalRGB& r) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(zol::MakeCalRGB(ctx, &p, &r, 1, nullptr), 0u);
    return ZOLProfileRef(p);
  }
  ZOLProfileRef MakeGray(const ZOLCalGray& g) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(zol::MakeCalGray(ctx, &p, &g, 1, nullptr), 0u);
    return ZOLProfileRef(p);
  }
};

ZOLCalRGB WithWhite(ZOLCalRGB r, const double white[3]) {
  // Primaries scaled so that they still add up to the new white.
  double sum[3] = {};
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 3; ++k) sum[k] += r.matrix[3 * p + k];
  for (int p = 0; p < 3; ++p)
    for (int k = 0; k < 3; ++k) r.matrix[3 * p + k] *= white[k] / sum[k];
  for (int k = 0; k < 3; ++k) {
    r.black[k] = r.black[k] / r.white[k] * white[k];
    r.white[k] = white[k];
  }
  return r;
}

TEST_F(ModelExtraction, CalRGBRecordsComeBackFromTheirProfiles) {
  const double d50[3] = {0.9642, 1.0, 0.8249};
  const struct {
    const char* name;
    ZOLCalRGB record;
    uint32_t exact;
  } cases[] = {
      {"pure 2.2, D65", SRGBRecord(2.2, 2.2, 2.2), 1},
      {"pure 1.8, D50", WithWhite(SRGBRecord(1.8, 1.8, 1.8), d50), 1},
      {"per channel 1.8 2.2 2.4", SRGBRecord(1.8, 2.2, 2.4), 1},
      {"with a black", SRGBRecord(2.2, 2.2, 2.2, 0.01), 1},
      {"per channel with a black, D50", WithWhite(SRGBRecord(1.6, 2.0, 2.6, 0.005), d50), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZOLProfileRef p = MakeRGB(c.record);
    ZOLCalRGB back{};
    uint32_t exact = 9;
    ASSERT_EQ(zol::ExtractCalRGB(ctx, p.get(), &back, &exact), 0u);
    EXPECT_EQ(exact, c.exact);
    EXPECT_TRUE(zol::CalRGBMatches(c.record, back))
        << "gamma " << back.gamma[0] << " " << back.gamma[1] << " " << back.gamma[2]
        << " white " << back.white[0] << " " << back.white[1] << " " << back.white[2]
        << " red " << back.matrix[0] << " " << back.matrix[1] << " " << back.matrix[2]
        << " black " << back.black[0] << " " << back.black[1] << " " << back.black[2];
  }
}

TEST_F(ModelExtraction, CalGrayRecordsComeBackFromTheirProfiles) {
  const struct {
    double gamma, blackY;
    uint32_t exact;
  } cases[] = {{2.2, 0.0, 1}, {1.8, 0.0, 1}, {2.2, 0.01, 1}};
  for (const auto& c : cases) {
    ZOLCalGray g{};
    g.gamma = c.gamma;
    g.white[0] = 0.9505, g.white[1] = 1.0, g.white[2] = 1.089;
    for (int k = 0; k < 3; ++k) g.black[k] = g.white[k] * c.blackY;
    ZOLProfileRef p = MakeGray(g);
    ZOLCalGray back{};
    uint32_t exact = 9;
    ASSERT_EQ(zol::ExtractCalGray(ctx, p.get(), &back, &exact), 0u);
    EXPECT_EQ(exact, c.exact) << c.gamma << " " << c.blackY;
    EXPECT_NEAR(back.gamma, c.gamma, 0.005);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.white[k], g.white[k], 0.001);
    EXPECT_NEAR(back.black[1], c.blackY, 0.001);
  }
}

TEST(FitGamma, PurePowersAreExactAndTheSRGBCurveGivesTwoPointTwo) {
  const auto samples = [](auto f) {
    std::vector<double> t(256);
    for (int i = 0; i < 256; ++i) t[i] = f(i / 255.0);
    return t;
  };
  const struct {
    const char* name;
    std::vector<double> t;
    double gamma;
    uint8_t exact;
  } cases[] = {
      {"power 1.8", samples([](double x) { return std::pow(x, 1.8); }), 1.8, 1},
      {"power 2.6", samples([](double x) { return std::pow(x, 2.6); }), 2.6, 1},
      {"sRGB formula", samples([](double x) {
         return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
       }),
       2.2, 0},
      {"lifted power", samples([](double x) { return 0.05 + 0.95 * std::pow(x, 2.0); }), -1, 0},
  };
  for (const auto& c : cases) {
    uint8_t exact = 1;
    const double g = zol::FitGamma(c.t.data(), uint32_t(c.t.size()), &exact);
    EXPECT_EQ(exact, c.exact) << c.name;
    if (c.gamma > 0) {
      EXPECT_NEAR(g, c.gamma, 1e-6) << c.name;
    }
  }
  uint8_t exact = 1;
  const double two[2] = {0, 1};
  EXPECT_EQ(zol::FitGamma(two, 2, &exact), 2.2);
  EXPECT_EQ(exact, 0);
}

TEST_F(ModelExtraction, CalLabAndCalBlackComeBackFromTheirProfiles) {
  const struct {
    int32_t aMin, aMax, bMin, bMax;
  } ranges[] = {{-128, 127, -128, 127}, {-100, 90, -60, 120}};
  for (const auto& r : ranges) {
    ZOLCalLab lab{};
    lab.white[0] = 0.9642, lab.white[1] = 1.0, lab.white[2] = 0.8249;
    lab.aMin = r.aMin, lab.aMax = r.aMax, lab.bMin = r.bMin, lab.bMax = r.bMax;
    ZOLProfile* p = nullptr;
    ASSERT_EQ(zol::MakeCalLab(ctx, &p, &lab, 1, nullptr), 0u);
    ZOLProfileRef held(p);
    ZOLCalLab back{};
    uint32_t exact = 9;
    ASSERT_EQ(zol::ExtractCalLab(ctx, p, &back, &exact), 0u);
    EXPECT_EQ(exact, 1u);
    EXPECT_EQ(back.aMin, r.aMin);
    EXPECT_EQ(back.aMax, r.aMax);
    EXPECT_EQ(back.bMin, r.bMin);
    EXPECT_EQ(back.bMax, r.bMax);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.white[k], lab.white[k], 0.001);
  }
  // A black ink curve of each entry size: the table read back rises from 0 to full scale.
  for (uint32_t bytes : {1u, 2u}) {
    std::vector<uint16_t> wide(256);
    std::vector<uint8_t> narrow(256);
    for (int i = 0; i < 256; ++i) {
      const double v = std::pow(i / 255.0, 1.5);
      wide[i] = uint16_t(std::lround(v * 65535));
      narrow[i] = uint8_t(std::lround(v * 255));
    }
    ZOLCalBlack black{};
    black.curve.bytesPerEntry = bytes;
    black.curve.count = 256;
    black.curve.entries = bytes == 1 ? static_cast<void*>(narrow.data()) : wide.data();
    black.white[0] = 0.9642, black.white[1] = 1.0, black.white[2] = 0.8249;
    ZOLProfile* p = nullptr;
    ASSERT_EQ(zol::MakeCalBlack(ctx, &p, &black, 1, nullptr), 0u);
    ZOLProfileRef held(p);
    std::vector<uint16_t> out(256, 7);
    ZOLCalBlack back{};
    back.curve.bytesPerEntry = 2;
    back.curve.count = 256;
    back.curve.entries = out.data();
    uint32_t exact = 9;
    ASSERT_EQ(zol::ExtractCalBlack(ctx, p, &back, &exact), 0u);
    EXPECT_EQ(exact, 1u) << "a printer gray profile whose axis is a line in XYZ";
    EXPECT_EQ(out.front(), 0);
    EXPECT_EQ(out.back(), 65535);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    // Bad records are refused before anything is read.
    for (uint32_t count : {2u, 4098u}) {
      ZOLCalBlack bad = back;
      bad.curve.count = count;
      EXPECT_EQ(zol::ExtractCalBlack(ctx, p, &bad, &exact), zol::kErrParm);
    }
    ZOLCalBlack bad = back;
    bad.curve.bytesPerEntry = 3;
    EXPECT_EQ(zol::ExtractCalBlack(ctx, p, &bad, &exact), zol::kErrParm);
    bad = back;
    bad.curve.entries = nullptr;
    EXPECT_EQ(zol::ExtractCalBlack(ctx, p, &bad, &exact), zol::kErrParm);
  }
}

TEST_F(ModelExtraction, TheKeptModelAnswersWithoutEvaluating) {
  ZOLProfileRef p = MakeRGB(SRGBRecord(1.8, 2.0, 2.2));
  ZOLCalRGB first{}, second{};
  uint32_t exact = 0;
  ASSERT_EQ(zol::ExtractCalRGB(ctx, p.get(), &first, &exact), 0u);
  ASSERT_EQ(p->simpleModelKind, zol::keptmodel::kCalRGB);
  // What is kept is what is answered: a changed copy comes back as it is.
  p->simpleModel.rgb.gamma[0] = 9.5;
  p->simpleModelResult = 0;
  ASSERT_EQ(zol::ExtractCalRGB(ctx, p.get(), &second, &exact), 0u);
  EXPECT_EQ(second.gamma[0], 9.5);
  EXPECT_EQ(exact, 0u);
  // The simple model and the gamma stand on the kept CalRGB too.
  ZOLSimpleRGB simple{};
  EXPECT_EQ(zol::ExtractSimpleRGB(ctx, p.get(), &simple, &exact), 0u);
  EXPECT_DOUBLE_EQ(simple.gamma, second.gamma[1]);
}

// A matrix/TRC profile with pure gamma curves and the given colorants (s15.16).
std::vector<uint8_t> MatrixProfile(const int32_t colorants[3][3], double gamma) {
  const uint16_t g = uint16_t(std::lround(gamma * 256));
  // Reserved bytes, one entry: a pure gamma.
  const std::vector<uint8_t> curve =
      Typed("curv", {0, 0, 0, 0, 0, 0, 0, 1, uint8_t(g >> 8), uint8_t(g)});
  return MakeProfile({{Sig("rXYZ"), XYZData(colorants[0][0], colorants[0][1], colorants[0][2])},
                      {Sig("gXYZ"), XYZData(colorants[1][0], colorants[1][1], colorants[1][2])},
                      {Sig("bXYZ"), XYZData(colorants[2][0], colorants[2][1], colorants[2][2])},
                      {Sig("rTRC"), curve},
                      {Sig("gTRC"), curve},
                      {Sig("bTRC"), curve},
                      {Sig("wtpt"), XYZData(0xF6D6, 0x10000, 0xD32D)}});
}

TEST_F(ModelExtraction, ProfilesTheModelsCannotDescribeAreRefused) {
  // Primaries whose luminances add up to a negative white: there is no scale that gives the
  // white Y = 1, and no record of infinities or NaN is answered.
  const int32_t negative[3][3] = {{0x6000, -0x8000, 0x1000}, {0x5000, 0, 0x1000},
                                  {0x4000, 0, 0x8000}};
  const std::vector<uint8_t> bytes = MatrixProfile(negative, 2.2);
  ZOLProfileRef p(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  ZOLCalRGB rgb{};
  uint32_t exact = 7;
  EXPECT_EQ(zol::ExtractCalRGB(ctx, p.get(), &rgb, &exact), zol::kErrBPro);
  EXPECT_EQ(exact, 7u);
  double gamma = 0;
  EXPECT_EQ(zol::ExtractGamma(ctx, p.get(), &gamma, 0), zol::kErrBPro);
  // Wrong spaces.
  ZOLCalGray gray{};
  ZOLCalLab lab{};
  EXPECT_EQ(zol::ExtractCalGray(ctx, p.get(), &gray, nullptr), zol::kErrBPro);
  EXPECT_EQ(zol::ExtractCalLab(ctx, p.get(), &lab, nullptr), zol::kErrBPro);
  EXPECT_EQ(zol::ExtractCalRGB(ctx, p.get(), nullptr, nullptr), zol::kErrParm);
  EXPECT_EQ(zol::ExtractGamma(ctx, p.get(), nullptr, 1), zol::kErrParm);
}

TEST(InvertToneResponse, AFlatToeGivesItsStartNotNaN) {
  // The response stays at 0 for the first quarter of the inputs, then rises linearly.
  std::vector<double> t(256);
  for (int i = 0; i < 256; ++i) t[i] = i < 64 ? 0.0 : (i - 64) / 191.0;
  std::vector<uint16_t> e(256, 0xABCD);
  zol::InvertToneResponse(t.data(), e.data());
  // Response 0 is reached on the whole toe: its start, input 0 (0/0 would make it NaN, which
  // becomes full scale on the way to 16 bits).
  EXPECT_EQ(e[0], 0);
  for (int j = 1; j < 256; ++j)
    EXPECT_NEAR(e[j] / 65535.0, (64 + j / 255.0 * 191) / 255, 1e-4) << j;
}

}  // namespace
}  // namespace zoltest

namespace zoltest {
namespace {

// A lut description evaluated as a lut16 does: input curves, the grid by multilinear
// interpolation, output curves (each curve linear between its entries).
struct Evaluated {
  static double Curve(const zol::ProfileCurveTable& t, double x) {
    if (!t.entries || t.count < 2) return x;
    const double pos = std::clamp(x, 0.0, 1.0) * (t.count - 1);
    const uint32_t i = std::min(uint32_t(pos), t.count - 2);
    const double f = pos - i;
    return (1 - f) * t.Entry(i) + f * t.Entry(i + 1);
  }
  static std::vector<double> Run(const zol::ProfileLutDescription& d, std::vector<double> in) {
    for (uint32_t c = 0; c < d.inputChannels; ++c) in[c] = Curve(d.inputCurves[c], in[c]);
    const uint32_t g = d.gridPoints, n = d.inputChannels, m = d.outputChannels;
    std::vector<uint32_t> base(n);
    std::vector<double> frac(n);
    for (uint32_t k = 0; k < n; ++k) {
      const double pos = std::clamp(in[k], 0.0, 1.0) * (g - 1);
      base[k] = std::min(uint32_t(pos), g - 2);
      frac[k] = pos - base[k];
    }
    std::vector<double> out(m, 0.0);
    const auto* clut = static_cast<const uint16_t*>(d.clut);
    for (uint32_t corner = 0; corner < (1u << n); ++corner) {
      double w = 1;
      uint64_t index = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const bool up = (corner >> (n - 1 - k)) & 1;
        w *= up ? frac[k] : 1 - frac[k];
        index = index * g + base[k] + (up ? 1 : 0);
      }
      for (uint32_t c = 0; c < m; ++c) out[c] += w * clut[index * m + c] / 65535.0;
    }
    for (uint32_t c = 0; c < m; ++c) out[c] = Curve(d.outputCurves[c], out[c]);
    return out;
  }
};

class LutDescription : public ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    zol::BuildKernelTable(false);
  }
};

TEST_F(LutDescription, ForwardAndBackwardDescriptionsFollowTheProfile) {
  struct Case {
    const char* name;
    zol::ZOLProfile* (*make)(zol::ZOLGlobals*);
    uint8_t forward;
    uint32_t intent;
    uint32_t inputCurveEntries;
    double tolerance;  // in output units of full scale
  };
  const Case cases[] = {
      // sRGB to PCS: the tone curves become input curves and the matrix is sampled exactly.
      {"sRGB forward", zol::MakeBuiltInSRGBProfile, 1, 1, 256, 0.002},
      // Lab to press inks: 258-entry Lab input curves.
      {"mbt9 backward", zol::MakeBuiltInMbt9Profile, 0, 1, 258, 0.02},
      // Press inks to Lab, perceptual: the table and the version-4 black step sampled.
      {"mbt9 forward", zol::MakeBuiltInMbt9Profile, 1, 0, 0, 0.02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZOLProfileRef p(c.make(ctx));
    zol::ProfileLutDescription d(ctx);
    ASSERT_TRUE(zol::ExtractLutDescription(p.get(), c.intent, c.forward, &d));
    if (c.inputCurveEntries) {
      EXPECT_EQ(d.inputCurves[0].count, c.inputCurveEntries);
    }
    // The reference: the profile's own chain for the direction, through the engine's transform
    // to or from the built-in PCS profile of its connection space.
    ZOLProfileRef lab(d.outputSpace == zol::FourCC("XYZ ") || d.inputSpace == zol::FourCC("XYZ ")
                          ? zol::MakeBuiltInPCSXYZProfile(ctx)
                          : zol::MakeBuiltInLabD50Profile(ctx, 1));
    zol::ZOLTransformBuildOptions plain;
    plain.rle = 1;
    zol::ZOLTransformRef t(c.forward
                          ? zol::BuildColorTransform(p.get(), lab.get(), c.intent, plain, 0, 0, 0)
                          : zol::BuildColorTransform(lab.get(), p.get(), c.intent, plain, 0, 0, 0));
    uint32_t seed = 7;
    double worst = 0;
    for (int k = 0; k < 300; ++k) {
      std::vector<double> in(d.inputChannels);
      uint16_t px[4] = {}, res[4] = {};
      for (uint32_t ch = 0; ch < d.inputChannels; ++ch) {
        seed = seed * 1103515245u + 12345u;
        in[ch] = ((seed >> 8) % 32769) / 32768.0;
      }
      const uint32_t inPacking = d.inputSpace == zol::FourCC("CMYK")  ? zol::packing::kCMYK
                                 : d.inputSpace == zol::FourCC("Lab ") ? zol::packing::kPLAB
                                                                       : zol::packing::kPRGB;
      const uint32_t outPacking = d.outputSpace == zol::FourCC("CMYK")  ? zol::packing::kCMYK
                                  : d.outputSpace == zol::FourCC("Lab ") ? zol::packing::kPLAB
                                                                         : zol::packing::kPXYZ;
      // 'CMYK' holds 32768 for no ink; the description's inputs are ink amounts.
      const bool inInk = inPacking == zol::packing::kCMYK, outInk = outPacking == zol::packing::kCMYK;
      for (uint32_t ch = 0; ch < d.inputChannels; ++ch)
        px[inInk ? ch : ch + 1] = uint16_t(std::lround((inInk ? 1 - in[ch] : in[ch]) * 32768));
      t->ConvertPacked(px, res, 1, inPacking, outPacking, 0);
      // Lab descriptions take the 258-entry curves' domain: the same 0..1 of the encoding.
      const std::vector<double> mine = Evaluated::Run(d, in);
      for (uint32_t ch = 0; ch < d.outputChannels; ++ch) {
        double ref = res[outInk ? ch : ch + 1] / 32768.0;
        if (outInk) ref = 1 - ref;
        if (d.outputSpace == zol::FourCC("Lab ") && ch == 0) ref = ref * 65535.0 / 65280.0;
        if (d.outputSpace == zol::FourCC("XYZ ")) ref = ref * 32768.0 / 65535.0;
        worst = std::max(worst, std::fabs(mine[ch] - ref));
      }
    }
    EXPECT_LT(worst, c.tolerance);
    std::printf("%s: grid %u, worst %.4f\n", c.name, d.gridPoints, worst);
  }
}

TEST_F(LutDescription, LabGridValuesAtTheTopAreHeldToTheirRange) {
  // A Lab-space profile read forward: b* at the top of the encoding gives v x 65536 + 0.5,
  // past 16 bits, which is held at 65535 instead of wrapping to 0.
  ZOLProfileRef p(zol::MakeBuiltInLabD50Profile(ctx, 1));
  zol::ProfileLutDescription d(ctx);
  ASSERT_TRUE(zol::ExtractLutDescription(p.get(), 1, 1, &d));
  ASSERT_EQ(d.outputSpace, zol::FourCC("Lab "));
  const auto* clut = static_cast<const uint16_t*>(d.clut);
  const uint64_t last = uint64_t(d.gridPoints) * d.gridPoints * d.gridPoints - 1;
  EXPECT_EQ(clut[last * 3 + 2], 65535);
  EXPECT_EQ(clut[last * 3 + 1], 65535);
}

}  // namespace
}  // namespace zoltest
