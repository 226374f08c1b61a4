// AVX2 kernels of the optimized transforms: the RGB matrix-and-curve kernel, one pixel per step
// from tables of column products, and the four-byte grid kernels, eight pixels per step with
// the nodes read by gathers.
//
// They give the portable kernels' bytes exactly:
// - The matrix rows are summed in 32 bits only when the block's curve values and coefficients
//   keep every sum (with its rounding) inside 32 bits; the portable kernel's 64-bit sums are
//   then the same integers. Other blocks, and calls too short to pay for the product tables,
//   go to the portable kernel.
// - A grid step lerp(a, b, f) = a + (((b - a) f + 16384) >> 15) is one rounded high multiply of
//   16-bit lanes, (b - a) * f rounded at bit 15, which is the same integer for every |b - a| <= 255
//   and f < 32768. The steps are taken in the portable order (the last channel first, the slices
//   last), and a step whose fraction is 0 reads its lower node twice, so no node outside the grid
//   is ever read.
// - In the grid kernels, steps of eight pixels whose keys equal the previous step's reuse its
//   result, as the portable one-pixel cache does; the results are the same either way. Their
//   last count % 8 pixels go to the portable kernel.
//
// Every function here carries the AVX2 target itself: the file is compiled for the baseline, so
// nothing of it runs before the start-up check has chosen it.
#include <immintrin.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernels/avx2/avx2_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_tables.h"

#define ZOL_AVX2 __attribute__((target("avx2")))
#define ZOL_AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

namespace zol {

bool CpuHasAvx2() {
  // libgcc's and compiler-rt's checks include the system's support for the 256-bit registers.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}

namespace avx2 {

namespace {

// ---- shared lanes ----------------------------------------------------------------------------

ZOL_AVX2_INLINE __m256i Load8(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

ZOL_AVX2_INLINE void Store8(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

ZOL_AVX2_INLINE bool SameKeys(__m256i a, __m256i b) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi32(a, b)) == -1;
}

// Byte k of every pixel as a 32-bit lane.
template <int k>
ZOL_AVX2_INLINE __m256i ByteLane(__m256i v) {
  if constexpr (k == 3) {
    return _mm256_srli_epi32(v, 24);
  } else {
    return _mm256_and_si256(_mm256_srli_epi32(v, 8 * k), _mm256_set1_epi32(0xFF));
  }
}

// ---- matrix and curves -------------------------------------------------------------------------

// Whether |row sum| + 32768 stays within 2^31 - 1 for every row and every curve value.
bool RowsFitIn32Bits(const ZOLMatrixShaperRGBtoRGB& t) {
  int64_t top[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) top[c] = t.curves[c][i] > top[c] ? t.curves[c][i] : top[c];
  for (int r = 0; r < 3; ++r) {
    int64_t bound = 32768;
    for (int c = 0; c < 3; ++c) bound += std::llabs(int64_t(t.matrix[r][c])) * top[c];
    if (bound > INT32_MAX) return false;
  }
  return true;
}

// Each channel's curve value times the three coefficients of its column, one 16-byte entry per
// source byte: a pixel's three row sums are then three vector loads and two additions. The
// rounding 32768 rides in the R column.
struct ColumnProducts {
  alignas(16) int32_t p[3][256][4];
};

ZOL_AVX2_INLINE void FillColumnProducts(const ZOLMatrixShaperRGBtoRGB& t, ColumnProducts& c) {
  for (int ch = 0; ch < 3; ++ch)
    for (int v = 0; v < 256; ++v) {
      for (int r = 0; r < 3; ++r)
        c.p[ch][v][r] = int32_t(t.matrix[r][ch]) * int32_t(t.curves[ch][v]) + (ch == 0 ? 32768 : 0);
      c.p[ch][v][3] = 0;
    }
}

ZOL_AVX2_INLINE __m128i Entry(const ColumnProducts& c, int ch, uint32_t v) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(c.p[ch][v]));
}

// ---- grids of four-byte nodes -------------------------------------------------------------------

// The four bytes of eight nodes as 16-bit lanes, in the order the byte unpacking gives: pixels
// 0, 1, 4, 5 in lo and 2, 3, 6, 7 in hi, four lanes each.
struct Bytes16 {
  __m256i lo, hi;
};

ZOL_AVX2_INLINE Bytes16 Spread(__m256i nodes) {
  const __m256i z = _mm256_setzero_si256();
  return {_mm256_unpacklo_epi8(nodes, z), _mm256_unpackhi_epi8(nodes, z)};
}

// Each pixel's fraction in the four lanes of its bytes.
ZOL_AVX2_INLINE Bytes16 Weights(__m256i f) {
  const __m256i f2 = _mm256_or_si256(f, _mm256_slli_epi32(f, 16));
  return {_mm256_unpacklo_epi32(f2, f2), _mm256_unpackhi_epi32(f2, f2)};
}

ZOL_AVX2_INLINE __m256i Lerp(__m256i a, __m256i b, __m256i w) {
  return _mm256_add_epi16(a, _mm256_mulhrs_epi16(_mm256_sub_epi16(b, a), w));
}

ZOL_AVX2_INLINE Bytes16 Lerp(Bytes16 a, Bytes16 b, Bytes16 w) {
  return {Lerp(a.lo, b.lo, w.lo), Lerp(a.hi, b.hi, w.hi)};
}

// The eight pixels' four bytes back in pixel order.
ZOL_AVX2_INLINE __m256i Pack(Bytes16 v) { return _mm256_packus_epi16(v.lo, v.hi); }

// Node addresses of eight pixels as offsets from a base, four 64-bit lanes per half.
struct Offsets {
  __m256i lo, hi;
};

ZOL_AVX2_INLINE Offsets Widen64(__m256i v) {
  return {_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
          _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1))};
}

ZOL_AVX2_INLINE Offsets Add(Offsets a, Offsets b) {
  return {_mm256_add_epi64(a.lo, b.lo), _mm256_add_epi64(a.hi, b.hi)};
}

ZOL_AVX2_INLINE Bytes16 Node(const int* base, Offsets at) {
  const __m128i lo = _mm256_i64gather_epi32(base, at.lo, 1);
  const __m128i hi = _mm256_i64gather_epi32(base, at.hi, 1);
  return Spread(_mm256_set_m128i(hi, lo));
}

// The slices chosen by eight indices, as offsets from base.
ZOL_AVX2_INLINE Offsets SliceOffsets(const uint8_t* const* slices, __m256i idx, const int* base) {
  const auto* table = reinterpret_cast<const long long*>(slices);
  const __m256i b = _mm256_set1_epi64x(static_cast<long long>(reinterpret_cast<intptr_t>(base)));
  return {_mm256_sub_epi64(_mm256_i32gather_epi64(table, _mm256_castsi256_si128(idx), 8), b),
          _mm256_sub_epi64(_mm256_i32gather_epi64(table, _mm256_extracti128_si256(idx, 1), 8), b)};
}

// A grid coordinate with 15 fraction bits: Widen8(v) * (N - 1).
template <int N>
ZOL_AVX2_INLINE __m256i Coordinate(__m256i v) {
  const __m256i w = _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(v, 8), v), _mm256_set1_epi32(1)), 1);
  return _mm256_mullo_epi32(w, _mm256_set1_epi32(N - 1));
}

ZOL_AVX2_INLINE __m256i IndexOf(__m256i s) { return _mm256_srli_epi32(s, 15); }
ZOL_AVX2_INLINE __m256i FractionOf(__m256i s) { return _mm256_and_si256(s, _mm256_set1_epi32(32767)); }

// The step to the upper node along an axis, or 0 where the fraction is 0.
ZOL_AVX2_INLINE __m256i StepOrZero(__m256i f, int step) {
  return _mm256_and_si256(_mm256_cmpgt_epi32(f, _mm256_setzero_si256()), _mm256_set1_epi32(step));
}

// The slice index of the upper nodes: the lower slice again where the fraction is 0.
ZOL_AVX2_INLINE __m256i UpperSlice(__m256i i, __m256i f) {
  return _mm256_sub_epi32(i, _mm256_cmpgt_epi32(f, _mm256_setzero_si256()));
}

// Along the last axis (step b, weights wb), then the axis before it (step a, weights wa).
ZOL_AVX2_INLINE Bytes16 Square(const int* base, Offsets p, Offsets a, Offsets b, Offsets ab,
                               Bytes16 wa, Bytes16 wb) {
  const Bytes16 x0 = Lerp(Node(base, p), Node(base, Add(p, b)), wb);
  const Bytes16 x1 = Lerp(Node(base, Add(p, a)), Node(base, Add(p, ab)), wb);
  return Lerp(x0, x1, wa);
}

// Eight 'prgb' pixels through a grid of N^3 four-byte nodes, R across slices.
template <int N>
ZOL_AVX2_INLINE __m256i Grid3(const uint8_t* const* slices, const int* base, __m256i v) {
  const __m256i s0 = Coordinate<N>(ByteLane<1>(v)), s1 = Coordinate<N>(ByteLane<2>(v)),
                s2 = Coordinate<N>(ByteLane<3>(v));
  const __m256i i0 = IndexOf(s0), f0 = FractionOf(s0), f1 = FractionOf(s1), f2 = FractionOf(s2);
  const __m256i off = _mm256_slli_epi32(
      _mm256_add_epi32(_mm256_mullo_epi32(IndexOf(s1), _mm256_set1_epi32(N)), IndexOf(s2)), 2);
  const __m256i d1 = StepOrZero(f1, N * 4), d2 = StepOrZero(f2, 4);
  const Offsets o = Widen64(off), a = Widen64(d1), b = Widen64(d2),
                ab = Widen64(_mm256_add_epi32(d1, d2));
  const Bytes16 w1 = Weights(f1), w2 = Weights(f2);
  const Bytes16 lo = Square(base, Add(SliceOffsets(slices, i0, base), o), a, b, ab, w1, w2);
  const Bytes16 hi =
      Square(base, Add(SliceOffsets(slices, UpperSlice(i0, f0), base), o), a, b, ab, w1, w2);
  return Pack(Lerp(lo, hi, Weights(f0)));
}

// Eight 'cmyk' pixels through a grid of N^4 four-byte nodes, C across slices.
template <int N>
ZOL_AVX2_INLINE __m256i Grid4(const uint8_t* const* slices, const int* base, __m256i v) {
  const __m256i s0 = Coordinate<N>(ByteLane<0>(v)), s1 = Coordinate<N>(ByteLane<1>(v)),
                s2 = Coordinate<N>(ByteLane<2>(v)), s3 = Coordinate<N>(ByteLane<3>(v));
  const __m256i i0 = IndexOf(s0), f0 = FractionOf(s0), f1 = FractionOf(s1), f2 = FractionOf(s2),
                f3 = FractionOf(s3);
  const __m256i n = _mm256_set1_epi32(N);
  const __m256i off = _mm256_slli_epi32(
      _mm256_add_epi32(
          _mm256_mullo_epi32(_mm256_add_epi32(_mm256_mullo_epi32(IndexOf(s1), n), IndexOf(s2)), n),
          IndexOf(s3)),
      2);
  const __m256i d1 = StepOrZero(f1, N * N * 4), d2 = StepOrZero(f2, N * 4), d3 = StepOrZero(f3, 4);
  const Offsets o = Widen64(off), a = Widen64(d1), b = Widen64(d2), c = Widen64(d3),
                bc = Widen64(_mm256_add_epi32(d2, d3));
  const Bytes16 w1 = Weights(f1), w2 = Weights(f2), w3 = Weights(f3);
  auto cube = [&](Offsets p) __attribute__((always_inline, target("avx2"))) {
    const Bytes16 x0 = Square(base, p, b, c, bc, w2, w3);
    const Bytes16 x1 = Square(base, Add(p, a), b, c, bc, w2, w3);
    return Lerp(x0, x1, w1);
  };
  const Bytes16 lo = cube(Add(SliceOffsets(slices, i0, base), o));
  const Bytes16 hi = cube(Add(SliceOffsets(slices, UpperSlice(i0, f0), base), o));
  return Pack(Lerp(lo, hi, Weights(f0)));
}

// The step loop shared by the kernels: eight pixels of four bytes in, four bytes out; keys equal
// to the previous step's reuse its result. Returns the pixels done.
template <class Key, class Compute>
ZOL_AVX2_INLINE uint32_t RunSteps(const uint8_t* s, uint8_t* d, uint32_t count, Key key,
                                  Compute compute) {
  uint32_t n = 0;
  __m256i keptKey = _mm256_setzero_si256(), kept = _mm256_setzero_si256();
  bool have = false;
  for (; count - n >= 8; n += 8, s += 32, d += 32) {  // no overflow near 2^32
    const __m256i v = Load8(s);
    const __m256i k = key(v);
    if (!have || !SameKeys(k, keptKey)) {
      kept = compute(v);
      keptKey = k;
      have = true;
    }
    Store8(d, kept);
  }
  return n;
}

// Keys of the step cache: the channel bytes of 'prgb' pixels, or whole 'cmyk' pixels.
struct ChannelsKey {
  ZOL_AVX2_INLINE __m256i operator()(__m256i v) const {
    return _mm256_and_si256(v, _mm256_set1_epi32(int32_t(0xFFFFFF00u)));
  }
};

struct WholeKey {
  ZOL_AVX2_INLINE __m256i operator()(__m256i v) const { return v; }
};

}  // namespace

// Per pixel: the three row sums from the column products, the output-table indices 0..4096 in
// one vector, three table reads. Gathers cost more here than the plain loads they replace.
ZOL_AVX2 void ApplyMatrixRGBtoRGBAVX2(const void* source, void* destination, uint32_t count,
                                      const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperRGBtoRGB*>(tables);
  // Filling the products costs about as much as a few hundred pixels.
  if (count < 256 || !RowsFitIn32Bits(t)) {
    ApplyMatrixRGBtoRGB(source, destination, count, tables);
    return;
  }
  ColumnProducts c;
  FillColumnProducts(t, c);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi32(4096);
  // Every pixel is computed: with a result in a few nanoseconds, the one-pixel cache's
  // comparison mispredicts often enough on smooth images to cost more than it saves.
  for (uint32_t n = 0; n < count; ++n, s += 4, d += 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    const __m128i sum = _mm_add_epi32(
        _mm_add_epi32(Entry(c, 0, (v >> 8) & 0xFF), Entry(c, 1, (v >> 16) & 0xFF)), Entry(c, 2, v >> 24));
    const __m128i idx = _mm_min_epi32(_mm_max_epi32(_mm_srai_epi32(sum, 16), zero), top);
    const uint64_t rg = uint64_t(_mm_cvtsi128_si64(idx));
    const uint32_t b = uint32_t(_mm_extract_epi32(idx, 2));
    const uint32_t out = uint32_t(t.outputTables[0][uint32_t(rg)]) << 8 |
                         uint32_t(t.outputTables[1][rg >> 32]) << 16 |
                         uint32_t(t.outputTables[2][b]) << 24;
    std::memcpy(d, &out, 4);
  }
}

ZOL_AVX2 void ApplyRGBtoCMYKAVX2(const void* source, void* destination, uint32_t count,
                                 const void* tables) {
  const auto& t = *static_cast<const ZOLRGBtoCMYKTables*>(tables);
  constexpr int N = ZOLRGBtoCMYKTables::GridShape::kNodes;
  const int* base = reinterpret_cast<const int*>(t.slices[0]);
  const uint32_t done = RunSteps(
      static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), count,
      ChannelsKey(),
      [&](__m256i v) __attribute__((always_inline, target("avx2"))) { return Grid3<N>(t.slices, base, v); });
  ApplyRGBtoCMYK(static_cast<const uint8_t*>(source) + 4 * size_t(done),
                 static_cast<uint8_t*>(destination) + 4 * size_t(done), count - done, tables);
}

ZOL_AVX2 void ApplyCMYKtoRGBAVX2(const void* source, void* destination, uint32_t count,
                                 const void* tables) {
  const auto& t = *static_cast<const ZOLCMYKtoRGBTables*>(tables);
  constexpr int N = ZOLCMYKtoRGBTables::GridShape::kNodes;
  const int* base = reinterpret_cast<const int*>(t.slices[0]);
  const uint32_t done = RunSteps(
      static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), count,
      WholeKey(),
      // The node's fourth byte is interpolated with the others and dropped: (0, b0, b1, b2).
      [&](__m256i v) __attribute__((always_inline, target("avx2"))) {
        return _mm256_slli_epi32(Grid4<N>(t.slices, base, v), 8);
      });
  ApplyCMYKtoRGB(static_cast<const uint8_t*>(source) + 4 * size_t(done),
                 static_cast<uint8_t*>(destination) + 4 * size_t(done), count - done, tables);
}

ZOL_AVX2 void ApplyCMYKtoCMYKAVX2(const void* source, void* destination, uint32_t count,
                                  const void* tables) {
  const auto& t = *static_cast<const ZOLCMYKtoCMYKTables*>(tables);
  constexpr int N = ZOLCMYKtoCMYKTables::GridShape::kNodes;
  const int* base = reinterpret_cast<const int*>(t.slices[0]);
  const uint32_t done = RunSteps(
      static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), count,
      WholeKey(),
      [&](__m256i v) __attribute__((always_inline, target("avx2"))) { return Grid4<N>(t.slices, base, v); });
  ApplyCMYKtoCMYK(static_cast<const uint8_t*>(source) + 4 * size_t(done),
                  static_cast<uint8_t*>(destination) + 4 * size_t(done), count - done, tables);
}

}  // namespace avx2

void FillAvx2Kernels(KernelSet& set) {
  using namespace avx2;
  set.SetAvx2(slot::ApplyMatrixRGBtoRGB, &ApplyMatrixRGBtoRGBAVX2);
  set.SetAvx2(slot::ApplyCMYKtoRGB, &ApplyCMYKtoRGBAVX2);
  set.SetAvx2(slot::ApplyRGBtoCMYK, &ApplyRGBtoCMYKAVX2);
  set.SetAvx2(slot::ApplyCMYKtoCMYK, &ApplyCMYKtoCMYKAVX2);
}

}  // namespace zol
