// The built-in engine's factory and the colour transform builder in front of it: reuse of live
// transforms and the rules of the key, the intent word, the option pruning, the no-op, the
// version-4 perceptual black and the choice of engine.
#include "transform/engine/engine_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "transform/chain/profile_chain.h"
#include "transform/engine/color_transform.h"
#include "transform/engine/engine_transform.h"

namespace zol {
namespace {

class EngineCreateTest : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
    srgb.Reset(MakeBuiltInSRGBProfile(ctx));
    lab.Reset(MakeBuiltInLabD50Profile(ctx, 0));
    ASSERT_TRUE(srgb && lab);
  }
  void TearDown() override {
    srgb.Reset(nullptr);
    lab.Reset(nullptr);
    ContextTest::TearDown();
  }

  // A corpus profile, or null when the corpus is absent.
  ZOLProfile* Corpus(const char* name) {
    const std::string path = std::string(ZOL_CORPUS_DIR) + "/icc/realworld/" + name;
    const std::vector<uint8_t> bytes = zoltest::ReadFileBytes(path);
    if (bytes.empty()) return nullptr;
    return MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
  }

  const EngineTransformKey& KeyOf(ZOLTransform* t) {
    return static_cast<ZOLEngineTransform*>(t)->Key();
  }

  ZOLProfileRef srgb, lab;
};

ZOLEngineRequest Blacks(uint16_t s, uint16_t d) {
  ZOLEngineRequest r;
  r.sourceBlackL = s;
  r.destinationBlackL = d;
  return r;
}

TEST_F(EngineCreateTest, LiveTransformsAreReusedWhenTheKeyMatches) {
  ZOLTransformRef a(MakeEngineTransform(srgb.get(), lab.get(), 1, Blacks(0, 0)));
  const uint32_t refs = a->RefCount();
  ZOLTransformRef b(MakeEngineTransform(srgb.get(), lab.get(), 1, Blacks(0, 0)));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->RefCount(), refs + 1);
  // A different profile object with the same content has the same key.
  ZOLProfileRef other(MakeBuiltInSRGBProfile(ctx));
  ZOLTransformRef c(MakeEngineTransform(other.get(), lab.get(), 1, Blacks(0, 0)));
  EXPECT_EQ(a.get(), c.get());

  struct Case {
    const char* what;
    uint32_t intent;
    ZOLEngineRequest request;
    bool same;
  };
  ZOLEngineRequest overRange = Blacks(0, 0);
  overRange.overRange = 1;
  ZOLEngineRequest preferFloat = Blacks(0, 0);
  preferFloat.preferFloat = 1;
  ZOLEngineRequest runLength = Blacks(0, 0);
  runLength.runLength = 1;
  const Case cases[] = {
      // Equal black L* within a request clear the flag, so the values are not compared.
      {"black 5 and 5 matches 0 and 0", 1, Blacks(5, 5), true},
      {"black 5 and 6 differs", 1, Blacks(5, 6), false},
      // sRGB's matrix and Lab D50's one table serve every intent: the keys agree.
      {"another intent, the same tags", 0, Blacks(0, 0), true},
      {"prefer float", 1, preferFloat, false},
      {"over-range", 1, overRange, false},
      {"run-length", 1, runLength, false},
  };
  for (const Case& k : cases) {
    ZOLTransformRef t(MakeEngineTransform(srgb.get(), lab.get(), k.intent, k.request));
    EXPECT_EQ(t.get() == a.get(), k.same) << k.what;
  }
  // Two requests with the same differing black points share one transform.
  ZOLTransformRef d1(MakeEngineTransform(srgb.get(), lab.get(), 1, Blacks(5, 6)));
  ZOLTransformRef d2(MakeEngineTransform(srgb.get(), lab.get(), 1, Blacks(5, 6)));
  EXPECT_EQ(d1.get(), d2.get());
  EXPECT_EQ(KeyOf(d1.get()).blackPointsDiffer, 1u);
}

TEST_F(EngineCreateTest, TheTransformLeavesTheLiveListWhenReleased) {
  ZOLEngineTransform* first;
  {
    ZOLTransformRef a(MakeEngineTransform(srgb.get(), lab.get(), 1, Blacks(0, 0)));
    first = static_cast<ZOLEngineTransform*>(a.get());
    EXPECT_EQ(ctx->engineTransforms, first);
  }
  EXPECT_EQ(ctx->engineTransforms, nullptr);
}

TEST_F(EngineCreateTest, BitFifteenGivesTheDestinationItsOwnIntent) {
  ZOLProfileRef cmyk(Corpus("XRite_GRACol7_340_CMYK.icc"));
  if (!cmyk) GTEST_SKIP() << "no corpus";
  const uint32_t word = 0x8000 | (2u << 8);  // low bits 0: perceptual source
  ZOLTransformRef t(MakeEngineTransform(srgb.get(), cmyk.get(), word, Blacks(0, 0)));
  EXPECT_EQ(KeyOf(t.get()).destinationKey,
            ComputeProfileCacheKey(cmyk.get(), chaindirection::PCSToDevice, 2, 0));
  EXPECT_NE(KeyOf(t.get()).destinationKey,
            ComputeProfileCacheKey(cmyk.get(), chaindirection::PCSToDevice, 0, 0));
  ZOLTransformRef plain(MakeEngineTransform(srgb.get(), cmyk.get(), 0, Blacks(0, 0)));
  EXPECT_NE(t.get(), plain.get());
  // The same destination key with saturation on both sides differs only by the source's key,
  // which is that of the matrix/TRC model for every intent.
  ZOLTransformRef both(MakeEngineTransform(srgb.get(), cmyk.get(), 2, Blacks(0, 0)));
  EXPECT_EQ(t.get(), both.get());
}

TEST_F(EngineCreateTest, ClassAndDestinationRules) {
  // A device source needs a destination; a link or abstract profile must come alone.
  EXPECT_EQ(
      zoltest::CodeOf([&] { ZOLTransformRef t(MakeEngineTransform(srgb.get(), nullptr, 0, {})); }),
      kErrBPro);
  ZOLProfileHeader h = srgb->Header();
  for (uint32_t cls : {FourCC("link"), FourCC("abst")}) {
    h.deviceClass = cls;
    ZOLProfileRef edited(srgb->EditHeader(&h));
    EXPECT_EQ(zoltest::CodeOf(
                  [&] { ZOLTransformRef t(MakeEngineTransform(edited.get(), lab.get(), 0, {})); }),
              kErrBPro);
  }
  // Alone, the link or abstract class selects its own direction and tag.
  h.deviceClass = FourCC("abst");
  ZOLProfileRef abstractAlone(srgb->EditHeader(&h));
  EXPECT_EQ(zoltest::CodeOf([&] {
              ZOLTransformRef t(MakeEngineTransform(abstractAlone.get(), nullptr, 0, {}));
            }),
            kErrBPro);  // sRGB has no 'A2B0' to act as an abstract table
}

TEST_F(EngineCreateTest, AbsoluteIntentRecordsTheMediaWhites) {
  ZOLProfileRef cmyk(Corpus("XRite_GRACol7_340_CMYK.icc"));
  if (!cmyk) GTEST_SKIP() << "no corpus";
  ZOLTransformRef t(MakeEngineTransform(cmyk.get(), lab.get(), 3, Blacks(0, 0)));
  const EngineTransformKey& k = KeyOf(t.get());
  int32_t paper[3];
  cmyk->GetMediaWhitePoint(paper);
  EXPECT_EQ(k.absoluteWhiteDiffers, 1u);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(k.sourceMediaWhite[c], paper[c]);
  // A display profile whose media white is not brighter than 1.0 uses its illuminant, so
  // between the built-in sRGB and Lab D50 the whites agree and no adaptation is recorded.
  ZOLTransformRef display(MakeEngineTransform(srgb.get(), lab.get(), 3, Blacks(0, 0)));
  EXPECT_EQ(KeyOf(display.get()).absoluteWhiteDiffers, 0u);
  ZOLTransformRef relative(MakeEngineTransform(cmyk.get(), lab.get(), 1, Blacks(0, 0)));
  EXPECT_EQ(KeyOf(relative.get()).absoluteWhiteDiffers, 0u);
  EXPECT_EQ(KeyOf(relative.get()).sourceMediaWhite[1], 0);
}

TEST_F(EngineCreateTest, BuilderOptionPruningAndTheNoOp) {
  ZOLProfileRef cmyk(Corpus("XRite_GRACol7_340_CMYK.icc"));
  if (!cmyk) GTEST_SKIP() << "no corpus";
  auto build = [&](ZOLProfile* s, ZOLProfile* d, uint32_t intent, ZOLTransformBuildOptions o) {
    return ZOLTransformRef(BuildColorTransform(s, d, intent, o, 0, 0, 0));
  };
  ZOLTransformBuildOptions none, bpc, ppok, ppokBpc;
  bpc.kptc = 1;
  ppok.ppok = 1;
  ppokBpc.ppok = 1;
  ppokBpc.kptc = 1;
  // 'ppok' between RGB and CMYK is dropped and does not switch compensation on.
  ZOLTransformRef plain = build(srgb.get(), cmyk.get(), 1, none);
  ZOLTransformRef dropped = build(srgb.get(), cmyk.get(), 1, ppok);
  EXPECT_EQ(plain.get(), dropped.get());
  ZOLTransformRef compensated = build(srgb.get(), cmyk.get(), 1, bpc);
  EXPECT_NE(plain.get(), compensated.get());
  EXPECT_EQ(KeyOf(compensated.get()).blackPointsDiffer, 1u);
  // The absolute intent switches compensation off.
  ZOLTransformRef absolute = build(srgb.get(), cmyk.get(), 3, none);
  ZOLTransformRef absoluteBpc = build(srgb.get(), cmyk.get(), 3, bpc);
  EXPECT_EQ(absolute.get(), absoluteBpc.get());
  // Equal fingerprints: a no-op on the source's space.
  ZOLProfileRef twin(MakeBuiltInSRGBProfile(ctx));
  ZOLTransformRef nop = build(srgb.get(), twin.get(), 0, bpc);
  EXPECT_TRUE(nop->IsNOP());
  EXPECT_EQ(nop->SourceSpace(), FourCC("RGB "));
}

TEST_F(EngineCreateTest, HeaderIntentOutsideTheFourCountsAsPerceptual) {
  ZOLProfileRef cmyk(Corpus("XRite_GRACol7_340_CMYK.icc"));
  if (!cmyk) GTEST_SKIP() << "no corpus";
  ZOLProfileHeader h = srgb->Header();
  h.intent = 7;
  ZOLProfileRef odd(srgb->EditHeader(&h));
  ZOLTransformBuildOptions none;
  // Source intent 4 (the header's) and destination intent 2.
  const uint32_t word = 4 | 0x8000 | (2u << 8);
  ZOLTransformRef t(BuildColorTransform(odd.get(), cmyk.get(), word, none, 0, 0, 0));
  ZOLTransformRef perceptual(
      BuildColorTransform(odd.get(), cmyk.get(), 0x8000 | (2u << 8), none, 0, 0, 0));
  EXPECT_EQ(t.get(), perceptual.get());
  // Both sides intent 4 with a header of 7: perceptual on both sides.
  ZOLTransformRef same(BuildColorTransform(odd.get(), cmyk.get(), 4, none, 0, 0, 0));
  ZOLTransformRef zero(BuildColorTransform(odd.get(), cmyk.get(), 0, none, 0, 0, 0));
  EXPECT_EQ(same.get(), zero.get());
  EXPECT_EQ(KeyOf(same.get()).destinationKey,
            ComputeProfileCacheKey(cmyk.get(), chaindirection::PCSToDevice, 0, 0));
}

TEST_F(EngineCreateTest, VersionFourPerceptualBlack) {
  ZOLProfileRef v4(Corpus("sRGB_v4_ICC_preference.icc"));
  if (!v4) GTEST_SKIP() << "no corpus";
  ASSERT_GE(v4->Header().version >> 24, 4u);
  ZOLProfileHeader h = v4->Header();
  h.version = 0x02100000;
  ZOLProfileRef v2(v4->EditHeader(&h));
  const struct {
    ZOLProfile* p;
    uint32_t intent;
    uint16_t black;
  } cases[] = {{v4.get(), 0, 1028}, {v4.get(), 2, 1028}, {v4.get(), 1, 0},
               {v4.get(), 3, 0},    {v2.get(), 0, 0},    {v2.get(), 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(GetV4PerceptualBlack(c.p, c.intent), c.black) << c.intent;
  // Without compensation a perceptual build from it carries that black into the key.
  ZOLTransformRef t(BuildColorTransform(v4.get(), srgb.get(), 0, {}, 0, 0, 0));
  EXPECT_EQ(KeyOf(t.get()).sourceBlackL, 1028u);
  EXPECT_EQ(KeyOf(t.get()).blackPointsDiffer, 1u);
}

TEST_F(EngineCreateTest, GrayToKPutsGrayIntoBlackInkOnly) {
  ZOLProfileRef cmyk(Corpus("XRite_GRACol7_340_CMYK.icc"));
  if (!cmyk) GTEST_SKIP() << "no corpus";
  ZOLProfileRef gray(MakeBuiltInSGrayProfile(ctx));
  ASSERT_TRUE(gray);
  ZOLTransformBuildOptions k;
  k.gr2k = 1;
  ZOLTransformRef t(BuildColorTransform(gray.get(), cmyk.get(), 1, k, 0, 0, 0));
  ZOLTransformRef plain(BuildColorTransform(gray.get(), cmyk.get(), 1, {}, 0, 0, 0));
  EXPECT_NE(t.get(), plain.get());
  EXPECT_EQ(KeyOf(t.get()).grayToK, 1u);
  uint16_t in[17], out[17][4], mixed[17][4];
  for (int i = 0; i < 17; ++i) in[i] = uint16_t(std::min(i * 2048, 32768));
  t->ConvertPacked(in, out, 17, FourCC("G15K"), FourCC("CMYK"), 0);
  plain->ConvertPacked(in, mixed, 17, FourCC("G15K"), FourCC("CMYK"), 0);
  bool plainUsesColour = false;
  for (int i = 0; i < 17; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[i][c], 32768u) << i << " " << c;  // no ink
    if (i > 0) {
      EXPECT_GE(out[i][3], out[i - 1][3]) << i;  // lighter gray, less black
    }
    if (i < 16 && mixed[i][0] < 32000) plainUsesColour = true;
  }
  EXPECT_TRUE(plainUsesColour);
  EXPECT_LT(out[0][3], 1000u);    // black: nearly full black ink
  EXPECT_GT(out[16][3], 32000u);  // white: no ink
  // The recorded destination black is the L* of full black ink.
  EXPECT_GT(KeyOf(t.get()).destinationBlackL, 3000u);
}

TEST_F(EngineCreateTest, AnOldInvertedGrayProfileIsTurnedAroundItsVersionFourTwinIsNot) {
  ZOLProfileRef base(MakeBuiltInSGrayProfile(ctx));
  ASSERT_TRUE(base);
  // A decreasing gray curve: gray 0 is white.
  const uint8_t curve[16] = {'c', 'u', 'r', 'v', 0, 0, 0, 0, 0, 0, 0, 2, 0xFF, 0xFF, 0, 0};
  ZOLProfileRef decreasing(base->EditTag(FourCC("kTRC"), sizeof curve, curve));
  ZOLProfileHeader h = decreasing->Header();
  h.deviceClass = FourCC("prtr");
  h.version = 0x02100000;
  ZOLProfileRef old(decreasing->EditHeader(&h));
  h.version = 0x04200000;
  ZOLProfileRef twin(decreasing->EditHeader(&h));
  EXPECT_TRUE(IsGrayProfileInverted(old.get(), 0, 0));
  EXPECT_FALSE(IsGrayProfileInverted(twin.get(), 0, 0));
  // Through the builder gray 0 is black for the old profile and white for its twin.
  const uint16_t gray[2] = {0, 32768};
  uint16_t a[2][4], b[2][4];
  ZOLTransformRef ta(BuildColorTransform(old.get(), lab.get(), 1, {}, 0, 0, 0));
  ZOLTransformRef tb(BuildColorTransform(twin.get(), lab.get(), 1, {}, 0, 0, 0));
  ta->ConvertPacked(gray, a, 2, FourCC("G15K"), FourCC("PLAB"), 0);
  tb->ConvertPacked(gray, b, 2, FourCC("G15K"), FourCC("PLAB"), 0);
  EXPECT_LT(a[0][1], a[1][1]);
  EXPECT_GT(b[0][1], b[1][1]);
}

uint32_t gMakerCode = 0;
int gMakerCalls = 0;
ZOLTransform* FailingMaker(ZOLProfile*, ZOLProfile*, uint32_t, uint32_t, uint32_t) {
  ++gMakerCalls;
  Throw(gMakerCode);
}

TEST_F(EngineCreateTest, AnExternalEngineFailureFallsBackUnlessItIsAResourceFailure) {
  const struct {
    uint32_t code;
    uint32_t expected;
  } cases[] = {{kErrIcmE, 0},        {kErrCmmE, 0},        {kErrUCMS, 0},
               {kErrMemF, kErrMemF}, {kErrStkF, kErrStkF}, {kErrScrF, kErrScrF}};
  for (const auto& c : cases) {
    gMakerCode = c.code;
    gMakerCalls = 0;
    ZOLTransformRef t;
    const uint32_t code = zoltest::CodeOf([&] {
      t.Reset(MakeTransformForEngine(srgb.get(), lab.get(), 1, 7, 0, Blacks(0, 0), FailingMaker));
    });
    EXPECT_EQ(code, c.expected) << c.code;
    EXPECT_EQ(gMakerCalls, 1);
    if (!c.expected) {
      EXPECT_TRUE(t && t->SourceSpace() == FourCC("RGB "));
    }
  }
  // Engine kind 0 never asks the external maker.
  gMakerCalls = 0;
  ZOLTransformRef t(MakeTransformForEngine(srgb.get(), lab.get(), 1, 0, 0, {}, FailingMaker));
  EXPECT_EQ(gMakerCalls, 0);
}

}  // namespace
}  // namespace zol
