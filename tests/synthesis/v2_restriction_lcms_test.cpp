// Version-2 and JPEG 2000 restrictions of real version-4 profiles (the corpus, Debian's
// colord-data and the Ghostscript profiles of libgs-common), read back by Little CMS 2 as an
// outside reader (test-only): every result opens as a version-2.4 profile, and the source's and
// the result's relative colorimetric transforms agree in CIEDE2000 (mean at most 0.5, maximum
// at most 2.0), to Lab and, for profiles that are destinations too, back from Lab.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/lcms_oracle.h"
#include "synthesis/made_profile.h"
#include "synthesis/v2_restriction.h"
#include "transform/readers/tag_walk.h"
#include "transform/transform.h"
#include "transform/transform_services.h"

#if ZOL_HAVE_LCMS2
namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLProfileRef;

constexpr double kMeanLimit = 0.5;
constexpr double kMaxLimit = 2.0;

std::vector<std::string> RealProfiles() {
  std::vector<std::string> files = CorpusFiles("realworld");
  for (const std::string& f : PackageProfiles({"colord-data", "libgs-common"})) files.push_back(f);
  return files;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Version-2 results whose difference from the source is explained, each with the bounds it is
// held to. Anything not listed (and every JPEG 2000 result) is held to the limits above.
struct Explained {
  const char* name;
  double forwardMean, forwardMax, reverseMean, reverseMax;
  // Held against the engine's own reading of the source instead of Little CMS's.
  bool againstEngine;
};
const Explained kExplained[] = {
    // Lab tables behind curves that linearize: the 17-point grid that follows the input curves
    // spans linear light, whose Lab is steepest near 0, so between the first nodes a dark blue
    // loses up to 7 in b* (b* 38.3 against 31.5 at RGB 0.625 0 0.125); the sources themselves
    // agree with Little CMS within 0.03, and the same grid sampled over the device values, the
    // curves left inside it, comes within 0.04.
    {"sRGB_ICC_v4_Appearance.icc", 0.5, 8.0, 0.75, 3.0, false},
    {"sRGB_ICC_v4_beta.icc", 0.5, 7.5, 0.75, 4.0, false},
    {"sRGB_v4_ICC_preference.icc", 0.5, 7.5, 0.75, 4.0, false},
    // The inverse PQ curve as 256 output entries over linear light: its first segment spans
    // PQ 0..0.45, so dark colours come back too dark (0.282 for 0.375).
    {"P3_PQ_cicp.icc", 0.5, 2.0, 0.5, 4.0, false},
    {"Rec2020_PQ_cicp.icc", 0.5, 2.0, 0.6, 5.0, false},
    // A 5-point 4-D table, which the engine and Little CMS interpolate differently between
    // its nodes: the engine's own reading of the source differs as much from Little CMS's
    // (ps_cmyk mean 0.80, max 13.5; gray_to_k mean 0.58, max 5.9), so the result is held to
    // the engine's reading.
    {"ps_cmyk.icc", 0.5, 2.0, 0.5, 2.0, true},
    {"gray_to_k.icc", 0.5, 2.0, 0.5, 2.0, true},
};

const Explained* FindExplained(const std::string& name, bool v2) {
  if (!v2) return nullptr;
  for (const Explained& e : kExplained)
    if (name == e.name) return &e;
  return nullptr;
}

// Device samples of a space as Little CMS doubles: a grid of n levels per channel (CMYK inks in
// percent), or a gray ramp.
std::vector<double> DeviceGrid(cmsColorSpaceSignature space, int* channels) {
  std::vector<double> out;
  if (space == cmsSigGrayData) {
    *channels = 1;
    for (int i = 0; i <= 64; ++i) out.push_back(i / 64.0);
  } else if (space == cmsSigRgbData) {
    *channels = 3;
    const int n = 9;
    for (int r = 0; r < n; ++r)
      for (int g = 0; g < n; ++g)
        for (int b = 0; b < n; ++b)
          out.insert(out.end(), {r / double(n - 1), g / double(n - 1), b / double(n - 1)});
  } else if (space == cmsSigCmykData) {
    *channels = 4;
    const int n = 6;
    for (int c = 0; c < n; ++c)
      for (int m = 0; m < n; ++m)
        for (int y = 0; y < n; ++y)
          for (int k = 0; k < n; ++k)
            out.insert(out.end(), {100.0 * c / (n - 1), 100.0 * m / (n - 1),
                                   100.0 * y / (n - 1), 100.0 * k / (n - 1)});
  } else {
    *channels = 0;
  }
  return out;
}

uint32_t SpaceCode(cmsColorSpaceSignature space) {
  return space == cmsSigGrayData ? FourCC("GRAY") : space == cmsSigRgbData ? FourCC("RGB ")
                                                                           : FourCC("CMYK");
}

// The engine's own reading of an RGB or CMYK profile to Lab D50 (relative colorimetric), on
// Little CMS's device doubles.
class EngineToLab {
 public:
  EngineToLab(zol::ZOLGlobals* context, ZOLProfile* profile)
      : lab_(zol::MakeBuiltInLabD50Profile(context, 0)), cmyk_(profile->Header().colorSpace == FourCC("CMYK")) {
    zol::ZOLTransformBuildOptions options;
    options.rle = 1;
    t_.Reset(zol::BuildColorTransform(profile, lab_.get(), 1, options, 0, 0, 0));
    t_->Lock();
  }
  ~EngineToLab() { t_->Unlock(); }
  void Run(const double* device, double lab[3]) const {
    uint16_t in[4], out[4];
    // The 15-bit CMYK packing counts ink down from 32768 (no ink); RGB follows a pad word.
    for (int c = 0; c < 4; ++c)
      in[c] = cmyk_ ? uint16_t(std::lround(32768 - device[c] * 327.68))
                    : uint16_t(c == 0 ? 0 : std::lround(device[c - 1] * 32768));
    t_->ConvertPacked(in, out, 1, cmyk_ ? zol::packing::kCMYK : zol::packing::kPRGB,
                      zol::packing::kPLAB, 0);
    lab[0] = out[1] * 100.0 / 32768;
    lab[1] = (out[2] - 16384) / 128.0;
    lab[2] = (out[3] - 16384) / 128.0;
  }

 private:
  ZOLProfileRef lab_;
  zol::ZOLTransformRef t_;
  bool cmyk_;
};

// How far the result's transforms are from the source's: forward on the device grid, and,
// when both are destinations, back from the Lab colours of that grid (each device answer taken
// to Lab through the source, so both are measured where the source says they land).
struct Agreement {
  lcms::Spread forward, reverse, againstEngine, engineAgainstSource;
  bool reversed = false;
};

Agreement Compare(cmsHPROFILE source, cmsHPROFILE result, const EngineToLab* engine) {
  Agreement a;
  const cmsColorSpaceSignature space = cmsGetColorSpace(source);
  const cmsUInt32Number format = lcms::DoubleFormat(SpaceCode(space));
  int channels = 0;
  const std::vector<double> grid = DeviceGrid(space, &channels);
  lcms::LabD50 lab;
  lcms::Transform sourceToLab(source, format, lab.get(), TYPE_Lab_DBL);
  lcms::Transform resultToLab(result, format, lab.get(), TYPE_Lab_DBL);
  EXPECT_TRUE(sourceToLab && resultToLab);
  if (!sourceToLab || !resultToLab) return a;
  const auto output = [](cmsHPROFILE h) {
    return cmsIsIntentSupported(h, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT);
  };
  lcms::Transform labToSource(lab.get(), TYPE_Lab_DBL, source, format);
  lcms::Transform labToResult(lab.get(), TYPE_Lab_DBL, result, format);
  a.reversed = output(source) && output(result) && labToSource && labToResult;
  for (size_t i = 0; i < grid.size(); i += size_t(channels)) {
    double x[3], y[3];
    sourceToLab.Run(&grid[i], x);
    resultToLab.Run(&grid[i], y);
    a.forward.Add(lcms::DeltaE2000(x, y));
    if (engine) {
      double e[3];
      engine->Run(&grid[i], e);
      a.againstEngine.Add(lcms::DeltaE2000(e, y));
      a.engineAgainstSource.Add(lcms::DeltaE2000(e, x));
    }
    if (!a.reversed) continue;
    double d1[4] = {}, d2[4] = {}, l1[3], l2[3];
    labToSource.Run(x, d1);
    labToResult.Run(x, d2);
    sourceToLab.Run(d1, l1);
    sourceToLab.Run(d2, l2);
    a.reverse.Add(lcms::DeltaE2000(l1, l2));
  }
  return a;
}

using Method = uint32_t (*)(zol::ZOLGlobals*, ZOLProfile*, ZOLProfile**, uint32_t*,
                            const ZOLOptionList*);

class RestrictionOfRealProfiles : public ContextTest {
 protected:
  struct Run {
    int restricted = 0;
    int refused = 0;
    std::vector<std::string> refusedNames;
  };

  // Restricts every readable version-3/4 profile; checks and prints each result's figures.
  // held(source) says whether the result must agree with its source.
  template <class Held>
  Run RestrictAll(Method method, const char* label, Held&& held) {
    Run run;
    lcms::Spread all;
    for (const std::string& path : RealProfiles()) {
      const std::vector<uint8_t> bytes = ReadFileBytes(path);
      lcms::Profile theirs(bytes);
      if (!theirs || cmsGetEncodedICCversion(theirs.get()) < 0x3000000) continue;
      ZOLProfileRef mine;
      if (CodeOf([&] {
            mine.Reset(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
          }))
        continue;
      const std::string name = BaseName(path);
      ZOLProfile* out = nullptr;
      uint32_t unchanged = 9;
      const uint32_t status = method(ctx, mine.get(), &out, &unchanged, nullptr);
      ZOLProfileRef result(out);
      if (status) {
        std::printf("%s %s: %s\n", label, name.c_str(), SigText(status).c_str());
        EXPECT_EQ(status, zol::kErrUPro) << name;
        EXPECT_EQ(out, nullptr) << name;
        ++run.refused;
        run.refusedNames.push_back(name);
        continue;
      }
      EXPECT_EQ(unchanged, 0u) << name;
      EXPECT_NE(out, nullptr) << name;
      if (!out) continue;
      const MadeProfile made(out);
      lcms::Profile back(made.bytes);
      EXPECT_TRUE(back) << name << ": Little CMS cannot open the result";
      if (!back) continue;
      EXPECT_EQ(cmsGetEncodedICCversion(back.get()), 0x02400000u) << name;
      const Explained* why = FindExplained(name, method == Method(zol::RestrictV2Profile));
      std::optional<EngineToLab> engine;
      if (why && why->againstEngine) engine.emplace(ctx, mine.get());
      const Agreement a = Compare(theirs.get(), back.get(), engine ? &*engine : nullptr);
      std::printf("%s %s -> '%s' %u bytes: to Lab mean %.3f max %.3f", label, name.c_str(),
                  SigText(made.HeaderU32(12)).c_str(), unsigned(made.bytes.size()),
                  a.forward.Mean(), a.forward.max);
      if (a.reversed) std::printf("; from Lab mean %.3f max %.3f", a.reverse.Mean(), a.reverse.max);
      if (engine)
        std::printf("; against the engine's reading mean %.3f max %.3f (which is mean %.3f max"
                    " %.3f from Little CMS's)",
                    a.againstEngine.Mean(), a.againstEngine.max, a.engineAgainstSource.Mean(),
                    a.engineAgainstSource.max);
      std::printf("%s\n", why ? " (explained)" : "");
      ++run.restricted;
      if (!held(mine.get())) continue;
      const lcms::Spread& forward = engine ? a.againstEngine : a.forward;
      EXPECT_LE(forward.Mean(), why ? why->forwardMean : kMeanLimit) << name;
      EXPECT_LE(forward.max, why ? why->forwardMax : kMaxLimit) << name;
      if (a.reversed) {
        EXPECT_LE(a.reverse.Mean(), why ? why->reverseMean : kMeanLimit) << name;
        EXPECT_LE(a.reverse.max, why ? why->reverseMax : kMaxLimit) << name;
      }
      if (!why) all.Add(std::max(a.forward.max, a.reverse.max));
    }
    std::printf("%s: %d restricted, %d refused; worst maximum of the unexplained %.3f\n", label,
                run.restricted, run.refused, all.max);
    return run;
  }
};

TEST_F(RestrictionOfRealProfiles, Version2ResultsOpenInLittleCMSAndAgreeWithTheirSources) {
  if (RealProfiles().empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  const Run run = RestrictAll(zol::RestrictV2Profile, "v2", [](ZOLProfile*) { return true; });
  EXPECT_GT(run.restricted, 0);
  // Refused: the named-colour profiles and the version-5 ones.
  for (const std::string& name : run.refusedNames)
    EXPECT_TRUE(name == "Crayons.icc" || name == "x11-colors.icc" || name.rfind("sRGB_D65_", 0) == 0 ||
                name == "sRGB_ISO22028.icc")
        << name;
}

TEST_F(RestrictionOfRealProfiles, JPEG2000ResultsOpenInLittleCMSAndAgreeWithTheirSources) {
  if (RealProfiles().empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  // A table profile has no exact matrix/TRC model; the figures of those are printed only.
  const Run run = RestrictAll(zol::RestrictJPEG2000, "jpx", [](ZOLProfile* p) {
    return p->IsMatrixTRCRGB() || p->IsTRCGray();
  });
  EXPECT_GT(run.restricted, 0);
  // Refused besides those: CMYK, and RGB whose colorants are not where RGB colorants lie.
  for (const std::string& name : run.refusedNames)
    EXPECT_TRUE(name == "Crayons.icc" || name == "x11-colors.icc" || name.rfind("sRGB_D65_", 0) == 0 ||
                name == "sRGB_ISO22028.icc" || name == "ps_cmyk.icc" || name == "gray_to_k.icc" ||
                name == "SwappedRedAndGreen.icc")
        << name;
}

// The 'gamt' of a restriction as Little CMS reads the tag, against the engine's gamut test of
// the source (from the built-in Lab D50 or PCS XYZ profile, as the PCS is): at the table's
// nodes, where Little CMS's interpolation adds nothing, the written table, its input curves, its
// output step and its encoding must give the test's answers exactly; between the nodes of a
// Lab table (Lab is what the eye sees evenly) nearly always.
TEST_F(RestrictionOfRealProfiles, TheGamutTagAnswersTheEnginesGamutTest) {
  std::vector<std::string> files;
  for (const std::string& f : RealProfiles()) {
    const std::string name = BaseName(f);
    if (name == "sRGB.icc" || name == "ProPhotoRGB.icc" || name == "ps_cmyk.icc" ||
        name == "sRGB_ICC_v4_Appearance.icc")
      files.push_back(f);
  }
  if (files.empty()) GTEST_SKIP() << "none of the profiles is installed";
  for (const std::string& path : files) {
    const std::string name = BaseName(path);
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    ZOLProfileRef source(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
    ZOLProfile* out = nullptr;
    ASSERT_EQ(zol::RestrictV2Profile(ctx, source.get(), &out, nullptr, nullptr), 0u) << name;
    ZOLProfileRef result(out);
    const MadeProfile made(out);
    lcms::Profile back(made.bytes);
    ASSERT_TRUE(back) << name;
    auto* gamt = static_cast<cmsPipeline*>(cmsReadTag(back.get(), cmsSigGamutTag));
    ASSERT_NE(gamt, nullptr) << name;
    const bool labPCS = source->Header().pcs == FourCC("Lab ");
    ZOLProfileRef reference(labPCS ? zol::MakeBuiltInLabD50Profile(ctx, 0)
                                   : zol::MakeBuiltInPCSXYZProfile(ctx));
    zol::ZOLTransformBuildOptions options;
    options.rle = 1;
    zol::ZOLTransformRef test(
        zol::BuildColorTransform(reference.get(), source.get(), 1, options, 0, 0, 1));
    test->Lock();
    const uint32_t packing = labPCS ? zol::packing::kPLAB : zol::packing::kPXYZ;
    auto tagIn = [&](const float in[3]) {
      float answer[1] = {0};
      cmsPipelineEvalFloat(in, answer, gamt);
      return answer[0] < 0.5f;
    };
    // Nodes: the PCS at n/16 of full scale on each axis, in the 16-bit encoding of the tag
    // (legacy Lab: L* 100 at 0xFF00, a* and b* 0 at 0x8000; XYZ 1.0 at 0x8000).
    int nodeAgree = 0, nodes = 0, inside = 0;
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          const int n[3] = {i, j, k};
          uint16_t pixel[4] = {0, 0, 0, 0};
          float in[3];
          for (int c = 0; c < 3; ++c) {
            pixel[c + 1] = uint16_t(labPCS ? n[c] * 2048 : std::lround(n[c] * 65535.0 / 16));
            in[c] = labPCS ? float((c == 0 ? n[c] * 65280.0 / 16 : n[c] * 4096.0) / 65535.0)
                           : float(pixel[c + 1] / 65535.0);
          }
          uint8_t engine = 0;
          test->ConvertPacked(pixel, &engine, 1, packing, zol::packing::kG8K0, 0);
          nodeAgree += (engine >= 128) == tagIn(in);
          inside += engine >= 128;
          ++nodes;
        }
    EXPECT_EQ(nodeAgree, nodes) << name;
    EXPECT_GT(inside, 50) << name << ": the test itself must see a gamut";
    EXPECT_LT(inside, nodes / 2) << name << ": and a world outside it";
    std::printf("%s: the gamut tag answers the gamut test at %d of %d nodes (%d inside)", name.c_str(),
                nodeAgree, nodes, inside);
    if (labPCS) {
      int agree = 0, total = 0;
      for (double L = 5; L < 100; L += 10)
        for (double a = -110; a <= 110; a += 13.75)
          for (double b = -110; b <= 110; b += 13.75) {
            const uint16_t pixel[4] = {0, uint16_t(std::lround(L * 327.68)),
                                       uint16_t(std::lround(16384 + a * 128)),
                                       uint16_t(std::lround(16384 + b * 128))};
            uint8_t engine = 0;
            test->ConvertPacked(pixel, &engine, 1, packing, zol::packing::kG8K0, 0);
            const float in[3] = {float(L * 65280.0 / 100.0 / 65535.0),
                                 float((a + 128) * 256.0 / 65535.0),
                                 float((b + 128) * 256.0 / 65535.0)};
            agree += (engine >= 128) == tagIn(in);
            ++total;
          }
      std::printf(", between them at %d of %d colours", agree, total);
      EXPECT_GE(double(agree) / total, 0.95) << name;
    }
    std::printf("\n");
    test->Unlock();
  }
}

}  // namespace
}  // namespace zoltest
#endif  // ZOL_HAVE_LCMS2
