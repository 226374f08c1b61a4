// Simple models read back out of profiles: records taken through their maker and back through
// their extractor, the gamma fit, the kept model, and the failures.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zoltest
