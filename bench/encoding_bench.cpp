// Throughput of the main encoding conversions, beside memcpy over the same bytes. Bytes
// processed count what is read plus what is written.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "core/memory.h"
#include "kernels/encoding_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"

namespace zol {
namespace {

constexpr uint32_t kPixels = 1u << 16;

void Setup() {
  static const bool once = [] {
    BuildKernelTable(false);
    return true;
  }();
  (void)once;
}

void Convert(benchmark::State& state, uint32_t source, uint32_t destination, uint32_t dither) {
  Setup();
  const size_t sb = size_t(GetPackingBytesPerPixel(source)) * kPixels;
  const size_t db = size_t(GetPackingBytesPerPixel(destination)) * kPixels;
  std::vector<uint8_t> src(sb), dst(db);
  // Values within every encoding's range: small words, floats 0..1.
  if (source == packing::kFRGB) {
    float* f = reinterpret_cast<float*>(src.data());
    for (size_t i = 0; i < sb / 4; ++i) f[i] = float(i % 1000) / 999.0f;
  } else {
    for (size_t i = 0; i < sb; ++i) src[i] = uint8_t(i * 31 + (i >> 7));
  }
  ZOLStackGuard guard;
  auto* convert = gKernelTable.Get<ConvertPixelsKernel>(slot::ConvertPixels);
  for (auto _ : state) {
    convert(src.data(), dst.data(), kPixels, source, destination, dither, &guard);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sb + db));
}

void Memcpy(benchmark::State& state, size_t bytesPerPixel) {
  const size_t n = bytesPerPixel * kPixels;
  std::vector<uint8_t> src(n, 1), dst(n);
  std::memcpy(dst.data(), src.data(), n);  // fault the pages in before timing
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(2 * n));
}

using namespace packing;
BENCHMARK_CAPTURE(Memcpy, 4_bytes_per_pixel, 4);
BENCHMARK_CAPTURE(Memcpy, 8_bytes_per_pixel, 8);
BENCHMARK_CAPTURE(Memcpy, 16_bytes_per_pixel, 16);
BENCHMARK_CAPTURE(Convert, prgb_to_PRGB, kPrgb, kPRGB, 0);
BENCHMARK_CAPTURE(Convert, PRGB_to_prgb_plain, kPRGB, kPrgb, 0);
BENCHMARK_CAPTURE(Convert, PRGB_to_prgb_dithered, kPRGB, kPrgb, 1);
BENCHMARK_CAPTURE(Convert, cmyk_to_CMYK, kCmyk8, kCMYK, 0);
BENCHMARK_CAPTURE(Convert, CMYK_to_cmyk_plain, kCMYK, kCmyk8, 0);
BENCHMARK_CAPTURE(Convert, CMYK_to_cmyk_dithered, kCMYK, kCmyk8, 1);
BENCHMARK_CAPTURE(Convert, fRGB_to_PRGB, kFRGB, kPRGB, 0);
BENCHMARK_CAPTURE(Convert, PRGB_to_fRGB, kPRGB, kFRGB, 0);
BENCHMARK_CAPTURE(Convert, rgb_to_PRGB_buffered, kRgb, kPRGB, 0);

}  // namespace
}  // namespace zol
