// Host threads apply wrappers through ApplyTransform, outside the engine lock, while SetEngine
// rebuilds them again and again: what a thread applies is never released or unpinned under it,
// and every result is the built-in engine's or the colour service's. Run under
// ThreadSanitizer by tools/run_tests.sh --tsan.
#include <atomic>
#include <cstring>
#include <thread>

#include "kernels/packing_table.h"
#include "transform/composite/concat_transform.h"
#include "transform/composite/wrapper_transform.h"
#include "transform/engine_list.h"
#include "transform/external/external_fixture.h"
#include "transform/procs/engine_procs.h"
#include "transform/procs/transform_procs.h"

#ifdef ZOL_HAVE_STANDINS

namespace zol {
namespace {

using WrapperConcurrencyTest = zoltest::ExternalTest;

TEST_F(WrapperConcurrencyTest, RebuildsWhileHostThreadsApply) {
  env.InstallMscms("full");
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  constexpr uint32_t n = 4096;
  std::vector<uint8_t> prgb(n * 4);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < 3; ++c) prgb[4 * i + 1 + c] = uint8_t(i * (c + 4) + 9 * c + (i >> 8));
  ZOLTransformRef wrapper, optimized;
  // The optimized wrapper holds a fast form sampled from either engine's transform.
  std::vector<uint8_t> builtInInk(n * 4), externalInk(n * 4), fastBuiltInInk(n * 4),
      fastExternalInk(n * 4);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    ZOLTransformBuildOptions o;
    o.rle = 1;
    ZOLTransformRef builtIn(BuildColorTransform(rgb.get(), cmyk.get(), 0, o, 0, 0, 0));
    ZOLTransformRef external(BuildColorTransform(rgb.get(), cmyk.get(), 0, o, kICMKind, 0, 0));
    builtIn->ConvertPacked(prgb.data(), builtInInk.data(), n, packing::kPrgb, packing::kCmyk8, 0);
    external->ConvertPacked(prgb.data(), externalInk.data(), n, packing::kPrgb, packing::kCmyk8, 0);
    ZOLTransformRef fastBuiltIn(builtIn->Optimize(0)), fastExternal(external->Optimize(0));
    fastBuiltIn->ConvertPacked(prgb.data(), fastBuiltInInk.data(), n, packing::kPrgb,
                               packing::kCmyk8, 0);
    fastExternal->ConvertPacked(prgb.data(), fastExternalInk.data(), n, packing::kPrgb,
                                packing::kCmyk8, 0);
    wrapper.Reset(ZOLBinaryWrapper::Wrap(builtIn.get(), rgb.get(), cmyk.get(), 0,
                                         ZOLWrapperBuildOptions::From(o), 0, 0, 0));
    ZOLTransformRef fast(wrapper->Optimize(0));
    optimized.Reset(ZOLOptimizedWrapper::Wrap(fast.get(), wrapper.get(), 0));
  }
  ASSERT_NE(builtInInk, externalInk);

  // The host's application: ApplyTransform's implementation function.
  auto hostApply = [&](ZOLTransform* t, uint8_t* out) {
    EXPECT_EQ(ApplyTransform(ctx, t, prgb.data(), out, n, packing::kPrgb, packing::kCmyk8, nullptr),
              0u);
  };
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, rounds{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      std::vector<uint8_t> out(n * 4);
      while (!stop.load()) {
        const bool fast = k % 2 == 0;
        hostApply(fast ? optimized.get() : wrapper.get(), out.data());
        if (fast ? out != fastBuiltInInk && out != fastExternalInk
                 : out != builtInInk && out != externalInk)
          ++wrong;
        ++rounds;
      }
    });
  for (int change = 0; change < 40; ++change) {
    EXPECT_EQ(SetEngine(ctx, change % 2 ? 0 : kICMKind, 0, nullptr, nullptr), 0u);
    const int seen = rounds.load();
    while (rounds.load() < seen + 1) std::this_thread::yield();
  }
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // The last change went back to the built-in engine.
  std::vector<uint8_t> out(n * 4);
  hostApply(wrapper.get(), out.data());
  EXPECT_EQ(out, builtInInk);
}

TEST_F(WrapperConcurrencyTest, RebuildsWhileConcatenationsApplyTheWrapper) {
  // A wrapper inside a concatenation is applied through the concatenation, outside the engine
  // lock; a rebuild meanwhile must neither free nor unpin the inner transform in use.
  env.InstallMscms("full");
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  constexpr uint32_t n = 4096;
  std::vector<uint8_t> prgb(n * 4);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < 3; ++c) prgb[4 * i + 1 + c] = uint8_t(i * (c + 6) + 5 * c + (i >> 8));
  ZOLTransformRef wrapper, chain;
  std::vector<uint8_t> viaBuiltIn(n * 4), viaExternal(n * 4);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    ZOLTransformBuildOptions o;
    o.rle = 1;
    ZOLTransformRef builtIn(BuildColorTransform(rgb.get(), cmyk.get(), 0, o, 0, 0, 0));
    ZOLTransformRef external(BuildColorTransform(rgb.get(), cmyk.get(), 0, o, kICMKind, 0, 0));
    ZOLTransformRef back(BuildColorTransform(cmyk.get(), rgb.get(), 0, o, 0, 0, 0));
    ZOLTransformRef a(ZOLConcatTransform::Create(builtIn.get(), back.get()));
    ZOLTransformRef b(ZOLConcatTransform::Create(external.get(), back.get()));
    a->ConvertPacked(prgb.data(), viaBuiltIn.data(), n, packing::kPrgb, packing::kPrgb, 0);
    b->ConvertPacked(prgb.data(), viaExternal.data(), n, packing::kPrgb, packing::kPrgb, 0);
    wrapper.Reset(ZOLBinaryWrapper::Wrap(builtIn.get(), rgb.get(), cmyk.get(), 0,
                                         ZOLWrapperBuildOptions::From(o), 0, 0, 0));
    chain.Reset(ZOLConcatTransform::Create(wrapper.get(), back.get()));
  }
  ASSERT_NE(viaBuiltIn, viaExternal);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, rounds{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&] {
      std::vector<uint8_t> out(n * 4);
      while (!stop.load()) {
        EXPECT_EQ(ApplyTransform(ctx, chain.get(), prgb.data(), out.data(), n, packing::kPrgb,
                                 packing::kPrgb, nullptr),
                  0u);
        // The concatenation applies its parts tile by tile, and each tile takes the wrapper's
        // inner transform of that moment: every pixel is one engine's.
        for (uint32_t i = 0; i < n; ++i)
          if (std::memcmp(&out[4 * i], &viaBuiltIn[4 * i], 4) != 0 &&
              std::memcmp(&out[4 * i], &viaExternal[4 * i], 4) != 0) {
            ++wrong;
            break;
          }
        ++rounds;
      }
    });
  for (int change = 0; change < 40; ++change) {
    EXPECT_EQ(SetEngine(ctx, change % 2 ? 0 : kICMKind, 0, nullptr, nullptr), 0u);
    const int seen = rounds.load();
    while (rounds.load() < seen + 1) std::this_thread::yield();
  }
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  // Nothing is left pinned once no application runs.
  ZOLTransform* inner = static_cast<ZOLWrapperTransform*>(wrapper.get())->Inner();
  EXPECT_EQ(wrapper->LockCount(), 0u);
  EXPECT_EQ(inner->LockCount(), 0u);
}

}  // namespace
}  // namespace zol

#endif  // ZOL_HAVE_STANDINS
