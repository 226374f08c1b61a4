// The compiled engine transform applied on one thread beside Little CMS 2 with its
// optimizations switched off (cmsFLAGS_NOOPTIMIZE), on the same pixels and the same profiles:
// RGB8 to RGB8 through two matrix/TRC profiles, RGB8 to CMYK8 and CMYK8 to RGB8 through a LUT
// profile, RGB16 to RGB16 and float RGB to RGB; the engine with run-length compression on and
// off; noise and a smooth, photograph-like image. Goal: the engine at least as fast as the
// Little CMS row on every row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/engine/engine_transform.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

using namespace zol;

constexpr uint32_t kWidth = 1024, kHeight = 256, kPixels = kWidth * kHeight;

// Four bytes per pixel, the first a pad byte: noise, or smooth gradients with flat areas and
// mild grain. CMYK images use all four bytes.
std::vector<uint8_t> Image(bool smooth, bool cmyk) {
  std::vector<uint8_t> img(size_t(kPixels) * 4);
  std::mt19937 rng(smooth ? 2 : 1);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* px = &img[(size_t(y) * kWidth + x) * 4];
      if (!smooth) {
        for (int c = 0; c < 4; ++c) px[c] = uint8_t(rng());
      } else {
        const double u = x / double(kWidth), v = y / double(kHeight);
        const bool sky = v < 0.3;
        const int grain = sky ? 0 : int(rng() % 3) - 1;
        auto at = [&](double t) { return uint8_t(std::clamp(int(255 * t) + grain, 0, 255)); };
        px[0] = cmyk ? at(sky ? 0.1 : 0.3 + 0.2 * u) : 0;
        px[1] = sky ? 90 : at(0.5 + 0.4 * std::sin(6 * u + 2 * v));
        px[2] = sky ? 140 : at(0.4 + 0.3 * std::cos(4 * u * v));
        px[3] = sky ? 220 : at(0.3 + 0.2 * u);
      }
      if (!cmyk) px[0] = 0;
    }
  return img;
}

std::vector<uint16_t> Widen(const std::vector<uint8_t>& img, bool fifteenBit) {
  std::vector<uint16_t> out(img.size());
  for (size_t i = 0; i < img.size(); ++i)
    out[i] = fifteenBit ? uint16_t((img[i] * 32768u + 127) / 255) : uint16_t(img[i] * 257u);
  return out;
}

std::vector<float> ToFloat(const std::vector<uint8_t>& img) {
  std::vector<float> out(img.size());
  for (size_t i = 0; i < img.size(); ++i) out[i] = img[i] / 255.0f;
  return out;
}

std::vector<uint8_t> Bytes(ZOLProfile* p) {
  std::vector<uint8_t> b(p->ProfileSize());
  p->Read(0, b.size(), b.data());
  return b;
}

// The engine transform of two profiles' chains with the glue between them, relative
// colorimetric.
ZOLEngineTransform* EngineBetween(ZOLGlobals* ctx, ZOLProfile* source, ZOLProfile* destination) {
  const uint32_t s = source->Header().colorSpace, d = destination->Header().colorSpace;
  auto* e = ZOLEngineTransform::New(ctx, s, d, 0, 0, 0);
  ZOLPCSSide from{}, to{};
  AppendStep(e->Chain(), BuildProfileChain(source, 0, 1, &from.pcs, from.white, 0, 0, 0, 0));
  ICCStepChain tail(BuildProfileChain(destination, 1, 1, &to.pcs, to.white, 0, 0, 0, 0));
  AppendPCSGlue(e->Chain(), ctx, from, to, 0, 0);
  AppendStep(e->Chain(), tail.ReleaseOwnedObject());
  SimplifyStepChain(e->Chain(), s, d, 0, 0, ctx);
  e->Compile();
  e->SaveStepData();
  return e;
}

enum class Row { RGB8toRGB8, RGB8toCMYK8, CMYK8toRGB8, RGB16toRGB16, FloatRGBtoRGB };

const char* RowName(Row r) {
  switch (r) {
    case Row::RGB8toRGB8:
      return "RGB8toRGB8_matrixTRC";
    case Row::RGB8toCMYK8:
      return "RGB8toCMYK8_LUT";
    case Row::CMYK8toRGB8:
      return "CMYK8toRGB8_LUT";
    case Row::RGB16toRGB16:
      return "RGB16toRGB16_matrixTRC";
    case Row::FloatRGBtoRGB:
      return "FloatRGBtoRGB_matrixTRC";
  }
  return "";
}

struct Fixture {
  ZOLGlobals* ctx = nullptr;
  ZOLProfile* srgb = nullptr;
  ZOLProfile* apple = nullptr;
  ZOLProfile* press = nullptr;
  Fixture() {
    BuildKernelTable(true);
    CreateEngineContext(&ctx, nullptr, nullptr);
    srgb = MakeBuiltInSRGBProfile(ctx);
    apple = MakeBuiltInAppleRGBProfile(ctx);
    press = MakeBuiltInMbt9Profile(ctx);
  }
  static Fixture& Get() {
    static Fixture f;
    return f;
  }
  std::pair<ZOLProfile*, ZOLProfile*> Profiles(Row r) const {
    switch (r) {
      case Row::RGB8toCMYK8:
        return {srgb, press};
      case Row::CMYK8toRGB8:
        return {press, srgb};
      default:
        return {srgb, apple};
    }
  }
};

struct Buffers {
  std::vector<uint8_t> in8, out8;
  std::vector<uint16_t> in16, out16;
  std::vector<float> inF, outF;
  const void* in = nullptr;
  void* out = nullptr;
  uint32_t inPacking = 0, outPacking = 0;
  Buffers(Row r, bool smooth, bool engine) {
    const bool cmykIn = r == Row::CMYK8toRGB8;
    const std::vector<uint8_t> img = Image(smooth, cmykIn);
    switch (r) {
      case Row::RGB8toRGB8:
      case Row::RGB8toCMYK8:
      case Row::CMYK8toRGB8:
        in8 = img;
        out8.assign(img.size(), 0);
        in = in8.data();
        out = out8.data();
        inPacking = cmykIn ? packing::kCmyk8 : packing::kPrgb;
        outPacking = r == Row::RGB8toCMYK8 ? packing::kCmyk8 : packing::kPrgb;
        break;
      case Row::RGB16toRGB16:
        in16 = Widen(img, engine);
        out16.assign(img.size(), 0);
        in = in16.data();
        out = out16.data();
        inPacking = outPacking = packing::kPRGB;
        break;
      case Row::FloatRGBtoRGB:
        inF = ToFloat(img);
        outF.assign(img.size(), 0);
        in = inF.data();
        out = outF.data();
        inPacking = outPacking = packing::kFRGB;
        break;
    }
  }
};

void Engine(benchmark::State& state, Row row, bool smooth, uint8_t runLength) {
  Fixture& f = Fixture::Get();
  auto [s, d] = f.Profiles(row);
  ZOLTransformRef t(EngineBetween(f.ctx, s, d));
  static_cast<ZOLEngineTransform*>(t.get())->Key().runLength = runLength;
  Buffers b(row, smooth, true);
  for (auto _ : state) {
    t->ConvertPacked(b.in, b.out, kPixels, b.inPacking, b.outPacking, 0);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}

#if ZOL_HAVE_LCMS2
cmsUInt32Number LcmsFormat(uint32_t packing) {
  switch (packing) {
    case packing::kPrgb:
      return TYPE_ARGB_8;
    case packing::kCmyk8:
      return TYPE_CMYK_8_REV;  // bytes of 255 minus the ink, as 'cmyk'
    case packing::kPRGB:
      return TYPE_ARGB_16;
    default:
      return TYPE_ARGB_FLT;
  }
}

void Lcms(benchmark::State& state, Row row, bool smooth) {
  Fixture& f = Fixture::Get();
  auto [s, d] = f.Profiles(row);
  const std::vector<uint8_t> sb = Bytes(s), db = Bytes(d);
  cmsHPROFILE a = cmsOpenProfileFromMem(sb.data(), cmsUInt32Number(sb.size()));
  cmsHPROFILE z = cmsOpenProfileFromMem(db.data(), cmsUInt32Number(db.size()));
  Buffers b(row, smooth, false);
  cmsHTRANSFORM t = cmsCreateTransform(a, LcmsFormat(b.inPacking), z, LcmsFormat(b.outPacking),
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  if (!t) {
    state.SkipWithError("Little CMS made no transform");
  } else {
    for (auto _ : state) {
      cmsDoTransform(t, b.in, b.out, kPixels);
      benchmark::ClobberMemory();
    }
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(a);
  cmsCloseProfile(z);
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
#endif

const int kRegistered = [] {
  for (Row row :
       {Row::RGB8toRGB8, Row::RGB8toCMYK8, Row::CMYK8toRGB8, Row::RGB16toRGB16, Row::FloatRGBtoRGB})
    for (bool smooth : {false, true}) {
      const std::string tail = std::string(RowName(row)) + (smooth ? "/smooth" : "/noise");
      for (uint8_t rle : {uint8_t(0), uint8_t(1)})
        benchmark::RegisterBenchmark(
            ("EngineTransform/" + tail + (rle ? "/rle_on" : "/rle_off")).c_str(),
            [=](benchmark::State& s) { Engine(s, row, smooth, rle); })
            ->Unit(benchmark::kMillisecond);
#if ZOL_HAVE_LCMS2
      benchmark::RegisterBenchmark(("LittleCMS_NOOPTIMIZE/" + tail).c_str(),
                                   [=](benchmark::State& s) { Lcms(s, row, smooth); })
          ->Unit(benchmark::kMillisecond);
#endif
    }
  return 0;
}();

}  // namespace
