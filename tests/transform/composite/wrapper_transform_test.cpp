// Wrappers that follow the engine choice: sharing through the context's caches, which requests
// are equal, rebuilds in place after SetEngine with the progress callback, the pin passed on to
// the new inner transform, failures and aborts that leave wrappers as they were. The other
// engine is the stand-in colour service.
#include "transform/composite/wrapper_transform.h"

#include <vector>

#include "kernels/packing_table.h"
#include "support/codes.h"
#include "transform/engine/engine_transform.h"
#include "transform/engine_list.h"
#include "transform/external/external_fixture.h"
#include "transform/procs/engine_procs.h"

#ifdef ZOL_HAVE_STANDINS

namespace zol {
namespace {

class WrapperTransformTest : public zoltest::ExternalTest {
 protected:
  void SetUp() override {
    zoltest::ExternalTest::SetUp();
    env.InstallMscms("full");
    rgb.Reset(BuiltIn("sRGB"));
    cmyk.Reset(BuiltIn("mbt5"));
    press.Reset(BuiltIn("mbt9"));
  }
  void TearDown() override {
    rgb.Reset(nullptr);
    cmyk.Reset(nullptr);
    press.Reset(nullptr);
    zoltest::ExternalTest::TearDown();
  }

  // What MakeColorTransform hands out with 'SetE': the build for the context's engine choice,
  // wrapped with what it was built from.
  ZOLTransform* Following(ZOLProfile* s, ZOLProfile* d, const ZOLTransformBuildOptions& o = {},
                          uint32_t intent = 0, uint32_t kind = 0) {
    ZOLLockGuard lock(ctx->EngineLock());
    uint32_t engine = ctx->options.engineKind, id = ctx->options.cmmId;
    ResolveEngineChoice(ctx, &engine, &id);
    ZOLTransformRef t(BuildColorTransform(s, d, intent, o, engine, id, kind));
    return ZOLBinaryWrapper::Wrap(t.get(), s, d, intent, ZOLWrapperBuildOptions::From(o), engine,
                                  id, kind);
  }
  ZOLTransform* Build(ZOLProfile* s, ZOLProfile* d, uint32_t engine,
                      const ZOLTransformBuildOptions& o = {}) {
    ZOLLockGuard lock(ctx->EngineLock());
    return BuildColorTransform(s, d, 0, o, engine, 0, 0);
  }
  std::vector<uint8_t> Ink(ZOLTransform* t) {
    std::vector<uint8_t> out(kCount * 4);
    Convert(t, Pixels().data(), out.data(), kCount, packing::kPrgb, packing::kCmyk8);
    return out;
  }
  std::vector<uint8_t> PressInk(ZOLTransform* t) {
    std::vector<uint8_t> in(kCount * 4), out(kCount * 4);
    for (uint32_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 29 + 7);
    Convert(t, in.data(), out.data(), kCount, packing::kCmyk8, packing::kCmyk8);
    return out;
  }
  static const std::vector<uint8_t>& Pixels() {
    static const std::vector<uint8_t> px = [] {
      std::vector<uint8_t> p(kCount * 4);
      for (uint32_t i = 0; i < kCount; ++i)
        for (uint32_t c = 1; c < 4; ++c) p[4 * i + c] = uint8_t(i * (c * 23 + 5) + c * 40);
      return p;
    }();
    return px;
  }
  static ZOLWrapperTransform* AsWrapper(ZOLTransform* t) {
    return dynamic_cast<ZOLWrapperTransform*>(t);
  }
  static ZOLBinaryWrapper* AsBinary(ZOLTransform* t) { return dynamic_cast<ZOLBinaryWrapper*>(t); }
  static bool IsExternal(ZOLTransform* t) {
    return dynamic_cast<ZOLExternalTransform*>(t) != nullptr;
  }

  static constexpr uint32_t kCount = 64;
  ZOLProfileRef rgb, cmyk, press;
};

struct ProgressLog {
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  uint32_t stopAt = 0xFFFFFFFFu;  // the call (from 0) that answers 0
  static uint32_t Proc(uint32_t done, uint32_t total, void* data) {
    auto* log = static_cast<ProgressLog*>(data);
    log->calls.emplace_back(done, total);
    return log->calls.size() - 1 == log->stopAt ? 0 : 1;
  }
};

TEST_F(WrapperTransformTest, EqualRequestsShareOneWrapperAndEveryStoredOptionKeysIt) {
  ZOLTransformRef first(Following(rgb.get(), cmyk.get()));
  ASSERT_NE(AsBinary(first.get()), nullptr);
  // Run-length compression is no part of the key: a rebuild asks for it anyway.
  ZOLTransformBuildOptions rle;
  rle.rle = 1;
  ZOLTransformRef again(Following(rgb.get(), cmyk.get(), rle));
  EXPECT_EQ(again.get(), first.get());

  // Each option that changes the build makes another wrapper, so that a request for it never
  // gets a wrapper built without it.
  using Field = uint8_t ZOLTransformBuildOptions::*;
  const struct {
    const char* name;
    Field field;
  } options[] = {
      {"kptc", &ZOLTransformBuildOptions::kptc}, {"kprs", &ZOLTransformBuildOptions::kprs},
      {"ppok", &ZOLTransformBuildOptions::ppok}, {"pall", &ZOLTransformBuildOptions::pall},
      {"gr2k", &ZOLTransformBuildOptions::gr2k}, {"ovrn", &ZOLTransformBuildOptions::ovrn},
      {"fppf", &ZOLTransformBuildOptions::fppf}, {"rndr", &ZOLTransformBuildOptions::rndr}};
  std::vector<ZOLTransformRef> held;
  for (const auto& o : options) {
    ZOLTransformBuildOptions request;
    request.*o.field = 1;
    held.emplace_back(Following(rgb.get(), cmyk.get(), request));
    EXPECT_NE(held.back().get(), first.get()) << o.name;
    ZOLBinaryWrapper* w = AsBinary(held.back().get());
    ASSERT_NE(w, nullptr) << o.name;
    EXPECT_TRUE(w->Options() == ZOLWrapperBuildOptions::From(request)) << o.name;
    ZOLTransformRef same(Following(rgb.get(), cmyk.get(), request));
    EXPECT_EQ(same.get(), held.back().get()) << o.name;
  }
  // Another intent word, another kind of transform, another profile object of equal contents,
  // or another engine: another wrapper.
  ZOLTransformRef intent(Following(rgb.get(), cmyk.get(), {}, 1));
  EXPECT_NE(intent.get(), first.get());
  {
    ZOLLockGuard lock(ctx->EngineLock());
    ZOLTransformRef gamut(ZOLBinaryWrapper::FindOrCreate(AsWrapper(first.get())->Inner(), rgb.get(),
                                                         cmyk.get(), 0, {}, 0, 0, kGamutTest));
    EXPECT_NE(gamut.get(), first.get());
  }
  ZOLProfileRef twin(FromBytes(BytesOf(rgb.get())));
  ZOLTransformRef other(Following(twin.get(), cmyk.get()));
  EXPECT_NE(other.get(), first.get());
  // (The option alone: SetEngine would rebuild the first wrapper for the colour service.)
  ASSERT_EQ(SetOption(ctx, FourCC("CMS "), kICMKind), 0u);
  ZOLTransformRef external(Following(rgb.get(), cmyk.get()));
  EXPECT_NE(external.get(), first.get());
  EXPECT_EQ(AsBinary(external.get())->EngineKind(), kICMKind);
}

TEST_F(WrapperTransformTest, SetEngineRebuildsStaleWrappersInPlaceWithTheNewEnginesPixels) {
  ZOLTransformRef builtIn(Build(rgb.get(), cmyk.get(), 0));
  ZOLTransformRef external(Build(rgb.get(), cmyk.get(), kICMKind));
  ASSERT_TRUE(IsExternal(external.get()));
  const std::vector<uint8_t> builtInInk = Ink(builtIn.get()), externalInk = Ink(external.get());
  ASSERT_NE(builtInInk, externalInk);

  ZOLTransformRef a(Following(rgb.get(), cmyk.get()));
  ASSERT_EQ(SetOption(ctx, FourCC("CMS "), kICMKind), 0u);
  ZOLTransformRef b(Following(rgb.get(), press.get()));  // made for the colour service
  ASSERT_EQ(SetOption(ctx, FourCC("CMS "), 0), 0u);
  ZOLTransform* innerB = AsWrapper(b.get())->Inner();
  EXPECT_EQ(Ink(a.get()), builtInInk);

  ProgressLog log;
  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, &ProgressLog::Proc, &log), 0u);
  // Only a was made for another engine.
  EXPECT_EQ(log.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
  EXPECT_EQ(AsBinary(a.get())->EngineKind(), kICMKind);
  EXPECT_EQ(AsWrapper(a.get())->Inner(), external.get());  // the shared external transform
  EXPECT_EQ(Ink(a.get()), externalInk);
  EXPECT_EQ(AsWrapper(b.get())->Inner(), innerB);

  // Back to the built-in engine: both are stale now.
  log.calls.clear();
  ASSERT_EQ(SetEngine(ctx, 0, 0, &ProgressLog::Proc, &log), 0u);
  EXPECT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(Ink(a.get()), builtInInk);
  EXPECT_FALSE(IsExternal(AsWrapper(b.get())->Inner()));
  EXPECT_EQ(AsBinary(b.get())->EngineKind(), 0u);
}

TEST_F(WrapperTransformTest, TheCallbackCountsEveryRebuildOfBothCachesAndMayStopThem) {
  // Three stale binary wrappers and two optimized wrappers: one count 0..4 of 5.
  std::vector<ZOLTransformRef> binary;
  for (ZOLProfile* d : {cmyk.get(), press.get(), rgb.get()}) {
    ZOLTransformBuildOptions o;
    o.kptc = d == rgb.get() ? 0 : 1;
    binary.emplace_back(Following(d == rgb.get() ? cmyk.get() : rgb.get(), d, o));
  }
  std::vector<ZOLTransformRef> optimized;
  {
    ZOLLockGuard lock(ctx->EngineLock());
    for (int q = 0; q < 2; ++q)
      optimized.emplace_back(
          ZOLOptimizedWrapper::FindOrCreate(binary[q].get(), binary[q].get(), uint8_t(q)));
    ZOLTransformRef same(
        ZOLOptimizedWrapper::FindOrCreate(binary[1].get(), binary[0].get(), uint8_t(0)));
    EXPECT_EQ(same.get(), optimized[0].get());
    EXPECT_EQ(CountStaleBinaryWrappers(ctx), 0u);
    EXPECT_EQ(CountOptimizedWrappers(ctx), 2u);
  }
  auto inners = [&] {
    std::vector<ZOLTransform*> v;
    for (auto& t : binary) v.push_back(AsWrapper(t.get())->Inner());
    for (auto& t : optimized) v.push_back(AsWrapper(t.get())->Inner());
    return v;
  };
  const std::vector<ZOLTransform*> before = inners();

  // Stopped at the first call: nothing changes and the call fails.
  ProgressLog stopFirst;
  stopFirst.stopAt = 0;
  EXPECT_EQ(SetEngine(ctx, kICMKind, 0, &ProgressLog::Proc, &stopFirst), kErrAbrt);
  EXPECT_EQ(stopFirst.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}}));
  EXPECT_EQ(inners(), before);
  for (auto& t : binary) EXPECT_EQ(AsBinary(t.get())->EngineKind(), 0u);

  // Stopped at the second: the first rebuild stays, the rest are as they were.
  ProgressLog stopSecond;
  stopSecond.stopAt = 1;
  EXPECT_EQ(SetEngine(ctx, kICMKind, 0, &ProgressLog::Proc, &stopSecond), kErrAbrt);
  std::vector<ZOLTransform*> now = inners();
  int changed = 0;
  for (size_t i = 0; i < now.size(); ++i) changed += now[i] != before[i];
  EXPECT_EQ(changed, 1);

  ProgressLog all;
  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, &ProgressLog::Proc, &all), 0u);
  // Two binary wrappers were still stale, then both optimized wrappers.
  EXPECT_EQ(all.calls,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
  for (auto& t : binary) EXPECT_EQ(AsBinary(t.get())->EngineKind(), kICMKind);
  // The optimized wrappers now hold what their rebuilt unoptimized transforms optimize to: a
  // fast form sampled from the binary wrapper, now on the colour service's engine.
  for (int q = 0; q < 2; ++q) {
    EXPECT_NE(AsWrapper(optimized[q].get())->Inner(), binary[q].get());
    ZOLTransformRef fresh;
    {
      ZOLLockGuard lock(ctx->EngineLock());
      fresh.Reset(binary[q]->Optimize(uint8_t(q)));
    }
    EXPECT_EQ(Ink(optimized[q].get()), Ink(fresh.get())) << q;
  }
}

TEST_F(WrapperTransformTest, WithoutWrappersTheCallbackIsNeverCalled) {
  ZOLTransformRef plain(Build(rgb.get(), cmyk.get(), 0));
  ProgressLog log;
  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, &ProgressLog::Proc, &log), 0u);
  ASSERT_EQ(SetEngine(ctx, 0, 0, &ProgressLog::Proc, &log), 0u);
  EXPECT_TRUE(log.calls.empty());
  // A refused engine kind stores nothing and rebuilds nothing.
  ZOLTransformRef w(Following(rgb.get(), cmyk.get()));
  EXPECT_EQ(SetEngine(ctx, FourCC("what"), 0, &ProgressLog::Proc, &log), kErrUCMS);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(ctx->options.engineKind, 0u);
}

TEST_F(WrapperTransformTest, ARebuildPassesTheWrappersPinOnToTheNewInner) {
  ZOLTransformRef w(Following(rgb.get(), cmyk.get()));
  ZOLTransform* old = AsWrapper(w.get())->Inner();
  old->AddRef();
  ZOLTransformRef holdOld(old);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    w->Lock();
    w->Lock();
  }
  EXPECT_EQ(old->LockCount(), 1u);
  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, nullptr, nullptr), 0u);
  ZOLTransform* fresh = AsWrapper(w.get())->Inner();
  ASSERT_NE(fresh, old);
  EXPECT_EQ(fresh->LockCount(), 1u);
  EXPECT_EQ(old->LockCount(), 0u);
  EXPECT_EQ(old->RefCount(), 1u);  // only the test's own reference is left
  {
    ZOLLockGuard lock(ctx->EngineLock());
    w->Unlock();
    EXPECT_EQ(fresh->LockCount(), 1u);
    w->Unlock();
  }
  EXPECT_EQ(fresh->LockCount(), 0u);
  // An unlocked wrapper's rebuild locks nothing.
  ASSERT_EQ(SetEngine(ctx, 0, 0, nullptr, nullptr), 0u);
  ZOLTransform* last = AsWrapper(w.get())->Inner();
  EXPECT_EQ(last->LockCount(), 0u);
  // A wrapper released while locked gives its lock of the (shared) inner transform back.
  last->AddRef();
  ZOLTransformRef holdLast(last);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    w->Lock();
    EXPECT_EQ(last->LockCount(), 1u);
    w.Reset(nullptr);
  }
  EXPECT_EQ(last->LockCount(), 0u);
  EXPECT_EQ(last->RefCount(), 1u);
}

TEST_F(WrapperTransformTest, AFailedRebuildKeepsItsInnerAndTheRebuildsBeforeItStay) {
  // The older wrapper's rebuild fails for want of memory; the newer (head of the cache) is
  // rebuilt first from an external transform that already exists, which needs no reservation.
  ZOLTransformRef older(Following(rgb.get(), press.get()));
  ZOLTransformRef newer(Following(rgb.get(), cmyk.get()));
  ZOLTransformRef existing(Build(rgb.get(), cmyk.get(), kICMKind));
  ZOLTransform* olderInner = AsWrapper(older.get())->Inner();
  zoltest::ReserveLog::Get().refuse = true;
  EXPECT_EQ(SetEngine(ctx, kICMKind, 0, nullptr, nullptr), kErrMemF);
  zoltest::ReserveLog::Get().refuse = false;
  EXPECT_EQ(AsWrapper(newer.get())->Inner(), existing.get());
  EXPECT_EQ(AsBinary(newer.get())->EngineKind(), kICMKind);
  EXPECT_EQ(AsWrapper(older.get())->Inner(), olderInner);
  EXPECT_EQ(AsBinary(older.get())->EngineKind(), 0u);
  EXPECT_EQ(ctx->externalTransforms, existing.get());  // the failed creation left nothing
  // Still stale: the next engine change brings it along.
  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, nullptr, nullptr), 0u);
  EXPECT_TRUE(IsExternal(AsWrapper(older.get())->Inner()));
}

TEST_F(WrapperTransformTest, RebuildsKeepTheStoredBuildOptions) {
  // 'ppok' asks for the built-in engine whatever is chosen, so its rebuild after an engine
  // change must still be built-in; a rebuild that dropped it would hand over to the colour
  // service. 'ovrn' and 'kptc' must survive the round trip to another engine and back.
  ZOLTransformBuildOptions preserve;
  preserve.ppok = 1;
  ZOLTransformBuildOptions overRange;
  overRange.ovrn = 1;
  ZOLTransformBuildOptions compensate;
  compensate.kptc = 1;
  ZOLTransformRef keepBlack(Following(cmyk.get(), press.get(), preserve));
  ZOLTransformRef keepRange(Following(rgb.get(), cmyk.get(), overRange));
  ZOLTransformRef keepComp(Following(cmyk.get(), press.get(), compensate));
  ZOLTransformRef directBlack(Build(cmyk.get(), press.get(), 0, preserve));
  ZOLTransformRef directComp(Build(cmyk.get(), press.get(), 0, compensate));
  ZOLTransformRef plain(Build(cmyk.get(), press.get(), kICMKind));
  ASSERT_TRUE(AsWrapper(keepRange.get())->Inner()->IsOverRange());
  ASSERT_NE(PressInk(directComp.get()), PressInk(plain.get()));

  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(AsBinary(keepBlack.get())->EngineKind(), kICMKind);
  EXPECT_FALSE(IsExternal(AsWrapper(keepBlack.get())->Inner()));
  EXPECT_EQ(PressInk(keepBlack.get()), PressInk(directBlack.get()));
  ASSERT_EQ(SetEngine(ctx, 0, 0, nullptr, nullptr), 0u);
  EXPECT_TRUE(AsWrapper(keepRange.get())->Inner()->IsOverRange());
  EXPECT_EQ(PressInk(keepComp.get()), PressInk(directComp.get()));
  EXPECT_EQ(PressInk(keepBlack.get()), PressInk(directBlack.get()));
}

TEST_F(WrapperTransformTest, TheWorkingTransformIsTheInnerWithItsOwnReferenceAndPin) {
  ZOLTransformRef w(Following(rgb.get(), cmyk.get()));
  ZOLTransformRef o;
  {
    ZOLLockGuard lock(ctx->EngineLock());
    o.Reset(ZOLOptimizedWrapper::FindOrCreate(w.get(), w.get(), 0));
  }
  ZOLTransform* inner = AsWrapper(w.get())->Inner();
  const uint32_t refs = inner->RefCount();
  ZOLTransform* working;
  {
    ZOLLockGuard lock(ctx->EngineLock());
    working = TakeWorkingTransform(o.get());  // through both wrappers
  }
  EXPECT_EQ(working, inner);
  EXPECT_EQ(inner->RefCount(), refs + 1);
  EXPECT_EQ(inner->LockCount(), 1u);
  // A rebuild meanwhile neither frees nor unpins what is applied.
  ASSERT_EQ(SetEngine(ctx, kICMKind, 0, nullptr, nullptr), 0u);
  EXPECT_NE(AsWrapper(w.get())->Inner(), inner);
  EXPECT_EQ(inner->RefCount(), refs);
  EXPECT_EQ(inner->LockCount(), 1u);
  std::vector<uint8_t> out(kCount * 4);
  working->ApplyPackedBuffers(Pixels().data(), out.data(), kCount, packing::kPrgb, packing::kCmyk8,
                              0);
  ZOLTransformRef builtIn(Build(rgb.get(), cmyk.get(), 0));
  EXPECT_EQ(out, Ink(builtIn.get()));
  {
    ZOLLockGuard lock(ctx->EngineLock());
    GiveBackWorkingTransform(working);
  }
}

}  // namespace
}  // namespace zol

#endif  // ZOL_HAVE_STANDINS
