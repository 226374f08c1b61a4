// The application's entry points: the dither ticket and 'RstD', empty regions, the pooled lock
// on every path, the stack checks of an enabled apply context, regions of 2^32 pixels and more,
// and no heap allocation while pixels are applied.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernels/encoding_kernels.h"
#include "kernels/kernel_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/test_transforms.h"
#include "yux_host.h"

namespace zol {
namespace {

using zoltest::CodeOf;
using zoltest::kPRGB;
using zoltest::kPrgb;

// Notes the apply context and dither flag that reach Apply, and the reloads of its data.
class ContextProbe : public zoltest::TestColourTransform {
 public:
  // Both packings are native on either side, so the probe's native application can take 'PRGB' and
  // 'prgb' buffers as they are. prefer8Bit_ belongs to the base, so it is set in the body, after
  // the base is built.
  ContextProbe(ZOLGlobals* c, bool prefer8)
      : TestColourTransform(c, {kPRGB, kPrgb}, {kPRGB, kPrgb}) {
    prefer8Bit_ = prefer8;
  }
  // The context is read before the base runs, so a call that throws later is still noted. Callers
  // must pass a non-null applyContext, as it is dereferenced here unchecked.
  void Apply(const ZOLBufferDescriptor& s, const ZOLBufferDescriptor& d, uint32_t rows,
             uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) override {
    tickets.push_back(applyContext->ditherTicket);
    checks.push_back(applyContext->checkEnabled);
    dithers.push_back(dither);
    ZOLTransform::Apply(s, d, rows, columns, dither, applyContext);
  }
  // Replaces the base's reload with a count, which lets a test tell how often one conversion asked
  // for the data.
  void Reload() override { ++reloads; }
  void Purge() override { ++purges; }
  std::vector<uint32_t> tickets;
  std::vector<uint8_t> checks, dithers;
  int reloads = 0, purges = 0;
};

class TransformApply : public zoltest::ContextTest {
 protected:
  // The probe is built in the context's own memory. Callers hand the pointer straight to a
  // ZOLTransformRef, which holds it for the test.
  ContextProbe* Probe(bool prefer8 = false) {
    return new (&ctx->MemoryProcs()) ContextProbe(ctx, prefer8);
  }
  // 64 'PRGB' pixels of four 16-bit words each. With all channels at 1000 the transform yields
  // (31768, 1000, 1000), so any written pixel differs from the zeros that out starts with.
  std::vector<uint16_t> in = std::vector<uint16_t>(4 * 64, 1000);
  std::vector<uint16_t> out = std::vector<uint16_t>(4 * 64, 0);
};

TEST_F(TransformApply, EachApplicationDrawsTheNextTicketUnlessRstDIsSet) {
  ZOLTransformRef t(Probe());
  auto* p = static_cast<ContextProbe*>(t.get());
  ZOLLockGuard lock(ctx->EngineLock());
  // Tickets are compared with the value found here, so the test does not depend on where a context
  // begins to count.
  const uint32_t first = ctx->stackGuard.ditherTicket;
  p->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPRGB, 0);
  p->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPRGB, 0);
  EXPECT_EQ(ctx->stackGuard.ditherTicket, first + 2);
  // From here on a call uses the current ticket without advancing it: after two draws the counter
  // stands at first + 2, and both later calls see that same value.
  ctx->options.Set(ctx, FourCC("RstD"), 1);
  p->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPRGB, 0);
  p->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPRGB, 0);
  EXPECT_EQ(ctx->stackGuard.ditherTicket, first + 2);
  // The drawn ticket is the apply context of the call; its stack check is off.
  EXPECT_EQ(p->tickets, (std::vector<uint32_t>{first, first + 1, first + 2, first + 2}));
  EXPECT_EQ(p->checks, (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(TransformApply, DitheringIsWantedOnlyByTransformsThatDoNotPrefer8Bit) {
  ZOLTransformRef wide(Probe(false)), narrow(Probe(true));
  ZOLLockGuard lock(ctx->EngineLock());
  wide->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPrgb, 1);
  narrow->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPrgb, 1);
  wide->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPrgb, 0);
  // The wide probe gets the flag as the caller gave it, 1 and then 0. The narrow one was also
  // called with 1, but the flag is already 0 when it reaches Apply.
  EXPECT_EQ(static_cast<ContextProbe*>(wide.get())->dithers, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(static_cast<ContextProbe*>(narrow.get())->dithers, (std::vector<uint8_t>{0}));
}

TEST_F(TransformApply, AnEmptyRegionDrawsNoTicketAndTouchesNothing) {
  ZOLTransformRef t(Probe());
  auto* p = static_cast<ContextProbe*>(t.get());
  ZOLBufferDescriptor s{}, d{};
  // The same packing on both sides, with real addresses, leaves the zero size as the only reason
  // for the calls below to do nothing.
  s.packing = d.packing = kPRGB;
  s.channel[0].address = reinterpret_cast<uint64_t>(in.data());
  d.channel[0].address = reinterpret_cast<uint64_t>(out.data());
  ZOLLockGuard lock(ctx->EngineLock());
  const uint32_t ticket = ctx->stackGuard.ditherTicket;
  p->ConvertPacked(in.data(), out.data(), 0, kPRGB, kPRGB, 1);
  // Zero rows and zero columns are tried apart, since either one alone makes the region empty
  // whatever the other says.
  p->ConvertDescriptors(s, d, 0, 50, 1);
  p->ConvertDescriptors(s, d, 50, 0, 1);
  p->ApplySerialized(s, d, 0, 0, 1);
  EXPECT_EQ(ctx->stackGuard.ditherTicket, ticket);
  EXPECT_TRUE(p->tickets.empty());
  EXPECT_EQ(p->probe.calls.load(), 0u);
  EXPECT_EQ(out, std::vector<uint16_t>(4 * 64, 0));
}

TEST_F(TransformApply, ThePooledLockIsHeldDuringTheWorkAndReleasedOnEveryPath) {
  ZOLTransformRef t(Probe());
  auto* p = static_cast<ContextProbe*>(t.get());
  uint32_t lockDuringWork = 0;
  // The hook runs inside the native application, the one moment at which the pooled lock can be
  // seen held from within the work.
  p->probe.hook = [&] { lockDuringWork = p->LockCount(); };
  ZOLLockGuard lock(ctx->EngineLock());
  p->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPRGB, 0);
  EXPECT_EQ(lockDuringWork, 1u);
  EXPECT_EQ(p->reloads, 1);
  EXPECT_EQ(p->LockCount(), 0u);
  // An unknown destination packing makes the call throw, so the lock has to be released while the
  // exception passes through.
  EXPECT_EQ(CodeOf([&] { p->ConvertPacked(in.data(), out.data(), 64, kPRGB, FourCC("junk"), 0); }),
            kErrUPac);
  EXPECT_EQ(p->LockCount(), 0u);
  // This failure starts deeper than the one above: it leaves from inside the native application
  // and unwinds through Apply while the lock is held.
  p->probe.hook = [] { Throw(kErrBPro); };  // a failing native application
  EXPECT_EQ(CodeOf([&] { p->ConvertPacked(in.data(), out.data(), 64, kPRGB, kPRGB, 0); }),
            kErrBPro);
  EXPECT_EQ(p->LockCount(), 0u);
  // The apply lock is free again too.
  EXPECT_TRUE(p->ApplyLock().try_lock());
  p->ApplyLock().unlock();
}

// An enabled apply context guards the stack: before each tile buffer and before the native
// application.
TEST_F(TransformApply, AnEnabledApplyContextRefusesToRunShortOfStack) {
  // Apply is called directly with a guard made here, because the entry points used in the other
  // tests pass a context whose check is off.
  ZOLTransformRef t(Probe());
  ZOLBufferDescriptor s{}, d{};
  s.packing = d.packing = kPRGB;
  s.channel[0].address = reinterpret_cast<uint64_t>(in.data());
  d.channel[0].address = reinterpret_cast<uint64_t>(out.data());
  ZOLStackGuard guard;
  guard.checkEnabled = 1;
  // Stack use is measured from this frame, so what the test runner has already used does not count
  // against the small sizes below.
  guard.stackBase = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  guard.stackSize = 16000;  // enough for a tile buffer, not for the native application
  EXPECT_EQ(CodeOf([&] { t->Apply(s, d, 1, 64, 0, &guard); }), kErrStkF);
  d.packing = FourCC("XRGB");
  guard.stackSize = 10000;  // not even for the tile buffer of the foreign destination
  EXPECT_EQ(CodeOf([&] { t->Apply(s, d, 1, 64, 0, &guard); }), kErrStkF);
  // The check stays enabled and only the size grows to 1 MiB, which shows that the two refusals
  // came from the limit and not from the buffers.
  guard.stackSize = 1 << 20;
  d.packing = kPRGB;
  EXPECT_EQ(CodeOf([&] { t->Apply(s, d, 1, 64, 0, &guard); }), 0u);
}

// Packed regions of 2^32 pixels and more reach the 32-bit native calls in runs, at 64-bit
// offsets; the addresses are never touched by the recorder.
TEST_F(TransformApply, RegionsOf2To32PixelsAndMoreGoInRunsOfThirtyTwoBitCounts) {
  struct Case {
    uint32_t rows, columns;
  };
  // The products are 2^32, 2^32 + 65536, 2^32 - 1 and 15. Cut to 32 bits, the first would become 0
  // and the second 65536, so a lost high part shows in the total; the third is the largest count
  // that one call can hold.
  const Case cases[] = {{65536, 65536}, {65536, 65537}, {1, 0xFFFFFFFFu}, {3, 5}};
  for (const Case& c : cases) {
    // Each case gets a new recorder, so its call list starts empty.
    auto* recorder = zoltest::MakeTransform<zoltest::RecordingTransform>(ctx);
    ZOLTransformRef hold(recorder);
    ZOLBufferDescriptor s{}, d{};
    s.packing = kPRGB;
    // Both packings are native to the recorder and both addresses are multiples of 16, so no pixel
    // has to be copied through a tile. The largest source ends at 0x900080000, well below the
    // destination.
    s.channel[0].address = 0x100000000ull;
    d.packing = kPrgb;
    d.channel[0].address = 0x7000000000ull;
    {
      ZOLLockGuard lock(ctx->EngineLock());
      recorder->ConvertDescriptors(s, d, c.rows, c.columns, 0);
    }
    const uint64_t total = uint64_t(c.rows) * c.columns;
    // The pixels covered so far. Each call must begin where the last one ended, 8 bytes a pixel on
    // in the source and 4 in the destination; with the equal total below, this rules out gaps,
    // overlaps and a missing tail.
    uint64_t seen = 0;
    for (const auto& call : recorder->calls) {
      EXPECT_EQ(call.source, s.channel[0].address + 8 * seen);
      EXPECT_EQ(call.destination, d.channel[0].address + 4 * seen);
      EXPECT_GT(call.count, 0u);
      seen += call.count;
    }
    EXPECT_EQ(seen, total) << c.rows << " x " << c.columns;
  }
}

// Puts a recorder in the converter's slot of the kernel table for the life of the object.
class ConverterRecorder {
 public:
  // The kernel table is global, so no other thread may convert pixels while a recorder lives. The
  // old pointer is saved before the slot is overwritten.
  ConverterRecorder() : saved_(gKernelTable.slots[slot::ConvertPixels].load()) {
    calls().clear();
    gKernelTable.slots[slot::ConvertPixels].store(reinterpret_cast<KernelPtr>(&Record));
  }
  // Restoring in the destructor gives later tests the real converter back even if the recording
  // test is left by an exception.
  ~ConverterRecorder() { gKernelTable.slots[slot::ConvertPixels].store(saved_); }
  struct Call {
    uint64_t source, destination;
    uint32_t count;
  };
  // The list is static because the slot holds a plain function pointer, which carries no object.
  // All recorders therefore share it, and building a second one clears the calls of the first.
  static std::vector<Call>& calls() {
    static std::vector<Call> c;
    return c;
  }

 private:
  // The parameters must match the converter's, since the kernel is called through a cast pointer
  // that the compiler cannot check.
  static uint32_t Record(const void* s, void* d, uint32_t count, uint32_t, uint32_t, uint32_t,
                         ZOLStackGuard*) {
    calls().push_back({reinterpret_cast<uint64_t>(s), reinterpret_cast<uint64_t>(d), count});
    // 1 is the converter's answer for success; 0 would mean that there is no route between the
    // packings.
    return 1;
  }
  KernelPtr saved_;
};

// The no-op's conversion of a packed region of 2^32 pixels and more goes in runs as well.
TEST_F(TransformApply, ANoOpConvertsRegionsOf2To32PixelsInRuns) {
  ZOLTransformRef nop(
      zoltest::MakeTransform<zoltest::TestNOPTransform>(ctx, uint32_t(kColorTransform)));
  ZOLBufferDescriptor s{}, d{};
  // The packings must differ for the converter to be needed. The widths are the reverse of the
  // recorder test above: 4 bytes a pixel in the source, 8 in the destination.
  s.packing = kPrgb;
  s.channel[0].address = 0x100000000ull;
  d.packing = kPRGB;
  d.channel[0].address = 0x7000000000ull;
  // Installed only for the conversion and the checks; its addresses point at no real memory, so
  // the real converter must not run on them.
  ConverterRecorder recorder;
  {
    ZOLLockGuard lock(ctx->EngineLock());
    nop->ConvertDescriptors(s, d, 65536, 65536, 0);
  }
  uint64_t seen = 0;
  for (const auto& call : ConverterRecorder::calls()) {
    EXPECT_EQ(call.source, s.channel[0].address + 4 * seen);
    EXPECT_EQ(call.destination, d.channel[0].address + 8 * seen);
    seen += call.count;
  }
  // The sum has to be 64 bits wide: in 32 bits 2^32 would wrap to 0 and look like no work at all.
  EXPECT_EQ(seen, uint64_t(1) << 32);
}

// A gray copy that counts what its native application converted.
class GrayCopy : public ZOLTransform {
 public:
  explicit GrayCopy(ZOLGlobals* c)
      : ZOLTransform(c, nullptr, kColorTransform, FourCC("GRAY"), FourCC("GRAY"), 0, 0, 1) {}
  // Copies count bytes, so it is right only for packings of one byte a pixel, such as the 8-bit
  // gray planes used below.
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t, uint32_t) override {
    std::memcpy(d, s, count);
    pixels += count;
  }
  uint64_t pixels = 0;
};

// GCC announces a sanitizer by macros, Clang through __has_feature. The inner test is nested
// because a preprocessor without __has_feature could not parse the call, even behind a defined()
// in the same condition.
bool UnderSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Planar channels with steps 0 put a 65536 x 65536 region over a single byte: all 2^32 pixels
// are converted and the application answers success.
TEST_F(TransformApply, APlanarRegionOf2To32PixelsIsConvertedWhole) {
  if (UnderSanitizer()) GTEST_SKIP() << "2^32 pixels take too long under a sanitizer";
  auto* copy = new (&ctx->MemoryProcs()) GrayCopy(ctx);
  ZOLTransformRef hold(copy);
  uint8_t sourceByte = 77, destinationByte = 0;
  ZOLBufferDescriptor s{}, d{};
  // With packing left at 0 the buffer is described by its colour space and channels instead.
  s.colorSpace = d.colorSpace = FourCC("GRAY");
  s.channelCount = d.channelCount = 1;
  s.bytesPerChannel = d.bytesPerChannel = 1;
  s.channel[0].address = reinterpret_cast<uint64_t>(&sourceByte);
  d.channel[0].address = reinterpret_cast<uint64_t>(&destinationByte);
  // The engine lock is taken inside the guarded call, so it is released before the status is
  // checked even when the conversion throws.
  const uint32_t status = GuardStatus([&] {
    ZOLLockGuard lock(ctx->EngineLock());
    copy->ConvertDescriptors(s, d, 65536, 65536, 0);
  });
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(copy->pixels, uint64_t(1) << 32);
  EXPECT_EQ(destinationByte, 77);
}

// The stand-in host's memory behind an engine context.
void* HostAlloc(uint32_t size, void*) { return yuxhost::Host::Instance().DoAlloc(size); }
void HostFree(void* block, void*) { yuxhost::Host::Instance().DoFree(block); }

// A plain TEST, since the context must be built here over the counting host rather than by the
// fixture.
TEST(TransformApplyMemory, ApplicationAllocatesNothingFromTheHost) {
  yuxhost::Host& host = yuxhost::Host::Instance();
  host.Reset();
  ZOLCallbacks block;
  // The defaults fill the whole block first; the host's functions then replace the memory entries,
  // so this order must stay.
  DefaultCallbacks(&block, 3);
  block.alloc = &HostAlloc;
  block.free = &HostFree;
  block.clientData = nullptr;
  ZOLGlobals* ctx = nullptr;
  ASSERT_EQ(CreateEngineContext(&ctx, &block, nullptr), 0u);
  {
    // This colour transform knows only 'PRGB' and is not thread-safe, so the calls below also pass
    // through tile conversions and the apply lock.
    ZOLTransformRef colour(zoltest::MakeColour(ctx, {kPRGB}, {kPRGB}, false));
    ZOLTransformRef mixer(zoltest::MakeTransform<zoltest::TestMixer>(ctx));
    ZOLTransformRef nop(
        zoltest::MakeTransform<zoltest::TestNOPTransform>(ctx, uint32_t(kGamutTest)));
    const uint32_t rows = 40, columns = 700;
    std::vector<uint8_t> planes(3 * rows * columns * 2 + 64, 9), packed(rows * columns * 8 + 64, 3);
    ZOLBufferDescriptor planar{}, rgb{}, unalignedXRGB{}, gray{};
    planar.colorSpace = FourCC("RGB ");
    planar.channelCount = 3;
    planar.bytesPerChannel = 2;
    // Each plane takes 40 x 700 x 2 = 56000 bytes, so the three start at 0, 56000 and 112000, with
    // rows 1400 bytes apart.
    for (uint32_t k = 0; k < 3; ++k)
      planar.channel[k] = {reinterpret_cast<uint64_t>(planes.data()) + k * rows * columns * 2,
                           int32_t(columns * 2), 2, 0, 0};
    rgb.packing = FourCC("rgb ");
    rgb.channel[0].address = reinterpret_cast<uint64_t>(packed.data());
    unalignedXRGB.packing = FourCC("XRGB");
    // For a 16-byte aligned start p this gives p + 18, which fits in the 64 spare bytes of the
    // storage.
    unalignedXRGB.channel[0].address =
        (reinterpret_cast<uint64_t>(packed.data()) | 15) + 3;  // even, not a multiple of 8
    gray.packing = FourCC("g8k0");
    gray.channel[0].address = reinterpret_cast<uint64_t>(packed.data());
    // Read after the transforms exist, so that only the conversions are measured. The vectors do
    // not count, as they use the standard allocator.
    const uint64_t before = host.TotalAllocations();
    ZOLLockGuard lock(ctx->EngineLock());
    colour->ConvertDescriptors(planar, rgb, rows, columns, 1);
    colour->ConvertDescriptors(rgb, planar, rows, columns, 0);
    colour->ConvertDescriptors(unalignedXRGB, planar, rows, columns, 1);
    // A mixer also reads its destination, so this call loads the planes into a tile before it
    // stores them back.
    mixer->ConvertDescriptors(rgb, planar, rows, columns, 0);
    mixer->ConvertDescriptors(planar, unalignedXRGB, rows / 2, columns, 0);
    nop->ConvertDescriptors(planar, gray, rows, columns, 0);
    // Source and destination share one buffer without overlap: 100 pixels take at most 800 bytes
    // even at 8 bytes each, and the output starts at 1024.
    colour->ConvertPacked(packed.data(), packed.data() + 1024, 100, FourCC("rgb "), kPRGB, 1);
    EXPECT_EQ(host.TotalAllocations(), before);
  }
  // The block above has ended by now, so the engine lock and the three transforms are released
  // before their context goes away.
  EXPECT_EQ(Terminate(ctx), 0u);
  EXPECT_EQ(host.LiveAllocations(), 0u);
  // The host is a single shared instance, so its state is reset for whichever test uses it next.
  host.Reset();
}

}  // namespace
}  // namespace zol
