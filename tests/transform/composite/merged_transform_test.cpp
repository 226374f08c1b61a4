// Merge: the pairs it refuses, the sides it takes from its main part, mode 0 feeding the last
// plane of a planar source to a gray mixer, mode 1 running both parts on one source, and the
// forwarding of references, locks and thread safety to both parts.
#include "transform/composite/merged_transform.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/test_transforms.h"

namespace zol {
namespace {

using namespace std::chrono_literals;

// Builds merges from small parts and compares them with the same parts run by hand or with exact
// counts. TestPart serves where sides, references, locks and load refusals matter; CoverageMixer
// does real arithmetic on what main has already written, so pixels can be compared word for word.
// ZOLTransformRef holders own the parts, and raw pointers beside them reach the counters and
// probes. Reference counts are asserted as exact numbers, so an extra holder added to a test
// changes its expectations.
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kCMYK = FourCC("CMYK");
constexpr uint32_t kXYZSpace = FourCC("XYZ ");

// A part with chosen sides that counts its loads and unloads and can refuse to load.
class TestPart : public ZOLTransform {
 public:
  TestPart(ZOLGlobals* c, uint32_t kind, uint32_t from, uint32_t to, uint8_t fromFlat = 0,
           uint8_t toFlat = 0, uint8_t prefer8 = 0, bool threadSafe = true)
      : ZOLTransform(c, nullptr, kind, from, to, fromFlat, toFlat, prefer8),
        threadSafe_(threadSafe) {}
  // The refusal throws before the count goes up, so loads counts successful loads only.
  void Reload() override {
    if (refuseLoad) Throw(kErrGen);
    ++loads;
  }
  void Purge() override { ++unloads; }
  bool IsThreadSafe() override { return threadSafe_; }
  bool refuseLoad = false;
  int loads = 0, unloads = 0;

 private:
  bool threadSafe_;
};

// Scales each 15-bit destination channel by a 15-bit gray coverage, and keeps the planar
// descriptor it was handed.
class CoverageMixer : public ZOLTransform {
 public:
  explicit CoverageMixer(ZOLGlobals* c) : ZOLTransform(c, nullptr, kMixer, kGray, kRGB, 0, 0, 0) {}
  void Apply(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
             uint32_t rows, uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) override {
    // A later planar call overwrites the record, so after the byte-swapped conversion seen
    // describes that one and not the first.
    if (source.packing == 0) seen = source;  // not the packed tiles it is brought to
    ZOLTransform::Apply(source, destination, rows, columns, dither, applyContext);
  }
  // Works in place: the destination must already hold main's pixels, since the old value is a
  // factor of the new one. The source has one word per pixel and the destination four, of which
  // word 0 is left alone.
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sp,
                   uint32_t dp) override {
    EXPECT_EQ(sp, packing::kG15K);
    EXPECT_EQ(dp, packing::kPRGB);
    const uint16_t* in = static_cast<const uint16_t*>(source);
    uint16_t* out = static_cast<uint16_t*>(destination);
    // Adding 16384 rounds to nearest before the shift by 15: a channel of 20000 under coverage
    // 16384 becomes 10000. Coverage 32768 leaves a value unchanged and 0 clears it. The largest
    // product, 32768 * 32768, still fits in 32 bits.
    for (uint32_t i = 0; i < count; ++i)
      for (uint32_t c = 1; c < 4; ++c)
        out[4 * i + c] = uint16_t((uint32_t(out[4 * i + c]) * in[i] + 16384) >> 15);
  }
  ZOLBufferDescriptor seen{};
};

class Merge : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  // Argument types are deduced at the call and passed on as they are, so enumerators and small
  // literals are cast at the call sites. The holder takes over the part's first reference, which
  // is why an unmerged part counts 1.
  template <class... A>
  ZOLTransformRef Part(A... args) {
    return ZOLTransformRef(zoltest::MakeTransform<TestPart>(ctx, args...));
  }
};

// Each refused row differs from one of the two accepted rows in a single field, so a wrong result
// points at one rule. A new row should keep to that.
TEST_F(Merge, AcceptsOnlyAMixerOnMainsDestinationWithAMatchingSource) {
  // main: RGB to RGB, both flat flags 0.
  struct Case {
    const char* what;
    uint32_t kind, from, to;
    uint8_t fromFlat, toFlat, mode;
    bool merges;
  } cases[] = {
      {"mode 0, gray mixer", kMixer, kGray, kRGB, 0, 0, 0, true},
      {"mode 1, same source", kMixer, kRGB, kRGB, 0, 0, 1, true},
      {"not a mixer", kColorTransform, kGray, kRGB, 0, 0, 0, false},
      {"a gamut test", kGamutTest, kRGB, kRGB, 0, 0, 1, false},
      {"other destination space", kMixer, kGray, kCMYK, 0, 0, 0, false},
      {"other destination flat flag", kMixer, kGray, kRGB, 0, 1, 0, false},
      {"mode 0, mixer source not gray", kMixer, kRGB, kRGB, 0, 0, 0, false},
      {"mode 1, other source space", kMixer, kGray, kRGB, 0, 0, 1, false},
      {"mode 1, other source flat flag", kMixer, kRGB, kRGB, 1, 0, 1, false},
      {"unknown mode", kMixer, kGray, kRGB, 0, 0, 2, false},
      {"unknown mode, same source", kMixer, kRGB, kRGB, 0, 0, 255, false},
  };
  ZOLTransformRef main = Part(uint32_t(kColorTransform), kRGB, kRGB);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZOLTransformRef mixer = Part(c.kind, c.from, c.to, c.fromFlat, c.toFlat);
    // Stays null when Merge throws, so a refusal shows both in the code and in the pointer.
    ZOLTransform* merged = nullptr;
    const uint32_t code =
        zoltest::CodeOf([&] { merged = ZOLTransform::Merge(main.get(), mixer.get(), c.mode); });
    ZOLTransformRef hold(merged);
    EXPECT_EQ(code, c.merges ? 0u : uint32_t(kErrBMrg));
    EXPECT_EQ(merged != nullptr, c.merges);
    // A merge adds one reference to the mixer; a refusal must leave none behind.
    EXPECT_EQ(mixer->RefCount(), c.merges ? 2u : 1u);
  }
  // The holder in the loop has released each merge by the end of its round, so main is back to the
  // test's own reference.
  EXPECT_EQ(main->RefCount(), 1u);
}

TEST_F(Merge, TakesItsSidesFromMain) {
  // Main is a gamut test here, so the kind expected below cannot have come from the mixer.
  ZOLTransformRef main = Part(uint32_t(kGamutTest), kXYZSpace, kGray, uint8_t(1), uint8_t(0));
  ZOLTransformRef mixer =
      Part(uint32_t(kMixer), kGray, kGray, uint8_t(0), uint8_t(0), uint8_t(1));
  ZOLTransformRef m(ZOLMergedTransform::Create(main.get(), mixer.get(), 0));
  EXPECT_EQ(m->Kind(), uint32_t(kGamutTest));
  EXPECT_EQ(m->SourceSpace(), kXYZSpace);
  EXPECT_EQ(m->DestinationSpace(), kGray);
  EXPECT_EQ(m->SourceFlat(), 1);
  EXPECT_EQ(m->DestinationFlat(), 0);
  // Main was made with the default 0 for this flag, so one part that prefers 8 bits is enough.
  EXPECT_TRUE(m->Prefers8Bit()) << "the mixer prefers 8 bits";
  for (int i = 0; i < ZOLTransform::kNativeSourceCount; ++i)
    EXPECT_EQ(m->NativeSourcePacking(i), main->NativeSourcePacking(i));
  for (int i = 0; i < ZOLTransform::kNativeDestinationCount; ++i)
    EXPECT_EQ(m->NativeDestinationPacking(i), main->NativeDestinationPacking(i));
  // The coverage plane counts as one more input channel in mode 0 only.
  EXPECT_EQ(m->GetInputChannels(), main->GetInputChannels() + 1);
  // Mode 1 needs a mixer with main's own source space and flat flag, so the gray one above cannot
  // be reused.
  ZOLTransformRef same = Part(uint32_t(kMixer), kXYZSpace, kGray, uint8_t(1), uint8_t(0));
  ZOLTransformRef m1(ZOLMergedTransform::Create(main.get(), same.get(), 1));
  EXPECT_EQ(m1->GetInputChannels(), main->GetInputChannels());
}

// Four planes: three go to the RGB transform, the fourth to the mixer as its gray coverage.
TEST_F(Merge, ModeZeroFeedsTheLastPlaneToTheMixer) {
  auto* main = zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB});
  ZOLTransformRef holdMain(main);
  auto* mixer = zoltest::MakeTransform<CoverageMixer>(ctx);
  ZOLTransformRef holdMixer(mixer);
  ZOLTransformRef m(ZOLMergedTransform::Create(main, mixer, 0));
  const uint32_t rows = 19, columns = 203, n = rows * columns;
  std::vector<uint16_t> planes(4 * size_t(n));
  // The modulus gives values from 0 to 32768, both ends of the 15-bit range included.
  for (uint32_t i = 0; i < 4 * n; ++i) planes[i] = uint16_t((i * 7919u) % 32769);
  ZOLBufferDescriptor s{}, d{};
  s.colorSpace = kRGB;
  s.channelCount = 4;
  s.bytesPerChannel = 2;
  s.flags = 0;
  // Rows of 203 two-byte samples lie 406 bytes apart without padding, and the coverage plane
  // starts 3 * 3857 = 11571 samples in.
  for (uint32_t ch = 0; ch < 4; ++ch)
    s.channel[ch] = {reinterpret_cast<uint64_t>(planes.data() + size_t(ch) * n),
                     int32_t(2 * columns), 2, 0, 0};
  std::vector<uint16_t> got(4 * size_t(n), 0);
  d.packing = zoltest::kPRGB;
  d.channel[0].address = reinterpret_cast<uint64_t>(got.data());
  m->ConvertDescriptors(s, d, rows, columns, 0);

  // The expectation interleaves the first three planes behind a zero word, runs main alone on
  // them, then applies the mixer's rounding formula with the fourth plane.
  std::vector<uint16_t> packed(4 * size_t(n)), want(4 * size_t(n));
  for (uint32_t i = 0; i < n; ++i) {
    packed[4 * i] = 0;
    for (uint32_t ch = 0; ch < 3; ++ch) packed[4 * i + 1 + ch] = planes[size_t(ch) * n + i];
  }
  main->ConvertPacked(packed.data(), want.data(), n, zoltest::kPRGB, zoltest::kPRGB, 0);
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t c = 1; c < 4; ++c)
      want[4 * i + c] =
          uint16_t((uint32_t(want[4 * i + c]) * planes[3 * size_t(n) + i] + 16384) >> 15);
  EXPECT_EQ(got, want);
  EXPECT_EQ(main->probe.pixels.load(), 2u * n) << "once merged, once for the expectation";
  EXPECT_EQ(mixer->seen.colorSpace, kGray);
  EXPECT_EQ(mixer->seen.channelCount, 1u);
  EXPECT_EQ(mixer->seen.flags, 0u);
  // The mixer reads the caller's plane where it lies; the address would differ if the coverage
  // were copied first.
  EXPECT_EQ(mixer->seen.channel[0].address, s.channel[3].address);

  // Byte-swapped planes: the coverage keeps the swap flag, so the result is the same.
  std::vector<uint16_t> swapped(planes);
  // 0x1234 becomes 0x3412; the cast drops the bits shifted above 16.
  for (uint16_t& v : swapped) v = uint16_t((v >> 8) | (v << 8));
  for (uint32_t ch = 0; ch < 4; ++ch)
    s.channel[ch].address = reinterpret_cast<uint64_t>(swapped.data() + size_t(ch) * n);
  s.flags = buffer_flag::kByteSwapped;
  std::vector<uint16_t> again(4 * size_t(n), 0);
  d.channel[0].address = reinterpret_cast<uint64_t>(again.data());
  m->ConvertDescriptors(s, d, rows, columns, 0);
  EXPECT_EQ(again, want);
  EXPECT_EQ(mixer->seen.flags, buffer_flag::kByteSwapped);
}

TEST_F(Merge, ModeZeroNeedsAPlanarSourceOfOneToSixtyFourChannels) {
  auto* main = zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB});
  ZOLTransformRef holdMain(main);
  ZOLTransformRef mixer(zoltest::MakeTransform<CoverageMixer>(ctx));
  ZOLTransformRef m(ZOLMergedTransform::Create(main, mixer.get(), 0));
  std::vector<uint16_t> in(4 * 8, 1000), out(4 * 8);
  ZOLBufferDescriptor packed{}, none{}, tooMany{}, d{};
  packed.packing = zoltest::kPRGB;
  packed.channel[0].address = reinterpret_cast<uint64_t>(in.data());
  none.colorSpace = kRGB;
  none.bytesPerChannel = 2;
  // Copied after the space and sample size are set, so these two differ in channel count alone: 0
  // and 65, just outside the range at each end.
  tooMany = none;
  tooMany.channelCount = 65;
  d.packing = zoltest::kPRGB;
  d.channel[0].address = reinterpret_cast<uint64_t>(out.data());
  for (const ZOLBufferDescriptor* s : {&packed, &none, &tooMany})
    EXPECT_EQ(zoltest::CodeOf([&] { m->ConvertDescriptors(*s, d, 1, 8, 0); }),
              uint32_t(kErrUPac));
  // The refusal comes before main runs, so the destination is not left half converted.
  EXPECT_EQ(main->probe.calls.load(), 0u);
}

TEST_F(Merge, ModeOneRunsMainThenTheMixerOnTheSameSource) {
  auto* main = zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB});
  ZOLTransformRef holdMain(main);
  ZOLTransformRef mixer(zoltest::MakeTransform<zoltest::TestMixer>(ctx));
  ZOLTransformRef m(ZOLMergedTransform::Create(main, mixer.get(), 1));
  const uint32_t n = 3000;
  // The fill differs from the zeros want starts with, so a pixel the merge leaves unwritten would
  // show.
  std::vector<uint16_t> source(4 * n), want(4 * n), got(4 * n, 0x5555);
  // Word 0 of each pixel is zero and the colour words stay within 0 to 32768; word 5, for example,
  // is 155.
  for (uint32_t i = 0; i < 4 * n; ++i) source[i] = i % 4 ? uint16_t((i * 31u) % 32769) : 0;
  main->ConvertPacked(source.data(), want.data(), n, zoltest::kPRGB, zoltest::kPRGB, 0);
  // The mixer gets the buffer that already holds main's output but reads the original source, not
  // that output.
  mixer->ConvertPacked(source.data(), want.data(), n, zoltest::kPRGB, zoltest::kPRGB, 0);
  m->ConvertPacked(source.data(), got.data(), n, zoltest::kPRGB, zoltest::kPRGB, 0);
  EXPECT_EQ(got, want);
}

TEST_F(Merge, ForwardsReferencesLocksAndThreadSafety) {
  auto* mainPart = zoltest::MakeTransform<TestPart>(ctx, uint32_t(kColorTransform), kRGB, kRGB);
  ZOLTransformRef main(mainPart);
  auto* mixerPart = zoltest::MakeTransform<TestPart>(ctx, uint32_t(kMixer), kRGB, kRGB, uint8_t(0),
                                                     uint8_t(0), uint8_t(0), false);
  ZOLTransformRef mixer(mixerPart);
  ZOLTransformRef m(ZOLMergedTransform::Create(main.get(), mixer.get(), 1));
  EXPECT_EQ(main->RefCount(), 2u);
  EXPECT_EQ(mixer->RefCount(), 2u);
  EXPECT_FALSE(m->IsThreadSafe()) << "the mixer is not";
  EXPECT_FALSE(m->HasPurgeableData());

  m->Lock();
  EXPECT_EQ(main->LockCount(), 1u);
  EXPECT_EQ(mixer->LockCount(), 1u);
  m->Unlock();
  EXPECT_EQ(main->LockCount(), 0u);
  EXPECT_EQ(mixer->LockCount(), 0u);
  // Giving back the last lock unloads each part once.
  EXPECT_EQ(mainPart->unloads, 1);
  EXPECT_EQ(mixerPart->unloads, 1);

  // The mixer refuses to load: main is unlocked again and the failure passes on.
  mixerPart->refuseLoad = true;
  EXPECT_EQ(zoltest::CodeOf([&] { m->Lock(); }), uint32_t(kErrGen));
  EXPECT_EQ(m->LockCount(), 0u);
  EXPECT_EQ(main->LockCount(), 0u);
  // The count going from 1 to 2 shows that main really was loaded and then unloaded, not merely
  // skipped.
  EXPECT_EQ(mainPart->unloads, 2);

  EXPECT_EQ(zoltest::CodeOf([&] { m->Validate(ctx); }), 0u);
  // The merge itself is still alive, so the counts fall through this call and not through its
  // destruction.
  m->ReleaseReferences();
  EXPECT_EQ(main->RefCount(), 1u);
  EXPECT_EQ(mixer->RefCount(), 1u);
}

// An empty subclass gives the threaded test a suite name of its own, so a filter can select it
// separately.
class MergeConcurrency : public Merge {};

// Two merges share a main part that is not thread-safe; only that part's own apply lock keeps
// two threads out of it.
TEST_F(MergeConcurrency, ASharedPartThatIsNotThreadSafeRunsOnOneThreadAtATime) {
  auto* leaf = zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB}, false);
  ZOLTransformRef holdLeaf(leaf);
  // Separate mixers leave the leaf as the one part both merges share.
  ZOLTransformRef mixerA(zoltest::MakeTransform<zoltest::TestMixer>(ctx));
  ZOLTransformRef mixerB(zoltest::MakeTransform<zoltest::TestMixer>(ctx));
  ZOLTransformRef first(ZOLMergedTransform::Create(leaf, mixerA.get(), 1));
  ZOLTransformRef second(ZOLMergedTransform::Create(leaf, mixerB.get(), 1));
  // The pause widens the window in which a second thread could enter the leaf, so missing
  // serialization is likely to be seen.
  leaf->probe.hook = [] { std::this_thread::sleep_for(100us); };
  std::vector<std::future<void>> work;
  for (int i = 0; i < 4; ++i) {
    // Threads 0 and 2 use one merge and 1 and 3 the other, so the leaf is contended both within a
    // merge and between the two.
    ZOLTransform* composite = i % 2 ? first.get() : second.get();
    work.push_back(std::async(std::launch::async, [composite] {
      std::vector<uint16_t> in(4 * 256, 1000), out(4 * 256);
      ZOLBufferDescriptor s{}, d{};
      s.packing = d.packing = zoltest::kPRGB;
      s.channel[0].address = reinterpret_cast<uint64_t>(in.data());
      d.channel[0].address = reinterpret_cast<uint64_t>(out.data());
      for (int round = 0; round < 50; ++round) composite->ApplySerialized(s, d, 1, 256, 0);
    }));
  }
  // Waits for the thread and rethrows anything it threw, so the probe is read after all work has
  // ended.
  for (auto& f : work) f.get();
  // Four threads of 50 rounds make 200 calls, one for each application.
  EXPECT_EQ(leaf->probe.calls.load(), 200u);
  EXPECT_FALSE(leaf->probe.overlapped.load());
}

}  // namespace
}  // namespace zol
