// Transforms made with 'SetE' through the stand-in host follow SetEngine: equal requests share
// one handle, the handle's pixels become the colour service's after SetEngine and the built-in
// engine's again after switching back, the progress procedure counts the rebuilds and may stop
// them, and a no-op is never wrapped.
#include <memory>
#include <string>
#include <vector>

#include "support/engine_fixture.h"
#include "support/standins.h"
#include "zol/zol_engines.h"
#include "zol/zol_profile.h"
#include "zol/zol_transforms.h"

#ifdef ZOL_HAVE_STANDINS

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLTransform;

// An option list of up to two pairs, laid out as the engine reads one.
struct Options {
  uint32_t count;
  ZOLOptionPair pairs[2];
  const ZOLOptionList* get() const { return reinterpret_cast<const ZOLOptionList*>(this); }
};

struct Progress {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  uint32_t stopAt = 0xFFFFFFFFu;
  static uint32_t Proc(uint32_t done, uint32_t total, void* data) {
    auto* p = static_cast<Progress*>(data);
    p->calls.emplace_back(done, total);
    return p->calls.size() - 1 == p->stopAt ? 0 : 1;
  }
};

class EngineChoiceProcs : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    env = std::make_unique<ExternalEnvironment>();
    env->InstallMscms("full");
    ASSERT_NE(Start(), nullptr);
    fromCode = Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode");
    unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    make = Proc2<ZOL_MakeColorTransformProc2>("MakeColorTransform");
    unref = Proc2<ZOL_UnReferenceTransformProc2>("UnReferenceTransform");
    apply = Proc2<ZOL_ApplyTransformProc2>("ApplyTransform");
    optimize = Proc2<ZOL_OptimizeTransformProc2>("OptimizeTransform");
    set = Proc2<ZOL_SetEngineProc2>("SetEngine");
    ASSERT_TRUE(fromCode && make && apply && set && optimize);
  }
  void TearDown() override {
    for (ZOLTransform* t : transforms) EXPECT_EQ(unref(t), 0u);
    for (ZOLProfile* p : profiles) EXPECT_EQ(unrefProfile(p), 0u);
    if (lib.IsOpen()) lib.Terminate();
    ExpectNothingHeld("after the engine stopped");
    EngineBoundaryTest::TearDown();
    env.reset();
  }
  ZOLProfile* Code(uint32_t code) {
    ZOLProfile* p = nullptr;
    EXPECT_EQ(fromCode(&p, code), 0u) << std::hex << code;
    if (p) profiles.push_back(p);
    return p;
  }
  ZOLTransform* Make(ZOLProfile* s, ZOLProfile* d, const ZOLOptionList* options) {
    ZOLTransform* t = nullptr;
    EXPECT_EQ(make(&t, s, d, 0, options), 0u);
    if (t) transforms.push_back(t);
    return t;
  }
  std::vector<uint8_t> Ink(ZOLTransform* t) {
    std::vector<uint8_t> in(3 * 343), out(4 * 343, 0xEE);
    for (size_t i = 0; i < in.size(); ++i)
      in[i] = uint8_t((i % 3 == 0 ? i / 49 : i % 3 == 1 ? i / 7 : i) % 7 * 42);
    EXPECT_EQ(apply(t, in.data(), out.data(), 343, FourCC("rgb "), FourCC("cmyk"), nullptr), 0u);
    return out;
  }

  std::unique_ptr<ExternalEnvironment> env;
  std::vector<ZOLTransform*> transforms;
  std::vector<ZOLProfile*> profiles;
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_MakeColorTransformProc2 make = nullptr;
  ZOL_UnReferenceTransformProc2 unref = nullptr;
  ZOL_ApplyTransformProc2 apply = nullptr;
  ZOL_OptimizeTransformProc2 optimize = nullptr;
  ZOL_SetEngineProc2 set = nullptr;
};

TEST_F(EngineChoiceProcs, SetEWrappersAreSharedAndFollowSetEngine) {
  ZOLProfile* rgb = Code(FourCC("sRGB"));
  ZOLProfile* cmyk = Code(FourCC("mbt5"));
  const Options follow{1, {{FourCC("SetE"), 1}, {0, 0}}};
  const Options noRunLength{2, {{FourCC("SetE"), 1}, {FourCC("RLE "), 0}}};
  ZOLTransform* w = Make(rgb, cmyk, follow.get());
  ZOLTransform* plain = Make(rgb, cmyk, nullptr);
  ASSERT_TRUE(w && plain);
  EXPECT_NE(w, plain);
  EXPECT_EQ(Make(rgb, cmyk, noRunLength.get()), w);  // run-length is no part of the request
  // No-ops are handed out as they are: two requests give two objects.
  EXPECT_NE(Make(rgb, rgb, follow.get()), Make(rgb, rgb, follow.get()));
  // Optimizing a 'SetE' wrapper gives an optimized wrapper around its fast form, which follows
  // SetEngine too.
  ZOLTransform* o = nullptr;
  ASSERT_EQ(optimize(&o, w, follow.get()), 0u);
  transforms.push_back(o);
  EXPECT_NE(o, w);

  const std::vector<uint8_t> builtIn = Ink(w);
  EXPECT_EQ(builtIn, Ink(plain));
  const std::vector<uint8_t> fastBuiltIn = Ink(o);
  Progress progress;
  ASSERT_EQ(set(FourCC("icm2"), 0, &Progress::Proc, &progress), 0u);
  // The stale binary wrapper, then the optimized wrapper.
  EXPECT_EQ(progress.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 2}}));
  ZOLTransform* external = Make(rgb, cmyk, nullptr);  // made by the colour service now
  const std::vector<uint8_t> fromService = Ink(external);
  ASSERT_NE(fromService, builtIn);
  EXPECT_EQ(Ink(w), fromService);
  EXPECT_NE(Ink(o), fastBuiltIn);  // the fast form is sampled again from the service's
  EXPECT_EQ(Ink(plain), builtIn);  // a plain transform keeps its engine

  // Stopped at once: nothing is rebuilt.
  Progress stop;
  stop.stopAt = 0;
  EXPECT_EQ(set(0, 0, &Progress::Proc, &stop), zol::kErrAbrt);
  EXPECT_EQ(stop.calls.size(), 1u);
  EXPECT_EQ(Ink(w), fromService);
  ASSERT_EQ(set(0, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(Ink(w), builtIn);
}

TEST_F(EngineChoiceProcs, APreservingRequestKeepsItsOptionThroughSetEngine) {
  ZOLProfile* cmyk = Code(FourCC("mbt5"));
  ZOLProfile* press = Code(FourCC("mbt9"));
  const Options follow{1, {{FourCC("SetE"), 1}, {0, 0}}};
  const Options preserve{2, {{FourCC("SetE"), 1}, {FourCC("ppok"), 1}}};
  ZOLTransform* plainWrapper = Make(cmyk, press, follow.get());
  ZOLTransform* keepBlack = Make(cmyk, press, preserve.get());
  // A request for black preservation never gets the plain wrapper.
  EXPECT_NE(keepBlack, plainWrapper);
  auto inks = [&](ZOLTransform* t) {
    std::vector<uint8_t> in(4 * 256), out(4 * 256);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
    EXPECT_EQ(apply(t, in.data(), out.data(), 256, FourCC("cmyk"), FourCC("cmyk"), nullptr), 0u);
    return out;
  };
  const std::vector<uint8_t> before = inks(keepBlack);
  ASSERT_EQ(set(FourCC("icm2"), 0, nullptr, nullptr), 0u);
  // Preservation is the built-in engine's: the rebuilt wrapper still gives its pixels, while
  // the plain wrapper now gives the colour service's.
  EXPECT_EQ(inks(keepBlack), before);
  EXPECT_NE(inks(plainWrapper), inks(keepBlack));
}

}  // namespace
}  // namespace zoltest

#endif  // ZOL_HAVE_STANDINS
