// Fast forms keep nothing of an application in the object: once locked (as the interface locks a
// transform under the engine lock before it applies outside it), any number of threads may
// apply one form at once and each gets the result of a lone application.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/startup.h"
#include "fast_form_support.h"
#include "transform/composite/concat_transform.h"

namespace {

using namespace zol;
using zoltest::New;

constexpr uint32_t kPrgb = FourCC("prgb"), kFRGB = FourCC("fRGB");

// The host's allocation procedures are called from every applying thread (the over-range forms
// take their buffers per call), so this context counts its blocks atomically.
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

class FastFormConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    ZOLCallbacks block;
    zol::DefaultCallbacks(&block, 3);
    block.alloc = &AtomicAllocator::Alloc;
    block.free = &AtomicAllocator::Free;
    block.clientData = &alloc;
    ASSERT_EQ(zol::CreateEngineContext(&ctx, &block, nullptr), 0u);
  }
  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(zol::Terminate(ctx), 0u);
    }
    EXPECT_EQ(alloc.live.load(), 0) << "engine memory still allocated after teardown";
  }

  AtomicAllocator alloc;
  zol::ZOLGlobals* ctx = nullptr;

  // Applies from `threads` threads at once, `rounds` times each, and compares every result with
  // the lone application's.
  void ApplyEverywhere(ZOLTransform* form, const std::vector<uint8_t>& in, uint32_t count,
                       uint32_t sourcePacking, uint32_t destinationPacking, size_t outBytes) {
    std::vector<uint8_t> lone(outBytes, 0);
    form->ConvertPacked(in.data(), lone.data(), count, sourcePacking, destinationPacking, 0);
    form->Lock();
    constexpr int threads = 6, rounds = 20;
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        std::vector<uint8_t> out(outBytes, 0);
        for (int r = 0; r < rounds; ++r) {
          form->ApplyPackedBuffers(in.data(), out.data(), count, sourcePacking, destinationPacking,
                                   0);
          if (out != lone) ++mismatches[size_t(t)];
        }
      });
    }
    for (auto& th : pool) th.join();
    form->Unlock();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
  }
};

TEST_F(FastFormConcurrency, ThreadsApplyingOneGridFormAgreeWithALoneApplication) {
  ZOLTransformRef form(New<ZOLOptimizedRGBtoLab>(ctx, 0));
  auto* f = static_cast<ZOLOptimizedRGBtoLab*>(form.get());
  f->EnsureStorage();
  zoltest::WriteNodes(f);
  zoltest::FillCurves(f->MutableTables());
  f->CompleteFill();
  const std::vector<uint8_t> in = zoltest::RandomPixels(kPrgb, 4096, 17);
  ApplyEverywhere(f, in, 4096, kPrgb, FourCC("plab"), 4 * 4096);
}

TEST_F(FastFormConcurrency, ThreadsApplyingTheOverRangeMatrixFormAgree) {
  auto record = std::make_unique<ZOLMatrixShaperRGBtoRGBOverRange>();
  ZOLTransformRef form(New<ZOLOptimizedMatrixRGBtoRGBOverRange>(ctx, *record));
  auto* f = static_cast<ZOLOptimizedMatrixRGBtoRGBOverRange*>(form.get());
  // The held parts are this test's own transforms, which keep no per-call state either; the
  // form's buffers are taken per call from the context.
  auto* source = New<zoltest::FloatDoubler>(ctx);
  f->HoldSource(source);
  auto* inRange = New<zoltest::ByteInverter>(ctx);
  f->HoldInRangeForm(inRange);
  std::vector<uint8_t> in = zoltest::RandomPixels(kFRGB, 2048, 19);
  // Shrink most values into 0..1 so that runs of both kinds come and go.
  auto* v = reinterpret_cast<float*>(in.data());
  for (size_t i = 0; i < 4 * 2048; ++i)
    if (i % 7 != 0) v[i] = v[i] / 8.0f + 0.19f;
  // The test transforms note their runs: nothing to note from several threads.
  source->recordRuns = false;
  inRange->recordRuns = false;
  ApplyEverywhere(f, in, 2048, kFRGB, kFRGB, 16 * 2048);
}

// The concatenation form applies its concatenation with the context's apply record and no dither
// from every thread, and takes its 1024-byte buffer per call.
TEST_F(FastFormConcurrency, ThreadsApplyingTheOverRangeConcatenationFormAgree) {
  auto* first = New<zoltest::FloatDoubler>(ctx);
  first->recordRuns = false;
  ZOLTransformRef firstRef(first);
  ZOLTransformRef second(New<zoltest::FloatQuarterToBytes>(ctx));
  ZOLTransformRef form(New<ZOLOptimizedRGBtoRGBOverRangeConcat>(ctx));
  auto* f = static_cast<ZOLOptimizedRGBtoRGBOverRangeConcat*>(form.get());
  f->HoldConcatenation(ZOLConcatTransform::Create(first, second.get()));
  auto* fast = New<zoltest::ByteInverter>(ctx);
  fast->recordRuns = false;
  f->HoldFastForm(fast);
  std::vector<uint8_t> in = zoltest::RandomPixels(kFRGB, 3000, 23);
  auto* v = reinterpret_cast<float*>(in.data());
  for (size_t i = 0; i < 4 * 3000; ++i)
    if (i % 11 != 0) v[i] = v[i] / 8.0f + 0.19f;
  ApplyEverywhere(f, in, 3000, kFRGB, kPrgb, 4 * 3000);
}

}  // namespace
