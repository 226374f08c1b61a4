// Simple models extracted from real profiles (the corpus, Debian's icc-profiles-free and
// colord-data) against Little CMS 2 as an outside reader (test-only): the colorants and white
// read from the tags and adapted to the media white here agree with the extracted CalRGB, pure
// gamma curves come back exact, sRGB-formula curves give 2.2 and table profiles are never exact;
// Little CMS's gamma estimate agrees with ExtractGamma on pure-power curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/lcms_oracle.h"
#include "synthesis/model_extraction.h"
#include "transform/readers/tag_walk.h"

#if ZOL_HAVE_LCMS2
namespace zoltest {
namespace {

using zol::ZOLProfile;
using zol::ZOLProfileRef;

// The kind of the three tone curves as Little CMS reads them: pure powers (one gamma each),
// anything else, or no matrix/TRC model.
struct Curves {
  bool matrixTRC = false;
  bool pure = false;
  double gamma[3] = {};
};

Curves ReadCurves(cmsHPROFILE h) {
  Curves c;
  const cmsTagSignature trc[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  if (!cmsIsMatrixShaper(h) || cmsGetColorSpace(h) != cmsSigRgbData) return c;
  c.matrixTRC = true;
  c.pure = true;
  for (int i = 0; i < 3; ++i) {
    auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(h, trc[i]));
    if (!curve) return Curves{};
    const cmsInt32Number type = cmsGetToneCurveParametricType(curve);
    // A one-entry 'curv' is read as parametric type 1 (a pure power).
    if (type != 1) c.pure = false;
    c.gamma[i] = cmsEstimateGamma(curve, 0.001);
  }
  return c;
}

// The tag colorant adapted from the PCS white to the media white: scaled by the ratio of the
// media white to D50, then, when the profile has a 'chad', taken through its inverse; without
// one, the ratio alone for version 4 and Bradford for version 2.
void Adapt(cmsHPROFILE h, const cmsCIEXYZ& in, const cmsCIEXYZ& media, double out[3]) {
  const cmsCIEXYZ* d50 = cmsD50_XYZ();
  if (auto* chad = static_cast<cmsMAT3*>(cmsReadTag(h, cmsSigChromaticAdaptationTag))) {
    cmsMAT3 inverse;
    if (_cmsMAT3inverse(chad, &inverse)) {
      const cmsVEC3 v = {{in.X * media.X / d50->X, in.Y * media.Y / d50->Y,
                          in.Z * media.Z / d50->Z}};
      cmsVEC3 r;
      _cmsMAT3eval(&r, &inverse, &v);
      out[0] = r.n[0], out[1] = r.n[1], out[2] = r.n[2];
      return;
    }
  }
  if (cmsGetEncodedICCversion(h) >= 0x4000000) {
    out[0] = in.X * media.X / d50->X;
    out[1] = in.Y * media.Y / d50->Y;
    out[2] = in.Z * media.Z / d50->Z;
    return;
  }
  cmsCIEXYZ r;
  cmsAdaptToIlluminant(&r, d50, &media, &in);
  out[0] = r.X, out[1] = r.Y, out[2] = r.Z;
}

class ModelsOfRealProfiles : public ContextTest {};

TEST_F(ModelsOfRealProfiles, AgreeWithTheTagsAsLittleCMSReadsThem) {
  std::vector<std::string> files = CorpusFiles("realworld");
  for (const std::string& f : PackageProfiles({"icc-profiles-free", "colord-data"}))
    files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  int colorants = 0, pureGammas = 0, tables = 0;
  double worst = 0, worstGamma = 0;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    lcms::Profile theirs(bytes);
    if (!theirs || cmsGetColorSpace(theirs.get()) != cmsSigRgbData) continue;
    ZOLProfileRef mine;
    if (CodeOf([&] {
          mine.Reset(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
        }))
      continue;
    const std::string name = path.substr(path.find_last_of('/') + 1);
    ZOLCalRGB cal{};
    uint32_t exact = 9;
    const uint32_t status = zol::ExtractCalRGB(ctx, mine.get(), &cal, &exact);
    const Curves curves = ReadCurves(theirs.get());
    if (status) {
      std::printf("%s: '%c%c%c%c'\n", name.c_str(), char(status >> 24), char(status >> 16),
                  char(status >> 8), char(status));
      // Only profiles Little CMS cannot read as a matrix/TRC model may be refused.
      EXPECT_FALSE(curves.matrixTRC && curves.pure) << name;
      continue;
    }
    // A profile with a colorimetric table is read through the table, not its colorants.
    if (!curves.matrixTRC || cmsIsTag(theirs.get(), cmsSigAToB0Tag) ||
        cmsIsTag(theirs.get(), cmsSigAToB1Tag)) {
      // Table profiles are never exact models.
      EXPECT_EQ(exact, 0u) << name;
      ++tables;
      continue;
    }
    const auto* media =
        static_cast<const cmsCIEXYZ*>(cmsReadTag(theirs.get(), cmsSigMediaWhitePointTag));
    const cmsCIEXYZ white = media ? *media : *cmsD50_XYZ();
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    // The model from the tags: each colorant adapted, the curves' ends, the measured white,
    // black and primaries (one channel full, the others at 0), white Y taken to 1, then the
    // primaries taken relative to the black and scaled to add up with it again.
    double c[3][3], at0[3], at1[3];
    for (int p = 0; p < 3; ++p) {
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(theirs.get(), tags[p]));
      const auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(theirs.get(), trcs[p]));
      ASSERT_TRUE(xyz && curve) << name;
      Adapt(theirs.get(), *xyz, white, c[p]);
      at0[p] = cmsEvalToneCurveFloat(curve, 0.0f);
      at1[p] = cmsEvalToneCurveFloat(curve, 1.0f);
    }
    double w[3] = {}, black[3] = {}, primary[3][3] = {};
    for (int k = 0; k < 3; ++k)
      for (int p = 0; p < 3; ++p) {
        w[k] += c[p][k] * at1[p];
        black[k] += c[p][k] * at0[p];
        for (int q = 0; q < 3; ++q) primary[q][k] += c[p][k] * (p == q ? at1[p] : at0[p]);
      }
    const double y = w[1];
    for (int k = 0; k < 3; ++k) {
      black[k] = std::max(black[k] / y, 0.0);
      for (int p = 0; p < 3; ++p) primary[p][k] /= y;
    }
    cmsMAT3 m, inverse;
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) m.v[r].n[col] = primary[col][r] - black[r];
    double expected[3][3];
    if (_cmsMAT3inverse(&m, &inverse)) {
      const cmsVEC3 b = {{black[0], black[1], black[2]}};
      cmsVEC3 k;
      _cmsMAT3eval(&k, &inverse, &b);
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) expected[col][r] = m.v[r].n[col] * (1 + k.n[r]);
    } else {
      std::memcpy(expected, primary, sizeof expected);
    }
    double diff = 0;
    for (int p = 0; p < 3; ++p)
      for (int k = 0; k < 3; ++k)
        diff = std::max(diff, std::fabs(cal.matrix[3 * p + k] - expected[p][k]));
    // Tone curves that start flat (PQ stays at 0 for its first entries, the Cineon curves below
    // their black code) are read by the engine with their first rising segment continued down
    // to 0, so the black moves a little (PQ: -0.0035 in Y) and the primaries keep that offset.
    bool flatStart = false;
    for (cmsTagSignature t : trcs) {
      const auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(theirs.get(), t));
      const cmsUInt16Number* e = cmsGetToneCurveEstimatedTable(curve);
      if (cmsGetToneCurveEstimatedTableEntries(curve) > 2 && e[0] == e[1]) flatStart = true;
    }
    EXPECT_LT(diff, flatStart ? 0.005 : 0.002) << name;
    worst = std::max(worst, diff);
    ++colorants;
    std::printf("%s: gammas %.3f %.3f %.3f exact %u, colorants within %.5f\n", name.c_str(),
                cal.gamma[0], cal.gamma[1], cal.gamma[2], exact, diff);
    if (curves.pure) {
      ++pureGammas;
      EXPECT_EQ(exact, 1u) << name;
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(cal.gamma[c], curves.gamma[c], 0.005) << name;
      double gamma = 0;
      ASSERT_EQ(zol::ExtractGamma(ctx, mine.get(), &gamma, 1), 0u) << name;
      const double estimate = cmsDetectRGBProfileGamma(theirs.get(), 0.01);
      worstGamma = std::max(worstGamma, std::fabs(gamma - estimate));
      EXPECT_NEAR(gamma, estimate, 0.05) << name;
    }
  }
  std::printf("%d matrix/TRC profiles (worst colorant %.5f), %d pure gammas (worst gamma %.3f),"
              " %d table profiles\n",
              colorants, worst, pureGammas, worstGamma, tables);
  EXPECT_GT(colorants, 0);
}

}  // namespace
}  // namespace zoltest
#endif  // ZOL_HAVE_LCMS2
