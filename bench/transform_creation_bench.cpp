// Making a colour transform from profiles: a matrix/TRC pair, RGB to CMYK and CMYK to RGB
// through a LUT profile, with and without black point compensation; cold (fresh profile
// objects, so nothing is cached), with the black points cached on the profiles, and as a reuse
// hit of a live transform; beside Little CMS's cmsCreateTransform. Goal: a reuse hit under
// 1/100 of a cold build.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "kernels/kernel_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/transform_services.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

using namespace zol;

enum class Pair { MatrixPair, RGBtoCMYK, CMYKtoRGB };
enum class Mode { Cold, BlackCached, ReuseHit };

ZOLGlobals* Context() {
  static ZOLGlobals* ctx = [] {
    BuildKernelTable(true);
    ZOLGlobals* c = nullptr;
    CreateEngineContext(&c, nullptr, nullptr);
    return c;
  }();
  return ctx;
}

ZOLProfile* Make(ZOLGlobals* ctx, bool cmyk, bool other) {
  return cmyk    ? MakeBuiltInMbt9Profile(ctx)
         : other ? MakeBuiltInAppleRGBProfile(ctx)
                 : MakeBuiltInSRGBProfile(ctx);
}

void Build(benchmark::State& state, Pair pair, bool bpc, Mode mode) {
  ZOLGlobals* ctx = Context();
  const bool srcCMYK = pair == Pair::CMYKtoRGB, dstCMYK = pair == Pair::RGBtoCMYK;
  ZOLTransformBuildOptions options;
  options.kptc = bpc ? 1 : 0;
  options.rle = 1;
  ZOLProfileRef s(Make(ctx, srcCMYK, false)), d(Make(ctx, dstCMYK, pair == Pair::MatrixPair));
  ZOLTransformRef live;
  if (mode == Mode::ReuseHit)
    live.Reset(BuildColorTransform(s.get(), d.get(), 0, options, 0, 0, 0));
  for (auto _ : state) {
    if (mode == Mode::Cold) {
      ZOLProfileRef fs(Make(ctx, srcCMYK, false)), fd(Make(ctx, dstCMYK, pair == Pair::MatrixPair));
      ZOLTransformRef t(BuildColorTransform(fs.get(), fd.get(), 0, options, 0, 0, 0));
      benchmark::DoNotOptimize(t.get());
    } else {
      ZOLTransformRef t(BuildColorTransform(s.get(), d.get(), 0, options, 0, 0, 0));
      benchmark::DoNotOptimize(t.get());
    }
  }
}

#if ZOL_HAVE_LCMS2
// The same profiles as bytes, opened by Little CMS.
std::vector<uint8_t> Bytes(ZOLProfile* p) {
  std::vector<uint8_t> bytes(p->ProfileSize());
  p->Read(0, bytes.size(), bytes.data());
  return bytes;
}

// Little CMS's cmsCreateTransform on the same pairs, 16-bit formats: cold opens the profiles
// on every iteration; with the profiles open it still builds, since Little CMS keeps no
// transforms for reuse.
void BuildLcms(benchmark::State& state, Pair pair, bool bpc, bool cold) {
  ZOLGlobals* ctx = Context();
  const bool srcCMYK = pair == Pair::CMYKtoRGB, dstCMYK = pair == Pair::RGBtoCMYK;
  ZOLProfileRef s(Make(ctx, srcCMYK, false)), d(Make(ctx, dstCMYK, pair == Pair::MatrixPair));
  const std::vector<uint8_t> sb = Bytes(s.get()), db = Bytes(d.get());
  const cmsUInt32Number fs = srcCMYK ? TYPE_CMYK_16 : TYPE_RGB_16;
  const cmsUInt32Number fd = dstCMYK ? TYPE_CMYK_16 : TYPE_RGB_16;
  const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0);
  cmsHPROFILE hs = cmsOpenProfileFromMem(sb.data(), cmsUInt32Number(sb.size()));
  cmsHPROFILE hd = cmsOpenProfileFromMem(db.data(), cmsUInt32Number(db.size()));
  for (auto _ : state) {
    if (cold) {
      cmsHPROFILE a = cmsOpenProfileFromMem(sb.data(), cmsUInt32Number(sb.size()));
      cmsHPROFILE b = cmsOpenProfileFromMem(db.data(), cmsUInt32Number(db.size()));
      cmsHTRANSFORM t = cmsCreateTransform(a, fs, b, fd, INTENT_PERCEPTUAL, flags);
      benchmark::DoNotOptimize(t);
      if (t) cmsDeleteTransform(t);
      cmsCloseProfile(a);
      cmsCloseProfile(b);
    } else {
      cmsHTRANSFORM t = cmsCreateTransform(hs, fs, hd, fd, INTENT_PERCEPTUAL, flags);
      benchmark::DoNotOptimize(t);
      if (t) cmsDeleteTransform(t);
    }
  }
  cmsCloseProfile(hs);
  cmsCloseProfile(hd);
}
#endif

const char* PairName(Pair p) {
  return p == Pair::MatrixPair  ? "MatrixTRCPair"
         : p == Pair::RGBtoCMYK ? "RGBtoCMYK_LUT"
                                : "CMYKtoRGB_LUT";
}

const int kRegistered = [] {
  for (Pair p : {Pair::MatrixPair, Pair::RGBtoCMYK, Pair::CMYKtoRGB})
    for (bool bpc : {false, true}) {
      const std::string tail = std::string(PairName(p)) + (bpc ? "/bpc" : "/plain");
      const struct {
        Mode mode;
        const char* name;
      } modes[] = {{Mode::Cold, "Cold"},
                   {Mode::BlackCached, "BlackPointsCached"},
                   {Mode::ReuseHit, "ReuseHit"}};
      for (const auto& m : modes)
        benchmark::RegisterBenchmark(
            ("MakeTransform/" + std::string(m.name) + "/" + tail).c_str(),
            [p, bpc, m](benchmark::State& st) { Build(st, p, bpc, m.mode); });
#if ZOL_HAVE_LCMS2
      for (bool cold : {true, false})
        benchmark::RegisterBenchmark(
            ("MakeTransform/LittleCMS/" + std::string(cold ? "Cold/" : "ProfilesOpen/") + tail)
                .c_str(),
            [p, bpc, cold](benchmark::State& st) { BuildLcms(st, p, bpc, cold); });
#endif
    }
  return 0;
}();

}  // namespace
