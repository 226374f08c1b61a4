// The two external engines against the built-in engine: each RGB, gray and CMYK device profile
// of the corpus and of Debian's icc-profiles-free and colord-data to the built-in Lab D50
// profile, relative colorimetric, on a grid of device values. One line per profile and engine;
// mean CIEDE2000 <= 0.5 and max <= 2.0 over every colour but device white, which the other
// engine puts on L* 100 exactly (checked on its own).
#include <cstdio>
#include <filesystem>

#include "kernels/packing_table.h"
#include "support/corpus.h"
#include "support/lcms_oracle.h"
#include "transform/engine_list.h"
#include "transform/external/external_fixture.h"
#include "transform/readers/tag_walk.h"
#include "transform/transform_services.h"

#if defined(ZOL_HAVE_STANDINS) && ZOL_HAVE_LCMS2

namespace zol {
namespace {

using ExternalAccuracyTest = zoltest::ExternalTest;

struct Grid {
  uint32_t packing = 0;
  uint32_t count = 0;
  uint32_t white = 0;            // the index of device white
  std::vector<uint16_t> pixels;  // 15-bit packed samples
};

// Device values on an even grid in the engine's packed 15-bit layouts.
Grid GridFor(uint32_t space) {
  Grid g;
  uint32_t channels = 0, steps = 0;
  if (space == FourCC("RGB "))
    channels = 3, steps = 9, g.packing = packing::kPRGB;
  else if (space == FourCC("GRAY"))
    channels = 1, steps = 33, g.packing = packing::kG15K;
  else if (space == FourCC("CMYK"))
    channels = 4, steps = 6, g.packing = packing::kCMYK;
  else
    return g;
  g.count = 1;
  for (uint32_t c = 0; c < channels; ++c) g.count *= steps;
  const uint32_t stride = channels == 1 ? 1 : 4;
  g.pixels.assign(size_t(g.count) * stride, 0);
  g.white = g.packing == packing::kCMYK ? 0 : g.count - 1;
  for (uint32_t i = 0; i < g.count; ++i) {
    uint32_t rest = i;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint32_t v = (rest % steps) * 32768 / (steps - 1);
      rest /= steps;
      // 'PRGB' has a pad word first; 'CMYK' stores 32768 minus the ink.
      const uint32_t at = g.packing == packing::kPRGB ? 4 * i + 1 + c : stride * i + c;
      g.pixels[at] = uint16_t(g.packing == packing::kCMYK ? 32768 - v : v);
    }
  }
  return g;
}

void LabOfPLAB(const uint16_t* p, double lab[3]) {
  lab[0] = p[1] / 32768.0 * 100.0;
  lab[1] = p[2] / 32768.0 * 256.0 - 128.0;
  lab[2] = p[3] / 32768.0 * 256.0 - 128.0;
}

TEST_F(ExternalAccuracyTest, BothExternalEnginesAgreeWithTheBuiltInEngine) {
  std::vector<std::string> files = zoltest::CorpusFiles("realworld");
  for (const std::string& f : zoltest::PackageProfiles({"icc-profiles-free", "colord-data"}))
    files.push_back(f);
  if (files.empty()) GTEST_SKIP() << "no corpus and no profile packages";
  env.InstallMscms("full");
  UseDirectModule(zoltest::StandInPath("dcmm/direct.cmm"));
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(ctx, 0));
  ASSERT_TRUE(lab);
  int compared = 0;
  for (const std::string& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(file);
    ZOLProfile* raw = nullptr;
    {
      ZOLLockGuard lock(ctx->EngineLock());
      GuardStatus([&] { raw = FromBytes(bytes); });
    }
    if (!raw) continue;
    ZOLProfileRef profile(raw);
    const uint32_t cls = profile->Header().deviceClass;
    const Grid grid = GridFor(profile->Header().colorSpace);
    if (!grid.count || cls == FourCC("link") || cls == FourCC("abst") || cls == FourCC("nmcl"))
      continue;
    ZOLTransform* builtIn = nullptr;
    uint32_t status;
    {
      ZOLLockGuard lock(ctx->EngineLock());
      ZOLTransformBuildOptions o;
      o.rle = 1;
      status = GuardStatus(
          [&] { builtIn = BuildColorTransform(profile.get(), lab.get(), 1, o, 0, 0, 0); });
    }
    if (status) {
      std::printf("%-48s skipped: the built-in engine refuses it (%08x)\n", name.c_str(), status);
      continue;
    }
    ZOLTransformRef holdBuiltIn(builtIn);
    std::vector<uint16_t> expected(size_t(grid.count) * 4);
    Convert(builtIn, grid.pixels.data(), expected.data(), grid.count, grid.packing, packing::kPLAB);
    for (uint32_t kind : {kICMKind, kDirectCMMKind}) {
      ZOLTransform* t = nullptr;
      status = Make(profile.get(), lab.get(), 1, kind, 0, &t);
      const char* engine = kind == kICMKind ? "icm2" : "dcmm";
      if (status) {
        // The stand-ins compute with Little CMS, which refuses some profiles outright.
        std::printf("%-48s %s skipped: the other engine refuses it (%08x)\n", name.c_str(), engine,
                    status);
        continue;
      }
      ZOLTransformRef hold(t);
      std::vector<uint16_t> result(size_t(grid.count) * 4);
      Convert(t, grid.pixels.data(), result.data(), grid.count, grid.packing, packing::kPLAB);
      zoltest::lcms::Spread spread;
      double whiteError = 0;
      for (uint32_t i = 0; i < grid.count; ++i) {
        double a[3], b[3];
        LabOfPLAB(&result[4 * i], a);
        LabOfPLAB(&expected[4 * i], b);
        if (i == grid.white) {
          // By design of the other engine: its 16-bit pipelines put device white exactly on
          // the connection space's white, where the built-in engine keeps the profile's own
          // (bluish, clipped at L* 100) white of a display whose colorants do not add up to it.
          const double paper[3] = {100, 0, 0};
          whiteError = zoltest::lcms::DeltaE2000(a, paper);
          continue;
        }
        spread.Add(zoltest::lcms::DeltaE2000(a, b));
      }
      std::printf("%-48s %s %5u colours  mean dE00 %.3f  max %.3f  (white %.3f from L* 100)\n",
                  name.c_str(), engine, grid.count - 1, spread.Mean(), spread.max, whiteError);
      EXPECT_LE(whiteError, 0.5) << name << " " << engine;
      EXPECT_LE(spread.Mean(), 0.5) << name << " " << engine;
      EXPECT_LE(spread.max, 2.0) << name << " " << engine;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zol

#endif
