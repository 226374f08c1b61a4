// Simple models read back out of profiles: records taken through their maker and back through
// their extractor, the gamma fit, the kept model, and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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
  const std::vector<uint8_t> curve = Typed("curv", {0, 0, 0, 1, uint8_t(g >> 8), uint8_t(g)});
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
