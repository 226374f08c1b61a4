// SSE2 kernels of the optimized transforms: the three matrix-and-curve kernels, which evaluate
// the fixed-point matrix in single precision four pixels at a time, and the CMYK to XYZ grid
// kernel, which converts four interpolated Lab pixels to XYZ at once and gives exactly the
// portable words. Runs of equal pixels are recognised per step of four and per pixel.
#include <cstring>
#include "kernels/optimized_interp.h"
#include "kernels/optimized_kernels.h"
#include "kernels/sse2_kernels.h"
#include "kernels/sse2_vector.h"

namespace zol::sse2 {

namespace {

// ---- matrix evaluation -------------------------------------------------------------------

// S = (u1 m1 + u0 m0) + (u2 m2 + R), every operand and step in single precision, clamped to
// 0..hi so that the conversion to 32 bits cannot overflow (a full-scale sum would otherwise
// convert to 0x80000000), converted with the current rounding and shifted arithmetically.
struct MatrixVectors {
  __m128 m[3][3];
  __m128 round, hi;
};

ZOL_KERNEL_INLINE MatrixVectors LoadMatrix(const int16_t (*m)[3], float round, float hi) {
  MatrixVectors k;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) k.m[r][c] = _mm_set1_ps(float(m[r][c]));
  k.round = _mm_set1_ps(round);
  k.hi = _mm_set1_ps(hi);
  return k;
}

template <int kShift>
ZOL_KERNEL_INLINE void Rows(const MatrixVectors& k, __m128 u0, __m128 u1, __m128 u2, __m128i out[3]) {
  #pragma GCC unroll 3
  for (int r = 0; r < 3; ++r) {
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u1, k.m[r][1]), _mm_mul_ps(u0, k.m[r][0])),
                                _mm_add_ps(_mm_mul_ps(u2, k.m[r][2]), k.round));
    out[r] = _mm_srai_epi32(_mm_cvtps_epi32(vec::Clamp(s, _mm_setzero_ps(), k.hi)), kShift);
  }
}

constexpr float kRGBSumLimit = 268435456.0f;  // 4096 << 16: output-table index 4096
constexpr float kXYZSumLimit = 536862720.0f;  // 65535 << 13: XYZ word 65535

// Four 'prgb' pixels (at p[0..3]) through the input curves. The twelve curve words are inserted
// straight from the tables into the 16-bit lanes of two vectors (R and G of the four pixels, then
// B), which are widened to 32 bits in registers: nothing is built through a stack store that a
// vector load would have to wait for.
ZOL_KERNEL_INLINE void CurveLanes(const uint16_t (*curves)[256], const uint8_t* const p[4], __m128 u[3]) {
  __m128i rg = _mm_setzero_si128(), b = _mm_setzero_si128();
  rg = _mm_insert_epi16(rg, curves[0][p[0][1]], 0);
  rg = _mm_insert_epi16(rg, curves[0][p[1][1]], 1);
  rg = _mm_insert_epi16(rg, curves[0][p[2][1]], 2);
  rg = _mm_insert_epi16(rg, curves[0][p[3][1]], 3);
  rg = _mm_insert_epi16(rg, curves[1][p[0][2]], 4);
  rg = _mm_insert_epi16(rg, curves[1][p[1][2]], 5);
  rg = _mm_insert_epi16(rg, curves[1][p[2][2]], 6);
  rg = _mm_insert_epi16(rg, curves[1][p[3][2]], 7);
  b = _mm_insert_epi16(b, curves[2][p[0][3]], 0);
  b = _mm_insert_epi16(b, curves[2][p[1][3]], 1);
  b = _mm_insert_epi16(b, curves[2][p[2][3]], 2);
  b = _mm_insert_epi16(b, curves[2][p[3][3]], 3);
  const __m128i z = _mm_setzero_si128();
  u[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(rg, z));
  u[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(rg, z));
  u[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, z));
}

// Up to four pixels starting at s; missing lanes repeat the first pixel.
ZOL_KERNEL_INLINE void CurveLanes(const uint16_t (*curves)[256], const uint8_t* s, uint32_t n, __m128 u[3]) {
  const uint8_t* const p[4] = {s, s + 4 * (n > 1), s + 8 * (n > 2), s + 12 * (n > 3)};
  CurveLanes(curves, p, u);
}

// Words 1..3 of four 'PXYZ' pixels held in two vectors (pixels 0, 1 and 2, 3), transposed into
// one vector per word by three rounds of 16-bit interleaving.
inline void WordLanes(__m128i a, __m128i b, __m128 u[3]) {
  const __m128i z = _mm_setzero_si128();
  const __m128i t0 = _mm_unpacklo_epi16(a, b);  // p0w0 p2w0 p0w1 p2w1 p0w2 p2w2 p0w3 p2w3
  const __m128i t1 = _mm_unpackhi_epi16(a, b);  // the same for pixels 1 and 3
  const __m128i w01 = _mm_unpacklo_epi16(t0, t1);  // word 0 of pixels 0..3, word 1 of pixels 0..3
  const __m128i w23 = _mm_unpackhi_epi16(t0, t1);  // words 2 and 3
  u[0] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w01, z));
  u[1] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w23, z));
  u[2] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w23, z));
}

// Pixels as {0, T0[i0], T1[i1], T2[i2]}; indices are already within 0..4096, so they pack into
// 16-bit lanes without saturating and are read back from one store (a wide store feeds narrow
// loads without a stall). The four pixels come back as two 64-bit pairs (pixels 0, 1 and 2, 3)
// in general registers: a vector built from four scalar stores would have to wait for them.
struct PixelPairs {
  uint64_t lo, hi;
};

ZOL_KERNEL_INLINE PixelPairs TablePixels(const uint8_t (*tables)[kMatrixOutputEntries], const __m128i idx[3]) {
  alignas(16) uint16_t i[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), _mm_packs_epi32(idx[0], idx[1]));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(i + 8), _mm_packs_epi32(idx[2], idx[2]));
  auto pixel = [&](int j) -> uint64_t {
    return uint64_t(tables[0][i[j]]) << 8 | uint64_t(tables[1][i[4 + j]]) << 16 |
           uint64_t(tables[2][i[8 + j]]) << 24;
  };
  return {pixel(0) | pixel(1) << 32, pixel(2) | pixel(3) << 32};
}

ZOL_KERNEL_INLINE __m128i TableBytes(const uint8_t (*tables)[kMatrixOutputEntries], const __m128i idx[3]) {
  const PixelPairs o = TablePixels(tables, idx);
  return _mm_set_epi64x(int64_t(o.hi), int64_t(o.lo));
}

ZOL_KERNEL_INLINE void StorePairs(uint8_t* d, uint64_t lo, uint64_t hi) {
  std::memcpy(d, &lo, 8);
  std::memcpy(d + 8, &hi, 8);
}

inline uint32_t Channels(const uint8_t* p) {  // bytes 1..3 of a 'prgb' pixel
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v & 0xFFFFFF00u;
}

// Words 1..3 of a 'PXYZ' pixel.
inline uint64_t XYZKey(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v & 0xFFFFFFFFFFFF0000ull;
}

// ---- CMYK to XYZ ---------------------------------------------------------------------------

// 8-bit Lab of four pixels to the words X, Y, Z (Lab to XYZ of the optimized kernels), each
// pixel's words packed as X | Y << 16 | Z << 32: the a and b terms are formed in single
// precision, exact because every value stays below 2^24.
inline void LabToXYZ4(const int lab[4][3], const uint16_t* yOfL, uint64_t xyz[4]) {
  const __m128i L = _mm_setr_epi32(lab[0][0], lab[1][0], lab[2][0], lab[3][0]);
  const __m128 a = _mm_cvtepi32_ps(_mm_setr_epi32(lab[0][1], lab[1][1], lab[2][1], lab[3][1]));
  const __m128 b = _mm_cvtepi32_ps(_mm_setr_epi32(lab[0][2], lab[1][2], lab[2][2], lab[3][2]));
  const __m128i lw = _mm_add_epi32(_mm_slli_epi32(L, 7),
                                   _mm_srai_epi32(_mm_add_epi32(L, _mm_set1_epi32(1)), 1));
  const __m128i aTerm = _mm_srai_epi32(
      _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(a, _mm_set1_ps(19462.0f)), _mm_set1_ps(2491008.0f))), 8);
  const __m128i bTerm = _mm_srai_epi32(
      _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(b, _mm_set1_ps(24327.0f)), _mm_set1_ps(3113792.0f))), 7);
  alignas(16) int32_t w[12];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), lw);
  _mm_store_si128(reinterpret_cast<__m128i*>(w + 4), _mm_add_epi32(lw, aTerm));
  _mm_store_si128(reinterpret_cast<__m128i*>(w + 8), _mm_sub_epi32(lw, bTerm));
  for (int j = 0; j < 4; ++j) {
    const int x = w[4 + j], z = w[8 + j];
    const uint64_t Y = uint64_t(opt::LookupLightness(yOfL, w[j]));
    const uint64_t X = x <= 0 ? 0 : x >= 42656 ? 65535 : uint64_t(opt::LookupLightness(yOfL, x));
    const uint64_t Z = z <= 0 ? 0 : z >= 42656 ? 65535 : uint64_t(opt::LookupLightness(yOfL, z));
    xyz[j] = X | Y << 16 | Z << 32;
  }
}

// The interpolation works on locals, which stay in registers, and stores its three results once.
ZOL_KERNEL_INLINE void InterpolateLab(const ZOLCMYKtoLabTables& t, const uint8_t* p, int lab[3]) {
  int s[4], o[3];
  #pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) s[c] = t.curves[c][p[c]] * 8;
  opt::Multilinear4<9, 3, 3>(t.slices, s, o);
  lab[0] = o[0], lab[1] = o[1], lab[2] = o[2];
}

// Words 1..3 of a 'PXYZ' pixel; the pad word stays as it was.
inline void WriteXYZ(uint8_t* d, uint64_t xyz) {
  const uint16_t x = uint16_t(xyz);
  const uint32_t yz = uint32_t(xyz >> 16);
  std::memcpy(d + 2, &x, 2);
  std::memcpy(d + 4, &yz, 4);
}

}  // namespace

// Output bytes equal the portable ones or come from the neighbouring entry of the same table.
void ApplyMatrixRGBtoRGBSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperRGBtoRGB*>(tables);
  const MatrixVectors k = LoadMatrix(t.matrix, 32768.0f, kRGBSumLimit);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const __m128i channels = _mm_set1_epi32(int32_t(0xFFFFFF00u));
  // The previous step's sources are kept here, not re-read: in place they are overwritten.
  __m128i prevSource = _mm_setzero_si128();
  // The outputs stay in general registers: a vector built from them would wait on a store.
  uint64_t prevLo = 0, prevHi = 0;
  bool havePrev = false;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 16, d += 16) {
    const __m128i key =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), channels);
    if (!havePrev || _mm_movemask_epi8(_mm_cmpeq_epi32(key, prevSource)) != 0xFFFF) {
      __m128 u[3];
      __m128i idx[3];
      CurveLanes(t.curves, s, 4, u);
      Rows<16>(k, u[0], u[1], u[2], idx);
      const PixelPairs o = TablePixels(t.outputTables, idx);
      prevLo = o.lo, prevHi = o.hi;
      prevSource = key;
      havePrev = true;
    }
    StorePairs(d, prevLo, prevHi);
  }
  uint32_t lastSource = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(prevSource, 0xFF)));
  uint32_t lastOut = uint32_t(prevHi >> 32);
  for (; p < count; ++p, s += 4, d += 4) {
    const uint32_t key = Channels(s);
    if (!(havePrev && key == lastSource)) {
      __m128 u[3];
      __m128i idx[3];
      CurveLanes(t.curves, s, 1, u);
      Rows<16>(k, u[0], u[1], u[2], idx);
      lastSource = key, lastOut = uint32_t(TablePixels(t.outputTables, idx).lo);
      havePrev = true;
    }
    std::memcpy(d, &lastOut, 4);
  }
}

// The pad word of every output pixel is 0. Output words equal the portable ones or differ by one.
void ApplyMatrixRGBtoXYZSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperRGBtoXYZ*>(tables);
  const MatrixVectors k = LoadMatrix(t.matrix, 4096.0f, kXYZSumLimit);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  // n pixels (1..4) as {0, X, Y, Z} words into out.
  auto compute = [&](const uint8_t* sp, uint32_t n, __m128i out[2]) {
    __m128 u[3];
    __m128i w[3];
    CurveLanes(t.curves, sp, n, u);
    Rows<13>(k, u[0], u[1], u[2], w);
    // {X, Y, Z} per pixel to {0, X, Y, Z}: interleave as 32-bit {0|X, Y|Z} pairs.
    const __m128i zx = _mm_slli_epi32(w[0], 16);                   // X in the high half
    const __m128i yz = _mm_or_si128(w[1], _mm_slli_epi32(w[2], 16));
    out[0] = _mm_unpacklo_epi32(zx, yz);
    out[1] = _mm_unpackhi_epi32(zx, yz);
  };
  const __m128i channels = _mm_set1_epi32(int32_t(0xFFFFFF00u));
  __m128i prevSource = _mm_setzero_si128();
  __m128i prevOut[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  bool havePrev = false;
  uint32_t p = 0;
  const uint32_t head = PixelsBeforeAlignment(d, 8, count) ? 1 : 0;
  for (; p < head; ++p, s += 4, d += 8) {
    __m128i out[2];
    compute(s, 1, out);
    vec::Store64(d, out[0]);
  }
  for (; p + 4 <= count; p += 4, s += 16, d += 32) {
    const __m128i key =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), channels);
    if (!havePrev || _mm_movemask_epi8(_mm_cmpeq_epi32(key, prevSource)) != 0xFFFF) {
      prevSource = key;
      compute(s, 4, prevOut);
      havePrev = true;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), prevOut[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), prevOut[1]);
  }
  uint32_t lastSource = 0;
  __m128i lastOut = _mm_setzero_si128();
  bool haveLast = false;
  for (; p < count; ++p, s += 4, d += 8) {
    const uint32_t key = Channels(s);
    if (!(haveLast && key == lastSource)) {
      __m128i out[2];
      compute(s, 1, out);
      lastSource = key, lastOut = out[0];
      haveLast = true;
    }
    vec::Store64(d, lastOut);
  }
}

// Output bytes equal the portable ones or come from the neighbouring entry of the same table.
// Every step reads its source pixels before it writes, so the kernel also works in place.
void ApplyXYZtoMatrixRGBSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperXYZtoRGB*>(tables);
  const MatrixVectors k = LoadMatrix(t.matrix, 32768.0f, kRGBSumLimit);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const __m128i words = _mm_set1_epi64x(int64_t(0xFFFFFFFFFFFF0000ull));  // X, Y, Z, not the pad
  __m128i prevA = _mm_setzero_si128(), prevB = _mm_setzero_si128(), prevOut = _mm_setzero_si128();
  bool havePrev = false;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 32, d += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i ka = _mm_and_si128(a, words), kb = _mm_and_si128(b, words);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi32(ka, prevA), _mm_cmpeq_epi32(kb, prevB));
    if (!havePrev || _mm_movemask_epi8(same) != 0xFFFF) {
      __m128 u[3];
      __m128i idx[3];
      WordLanes(a, b, u);
      Rows<16>(k, u[0], u[1], u[2], idx);
      prevOut = TableBytes(t.outputTables, idx);
      prevA = ka, prevB = kb;
      havePrev = true;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), prevOut);
  }
  uint64_t lastKey = uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(prevB, prevB)));
  uint32_t lastOut = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(prevOut, 0xFF)));
  for (; p < count; ++p, s += 8, d += 4) {
    const uint64_t key = XYZKey(s);
    if (!(havePrev && key == lastKey)) {
      const __m128i a = vec::Load64(s);
      __m128 u[3];
      __m128i idx[3];
      WordLanes(a, a, u);
      Rows<16>(k, u[0], u[1], u[2], idx);
      lastKey = key, lastOut = uint32_t(_mm_cvtsi128_si32(TableBytes(t.outputTables, idx)));
      havePrev = true;
    }
    std::memcpy(d, &lastOut, 4);
  }
}

// Every output word equals the portable kernel's, pad words included: a computed pixel keeps
// its pad word and a pixel equal to the one before repeats that pixel's eight bytes. A step
// that repeats the previous step's four sources copies their X, Y, Z, never the pad words.
void ApplyCMYKtoXYZSSE2(const void* source, void* destination, uint32_t count,
                        const void* tables) {
  const auto& t = *static_cast<const ZOLCMYKtoLabTables*>(tables);
  const uint16_t* yOfL = YOfLightnessTable();
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  __m128i prevStep = _mm_setzero_si128();
  uint64_t prevXYZ[4] = {};
  bool haveStep = false;
  uint32_t lastPixel = 0;
  bool haveLast = false;
  // Pixel j of a step: a repeat of the pixel before copies its eight bytes.
  auto place = [&](uint8_t* dp, uint32_t px, uint64_t xyz) {
    if (haveLast && px == lastPixel)
      std::memcpy(dp, dp - 8, 8);
    else
      WriteXYZ(dp, xyz);
    lastPixel = px;
    haveLast = true;
  };
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 16, d += 32) {
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    if (!haveStep || _mm_movemask_epi8(_mm_cmpeq_epi32(step, prevStep)) != 0xFFFF) {
      int lab[4][3];
      for (int j = 0; j < 4; ++j) InterpolateLab(t, s + 4 * j, lab[j]);
      LabToXYZ4(lab, yOfL, prevXYZ);
      prevStep = step;
      haveStep = true;
    }
    uint32_t px[4];
    std::memcpy(px, s, 16);
    for (int j = 0; j < 4; ++j) place(d + 8 * j, px[j], prevXYZ[j]);
  }
  for (; p < count; ++p, s += 4, d += 8) {
    uint32_t px;
    std::memcpy(&px, s, 4);
    if (haveLast && px == lastPixel) {
      std::memcpy(d, d - 8, 8);
      continue;
    }
    int lab[4][3];
    InterpolateLab(t, s, lab[0]);
    for (int j = 1; j < 4; ++j) std::memcpy(lab[j], lab[0], sizeof lab[0]);
    uint64_t xyz[4];
    LabToXYZ4(lab, yOfL, xyz);
    place(d, px, xyz[0]);
  }
}

}  // namespace zol::sse2
