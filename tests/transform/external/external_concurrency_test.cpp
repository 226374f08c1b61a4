// One external transform (not thread-safe) applied from many host threads at once, through
// packed buffers (records, tile by tile) and whole-buffer descriptors, while the engine samples
// it under the engine lock: the other engine never sees two calls at once, nothing deadlocks,
// and every thread gets the single-threaded pixels. Run under ThreadSanitizer by
// tools/run_tests.sh --tsan.
#include <atomic>
#include <filesystem>
#include <thread>

#include "kernels/packing_table.h"
#include "transform/composite/concat_transform.h"
#include "transform/engine_list.h"
#include "transform/transform_services.h"
#include "transform/external/external_fixture.h"

#ifdef ZOL_HAVE_STANDINS

namespace zol {
namespace {

using ExternalTransformConcurrencyTest = zoltest::ExternalTest;

ZOLBufferDescriptor Interleaved(uint8_t* base, uint32_t space, uint32_t channels, uint32_t w,
                                uint32_t invert) {
  ZOLBufferDescriptor d{};
  d.colorSpace = space;
  d.channelCount = channels;
  d.bytesPerChannel = 1;
  for (uint32_t c = 0; c < channels; ++c)
    d.channel[c] = {reinterpret_cast<uint64_t>(base) + c, int32_t(channels * w), int32_t(channels),
                    invert, 0};
  return d;
}

TEST_F(ExternalTransformConcurrencyTest, OneTransformFromManyThreadsIsSerialisedAndExact) {
  // The two kinds run in different modules, so each has its own counter reader; the end of the
  // loop picks the one matching the kind.
  const std::string mscms = env.InstallMscms("full");
  zoltest::StandInCounters counters(mscms);
  UseDirectModule(zoltest::StandInPath("dcmm/direct.cmm"));
  zoltest::StandInCounters direct(zoltest::StandInPath("dcmm/direct.cmm"));
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  constexpr uint32_t w = 64, h = 8, n = w * h;
  std::vector<uint8_t> prgb(n * 4), rgb3(n * 3);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < 3; ++c) {
      // Products wrap modulo 256, so i = 100, c = 2 gives 702, stored as 190. Byte 0 of each pixel
      // is the pad and stays zero.
      prgb[4 * i + 1 + c] = uint8_t(i * (c + 5) + c);
      // The same colours without the pad byte, for the descriptor route.
      rgb3[3 * i + c] = prgb[4 * i + 1 + c];
    }
  for (uint32_t kind : {kICMKind, kDirectCMMKind}) {
    ZOLTransform* t = nullptr;
    ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kind, 0, &t), 0u);
    ZOLTransformRef hold(t);
    // One reference per route: a thread's output is compared only with the reference made through
    // the same route, so the two need not equal each other.
    std::vector<uint8_t> packedRef(n * 4), planarRef(n * 4);
    Convert(t, prgb.data(), packedRef.data(), n, packing::kPrgb, packing::kCmyk8);
    {
      ZOLLockGuard lock(ctx->EngineLock());
      t->ConvertDescriptors(Interleaved(rgb3.data(), FourCC("RGB "), 3, w, 0),
                            Interleaved(planarRef.data(), FourCC("CMYK"), 4, w, 1), h, w, 0);
    }
    // Pinned as the host's application pins it, then applied outside the engine lock.
    {
      // The guard must end before the threads start. The sampling thread takes the engine lock
      // inside Convert, so holding it here through the joins would deadlock.
      ZOLLockGuard lock(ctx->EngineLock());
      t->Lock();
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // k is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined in this scope.
    for (int k = 0; k < 6; ++k)
      threads.emplace_back([&, k] {
        std::vector<uint8_t> out(n * 4);
        for (int round = 0; round < 20; ++round) {
          // Thread and round parity mix the routes: thread 0 starts with descriptors, thread 1
          // with packed buffers. Over 6 threads of 20 rounds each route gets 60 applications.
          if ((k + round) % 2) {
            t->ApplyPackedBuffers(prgb.data(), out.data(), n, packing::kPrgb, packing::kCmyk8, 0);
            if (out != packedRef) ++wrong;
          } else {
            t->ApplySerialized(Interleaved(rgb3.data(), FourCC("RGB "), 3, w, 0),
                               Interleaved(out.data(), FourCC("CMYK"), 4, w, 1), h, w, 0);
            if (out != planarRef) ++wrong;
          }
        }
      });
    // The engine samples the same transform under its own lock meanwhile.
    threads.emplace_back([&] {
      std::vector<uint8_t> out(n * 4);
      for (int round = 0; round < 20; ++round) {
        Convert(t, prgb.data(), out.data(), n, packing::kPrgb, packing::kCmyk8);
        if (out != packedRef) ++wrong;
      }
    });
    for (auto& th : threads) th.join();
    {
      // Unpinning waits for the joins, since the threads apply the transform on the strength of
      // that pin.
      ZOLLockGuard lock(ctx->EngineLock());
      t->Unlock();
    }
    EXPECT_EQ(wrong.load(), 0) << std::hex << kind;
    const ZOLStandInStats s = (kind == kICMKind ? counters : direct).Read();
    EXPECT_EQ(s.overlaps, 0u) << std::hex << kind;
    // The 60 descriptor applications plus the reference make 61, so one bitmap call for each is
    // just enough.
    EXPECT_GT(s.bitmapCalls, 60u) << std::hex << kind;
    // 60 packed applications, 20 samplings and the reference make 81 conversions, just over the
    // limit.
    EXPECT_GT(s.translateCalls, 80u) << std::hex << kind;
  }
}

// Four threads keep applying a transform made from the first module copy while the main thread
// switches the module path and builds others. The old transform must keep giving its reference
// pixels throughout.
TEST_F(ExternalTransformConcurrencyTest, ReloadWhileOldTransformsApply) {
  namespace fs = std::filesystem;
  const std::string direct = zoltest::StandInPath("dcmm/direct.cmm");
  std::vector<std::string> copies;
  for (int i = 0; i < 4; ++i) {
    // Identical modules under different names: the path changes each time while the expected
    // pixels stay the same, so one reference serves for them all.
    copies.push_back(env.Root() + "/copy" + std::to_string(i) + ".cmm");
    fs::copy_file(direct, copies.back());
  }
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  constexpr uint32_t n = 256;
  std::vector<uint8_t> prgb(n * 4);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < 3; ++c) prgb[4 * i + 1 + c] = uint8_t(i * (c + 2));
  UseDirectModule(copies[0]);
  ZOLTransform* old = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kDirectCMMKind, 0, &old), 0u);
  ZOLTransformRef holdOld(old);
  std::vector<uint8_t> reference(n * 4);
  Convert(old, prgb.data(), reference.data(), n, packing::kPrgb, packing::kCmyk8);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    old->Lock();
  }
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, rounds{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&] {
      std::vector<uint8_t> out(n * 4);
      while (!stop.load()) {
        old->ApplyPackedBuffers(prgb.data(), out.data(), n, packing::kPrgb, packing::kCmyk8, 0);
        if (out != reference) ++wrong;
        // Counted whether or not the pixels matched, so a mismatch cannot stall the main thread's
        // wait for 20 applications. That total is shared by the four threads, not reached by each.
        ++rounds;
      }
    });
  // New paths and new transforms while the old one is applied: each creation reloads.
  for (size_t i = 1; i < copies.size(); ++i) {
    UseDirectModule(copies[i]);
    ZOLTransform* fresh = nullptr;
    EXPECT_EQ(Make(rgb.get(), cmyk.get(), 0, kDirectCMMKind, 0, &fresh), 0u);
    // The old transform is still held, so an equal pointer would mean it was handed out again
    // instead of a new one being made.
    EXPECT_NE(fresh, old);
    std::vector<uint8_t> out(n * 4);
    Convert(fresh, prgb.data(), out.data(), n, packing::kPrgb, packing::kCmyk8);
    EXPECT_EQ(out, reference);
    // Taken only after Convert, which takes the engine lock itself, and dropped at the end of the
    // iteration, before the next Make needs it.
    ZOLLockGuard lock(ctx->EngineLock());
    fresh->Release();
  }
  while (rounds.load() < 20) std::this_thread::yield();
  // Each thread tests the flag between applications, so it finishes the current one and its
  // comparison before leaving.
  stop = true;
  for (auto& th : threads) th.join();
  {
    ZOLLockGuard lock(ctx->EngineLock());
    old->Unlock();
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ExternalTransformConcurrencyTest, InsideTwoConcatenationsFromManyThreads) {
  // One external transform (not thread-safe) is the second part of one concatenation and the
  // first part of another; host threads apply both concatenations and the transform itself
  // while the engine samples it under the engine lock. The lock order is the same everywhere:
  // the dither ticket first, then the outer apply lock, then the shared part's.
  const std::string mscms = env.InstallMscms("full");
  zoltest::StandInCounters counters(mscms);
  ZOLProfileRef rgb(BuiltIn("sRGB")), cmyk(BuiltIn("mbt5"));
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(ctx, 0));
  constexpr uint32_t n = 512;
  std::vector<uint8_t> prgb(n * 4);
  std::vector<uint16_t> plab(n * 4);
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t c = 0; c < 3; ++c) prgb[4 * i + 1 + c] = uint8_t(i * (c + 3) + 17 * c);
    // Lab samples run on a scale where 32768 is full. L climbs to 511 * 64 = 32704, a rises from
    // 8192 (-64) to 24544 (63.75), and b falls from 24576 (64) to 12312 (about -32), so nothing
    // wraps.
    plab[4 * i + 1] = uint16_t(i * 64);
    plab[4 * i + 2] = uint16_t(8192 + i * 32);
    plab[4 * i + 3] = uint16_t(24576 - i * 24);
  }
  ZOLTransform* raw = nullptr;
  ASSERT_EQ(Make(rgb.get(), cmyk.get(), 0, kICMKind, 0, &raw), 0u);
  ZOLTransformRef external(raw);
  ASSERT_FALSE(external->IsThreadSafe());
  ZOLTransformRef back, toRGB, inFront, behind;
  {
    ZOLLockGuard lock(ctx->EngineLock());
    ZOLTransformBuildOptions o;
    o.rle = 1;
    // Engine 0 selects the built-in engine, so the external transform is the only external part in
    // either concatenation.
    back.Reset(BuildColorTransform(cmyk.get(), rgb.get(), 0, o, 0, 0, 0));
    toRGB.Reset(BuildColorTransform(lab.get(), rgb.get(), 0, o, 0, 0, 0));
    behind.Reset(ZOLConcatTransform::Create(toRGB.get(), external.get()));  // Lab -> CMYK
    inFront.Reset(ZOLConcatTransform::Create(external.get(), back.get()));  // RGB -> RGB
  }
  std::vector<uint8_t> inkRef(n * 4), rgbRef(n * 4), labInkRef(n * 4);
  Convert(external.get(), prgb.data(), inkRef.data(), n, packing::kPrgb, packing::kCmyk8);
  Convert(inFront.get(), prgb.data(), rgbRef.data(), n, packing::kPrgb, packing::kPrgb);
  Convert(behind.get(), plab.data(), labInkRef.data(), n, packing::kPLAB, packing::kCmyk8);
  // Drops the calls made for the references, so the counts below come from the threads alone.
  counters.Reset();
  // Pinned as the host's application pins them, then applied outside the engine lock.
  {
    ZOLLockGuard lock(ctx->EngineLock());
    for (ZOLTransform* t : {external.get(), inFront.get(), behind.get()}) t->Lock();
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < 6; ++k)
    threads.emplace_back([&, k] {
      std::vector<uint8_t> out(n * 4);
      for (int round = 0; round < 12; ++round) {
        // Over 12 rounds each thread takes each case four times, and neighbouring threads start on
        // different cases. Every case runs the shared external transform, directly or as a part.
        switch ((k + round) % 3) {
          case 0:
            inFront->ApplyPackedBuffers(prgb.data(), out.data(), n, packing::kPrgb,
                                        packing::kPrgb, 0);
            if (out != rgbRef) ++wrong;
            break;
          case 1:
            behind->ApplyPackedBuffers(plab.data(), out.data(), n, packing::kPLAB,
                                       packing::kCmyk8, 0);
            if (out != labInkRef) ++wrong;
            break;
          default:
            external->ApplyPackedBuffers(prgb.data(), out.data(), n, packing::kPrgb,
                                         packing::kCmyk8, 0);
            if (out != inkRef) ++wrong;
        }
      }
    });
  threads.emplace_back([&] {
    std::vector<uint8_t> out(n * 4);
    for (int round = 0; round < 12; ++round) {
      Convert(external.get(), prgb.data(), out.data(), n, packing::kPrgb, packing::kCmyk8);
      if (out != inkRef) ++wrong;
    }
  });
  for (auto& th : threads) th.join();
  {
    ZOLLockGuard lock(ctx->EngineLock());
    for (ZOLTransform* t : {external.get(), inFront.get(), behind.get()}) t->Unlock();
  }
  EXPECT_EQ(wrong.load(), 0);
  const ZOLStandInStats s = counters.Read();
  EXPECT_EQ(s.overlaps, 0u);
  // 6 * 12 threaded applications and 12 samplings give 84 passes through the external transform.
  // The two counters are added, so it does not matter which entry point served a pass.
  EXPECT_GT(s.translateCalls + s.bitmapCalls, 80u);
}

}  // namespace
}  // namespace zol

#endif  // ZOL_HAVE_STANDINS
