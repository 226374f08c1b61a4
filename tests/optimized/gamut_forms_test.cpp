// The gamut fast forms: the round-trip Lab builder's noise floor and grading, sampling existing
// gamut tests (with the graded values of a gamut form inside them), the threshold at application,
// gamut tests between real profiles against Little CMS's gamut check, and builds on one thread
// while other threads apply gamut forms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "fast_form_support.h"
#include "kernels/kernel_table.h"
#include "model_transform.h"
#include "optimized/gamut_forms.h"
#include "optimized/optimized_services.h"
#include "profile_pairs.h"
#include "support/context_fixture.h"
#include "support/lcms_oracle.h"
#include "transform/composite/concat_transform.h"

namespace {

using namespace zol;
using zoltest::ModelTransform;
using zoltest::New;

constexpr uint32_t kLab = FourCC("Lab "), kRGB = FourCC("RGB "), kCMYK = FourCC("CMYK"),
                   kGray = FourCC("GRAY");

class GamutForms : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  // The 33^3 node bytes of a Lab gamut form.
  static std::vector<uint8_t> Nodes(ZOLTransform* t) {
    auto* f = static_cast<ZOLOptimizedLabGamut*>(t);
    std::vector<uint8_t> all;
    for (int i = 0; i < 33; ++i) {
      ZOLScratchMapping m(f->Storage(), f->SliceOffset(i), f->kSliceBytes, false);
      const auto* p = static_cast<const uint8_t*>(m.Pointer());
      all.insert(all.end(), p, p + f->kSliceBytes);
    }
    return all;
  }
  static uint8_t NodeAt(const std::vector<uint8_t>& n, int l, int a, int b) {
    return n[size_t(l) * 1089 + size_t(a) * 33 + size_t(b)];
  }
  ZOLTransform* LabModel(ModelTransform::Fn fn) {
    return New<ModelTransform>(ctx, kColorTransform, kLab, kLab, fn);
  }
};

TEST_F(GamutForms, RoundTripGradesByTheDistanceBeyondTheNoiseFloor) {
  struct Case {
    const char* name;
    ModelTransform::Fn trip;
    uint8_t below, at20, at21;  // b* nodes 19, 20 and 21 (a* node 7, L node 16)
  };
  const Case cases[] = {
      // Exact: N = 0, so every node gets 128 + 32 x 2.
      {"exact", [](const uint16_t* in, uint16_t* out) { std::memcpy(out, in, 8); }, 192, 192, 192},
      // Every trip moves b by 2 units: the floor is 2 + 2 and the moved distance 2.
      {"shifting", [](const uint16_t* in, uint16_t* out) {
         std::memcpy(out, in, 8);
         out[3] = uint16_t(std::min(32768, in[3] + 256));
       }, 192, 192, 192},
      // Clipped at b = node 20 less 2 units: N = 0, node 20 is the floor plus 2 away (128),
      // node 21 ten units (0).
      {"clipped 2 below node 20", [](const uint16_t* in, uint16_t* out) {
         std::memcpy(out, in, 8);
         out[3] = std::min<uint16_t>(in[3], 20 * 1024 - 256);
       }, 192, 128, 0},
      // Clipped 6 units below: 4 more than the floor plus 2 gives 0.
      {"clipped 6 below node 20", [](const uint16_t* in, uint16_t* out) {
         std::memcpy(out, in, 8);
         out[3] = std::min<uint16_t>(in[3], 20 * 1024 - 768);
       }, 192, 0, 0},
  };
  for (const Case& c : cases) {
    ZOLTransformRef trip(LabModel(c.trip));
    ZOLTransformRef form(BuildRoundTripLabGamut(trip.get()));
    EXPECT_EQ(form->Kind(), uint32_t(kGamutTest)) << c.name;
    EXPECT_EQ(form->NativeSourcePacking(0), packing::kPlab) << c.name;
    EXPECT_EQ(trip->LockCount(), 0u) << c.name;
    const std::vector<uint8_t> n = Nodes(form.get());
    EXPECT_EQ(NodeAt(n, 16, 7, 19), c.below) << c.name;
    EXPECT_EQ(NodeAt(n, 16, 7, 20), c.at20) << c.name;
    EXPECT_EQ(NodeAt(n, 16, 7, 21), c.at21) << c.name;
    EXPECT_EQ(NodeAt(n, 0, 0, 0), 192) << c.name;
  }
  EXPECT_EQ(ctx->gamutThreshold.load(), 1) << "the round trip leaves the context's flag alone";
}

TEST_F(GamutForms, ApplicationThresholdsUnlessThisThreadsBuildAsksForGradedValues) {
  ZOLTransformRef trip(LabModel([](const uint16_t* in, uint16_t* out) {
    std::memcpy(out, in, 8);
    out[3] = std::min<uint16_t>(in[3], 20 * 1024 - 256);
  }));
  ZOLTransformRef form(BuildRoundTripLabGamut(trip.get()));
  // 8-bit Lab along b: byte 8 k is node k of the grid.
  uint8_t lab[4][4] = {{0, 128, 56, 152}, {0, 128, 56, 160}, {0, 128, 56, 168}, {0, 128, 56, 164}};
  uint8_t mask[4];
  form->ConvertPacked(lab, mask, 4, packing::kPlab, packing::kG8K0, 0);
  EXPECT_EQ(mask[0], 255);
  EXPECT_EQ(mask[1], 255) << "128 is in gamut";
  EXPECT_EQ(mask[2], 0);
  EXPECT_EQ(mask[3], 0) << "halfway between 128 and 0";
  {
    ZOLGamutThresholdOverride graded(ctx);
    form->ConvertPacked(lab, mask, 4, packing::kPlab, packing::kG8K0, 0);
    EXPECT_EQ(mask[0], 192);
    EXPECT_EQ(mask[1], 128);
    EXPECT_EQ(mask[2], 0);
    EXPECT_EQ(mask[3], 64);
  }
  form->ConvertPacked(lab, mask, 4, packing::kPlab, packing::kG8K0, 0);
  EXPECT_EQ(mask[0], 255) << "the override ends with its scope";
}

TEST_F(GamutForms, SamplingAGamutTestSeesTheGradedValuesOfAGamutFormInsideIt) {
  // RGB to Lab (R to L, G and B to a neutral a, b) then a Lab gamut form that grades along L.
  ZOLTransformRef toLab(New<ModelTransform>(ctx, kColorTransform, kRGB, kLab,
                                            [](const uint16_t* in, uint16_t* out) {
                                              out[1] = in[1];
                                              out[2] = out[3] = 16384;
                                            }));
  ZOLTransformRef trip(LabModel([](const uint16_t* in, uint16_t* out) {
    std::memcpy(out, in, 8);
    out[1] = std::min<uint16_t>(in[1], 16384);  // lightness clipped at L* 50
  }));
  ZOLTransformRef inner(BuildRoundTripLabGamut(trip.get()));
  ZOLTransformRef test(ZOLConcatTransform::Create(toLab.get(), inner.get()));
  ASSERT_EQ(test->Kind(), uint32_t(kGamutTest));
  ZOLTransformRef fast(MakeOptimizedTransform(test.get(), 0));
  ASSERT_TRUE(dynamic_cast<ZOLOptimizedRGBGamut*>(fast.get()));
  // Grays of R from black to white: the exact test and its fast form agree once thresholded.
  uint8_t rgb[256][4], want[256], got[256];
  for (int i = 0; i < 256; ++i) rgb[i][0] = 0, rgb[i][1] = uint8_t(i), rgb[i][2] = rgb[i][3] = 0;
  test->ConvertPacked(rgb, want, 256, packing::kPrgb, packing::kG8K0, 0);
  fast->ConvertPacked(rgb, got, 256, packing::kPrgb, packing::kG8K0, 0);
  int differ = 0;
  for (int i = 0; i < 256; ++i) {
    EXPECT_TRUE(got[i] == 0 || got[i] == 255) << i;
    differ += want[i] != got[i];
  }
  EXPECT_LE(differ, 2) << "only next to the boundary at L* 50";
  // The grid itself holds graded values (192 inside, falling beyond L* 50), as sampled.
  ZOLGamutThresholdOverride graded(ctx);
  fast->ConvertPacked(rgb, got, 256, packing::kPrgb, packing::kG8K0, 0);
  EXPECT_EQ(got[0], 192);
  EXPECT_EQ(got[255], 0);
  int between = 0;
  for (int i = 0; i < 256; ++i) between += got[i] != 0 && got[i] != 192;
  EXPECT_GT(between, 0);
}

TEST_F(GamutForms, SampledCMYKAndRGBGridsHoldTheTestsValuesAtTheirNodes) {
  // Graded model tests: the byte is the first channel's top byte.
  ZOLTransformRef cmyk(New<ModelTransform>(ctx, kGamutTest, kCMYK, kGray,
                                           [](const uint16_t* in, uint16_t* out) {
                                             out[0] = uint16_t(std::min(255, in[0] >> 7));
                                           }));
  ZOLTransformRef rgb(New<ModelTransform>(ctx, kGamutTest, kRGB, kGray,
                                          [](const uint16_t* in, uint16_t* out) {
                                            out[0] = uint16_t(std::min(255, in[3] >> 7));
                                          }));
  ZOLTransformRef fc(BuildOptimizedCMYKGamut(cmyk.get()));
  ZOLTransformRef fr(BuildOptimizedRGBGamut(rgb.get()));
  ZOLGamutThresholdOverride graded(ctx);
  // CMYK bytes on the 16 nodes (17 k) give the node values; RGB bytes on the 32 nodes
  // (255 k / 31 is not a byte) are checked at both ends.
  for (int k = 0; k < 16; ++k) {
    const uint8_t px[4] = {uint8_t(17 * k), 0, 0, 0};
    uint8_t out;
    fc->ConvertPacked(px, &out, 1, packing::kCmyk8, packing::kG8K0, 0);
    EXPECT_EQ(out, std::min(255, ((32768 * k + 7) / 15) >> 7)) << k;
  }
  const uint8_t px[2][4] = {{0, 9, 9, 0}, {0, 9, 9, 255}};
  uint8_t out[2];
  fr->ConvertPacked(px, out, 2, packing::kPrgb, packing::kG8K0, 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
}

TEST_F(GamutForms, SourcesOtherThanCMYKLabAndRGBHaveNoGamutForm) {
  ZOLTransformRef gray(New<ModelTransform>(ctx, kGamutTest, kGray, kGray,
                                           [](const uint16_t*, uint16_t* out) { out[0] = 255; }));
  EXPECT_FALSE(CanOptimizeTransform(gray.get()));
  ZOLTransformRef same(MakeOptimizedTransform(gray.get(), 1));
  EXPECT_EQ(same.get(), gray.get());
}

#if ZOL_HAVE_LCMS2
// Little CMS's gamut check marks a colour out of gamut by its own rule (a round trip through the
// proofing profile against a fixed threshold); the engine grades the round trip against its
// noise floor plus 2. The two rules are close, not equal, so agreement is asked on 90 % of the
// lattice.
TEST_F(GamutForms, GamutTestsBetweenRealProfilesAgreeWithLittleCMS) {
  ZOLProfileRef srgb(zoltest::OpenNamedProfile(ctx, "sRGB"));
  for (const char* pressName : {"mbt9", "mbt5", "XRite_GRACol7_340_CMYK.icc"}) {
    ZOLProfileRef press(zoltest::OpenNamedProfile(ctx, pressName));
    if (!press) continue;
    ZOLTransformRef test(zoltest::BuildBetween(srgb.get(), press.get(), kGamutTest));
    ASSERT_EQ(test->Kind(), uint32_t(kGamutTest));
    ZOLTransformRef fast(MakeOptimizedTransform(test.get(), 0));
    ASSERT_TRUE(dynamic_cast<ZOLOptimizedRGBGamut*>(fast.get())) << pressName;
    // Mid grays in gamut; sRGB's full blue and green are not printable.
    const uint8_t probe[5][4] = {
        {0, 100, 100, 100}, {0, 128, 128, 128}, {0, 180, 180, 180}, {0, 0, 0, 255}, {0, 0, 255, 0}};
    for (ZOLTransform* t : {test.get(), fast.get()}) {
      uint8_t m[5];
      t->ConvertPacked(probe, m, 5, packing::kPrgb, packing::kG8K0, 0);
      EXPECT_EQ(m[0], 255) << pressName;
      EXPECT_EQ(m[1], 255) << pressName;
      EXPECT_EQ(m[2], 255) << pressName;
      EXPECT_EQ(m[3], 0) << pressName << " blue";
      EXPECT_EQ(m[4], 0) << pressName << " green";
    }
    // Little CMS: sRGB to Lab with the press as the gamut-checked proof; out of gamut gives the
    // alarm (L 0, a and b -128), which no sRGB colour reaches.
    const std::vector<uint8_t> bytes = [&] {
      std::vector<uint8_t> b(press->ProfileSize());
      press->Read(0, b.size(), b.data());
      return b;
    }();
    zoltest::lcms::Profile theirs(bytes);
    ASSERT_TRUE(theirs);
    cmsHPROFILE lcmsSRGB = cmsCreate_sRGBProfile();
    zoltest::lcms::LabD50 lab;
    cmsUInt16Number alarm[cmsMAXCHANNELS] = {};
    cmsSetAlarmCodes(alarm);
    cmsHTRANSFORM check = cmsCreateProofingTransform(
        lcmsSRGB, TYPE_RGB_8, lab.get(), TYPE_Lab_16, theirs.get(), INTENT_RELATIVE_COLORIMETRIC,
        INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_GAMUTCHECK | cmsFLAGS_NOCACHE);
    ASSERT_NE(check, nullptr);
    int agree = 0, total = 0, fastAgree = 0;
    for (int r = 0; r < 17; ++r)
      for (int g = 0; g < 17; ++g)
        for (int b = 0; b < 17; ++b) {
          const uint8_t v[3] = {uint8_t(std::min(255, 16 * r)), uint8_t(std::min(255, 16 * g)),
                                uint8_t(std::min(255, 16 * b))};
          cmsUInt16Number out[3];
          cmsDoTransform(check, v, out, 1);
          const bool theirsIn = !(out[0] == 0 && out[1] == 0 && out[2] == 0);
          const uint8_t px[4] = {0, v[0], v[1], v[2]};
          uint8_t mine, mineFast;
          test->ConvertPacked(px, &mine, 1, packing::kPrgb, packing::kG8K0, 0);
          fast->ConvertPacked(px, &mineFast, 1, packing::kPrgb, packing::kG8K0, 0);
          ASSERT_TRUE(mine == 0 || mine == 255);
          ASSERT_TRUE(mineFast == 0 || mineFast == 255);
          agree += theirsIn == (mine == 255);
          fastAgree += theirsIn == (mineFast == 255);
          ++total;
        }
    cmsDeleteTransform(check);
    cmsCloseProfile(lcmsSRGB);
    std::printf("  sRGB gamut in %s: the test agrees with Little CMS on %.1f %%, its fast form on "
                "%.1f %% of %d colours\n",
                pressName, 100.0 * agree / total, 100.0 * fastAgree / total, total);
    EXPECT_GE(agree, total * 9 / 10) << pressName;
    EXPECT_GE(fastAgree, total * 9 / 10) << pressName;
  }
}
#endif

TEST_F(GamutForms, GamutTestsBetweenAnyTwoProfilesGiveMasks) {
  // CMYK, Lab and RGB sources, and one gray source that keeps the unoptimized test; the
  // perceptual intent adds the black point step in Lab.
  struct Pair {
    const char* p[2];
    uint32_t intent;
  };
  const Pair pairs[] = {{{"mbt9", "mbt5"}, 1},
                        {{"LabD50", "mbt9"}, 1},
                        {{"AppleRGB", "sRGB"}, 1},
                        {{"sGray", "mbt5"}, 1},
                        {{"sRGB", "mbt5"}, 0}};
  for (const auto& [p, intent] : pairs) {
    ZOLProfileRef a(zoltest::OpenNamedProfile(ctx, p[0])), b(zoltest::OpenNamedProfile(ctx, p[1]));
    ZOLTransformRef test(zoltest::BuildBetween(a.get(), b.get(), kGamutTest, 0, intent));
    ASSERT_EQ(test->Kind(), uint32_t(kGamutTest)) << p[0];
    ZOLTransformRef fast(MakeOptimizedTransform(test.get(), 0));
    const uint32_t packing8 = DefaultSourcePacking(test->SourceSpace(), true);
    const std::vector<uint8_t> in = zoltest::RandomPixels(packing8, 2000, 5);
    std::vector<uint8_t> m1(2000), m2(2000);
    test->ConvertPacked(in.data(), m1.data(), 2000, packing8, packing::kG8K0, 0);
    fast->ConvertPacked(in.data(), m2.data(), 2000, packing8, packing::kG8K0, 0);
    int in1 = 0, agree = 0;
    for (int i = 0; i < 2000; ++i) {
      ASSERT_TRUE(m1[size_t(i)] == 0 || m1[size_t(i)] == 255) << p[0] << " -> " << p[1];
      ASSERT_TRUE(m2[size_t(i)] == 0 || m2[size_t(i)] == 255) << p[0] << " -> " << p[1];
      in1 += m1[size_t(i)] == 255;
      agree += m1[size_t(i)] == m2[size_t(i)];
    }
    std::printf("  %s in %s, intent %u: %d of 2000 random colours in gamut, fast form agrees on %d\n",
                p[0], p[1], intent, in1, agree);
    EXPECT_GT(in1, 0) << p[0] << " -> " << p[1];
    EXPECT_LT(in1, 2000) << p[0] << " -> " << p[1];
    EXPECT_GE(agree, 1900) << p[0] << " -> " << p[1];
  }
}

// ---- builds beside applications on other threads ---------------------------------------------

struct AtomicAllocator {
  std::atomic<int64_t> live{0};
  static void* Alloc(uint32_t size, void* client) {
    ++static_cast<AtomicAllocator*>(client)->live;
    return std::malloc(size);
  }
  static void Free(void* block, void* client) {
    --static_cast<AtomicAllocator*>(client)->live;
    std::free(block);
  }
};

TEST(GamutThresholdConcurrency, BuildsOnOneThreadLeaveOtherThreadsThresholded) {
  AtomicAllocator alloc;
  ZOLGlobals* ctx = nullptr;
  {
    ZOLCallbacks block;
    DefaultCallbacks(&block, 3);
    block.alloc = &AtomicAllocator::Alloc;
    block.free = &AtomicAllocator::Free;
    block.clientData = &alloc;
    ASSERT_EQ(CreateEngineContext(&ctx, &block, nullptr), 0u);
  }
  BuildKernelTable(false);
  {
    // A form whose every node is 192: unthresholded it writes 192, thresholded 255.
    ZOLTransformRef exact(New<ModelTransform>(
        ctx, kColorTransform, kLab, kLab,
        [](const uint16_t* in, uint16_t* out) { std::memcpy(out, in, 8); }));
    ZOLTransformRef form(BuildRoundTripLabGamut(exact.get()));
    // A graded gamut test for the builder to sample over and over.
    ZOLTransformRef sampled(New<ModelTransform>(ctx, kGamutTest, kRGB, kGray,
                                                [](const uint16_t* in, uint16_t* out) {
                                                  out[0] = uint16_t(std::min(255, in[1] >> 7));
                                                }));
    const std::vector<uint8_t> in = zoltest::RandomPixels(packing::kPlab, 4096, 3);
    form->Lock();
    // Applications that start and end while a build runs on the main thread are counted; the
    // builds go on until a hundred have (or five seconds have passed).
    std::atomic<bool> building{true}, inBuild{false};
    std::atomic<int> bad{0}, during{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
      pool.emplace_back([&] {
        std::vector<uint8_t> out(4096);
        while (building.load()) {
          const bool before = inBuild.load();
          form->ApplyPackedBuffers(in.data(), out.data(), 4096, packing::kPlab, packing::kG8K0,
                                   0);
          if (before && inBuild.load()) ++during;
          for (uint8_t b : out) bad += b != 255;
        }
      });
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 12 || during.load() < 100; ++round) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) break;
      // Without the engine lock: an application takes it for the moment of its dither ticket, so
      // under it the others would only overlap a build's first and last moments.
      inBuild = true;
      ZOLTransformRef built(MakeOptimizedTransform(sampled.get(), 0));
      inBuild = false;
      ASSERT_TRUE(dynamic_cast<ZOLOptimizedRGBGamut*>(built.get()));
    }
    building = false;
    for (auto& th : pool) th.join();
    std::printf("  %d applications ran inside a build on another thread\n", during.load());
    EXPECT_GT(during.load(), 0);
    form->Unlock();
    EXPECT_EQ(bad.load(), 0) << "graded bytes reached another thread during a build";
    EXPECT_EQ(ctx->gamutThreshold.load(), 1);
  }
  EXPECT_EQ(Terminate(ctx), 0u);
  EXPECT_EQ(alloc.live.load(), 0);
}

}  // namespace
