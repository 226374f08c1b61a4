// Megapixels per second through each level of the transform application, for a cheap transform
// (a channel swap) on 8-bit and 15-bit RGB: the direct native call, the aligned native path,
// unaligned and foreign source or destination, and planar gather and scatter. The aligned path
// should stay within a few per cent of the direct call; each further level adds about one pass
// over the pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "transform/transform.h"

namespace {

using namespace zol;

constexpr uint32_t kRows = 256, kColumns = 1024;

// Swaps R and B in the transform's own packing: one pass of loads and stores.
class SwapTransform : public ZOLTransform {
 public:
  SwapTransform(ZOLGlobals* c, bool eightBit)
      : ZOLTransform(c, nullptr, kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, eightBit) {}
  // The source packing alone selects the pixel width, 4 bytes for prgb and 8 otherwise, and the
  // destination is taken to match. A pixel {0, 10, 20, 30} becomes {0, 30, 20, 10}. The buffers
  // must not overlap: out[1] is written before in[1] is read, so an in-place call would lose a
  // channel.
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sp,
                   uint32_t) override {
    if (sp == FourCC("prgb")) {
      const uint8_t* in = static_cast<const uint8_t*>(source);
      uint8_t* out = static_cast<uint8_t*>(destination);
      for (uint32_t i = 0; i < count; ++i, in += 4, out += 4) {
        out[0] = 0;
        out[1] = in[3];
        out[2] = in[2];
        out[3] = in[1];
      }
    } else {
      const uint16_t* in = static_cast<const uint16_t*>(source);
      uint16_t* out = static_cast<uint16_t*>(destination);
      for (uint32_t i = 0; i < count; ++i, in += 4, out += 4) {
        out[0] = 0;
        out[1] = in[3];
        out[2] = in[2];
        out[3] = in[1];
      }
    }
  }
};

// The values index kNames in BM_TransformApply, so both lists have to keep the same order.
enum Level {
  kDirect,
  kAligned,
  kUnalignedSource,
  kUnalignedDestination,
  kForeignSource,
  kForeignDestination,
  kPlanarGather,
  kPlanarScatter
};

// Owns the engine context, the transform and the pixel buffers of one benchmark run. The
// descriptors it hands out point into its vectors, so they are valid only while the fixture lives
// and the vectors keep their size.
struct Fixture {
  explicit Fixture(bool eightBit) : eightBit(eightBit) {
    CreateEngineContext(&ctx, nullptr, nullptr);
    t = new (&ctx->MemoryProcs()) SwapTransform(ctx, eightBit);
    native = eightBit ? FourCC("prgb") : FourCC("PRGB");
    foreign = eightBit ? FourCC("rgb ") : FourCC("XRGB");
    // A native pixel takes at most 8 bytes, so 16 per pixel is ample; the extra 64 cover the up to
    // 15 bytes lost to alignment and the skew.
    const size_t bytes = size_t(kRows) * kColumns * 16 + 64;
    source.assign(bytes, 0x21);
    destination.assign(bytes, 0);
    planes.assign(bytes, 0x11);
  }
  ~Fixture() {
    // The transform was allocated through the context's memory procs, so it has to go before the
    // context does.
    t->Release();
    Terminate(ctx);
  }
  // Rounds the start up to a 16-byte boundary and then adds the offset: a vector at 0x1008 with
  // offset 1 gives 0x1011. The row and pixel steps that Planar fills in stay zero here.
  ZOLBufferDescriptor Packed(std::vector<uint8_t>& v, uint32_t packing, uint32_t offset) {
    ZOLBufferDescriptor d{};
    d.packing = packing;
    const uintptr_t p = reinterpret_cast<uintptr_t>(v.data());
    d.channel[0].address = uint64_t((p + 15) & ~uintptr_t(15)) + offset;
    return d;
  }
  ZOLBufferDescriptor Planar() {
    ZOLBufferDescriptor d{};
    const uint32_t e = eightBit ? 1 : 2;
    d.colorSpace = FourCC("RGB ");
    d.channelCount = 3;
    d.bytesPerChannel = e;
    const uintptr_t p = (reinterpret_cast<uintptr_t>(planes.data()) + 15) & ~uintptr_t(15);
    // The three planes lie back to back, each kRows * kColumns * e bytes long; at 8 bits they
    // start at 0, 262144 and 524288. The two steps are the bytes from row to row and from sample
    // to sample.
    for (uint32_t k = 0; k < 3; ++k)
      d.channel[k] = {uint64_t(p) + uint64_t(k) * kRows * kColumns * e, int32_t(kColumns * e),
                      int32_t(e), 0, 0};
    return d;
  }
  bool eightBit;
  ZOLGlobals* ctx = nullptr;
  SwapTransform* t = nullptr;
  uint32_t native = 0, foreign = 0;
  std::vector<uint8_t> source, destination, planes;
};

void BM_TransformApply(benchmark::State& state) {
  const bool eightBit = state.range(0) == 8;
  const Level level = Level(state.range(1));
  Fixture f(eightBit);
  // The unaligned offsets are odd addresses for 4-byte pixels and 2 mod 8 for 8-byte ones.
  const uint32_t skew = eightBit ? 1 : 2;
  // Both sides start out native and aligned, and the switch replaces at most one of them. The
  // direct and aligned levels thus use the same buffers and differ only in the call made.
  ZOLBufferDescriptor s = f.Packed(f.source, f.native, 0);
  ZOLBufferDescriptor d = f.Packed(f.destination, f.native, 0);
  switch (level) {
    case kUnalignedSource:
      s = f.Packed(f.source, f.native, skew);
      break;
    case kUnalignedDestination:
      d = f.Packed(f.destination, f.native, skew);
      break;
    case kForeignSource:
      s = f.Packed(f.source, f.foreign, 0);
      break;
    case kForeignDestination:
      d = f.Packed(f.destination, f.foreign, 0);
      break;
    case kPlanarGather:
      s = f.Planar();
      break;
    case kPlanarScatter:
      d = f.Planar();
      break;
    default:
      break;
  }
  for (auto _ : state) {
    if (level == kDirect) {
      f.t->ApplyNative(reinterpret_cast<const void*>(s.channel[0].address),
                       reinterpret_cast<void*>(d.channel[0].address), kRows * kColumns, f.native,
                       f.native);
    } else {
      // The lock is taken inside the iteration, so its cost counts towards every level except the
      // direct call.
      ZOLLockGuard lock(f.ctx->EngineLock());
      f.t->ConvertDescriptors(s, d, kRows, kColumns, 0);
    }
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(double(kRows) * kColumns * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
  static const char* const kNames[] = {
      "direct native call", "aligned native",      "unaligned source", "unaligned destination",
      "foreign source",     "foreign destination", "planar gather",    "planar scatter"};
  state.SetLabel(std::string(eightBit ? "8-bit RGB, " : "15-bit RGB, ") + kNames[level]);
}

// Runs all 16 pairs of depth and level; the depth arrives as range(0) and the level as range(1).
BENCHMARK(BM_TransformApply)
    ->ArgsProduct({{8, 15},
                   {kDirect, kAligned, kUnalignedSource, kUnalignedDestination, kForeignSource,
                    kForeignDestination, kPlanarGather, kPlanarScatter}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
