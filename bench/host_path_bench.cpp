// The host's whole path: libzol.so loaded through the stand-in host, profiles opened from
// bytes, MakeColorTransform, OptimizeTransform for the 8-bit rows (as a host does; the 16-bit
// and float rows apply the transform as built) and ApplyGeneral over a 1024 x 1024 image split
// by rows over 1, 2, 4 and 8 threads of a kept pool (and over 8 threads started per round);
// beside Little CMS 2 (benchmark-only) in its default, optimizing configuration on the same
// pixels and the same profile bytes, split the same way.
// Rows: RGB8 -> RGB8 between two matrix/TRC profiles, RGB8 -> CMYK8 and CMYK8 -> RGB8 through a
// LUT press profile, RGB16 -> RGB16, float RGB -> RGB; and the creation of a transform from two
// profiles' bytes. The counter Mpix/s is per wall-clock second; CPUms/image adds up the
// processor time of all threads per image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "band_pool.h"
#include "engine_library.h"
#include "yux_host.h"
#include "zol/fourcc.h"
#include "zol/zol_pixels.h"
#include "zol/zol_profile.h"
#include "zol/zol_transforms.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 1024;
constexpr uint64_t kPixels = uint64_t(kWidth) * kHeight;

// The engine behind the stand-in host for the whole run, with the procedures by name.
struct HostEngine {
  yuxhost::EngineLibrary lib;
  bool ok = false;
  ZOL_ProfileFromCodeProc2 fromCode = nullptr;
  ZOL_MakeBufferProfileProc2 makeBuffer = nullptr;
  ZOL_UnReferenceProfileProc2 unrefProfile = nullptr;
  ZOL_ProfileSizeProc2 size = nullptr;
  ZOL_ProfileDataProc2 data = nullptr;
  ZOL_MakeColorTransformProc2 make = nullptr;
  ZOL_OptimizeTransformProc2 optimize = nullptr;
  ZOL_ApplyGeneralProc2 apply = nullptr;
  ZOL_UnReferenceTransformProc2 unref = nullptr;

  bool started = false;

  HostEngine() {
    if (!lib.Open(ZOL_LIBRARY_PATH)) return;
    auto& host = yuxhost::Host::Instance();
    zol::ZOLGlobals* engine = nullptr;
    started = lib.Initialize(host.Lookup(), &engine) != 0;
    if (!started) return;
    auto get = [&](auto& fn, const char* method) {
      fn = host.Proc<std::remove_reference_t<decltype(fn)>>("ZOLInterface2", method,
                                                             std::string("ZOL_") + method + "Proc2");
      return fn != nullptr;
    };
    ok = get(fromCode, "ProfileFromCode") && get(makeBuffer, "MakeBufferProfile") &&
         get(unrefProfile, "UnReferenceProfile") && get(size, "ProfileSize") &&
         get(data, "ProfileData") && get(make, "MakeColorTransform") &&
         get(optimize, "OptimizeTransform") && get(apply, "ApplyGeneral") &&
         get(unref, "UnReferenceTransform");
  }
  ~HostEngine() {
    if (started) lib.Terminate();
  }
  static HostEngine& Get() {
    static HostEngine e;
    return e;
  }
  // The bytes of a built-in profile, as a host saves them.
  std::vector<uint8_t> BuiltInBytes(const char* code) {
    zol::ZOLProfile* p = nullptr;
    std::vector<uint8_t> bytes;
    uint32_t n = 0;
    if (fromCode(&p, zol::FourCCFromText(code)) == 0 && size(p, &n) == 0) {
      bytes.resize(n);
      if (data(p, bytes.data()) != 0) bytes.clear();
    }
    if (p) unrefProfile(p);
    return bytes;
  }
};

enum class Row { RGB8toRGB8, RGB8toCMYK8, CMYK8toRGB8, RGB16toRGB16, FloatRGBtoRGB };

// Source and destination profile codes of a row: two matrix/TRC RGB profiles, or the LUT press
// profile 'mbt9' (its tables are 9^4 forward and 18^3 inverse).
std::pair<const char*, const char*> Codes(Row r) {
  switch (r) {
    case Row::RGB8toCMYK8:
      return {"sRGB", "mbt9"};
    case Row::CMYK8toRGB8:
      return {"mbt9", "sRGB"};
    default:
      return {"sRGB", "aRGB"};
  }
}

// The image of a row: noise, four samples a pixel (a pad sample first for RGB).
struct Pixels {
  std::vector<uint8_t> in, out;
  uint32_t bytesPerPixel = 4;
  uint32_t inPacking = 0, outPacking = 0;  // the engine's packings
#if ZOL_HAVE_LCMS2
  cmsUInt32Number inFormat = 0, outFormat = 0;
#endif
  explicit Pixels(Row r, uint64_t pixels = kPixels) {
    std::mt19937 rng(1);
    switch (r) {
      case Row::RGB8toRGB8:
      case Row::RGB8toCMYK8:
      case Row::CMYK8toRGB8:
        bytesPerPixel = 4;
        inPacking = r == Row::CMYK8toRGB8 ? zol::FourCC("cmyk") : zol::FourCC("prgb");
        outPacking = r == Row::RGB8toCMYK8 ? zol::FourCC("cmyk") : zol::FourCC("prgb");
        break;
      case Row::RGB16toRGB16:
        bytesPerPixel = 8;
        inPacking = outPacking = zol::FourCC("XRGB");
        break;
      case Row::FloatRGBtoRGB:
        bytesPerPixel = 16;
        inPacking = outPacking = zol::FourCC("fRGB");
        break;
    }
    in.resize(pixels * bytesPerPixel);
    out.assign(in.size(), 0);
    if (r == Row::FloatRGBtoRGB) {
      auto* f = reinterpret_cast<float*>(in.data());
      for (uint64_t i = 0; i < pixels * 4; ++i) f[i] = i % 4 ? float(rng() % 4096) / 4095.0f : 0;
    } else if (r == Row::RGB16toRGB16) {
      auto* w = reinterpret_cast<uint16_t*>(in.data());
      for (uint64_t i = 0; i < pixels * 4; ++i) w[i] = i % 4 ? uint16_t(rng()) : 0;
    } else {
      for (uint64_t i = 0; i < in.size(); ++i)
        in[i] = r != Row::CMYK8toRGB8 && i % 4 == 0 ? 0 : uint8_t(rng());
    }
#if ZOL_HAVE_LCMS2
    // 'prgb' and 'XRGB' are pad-first; 'cmyk' stores 255 minus the ink.
    auto format = [](uint32_t packing) -> cmsUInt32Number {
      if (packing == zol::FourCC("prgb")) return TYPE_ARGB_8;
      if (packing == zol::FourCC("cmyk")) return TYPE_CMYK_8_REV;
      if (packing == zol::FourCC("XRGB")) return TYPE_ARGB_16;
      return FLOAT_SH(1) | COLORSPACE_SH(PT_RGB) | EXTRA_SH(1) | CHANNELS_SH(3) | BYTES_SH(4) |
             SWAPFIRST_SH(1);
    };
    inFormat = format(inPacking);
    outFormat = format(outPacking);
#endif
  }
};

// How the bands of a round reach their threads: a pool kept for the whole benchmark (as a
// host's workers), or a thread started and joined per band per round (the cost of starting
// threads then counts in every round).
enum BandMode { kThreadPerBand = 0, kPool = 1 };

// Runs f(firstRow, rows) on n threads, each on its own band of rows.
class RowSplitter {
 public:
  RowSplitter(uint32_t n, int mode) : n_(n), mode_(mode) {
    if (mode_ == kPool) pool_ = std::make_unique<zolbench::BandPool>(n);
  }
  template <class F>
  void Run(F&& f) {
    if (n_ == 1) {
      cpu_.Measure([&] { f(0u, kHeight); });
    } else if (pool_) {
      pool_->Run([&](uint32_t i) {
        const zolbench::Band b = zolbench::BandOf(i, n_, kHeight);
        if (b.rows) cpu_.Measure([&] { f(b.first, b.rows); });
      });
    } else {
      std::vector<std::thread> threads;
      for (uint32_t i = 0; i < n_; ++i) {
        const zolbench::Band b = zolbench::BandOf(i, n_, kHeight);
        if (b.rows) threads.emplace_back([this, &f, b] { cpu_.Measure([&] { f(b.first, b.rows); }); });
      }
      for (std::thread& t : threads) t.join();
    }
  }
  // Processor time of all bands per round ("CPUms/image"): flat over the thread counts when the
  // threads do not slow each other down.
  void Report(benchmark::State& state) const {
    state.counters["CPUms/image"] = cpu_.MillisecondsPer(double(state.iterations()));
  }

 private:
  uint32_t n_;
  int mode_;
  std::unique_ptr<zolbench::BandPool> pool_;
  zolbench::CpuTally cpu_;
};

zol::ZOLBufferDescriptor Packed(uint32_t packing, const uint8_t* base, uint32_t row,
                                uint32_t bytesPerPixel) {
  zol::ZOLBufferDescriptor d{};
  d.packing = packing;
  d.originRow = row;
  d.channel[0].address = uint64_t(uintptr_t(base + uint64_t(row) * kWidth * bytesPerPixel));
  return d;
}

void Engine(benchmark::State& state, Row row) {
  HostEngine& e = HostEngine::Get();
  if (!e.ok) {
    state.SkipWithError("the engine's transform procedures are not available");
    return;
  }
  const auto [from, to] = Codes(row);
  const std::vector<uint8_t> a = e.BuiltInBytes(from), b = e.BuiltInBytes(to);
  zol::ZOLProfile *pa = nullptr, *pb = nullptr;
  zol::ZOLTransform* t = nullptr;
  e.makeBuffer(&pa, a.data(), uint32_t(a.size()));
  e.makeBuffer(&pb, b.data(), uint32_t(b.size()));
  if (e.make(&t, pa, pb, 1, nullptr) != 0) {
    state.SkipWithError("MakeColorTransform refused the profiles");
    return;
  }
  const bool eightBit = row == Row::RGB8toRGB8 || row == Row::RGB8toCMYK8 || row == Row::CMYK8toRGB8;
  if (eightBit) {
    zol::ZOLTransform* fast = nullptr;
    if (e.optimize(&fast, t, nullptr) == 0 && fast) {
      e.unref(t);
      t = fast;
    }
  }
  Pixels px(row);
  RowSplitter split(uint32_t(state.range(0)), int(state.range(1)));
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    split.Run([&](uint32_t first, uint32_t rows) {
      const zol::ZOLBufferDescriptor s = Packed(px.inPacking, px.in.data(), first, px.bytesPerPixel);
      const zol::ZOLBufferDescriptor d = Packed(px.outPacking, px.out.data(), first, px.bytesPerPixel);
      if (e.apply(t, &s, &d, rows, kWidth, nullptr) != 0) failed = true;
    });
    benchmark::ClobberMemory();
  }
  if (failed) state.SkipWithError("ApplyGeneral failed");
  split.Report(state);
  state.counters["Mpix/s"] =
      benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  e.unref(t);
  e.unrefProfile(pa);
  e.unrefProfile(pb);
}

// Opening both profiles from their bytes and making the transform, then releasing everything.
void EngineCreate(benchmark::State& state, Row row) {
  HostEngine& e = HostEngine::Get();
  if (!e.ok) {
    state.SkipWithError("the engine's transform procedures are not available");
    return;
  }
  const auto [from, to] = Codes(row);
  const std::vector<uint8_t> a = e.BuiltInBytes(from), b = e.BuiltInBytes(to);
  for (auto _ : state) {
    zol::ZOLProfile *pa = nullptr, *pb = nullptr;
    zol::ZOLTransform* t = nullptr;
    e.makeBuffer(&pa, a.data(), uint32_t(a.size()));
    e.makeBuffer(&pb, b.data(), uint32_t(b.size()));
    if (e.make(&t, pa, pb, 1, nullptr) != 0) state.SkipWithError("MakeColorTransform refused");
    if (t) e.unref(t);
    e.unrefProfile(pa);
    e.unrefProfile(pb);
  }
}

#if ZOL_HAVE_LCMS2
void Lcms(benchmark::State& state, Row row) {
  HostEngine& e = HostEngine::Get();
  if (!e.ok) {
    state.SkipWithError("no engine to take the profile bytes from");
    return;
  }
  const auto [from, to] = Codes(row);
  const std::vector<uint8_t> a = e.BuiltInBytes(from), b = e.BuiltInBytes(to);
  Pixels px(row);
  cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
  cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
  // No cache of the last colour: the transform is shared by the threads.
  cmsHTRANSFORM t = cmsCreateTransform(pa, px.inFormat, pb, px.outFormat,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
  if (!t) {
    state.SkipWithError("Little CMS refused the profiles");
  } else {
    RowSplitter split(uint32_t(state.range(0)), int(state.range(1)));
    const uint64_t rowBytes = uint64_t(kWidth) * px.bytesPerPixel;
    for (auto _ : state) {
      split.Run([&](uint32_t first, uint32_t rows) {
        cmsDoTransform(t, px.in.data() + first * rowBytes, px.out.data() + first * rowBytes,
                       cmsUInt32Number(uint64_t(rows) * kWidth));
      });
      benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
    split.Report(state);
    cmsDeleteTransform(t);
  }
  cmsCloseProfile(pa);
  cmsCloseProfile(pb);
}

void LcmsCreate(benchmark::State& state, Row row) {
  HostEngine& e = HostEngine::Get();
  if (!e.ok) {
    state.SkipWithError("no engine to take the profile bytes from");
    return;
  }
  const auto [from, to] = Codes(row);
  const std::vector<uint8_t> a = e.BuiltInBytes(from), b = e.BuiltInBytes(to);
  const cmsUInt32Number inFormat = row == Row::CMYK8toRGB8 ? TYPE_CMYK_8_REV : TYPE_ARGB_8;
  const cmsUInt32Number outFormat = row == Row::RGB8toCMYK8 ? TYPE_CMYK_8_REV : TYPE_ARGB_8;
  for (auto _ : state) {
    cmsHPROFILE pa = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
    cmsHPROFILE pb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
    cmsHTRANSFORM t = cmsCreateTransform(pa, inFormat, pb, outFormat,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (t) cmsDeleteTransform(t);
    cmsCloseProfile(pa);
    cmsCloseProfile(pb);
  }
}
#endif

#if ZOL_HAVE_LCMS2
// ---- the engine and Little CMS in one benchmark, their rounds interleaved -------------------
//
// On a machine whose speed drifts while a benchmark runs, rows timed one after the other can
// differ by the drift. Here each round runs the engine's job and then Little CMS's on the same
// pixels, and the fastest round of each is kept: "x LittleCMS" is Little CMS's time over the
// engine's. Jobs: calls of one 4096-pixel row, one call over the 1-Mpix image, one over a
// 4-Mpix buffer; and the image split over 8 threads of a pool against 1 thread, whose ratio is
// "scaling" (the goal is at least 0.8 x 8 = 6.4). The pool is woken by an empty round before
// each timed split, so the split measures the bands and not the system's wake-up of sleeping
// threads. Two ceilings of this machine are timed in the same rounds: "machine scaling", the
// same split of a loop of independent integer steps that touches no memory
// (zolbench::ThroughputLoop), and "copy scaling", the same split of a plain copy of the row's
// input bytes to its output buffer. A transform's bands do both kinds of work.

enum class Job { Row4096, Image, Buffer4M, Threads8 };

uint64_t JobPixels(Job j) { return j == Job::Buffer4M ? 4 * kPixels : kPixels; }

// Both engines' transforms of a row, made as a host makes them.
struct Pair {
  HostEngine& e = HostEngine::Get();
  zol::ZOLProfile *pa = nullptr, *pb = nullptr;
  zol::ZOLTransform* t = nullptr;
  cmsHPROFILE la = nullptr, lb = nullptr;
  cmsHTRANSFORM lt = nullptr;
  Pair(Row row, const Pixels& px) {
    if (!e.ok) return;
    const auto [from, to] = Codes(row);
    const std::vector<uint8_t> a = e.BuiltInBytes(from), b = e.BuiltInBytes(to);
    e.makeBuffer(&pa, a.data(), uint32_t(a.size()));
    e.makeBuffer(&pb, b.data(), uint32_t(b.size()));
    if (e.make(&t, pa, pb, 1, nullptr) != 0) t = nullptr;
    const bool eightBit = row == Row::RGB8toRGB8 || row == Row::RGB8toCMYK8 || row == Row::CMYK8toRGB8;
    zol::ZOLTransform* fast = nullptr;
    if (t && eightBit && e.optimize(&fast, t, nullptr) == 0 && fast) {
      e.unref(t);
      t = fast;
    }
    la = cmsOpenProfileFromMem(a.data(), cmsUInt32Number(a.size()));
    lb = cmsOpenProfileFromMem(b.data(), cmsUInt32Number(b.size()));
    lt = cmsCreateTransform(la, px.inFormat, lb, px.outFormat, INTENT_RELATIVE_COLORIMETRIC,
                            cmsFLAGS_NOCACHE);
  }
  ~Pair() {
    if (t) e.unref(t);
    if (pa) e.unrefProfile(pa);
    if (pb) e.unrefProfile(pb);
    if (lt) cmsDeleteTransform(lt);
    if (la) cmsCloseProfile(la);
    if (lb) cmsCloseProfile(lb);
  }
};

// A packed buffer whose first pixel is pixel firstPixel of base.
zol::ZOLBufferDescriptor Region(uint32_t packing, const uint8_t* base, uint64_t firstPixel,
                                uint32_t bytesPerPixel) {
  zol::ZOLBufferDescriptor d{};
  d.packing = packing;
  d.channel[0].address = uint64_t(uintptr_t(base + firstPixel * bytesPerPixel));
  return d;
}

template <class F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void VersusLittleCMS(benchmark::State& state, Row row, Job job) {
  Pixels px(row, JobPixels(job));
  Pair p(row, px);
  if (!p.t || !p.lt) {
    state.SkipWithError("a transform could not be made");
    return;
  }
  std::atomic<bool> failed{false};
  const uint32_t bpp = px.bytesPerPixel;
  // One call of `count` pixels from pixel `first`, by the engine or by Little CMS.
  auto engine = [&](uint64_t first, uint32_t rows, uint32_t width) {
    const zol::ZOLBufferDescriptor s = Region(px.inPacking, px.in.data(), first, bpp);
    const zol::ZOLBufferDescriptor d = Region(px.outPacking, px.out.data(), first, bpp);
    if (p.e.apply(p.t, &s, &d, rows, width, nullptr) != 0) failed = true;
  };
  auto lcms = [&](uint64_t first, uint64_t count) {
    cmsDoTransform(p.lt, px.in.data() + first * bpp, px.out.data() + first * bpp,
                   cmsUInt32Number(count));
  };
  zolbench::BandPool pool(8);
  auto banded = [&](auto&& band) {
    pool.Run([&](uint32_t i) {
      const zolbench::Band b = zolbench::BandOf(i, 8, kHeight);
      if (b.rows) band(uint64_t(b.first) * kWidth, b.rows);
    });
  };
  double bestEngine = 1e30, bestOther = 1e30, bestEngine1 = 1e30, bestOther1 = 1e30;
  double bestMachine = 1e30, bestMachine1 = 1e30, bestCopy = 1e30, bestCopy1 = 1e30;
  std::atomic<uint64_t> machineSink{0};
  constexpr uint64_t kMachineSteps = 1u << 22;  // a few milliseconds on one thread
  uint64_t next = 0;
  for (auto _ : state) {
    double te = 0, tl = 0, te1 = 0, tl1 = 0;
    switch (job) {
      case Job::Row4096: {
        const uint64_t at = (next++ % (JobPixels(job) / 4096)) * 4096;
        te = Seconds([&] { engine(at, 1, 4096); });
        tl = Seconds([&] { lcms(at, 4096); });
        break;
      }
      case Job::Image:
      case Job::Buffer4M: {
        const uint32_t rows = uint32_t(JobPixels(job) / kWidth);
        te = Seconds([&] { engine(0, rows, kWidth); });
        tl = Seconds([&] { lcms(0, JobPixels(job)); });
        break;
      }
      case Job::Threads8:
        te1 = Seconds([&] { engine(0, kHeight, kWidth); });
        pool.Wake();
        te = Seconds([&] { banded([&](uint64_t first, uint32_t rows) { engine(first, rows, kWidth); }); });
        tl1 = Seconds([&] { lcms(0, kPixels); });
        pool.Wake();
        tl = Seconds([&] { banded([&](uint64_t first, uint32_t rows) { lcms(first, uint64_t(rows) * kWidth); }); });
        bestEngine1 = std::min(bestEngine1, te1);
        bestOther1 = std::min(bestOther1, tl1);
        bestMachine1 = std::min(bestMachine1, Seconds([&] {
          machineSink += zolbench::ThroughputLoop(kMachineSteps);
        }));
        pool.Wake();
        bestMachine = std::min(bestMachine, Seconds([&] {
          pool.Run([&](uint32_t) { machineSink += zolbench::ThroughputLoop(kMachineSteps / 8); });
        }));
        bestCopy1 = std::min(bestCopy1, Seconds([&] { std::memcpy(px.out.data(), px.in.data(), px.in.size()); }));
        pool.Wake();
        bestCopy = std::min(bestCopy, Seconds([&] {
          banded([&](uint64_t first, uint32_t rows) {
            std::memcpy(px.out.data() + first * bpp, px.in.data() + first * bpp, uint64_t(rows) * kWidth * bpp);
          });
        }));
        break;
    }
    bestEngine = std::min(bestEngine, te);
    bestOther = std::min(bestOther, tl);
    state.SetIterationTime(te);
    benchmark::ClobberMemory();
  }
  if (failed) state.SkipWithError("ApplyGeneral failed");
  const double pixels = job == Job::Row4096 ? 4096.0 : double(JobPixels(job));
  state.counters["engine Mpix/s"] = pixels / bestEngine / 1e6;
  state.counters["LittleCMS Mpix/s"] = pixels / bestOther / 1e6;
  state.counters["x LittleCMS"] = bestOther / bestEngine;
  if (job == Job::Threads8) {
    state.counters["scaling"] = bestEngine1 / bestEngine;
    state.counters["LittleCMS scaling"] = bestOther1 / bestOther;
    state.counters["machine scaling"] = bestMachine1 / bestMachine;
    state.counters["copy scaling"] = bestCopy1 / bestCopy;
  }
  benchmark::DoNotOptimize(machineSink.load());
}

#define ZOL_VERSUS(name, row)                                                                    \
  BENCHMARK_CAPTURE(VersusLittleCMS, name/row4096, row, Job::Row4096)                            \
      ->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.3);                            \
  BENCHMARK_CAPTURE(VersusLittleCMS, name/image, row, Job::Image)                                \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);                            \
  BENCHMARK_CAPTURE(VersusLittleCMS, name/buffer4M, row, Job::Buffer4M)                          \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);                            \
  BENCHMARK_CAPTURE(VersusLittleCMS, name/threads8, row, Job::Threads8)                          \
      ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5)

ZOL_VERSUS(RGB8toRGB8_matrixTRC, Row::RGB8toRGB8);
ZOL_VERSUS(RGB8toCMYK8_LUT, Row::RGB8toCMYK8);
ZOL_VERSUS(CMYK8toRGB8_LUT, Row::CMYK8toRGB8);
ZOL_VERSUS(RGB16toRGB16_matrixTRC_unoptimized, Row::RGB16toRGB16);
ZOL_VERSUS(FloatRGBtoRGB_matrixTRC_unoptimized, Row::FloatRGBtoRGB);
#endif

// Each row's engine line is followed by Little CMS's on the same pixels: 1, 2, 4 and 8 threads
// from a pool, then 8 threads started per band per round (the harness's own cost).
#define ZOL_HOST_THREADS \
  ->Args({1, kPool})->Args({2, kPool})->Args({4, kPool})->Args({8, kPool})->Args({8, kThreadPerBand}) \
  ->ArgNames({"threads", "pool"})->UseRealTime()->Unit(benchmark::kMillisecond)
#if ZOL_HAVE_LCMS2
#define ZOL_HOST_ROW(name, row)                                                                  \
  BENCHMARK_CAPTURE(Engine, name, row) ZOL_HOST_THREADS;                                         \
  BENCHMARK_CAPTURE(Lcms, name, row) ZOL_HOST_THREADS
#define ZOL_HOST_CREATE(name, row)                                                               \
  BENCHMARK_CAPTURE(EngineCreate, name, row)->Unit(benchmark::kMicrosecond);                     \
  BENCHMARK_CAPTURE(LcmsCreate, name, row)->Unit(benchmark::kMicrosecond)
#else
#define ZOL_HOST_ROW(name, row) BENCHMARK_CAPTURE(Engine, name, row) ZOL_HOST_THREADS
#define ZOL_HOST_CREATE(name, row) BENCHMARK_CAPTURE(EngineCreate, name, row)->Unit(benchmark::kMicrosecond)
#endif

ZOL_HOST_ROW(HostPath_RGB8toRGB8_matrixTRC, Row::RGB8toRGB8);
ZOL_HOST_ROW(HostPath_RGB8toCMYK8_LUT, Row::RGB8toCMYK8);
ZOL_HOST_ROW(HostPath_CMYK8toRGB8_LUT, Row::CMYK8toRGB8);
ZOL_HOST_ROW(HostPath_RGB16toRGB16_matrixTRC, Row::RGB16toRGB16);
ZOL_HOST_ROW(HostPath_FloatRGBtoRGB_matrixTRC, Row::FloatRGBtoRGB);
ZOL_HOST_CREATE(HostPathCreate_matrixTRC, Row::RGB8toRGB8);
ZOL_HOST_CREATE(HostPathCreate_RGBtoCMYK_LUT, Row::RGB8toCMYK8);
ZOL_HOST_CREATE(HostPathCreate_CMYKtoRGB_LUT, Row::CMYK8toRGB8);

}  // namespace
