// ProfileColorants through "ZOLInterface2" now that transforms exist: the Lab values of the
// colorants of an RGB, a CMYK and a gray profile are computed, and agree with Little CMS's
// Lab of each full colorant.
#include <cmath>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/engine_fixture.h"
#include "support/lcms_oracle.h"
#include "zol/zol_profile.h"

#if ZOL_HAVE_LCMS2
namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;

class ColorantsBoundary : public EngineBoundaryTest {};

TEST_F(ColorantsBoundary, ComputedColorantsAgreeWithLittleCMS) {
  struct Case {
    const char* file;  // corpus profile, or null for a built-in profile of the code
    uint32_t code;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {nullptr, FourCC("sRGB"), {"Red", "Green", "Blue"}},
      {"XRite_GRACol7_340_CMYK.icc", 0, {"Cyan", "Magenta", "Yellow", "Black"}},
      {nullptr, FourCC("GG22"), {"Gray"}},
  };
  ASSERT_NE(Start(), nullptr);
  auto make = Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile");
  auto fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
  auto colorants = Proc2<ZOL_ProfileColorantsProc2>("ProfileColorants");
  auto unref = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
  ASSERT_TRUE(make && fromCode && colorants && unref);
  zoltest::lcms::LabD50 lab;
  int compared = 0;
  for (const Case& c : cases) {
    ZOLProfile* p = nullptr;
    cmsHPROFILE theirs = nullptr;
    std::vector<uint8_t> bytes;
    if (!c.file) {
      ASSERT_EQ(fromCode(&p, c.code), 0u);
      if (c.code == FourCC("sRGB")) {
        theirs = cmsCreate_sRGBProfile();
      } else {
        // Gray of gamma 2.2 under D50, as the built-in gray profile describes it.
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        theirs = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
      }
    } else {
      bytes = ReadFileBytes(std::string(ZOL_CORPUS_DIR) + "/icc/realworld/" + c.file);
      if (bytes.empty()) continue;
      ASSERT_EQ(make(&p, bytes.data(), uint32_t(bytes.size())), 0u) << c.file;
      theirs = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    }
    ASSERT_NE(theirs, nullptr);
    const cmsColorSpaceSignature space = cmsGetColorSpace(theirs);
    const uint32_t n = space == cmsSigCmykData ? 4 : space == cmsSigGrayData ? 1 : 3;
    const cmsUInt32Number format = n == 4 ? TYPE_CMYK_DBL : n == 1 ? TYPE_GRAY_DBL : TYPE_RGB_DBL;
    cmsHTRANSFORM t = cmsCreateTransform(theirs, format, lab.get(), TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    ZOLProfileColorants out{};
    ASSERT_EQ(colorants(p, &out), 0u) << (c.file ? c.file : "sRGB");
    ASSERT_EQ(out.count, n);
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(std::string(out.entries[i].name), c.names[i]);
      // The full colorant: 1 on its channel for RGB, 100 % ink for CMYK, black for gray.
      double device[4] = {0, 0, 0, 0}, ref[3];
      if (n == 4)
        device[i] = 100;
      else if (n == 3)
        device[i] = 1;
      cmsDoTransform(t, device, ref, 1);
      const double l = ref[0] * 255 / 100, a = std::fmin(std::fmax(ref[1] + 128, 0), 255),
                   b = std::fmin(std::fmax(ref[2] + 128, 0), 255);
      EXPECT_NEAR(out.entries[i].lab[1], l, 2) << i;
      EXPECT_NEAR(out.entries[i].lab[2], a, 2) << i;
      EXPECT_NEAR(out.entries[i].lab[3], b, 2) << i;
      ++compared;
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(theirs);
    EXPECT_EQ(unref(p), 0u);
  }
  EXPECT_GT(compared, 0);
  lib.Terminate();
  ExpectNothingHeld("after the colorants");
}

}  // namespace
}  // namespace zoltest
#endif  // ZOL_HAVE_LCMS2
