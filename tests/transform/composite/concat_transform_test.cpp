// Concatenation: the no-op shortcuts, the seams it refuses, the kind and packings it takes from
// its parts, its in-place and tiled application against applying the parts one after the other,
// the forwarding of references, locks and thread safety; the gray inversion and the no-op maker.
#include "transform/composite/concat_transform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/host_scratch.h"
#include "transform/composite/invert_gray.h"
#include "transform/engine/engine_transform.h"
#include "transform/special/nop_transform.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"
#include "transform/test_transforms.h"

namespace zol {
namespace {

using namespace packing;
using namespace std::chrono_literals;

constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kXYZSpace = FourCC("XYZ ");

// An RGB to RGB engine transform: a curve per channel around a matrix.
ZOLEngineTransform* Engine(ZOLGlobals* ctx, double gamma) {
  // The steps must be in the chain before Compile, and the step data is saved only after it. The
  // caller receives the reference and wraps it in a ZOLTransformRef.
  ZOLEngineTransform* t = ZOLEngineTransform::New(ctx, kRGB, kRGB, 0, 0, 0);
  for (uint32_t c = 0; c < 3; ++c) {
    auto* curve = NewStep<ICCStepSmall1DTable>(ctx, c, curvetype::Sampled);
    // The table has 2049 entries, so i / 2048 reaches exactly 0 and 1 at its ends. With a gamma of
    // 2, entry 1024 holds 0.25.
    for (uint32_t i = 0; i <= 2048; ++i) curve->SetValue(i, std::pow(i / 2048.0, gamma));
    AppendStep(t->Chain(), curve);
  }
  auto* m = NewStep<ICCStep3by4Matrix>(ctx, uint8_t(0));
  // Each row sums to 1 with nothing in the fourth column, so equal channels stay equal while other
  // colours mix. The mixing makes a swapped or dropped channel visible in the results.
  const double mix[3][4] = {{0.7, 0.2, 0.1, 0}, {0.1, 0.8, 0.1, 0}, {0.0, 0.3, 0.7, 0}};
  m->SetMatrix(mix);
  AppendStep(t->Chain(), m);
  t->Compile();
  t->SaveStepData();
  return t;
}

// An RGB gamut test that is not a no-op: in gamut while red is at most a half.
class TestGamut : public ZOLTransform {
 public:
  explicit TestGamut(ZOLGlobals* c) : ZOLTransform(c, nullptr, kGamutTest, kRGB, kGray, 0, 0, 0) {}
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t, uint32_t) override {
    const uint16_t* in = static_cast<const uint16_t*>(s);
    uint8_t* out = static_cast<uint8_t*>(d);
    // Pixels are four 16-bit words with red in the second, and the answer is one byte each. Full
    // scale is 32768, so 16384 still gives 255 and 16385 gives 0.
    for (uint32_t i = 0; i < count; ++i) out[i] = in[4 * i + 1] <= 16384 ? 255 : 0;
  }
};

class Concat : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
};

TEST_F(Concat, NoOpShortcuts) {
  ZOLTransformRef b(Engine(ctx, 2.0));
  ZOLTransformRef colourNOP(ZOLNOPTransform::Create(ctx, kColorTransform, kRGB, 0));
  ZOLTransformRef gamutNOP(ZOLNOPTransform::Create(ctx, kGamutTest, kRGB, 0));
  {
    // A no-op colour transform in front: b itself, one more reference.
    ZOLTransformRef c(ZOLConcatTransform::Create(colourNOP.get(), b.get()));
    EXPECT_EQ(c.get(), b.get());
    // One reference belongs to b and the other to c. The shortcut must add its own, or releasing c
    // would free a transform still in use.
    EXPECT_EQ(b->RefCount(), 2u);
  }
  {
    // A no-op colour transform behind: a itself (also through the base's entry).
    ZOLTransformRef c(ZOLTransform::Concat(b.get(), colourNOP.get()));
    EXPECT_EQ(c.get(), b.get());
  }
  {
    // A no-op gamut test behind: a gamut no-op on a's source side.
    ZOLTransformRef c(ZOLConcatTransform::Create(b.get(), gamutNOP.get()));
    EXPECT_NE(c.get(), b.get());
    EXPECT_TRUE(c->IsNOP());
    EXPECT_EQ(c->Kind(), uint32_t(kGamutTest));
    EXPECT_EQ(c->SourceSpace(), kRGB);
    EXPECT_EQ(c->DestinationSpace(), kGray);
  }
  {
    // A no-op gamut test in front is kept.
    ZOLTransformRef gamut(new (&ctx->MemoryProcs()) TestGamut(ctx));
    ZOLTransformRef grayNOP(ZOLNOPTransform::Create(ctx, kColorTransform, kGray, 0));
    ZOLTransformRef c(ZOLConcatTransform::Create(gamutNOP.get(), grayNOP.get()));
    EXPECT_EQ(c.get(), gamutNOP.get()) << "a gamut no-op then a colour no-op is the first";
    ZOLTransformRef inverted(ZOLInvertGrayTransform::Create(ctx));
    // A gamut no-op turns RGB into a gray answer, so it cannot be dropped in front: the inversion
    // that follows expects gray and would be fed RGB.
    ZOLTransformRef kept(ZOLConcatTransform::Create(gamutNOP.get(), inverted.get()));
    EXPECT_NE(kept.get(), inverted.get());
    EXPECT_FALSE(kept->IsNOP());
  }
  // All the scopes above have closed by now, so a count other than 1 would mean that one of the
  // shortcuts took a reference too many or lost one.
  EXPECT_EQ(b->RefCount(), 1u);
}

TEST_F(Concat, RefusesMismatchedSeamsAndAMixerFirst) {
  ZOLTransformRef rgb(Engine(ctx, 2.0));
  ZOLTransformRef gray(ZOLInvertGrayTransform::Create(ctx));
  ZOLTransformRef mixer(zoltest::MakeTransform<zoltest::TestMixer>(ctx));
  ZOLTransformRef flatXYZ(ZOLNOPTransform::Create(ctx, kColorTransform, kXYZSpace, 1));
  ZOLTransformRef plainXYZ(ZOLEngineTransform::New(ctx, kXYZSpace, kRGB, 0, 0, 0));
  struct Case {
    const char* name;
    ZOLTransform *a, *b;
  };
  // The first pair differs in colour space at the seam. The last agrees on XYZ but differs in the
  // flat flag, 1 against 0, which is enough for a refusal.
  const Case cases[] = {
      {"RGB into gray", rgb.get(), gray.get()},
      {"a mixer first", mixer.get(), rgb.get()},
      {"flat XYZ into plain XYZ", flatXYZ.get(), plainXYZ.get()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zoltest::CodeOf([&] { ZOLTransformRef r(ZOLConcatTransform::Create(c.a, c.b)); }),
              kErrBCat)
        << c.name;
  // A refusal must give back whatever references were taken before it was thrown.
  EXPECT_EQ(rgb->RefCount(), 1u);
}

TEST_F(Concat, TakesItsSidesFromItsParts) {
  ZOLTransformRef a(Engine(ctx, 2.0));
  ZOLTransformRef gamut(new (&ctx->MemoryProcs()) TestGamut(ctx));
  ZOLTransformRef c(ZOLConcatTransform::Create(a.get(), gamut.get()));
  EXPECT_EQ(c->Kind(), uint32_t(kGamutTest)) << "the second part's kind";
  EXPECT_EQ(c->NativeDestinationPacking(0), kG8K0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c->NativeSourcePacking(i), a->NativeSourcePacking(i));
  EXPECT_EQ(c->SourceSpace(), kRGB);
  EXPECT_EQ(c->DestinationSpace(), kGray);
  EXPECT_EQ(c->GetInputChannels(), 3u);
  EXPECT_TRUE(c->IsThreadSafe());
  EXPECT_FALSE(c->IsOverRange());
  EXPECT_TRUE(c->CanOptimize()) << "an RGB gamut test has a gamut fast form";
  EXPECT_EQ(a->RefCount(), 2u);
  EXPECT_EQ(zoltest::CodeOf([&] { CheckHandle(c.get(), ctx); }), 0u);
  ZOLTransformRef unsafe(zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB}, false));
  // This second concatenation also holds a, raising its count to 3, and one part that is not
  // thread-safe makes the whole not thread-safe. Releasing the references of c then brings the
  // count back to 2.
  ZOLTransformRef d(ZOLConcatTransform::Create(a.get(), unsafe.get()));
  EXPECT_FALSE(d->IsThreadSafe());
  c->ReleaseReferences();
  EXPECT_EQ(a->RefCount(), 2u) << "only the second concatenation holds it now";
}

// Every path of the concatenation gives what the two parts give one after the other.
TEST_F(Concat, InPlaceAndTiledPathsEqualThePartsInTurn) {
  ZOLTransformRef a(Engine(ctx, 2.2));
  ZOLTransformRef b(Engine(ctx, 0.45));
  ZOLTransformRef c(ZOLConcatTransform::Create(a.get(), b.get()));
  const uint32_t rows = 37, columns = 301, n = rows * columns;
  std::vector<uint16_t> source(4 * n);
  // The remainder keeps values within 0 to 32768, the full range of this packing, and the first
  // word of each pixel is zero padding.
  for (uint32_t i = 0; i < 4 * n; ++i) source[i] = i % 4 ? uint16_t((i * 7919u) % 32769) : 0;
  std::vector<uint16_t> middle(4 * n);
  // The intermediate result is computed once and serves as the input of the second part for each
  // destination below.
  a->ConvertPacked(source.data(), middle.data(), n, kPRGB, kPRGB, 0);
  for (uint32_t destination : {kPRGB, kPrgb, kFRGB}) {
    char name[5];
    FourCCToText(destination, name);
    SCOPED_TRACE(name);
    const size_t bytes = size_t(GetPackingBytesPerPixel(destination)) * n;
    // The filler makes bytes that the concatenation never writes stand out against the
    // zero-initialised expected buffer.
    std::vector<uint8_t> want(bytes), got(bytes, 0xCC);
    b->ConvertPacked(middle.data(), want.data(), n, kPRGB, destination, 0);
    ZOLBufferDescriptor s{}, d{};
    s.packing = kPRGB;
    s.channel[0].address = reinterpret_cast<uint64_t>(source.data());
    d.packing = destination;
    d.channel[0].address = reinterpret_cast<uint64_t>(got.data());
    c->ConvertDescriptors(s, d, rows, columns, 0);
    EXPECT_EQ(got, want);
  }
  // A planar destination always goes in tiles.
  std::vector<uint16_t> planes(3 * n, 0);
  ZOLBufferDescriptor s{}, d{};
  s.packing = kPRGB;
  s.channel[0].address = reinterpret_cast<uint64_t>(source.data());
  // With no packing named, the space, the channel count and the channel entries describe the
  // layout. Each plane begins n samples after the previous one, its rows are 602 bytes apart and
  // its samples 2 bytes.
  d.packing = 0;
  d.colorSpace = kRGB;
  d.channelCount = 3;
  d.bytesPerChannel = 2;
  for (uint32_t ch = 0; ch < 3; ++ch)
    d.channel[ch] = {reinterpret_cast<uint64_t>(planes.data() + size_t(ch) * n),
                     int64_t(2 * columns), 2, 0, 0};
  c->ConvertDescriptors(s, d, rows, columns, 0);
  std::vector<uint16_t> want(4 * n);
  b->ConvertPacked(middle.data(), want.data(), n, kPRGB, kPRGB, 0);
  // Every 97th pixel is checked. The row length of 301 is not a multiple of 97, so the samples
  // fall in varying columns. Plane ch matches word 1 + ch of the packed pixel, past the padding.
  for (uint32_t i = 0; i < n; i += 97)
    for (uint32_t ch = 0; ch < 3; ++ch)
      ASSERT_EQ(planes[size_t(ch) * n + i], want[4 * i + 1 + ch]) << i << " " << ch;
}

TEST_F(Concat, AMixerSecondPartBlendsIntoTheRealDestination) {
  ZOLTransformRef a(Engine(ctx, 2.2));
  ZOLTransformRef mixer(zoltest::MakeTransform<zoltest::TestMixer>(ctx));
  ZOLTransformRef c(ZOLConcatTransform::Create(a.get(), mixer.get()));
  EXPECT_EQ(c->Kind(), uint32_t(kMixer));
  const uint32_t n = 2000;
  std::vector<uint16_t> source(4 * n), middle(4 * n), want(4 * n), got(4 * n);
  for (uint32_t i = 0; i < 4 * n; ++i) {
    source[i] = i % 4 ? uint16_t((i * 31u) % 32769) : 0;
    // A mixer reads what its destination already holds, so both buffers must start out equal. If
    // the concatenation let the mixer blend into a scratch buffer with other contents, the results
    // would differ.
    want[i] = got[i] = i % 4 ? uint16_t((i * 17u) % 32769) : 0;
  }
  a->ConvertPacked(source.data(), middle.data(), n, kPRGB, kPRGB, 0);
  mixer->ConvertPacked(middle.data(), want.data(), n, kPRGB, kPRGB, 0);
  c->ConvertPacked(source.data(), got.data(), n, kPRGB, kPRGB, 0);
  EXPECT_EQ(got, want);
}

class ConcatScratch : public zoltest::HostScratchTest {
 protected:
  void SetUp() override {
    HostScratchTest::SetUp();
    BuildKernelTable(false);
  }
};

// Locking the concatenation reaches its parts' purgeable data; a failing part leaves nothing
// locked.
TEST_F(ConcatScratch, LocksReachThePartsData) {
  // Set before the transforms are made. With this budget their step data is purgeable and absent
  // until locked, which the null pointer below confirms.
  ctx->options.purgeBudget = 16;
  ZOLTransformRef a(Engine(ctx, 2.2));
  ZOLTransformRef b(Engine(ctx, 0.45));
  ZOLTransformRef c(ZOLConcatTransform::Create(a.get(), b.get()));
  auto* ea = static_cast<ZOLEngineTransform*>(a.get());
  auto* eb = static_cast<ZOLEngineTransform*>(b.get());
  EXPECT_TRUE(c->HasPurgeableData());
  EXPECT_EQ(ea->Chain()->Data(), nullptr);
  c->Lock();
  EXPECT_NE(ea->Chain()->Data(), nullptr);
  EXPECT_NE(eb->Chain()->Data(), nullptr);
  // Locking the whole takes one lock on the part, and unlocking returns it; at a count of zero the
  // data pointer is null again.
  EXPECT_EQ(a->LockCount(), 1u);
  c->Unlock();
  EXPECT_EQ(a->LockCount(), 0u);
  EXPECT_EQ(eb->Chain()->Data(), nullptr);

  host().failLockAfter = 1;  // the first part's single curve block... then refusals
  const uint32_t code = zoltest::CodeOf([&] { c->Lock(); });
  // Restored before the checks, so that later locks, including those during clean-up, are not
  // refused as well.
  host().failLockAfter = -1;
  EXPECT_NE(code, 0u);
  // Zero on the whole and on both parts shows that locks already taken when the refusal came were
  // undone.
  EXPECT_EQ(c->LockCount(), 0u);
  EXPECT_EQ(a->LockCount(), 0u);
  EXPECT_EQ(b->LockCount(), 0u);
}

TEST_F(Concat, GrayInversion) {
  ZOLTransformRef t(ZOLInvertGrayTransform::Create(ctx));
  EXPECT_EQ(t->NativeSourcePacking(0), kG15K);
  EXPECT_EQ(t->NativeDestinationPacking(0), kG15K);
  // The result is 32768 minus the input, with inputs above 32768 treated as full scale: 40000
  // gives 0, 1 gives 32767, and 16384 maps to itself.
  const uint16_t in[5] = {40000, 0, 32768, 16384, 1};
  uint16_t out[5];
  t->ConvertPacked(in, out, 5, kG15K, kG15K, 0);
  const uint16_t want[5] = {0, 32768, 0, 16384, 32767};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], want[i]) << in[i];
}

TEST_F(Concat, NoOpMakerFollowsItsKind) {
  ZOLTransformRef colour(ZOLNOPTransform::Create(ctx, kColorTransform, kXYZSpace, 1));
  EXPECT_TRUE(colour->IsNOP());
  EXPECT_EQ(colour->DestinationSpace(), kXYZSpace);
  EXPECT_EQ(colour->DestinationFlat(), 1);
  // The flat flag describes the source side. A gamut test ends in gray, so the flag is not carried
  // over to the destination as it is for a colour no-op.
  ZOLTransformRef gamut(ZOLNOPTransform::Create(ctx, kGamutTest, kXYZSpace, 1));
  EXPECT_EQ(gamut->DestinationSpace(), kGray);
  EXPECT_EQ(gamut->SourceFlat(), 1);
  EXPECT_EQ(gamut->DestinationFlat(), 0);
  EXPECT_EQ(gamut->NativeDestinationPacking(0), kG8K0);
  // Application of a colour no-op converts packings.
  ZOLTransformRef rgb(ZOLNOPTransform::Create(ctx, kColorTransform, kRGB, 0));
  // Byte 0 is padding and 255 is full red, which becomes 32768 in the 16-bit packing, not 65535.
  const uint8_t in[4] = {0, 255, 0, 128};
  uint16_t out[4];
  rgb->ConvertPacked(in, out, 1, kPrgb, kPRGB, 0);
  EXPECT_EQ(out[1], 32768);
  EXPECT_EQ(out[2], 0);
}

class ConcatConcurrency : public zoltest::ContextTest {};

// Two concatenations share a part that is not thread-safe; each has its own apply lock, so
// only the part's own lock keeps two threads out of it.
TEST_F(ConcatConcurrency, ASharedPartThatIsNotThreadSafeRunsOnOneThreadAtATime) {
  BuildKernelTable(false);
  auto* leaf = zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB}, false);
  // The reference keeps the shared part alive, while the bare pointer stays usable for reading its
  // probe at the end.
  ZOLTransformRef holdLeaf(leaf);
  ZOLTransformRef other(zoltest::MakeColour(ctx, {zoltest::kPRGB}, {zoltest::kPRGB}, true));
  ZOLTransformRef first(ZOLConcatTransform::Create(leaf, other.get()));
  ZOLTransformRef second(ZOLConcatTransform::Create(other.get(), leaf));
  // Makes each application last long enough for another thread to run into it if nothing held that
  // thread back.
  leaf->probe.hook = [] { std::this_thread::sleep_for(100us); };
  std::vector<std::future<void>> work;
  for (int i = 0; i < 4; ++i) {
    // Odd workers use the first concatenation and even ones the second, so two threads compete for
    // each and the shared part is reached as a first part and as a second part.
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
  // Waits for each worker and rethrows an exception from it, so a failed application is not lost.
  // The probe is read only after all of them have finished.
  for (auto& f : work) f.get();
  // Four workers of 50 rounds each reach the shared part once per round, 200 calls in all, so the
  // absence of overlap is not due to skipped work.
  EXPECT_EQ(leaf->probe.calls.load(), 200u);
  EXPECT_FALSE(leaf->probe.overlapped.load());
}

}  // namespace
}  // namespace zol
