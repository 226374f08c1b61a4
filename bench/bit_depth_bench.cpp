// The bit-depth converter's Convert in megapixels per second, for 10-, 12- and 16-bit RGB into
// 8-bit sRGB: on the general path (Adobe RGB (1998) source: the expansion link, then the
// conversion) and on the e-sRGB link. Beside each: the plain 16-bit to 8-bit ApplyTransform
// between the same profiles (full-range XRGB words to 'rgb ' bytes) and Little CMS 2
// (benchmark-only) converting 16-bit RGB to 8-bit RGB between the same profile bytes in its
// default configuration. One iteration converts 1024 rows of 1024 random pixels, one Convert
// per row as a host calls it. The goal: the expansion costs no more than the conversion itself,
// so the general path takes at most twice the plain transform's time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/globals.h"
#include "core/host_client.h"
#include "core/startup.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "synthesis/bit_depth_converter.h"
#include "transform/procs/transform_procs.h"
#include "transform/transform.h"
#include "yux_host.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

using namespace zol;

constexpr uint32_t kWidth = 1024, kHeight = 1024;
constexpr uint64_t kPixels = uint64_t(kWidth) * kHeight;

// An engine of this process over the stand-in host's memory, bound without registering any
// procedure (the host-path rows register the loaded library's).
struct Engine {
  ZOLGlobals* ctx = nullptr;
  ZOLProfile* srgb = nullptr;
  ZOLProfile* adobe = nullptr;
  ZOLProfile* esrgb = nullptr;
  static Engine& Get() {
    static Engine e;
    return e;
  }

 private:
  Engine() {
    if (!IsHostFrameworkBound() && !BindHostFramework(yuxhost::Host::Instance().Lookup())) return;
    ZOLCallbacks block;
    DefaultCallbacks(&block, 3);
    block.alloc = &YUXAllocCallback;
    block.free = &YUXFreeCallback;
    if (CreateEngineContext(&ctx, &block, nullptr) != 0) return;
    srgb = MakeBuiltInProfile(ctx, FourCC("sRGB"));
    adobe = MakeBuiltInProfile(ctx, FourCC("aRGB"));
    esrgb = MakeBuiltInProfile(ctx, FourCC("esRG"));
  }
};

enum class Source { kAdobe, kESRGB };

// Left-aligned samples of b bits, three per pixel; and the same values as full-range XRGB words.
struct Pixels {
  explicit Pixels(uint32_t bits) : aligned(3 * kPixels), xrgb(4 * kPixels), out(4 * kPixels) {
    std::mt19937 rng(bits);
    for (uint64_t i = 0; i < kPixels; ++i) {
      xrgb[4 * i] = 0;
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t v = rng() >> (32 - bits);
        aligned[3 * i + c] = uint16_t(v << (16 - bits));
        xrgb[4 * i + 1 + c] = uint16_t(v * 65535u / ((1u << bits) - 1));
      }
    }
  }
  std::vector<uint16_t> aligned, xrgb;
  std::vector<uint8_t> out;
};

void SetCounters(benchmark::State& state) {
  state.counters["Mpix/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_Convert(benchmark::State& state, Source source) {
  Engine& e = Engine::Get();
  if (!e.ctx || !e.srgb) {
    state.SkipWithError("no engine");
    return;
  }
  const uint8_t b = uint8_t(state.range(0));
  const uint8_t bits[3] = {b, b, b};
  ZOLBitDepthConv* conv = nullptr;
  try {
    conv = source == Source::kESRGB
               ? new ZOLBitDepthConv(e.ctx, FourCC("esRG"), e.srgb, bits, 1, nullptr)
               : new ZOLBitDepthConv(e.ctx, e.adobe, e.srgb, bits, 1, nullptr);
  } catch (...) {
    state.SkipWithError("the converter was refused");
    return;
  }
  const bool expected = source == Source::kESRGB ? conv->Path() == ZOLBitDepthPath::kESRGBLink
                                                 : conv->Path() == ZOLBitDepthPath::kGeneral;
  if (!expected) state.SkipWithError("not the intended path");
  Pixels px(b);
  for (auto _ : state) {
    for (uint32_t y = 0; y < kHeight; ++y)
      conv->Convert(px.aligned.data() + 3 * uint64_t(y) * kWidth,
                    px.out.data() + 3 * uint64_t(y) * kWidth, kWidth);
    benchmark::DoNotOptimize(px.out.data());
  }
  delete conv;
  SetCounters(state);
}

// The conversion alone: 16-bit words in, bytes out, through the implementation of
// ApplyTransform, one call per row as for Convert.
void BM_PlainApplyTransform(benchmark::State& state, Source source) {
  Engine& e = Engine::Get();
  if (!e.ctx || !e.srgb) {
    state.SkipWithError("no engine");
    return;
  }
  ZOLTransform* t = nullptr;
  if (MakeColorTransform(e.ctx, &t, source == Source::kESRGB ? e.esrgb : e.adobe, e.srgb, 1,
                         nullptr) != 0) {
    state.SkipWithError("no transform");
    return;
  }
  Pixels px(uint32_t(state.range(0)));
  for (auto _ : state) {
    for (uint32_t y = 0; y < kHeight; ++y)
      ApplyTransform(e.ctx, t, px.xrgb.data() + 4 * uint64_t(y) * kWidth,
                     px.out.data() + 3 * uint64_t(y) * kWidth, kWidth, FourCC("XRGB"),
                     FourCC("rgb "), nullptr);
    benchmark::DoNotOptimize(px.out.data());
  }
  UnReferenceTransform(e.ctx, t);
  SetCounters(state);
}

#if ZOL_HAVE_LCMS2
void BM_LittleCMS(benchmark::State& state, Source source) {
  Engine& e = Engine::Get();
  if (!e.ctx || !e.srgb) {
    state.SkipWithError("no engine");
    return;
  }
  auto bytes = [](ZOLProfile* p) {
    std::vector<uint8_t> b(p->ProfileSize());
    p->Read(0, b.size(), b.data());
    return b;
  };
  const std::vector<uint8_t> from = bytes(source == Source::kESRGB ? e.esrgb : e.adobe);
  const std::vector<uint8_t> to = bytes(e.srgb);
  cmsHPROFILE a = cmsOpenProfileFromMem(from.data(), cmsUInt32Number(from.size()));
  cmsHPROFILE z = cmsOpenProfileFromMem(to.data(), cmsUInt32Number(to.size()));
  cmsHTRANSFORM t = a && z ? cmsCreateTransform(a, TYPE_RGB_16, z, TYPE_RGB_8,
                                                INTENT_RELATIVE_COLORIMETRIC, 0)
                           : nullptr;
  if (!t) {
    state.SkipWithError("Little CMS refused the profiles");
  } else {
    Pixels px(uint32_t(state.range(0)));
    // Little CMS takes the expanded values, three words a pixel.
    std::vector<uint16_t> rgb(3 * kPixels);
    for (uint64_t i = 0; i < kPixels; ++i)
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = px.xrgb[4 * i + 1 + c];
    for (auto _ : state) {
      for (uint32_t y = 0; y < kHeight; ++y)
        cmsDoTransform(t, rgb.data() + 3 * uint64_t(y) * kWidth,
                       px.out.data() + 3 * uint64_t(y) * kWidth, kWidth);
      benchmark::DoNotOptimize(px.out.data());
    }
    cmsDeleteTransform(t);
    SetCounters(state);
  }
  if (a) cmsCloseProfile(a);
  if (z) cmsCloseProfile(z);
}
#endif

void Depths(benchmark::internal::Benchmark* b) {
  for (int bits : {10, 12, 16}) b->Arg(bits);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Convert, general_AdobeRGB_to_sRGB, Source::kAdobe)->Apply(Depths);
BENCHMARK_CAPTURE(BM_PlainApplyTransform, AdobeRGB_to_sRGB_16to8, Source::kAdobe)->Apply(Depths);
BENCHMARK_CAPTURE(BM_Convert, link_eSRGB_to_sRGB, Source::kESRGB)->Apply(Depths);
BENCHMARK_CAPTURE(BM_PlainApplyTransform, eSRGB_to_sRGB_16to8, Source::kESRGB)->Apply(Depths);
#if ZOL_HAVE_LCMS2
BENCHMARK_CAPTURE(BM_LittleCMS, AdobeRGB_to_sRGB_16to8, Source::kAdobe)->Apply(Depths);
BENCHMARK_CAPTURE(BM_LittleCMS, eSRGB_to_sRGB_16to8, Source::kESRGB)->Apply(Depths);
#endif
