// Transform construction with another engine chosen: every way the stand-in engines fail gives
// the built-in engine's transform, pixel for pixel, except the resource failures, which reach the
// caller; black point compensation with another engine runs it on both sides of the built-in
// compensation in Lab.
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "transform/composite/concat_transform.h"
#include "transform/engine/engine_transform.h"
#include "transform/engine_list.h"
#include "transform/external/external_fixture.h"
#include "transform/transform_services.h"

#ifdef ZOL_HAVE_STANDINS

namespace zol {
namespace {

using zoltest::StandInPath;

class ExternalFallbackTest : public zoltest::ExternalTest {
 protected:
  static std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> p(kCount * 4);
    for (uint32_t i = 0; i < kCount; ++i)
      for (uint32_t c = 1; c < 4; ++c) p[4 * i + c] = uint8_t(i * (c * 19 + 3) + c * 50);
    return p;
  }
  // sRGB to the first press profile in the given context, for the engine given.
  static uint32_t Build(ZOLGlobals* context, uint32_t engine, std::vector<uint8_t>* ink,
                        bool* external = nullptr) {
    ZOLProfileRef a(MakeBuiltInProfile(context, FourCC("sRGB")));
    ZOLProfileRef b(MakeBuiltInProfile(context, FourCC("mbt5")));
    ZOLLockGuard lock(context->EngineLock());
    ZOLTransformBuildOptions o;
    o.rle = 1;
    return GuardStatus([&] {
      ZOLTransformRef t(BuildColorTransform(a.get(), b.get(), 0, o, engine, 0, 0));
      if (external) *external = dynamic_cast<ZOLExternalTransform*>(t.get()) != nullptr;
      ink->assign(kCount * 4, 0);
      t->ConvertPacked(Pixels().data(), ink->data(), kCount, packing::kPrgb, packing::kCmyk8, 0);
    });
  }
  static constexpr uint32_t kCount = 256;
};

TEST_F(ExternalFallbackTest, EveryEngineFailureGivesTheBuiltInPixelsExactly) {
  std::vector<uint8_t> builtIn, working;
  ASSERT_EQ(Build(ctx, 0, &builtIn), 0u);
  // A working engine gives other pixels, so equal pixels below do mean the built-in engine.
  {
    zoltest::ExternalEnvironment fresh;
    fresh.InstallMscms("full");
    ZOLGlobals* local = zoltest::ContextTest::MakeContextForTest(&alloc);
    bool external = false;
    ASSERT_EQ(Build(local, kICMKind, &working, &external), 0u);
    EXPECT_TRUE(external);
    EXPECT_EQ(Terminate(local), 0u);
  }
  ASSERT_NE(working, builtIn);
  const struct {
    const char* mscms;   // colour service variant, or null for none
    const char* direct;  // direct module, or null
    uint32_t kind;
  } cases[] = {
      {nullptr, nullptr, kICMKind},           // no colour service
      {"no_translate", nullptr, kICMKind},    // an entry point missing
      {"failing_create", nullptr, kICMKind},  // 'icmE'
      {nullptr, nullptr, kDirectCMMKind},     // no module path given
      {nullptr, "dcmm/three_of_four.cmm", kDirectCMMKind},
      {nullptr, "dcmm/failing_create.cmm", kDirectCMMKind},  // 'cmmE'
      {nullptr, "dcmm/missing.cmm", kDirectCMMKind},
      {"full", "relative/direct.cmm", kDirectCMMKind},  // a relative path is never searched
      {"full", nullptr, FourCC("what")},                // no such engine
  };
  for (const auto& c : cases) {
    zoltest::ExternalEnvironment fresh;
    ZOLGlobals* local = zoltest::ContextTest::MakeContextForTest(&alloc);
    ASSERT_NE(local, nullptr);
    if (c.mscms) fresh.InstallMscms(c.mscms);
    if (c.direct) {
      const std::string path =
          std::string(c.direct).starts_with("relative/") ? c.direct : StandInPath(c.direct);
      ZOLStringRef s(CreateString(local, path.c_str(), nullptr));
      SetPathToDirectCallExternalCMM(local, s.get());
    }
    std::vector<uint8_t> ink;
    bool external = true;
    EXPECT_EQ(Build(local, c.kind, &ink, &external), 0u)
        << (c.mscms ? c.mscms : "-") << " " << (c.direct ? c.direct : "-");
    EXPECT_FALSE(external);
    EXPECT_EQ(ink, builtIn) << (c.mscms ? c.mscms : "-") << " " << (c.direct ? c.direct : "-");
    EXPECT_EQ(local->externalTransforms, nullptr);
    EXPECT_EQ(Terminate(local), 0u);
  }
}

TEST_F(ExternalFallbackTest, ARefusedReservationIsNoFallback) {
  env.InstallMscms("full");
  UseDirectModule(StandInPath("dcmm/direct.cmm"));
  for (uint32_t kind : {kICMKind, kDirectCMMKind}) {
    zoltest::ReserveLog::Get().refuse = true;
    std::vector<uint8_t> ink;
    EXPECT_EQ(Build(ctx, kind, &ink), kErrMemF) << std::hex << kind;
    zoltest::ReserveLog::Get().refuse = false;
    EXPECT_EQ(ctx->externalTransforms, nullptr);
    EXPECT_EQ(ctx->engineTransforms, nullptr) << "no built-in transform was made instead";
  }
}

TEST_F(ExternalFallbackTest,
       BlackPointCompensationPutsTheBuiltInCompensationBetweenTwoExternalParts) {
  env.InstallMscms("full");
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  ZOLLockGuard lock(ctx->EngineLock());
  ZOLTransformBuildOptions o;
  o.kptc = 1;
  o.rle = 1;
  ZOLTransformRef t(BuildColorTransform(rgb.get(), cmyk.get(), 1, o, kICMKind, 0, 0));
  // ((external to Lab, built-in Lab to Lab), external from Lab)
  auto* outer = dynamic_cast<ZOLConcatTransform*>(t.get());
  ASSERT_NE(outer, nullptr);
  auto* inner = dynamic_cast<ZOLConcatTransform*>(outer->First());
  ASSERT_NE(inner, nullptr);
  EXPECT_NE(dynamic_cast<ZOLExternalTransform*>(inner->First()), nullptr);
  EXPECT_NE(dynamic_cast<ZOLEngineTransform*>(inner->Second()), nullptr);
  EXPECT_EQ(inner->Second()->SourceSpace(), FourCC("Lab "));
  EXPECT_EQ(inner->Second()->DestinationSpace(), FourCC("Lab "));
  EXPECT_NE(dynamic_cast<ZOLExternalTransform*>(outer->Second()), nullptr);
  // Without compensation it is one external transform.
  o.kptc = 0;
  ZOLTransformRef plain(BuildColorTransform(rgb.get(), cmyk.get(), 1, o, kICMKind, 0, 0));
  EXPECT_NE(dynamic_cast<ZOLExternalTransform*>(plain.get()), nullptr);
}

}  // namespace
}  // namespace zol

#endif  // ZOL_HAVE_STANDINS
