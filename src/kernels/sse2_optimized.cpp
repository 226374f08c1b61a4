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

inline MatrixVectors LoadMatrix(const int16_t (*m)[3], float round, float hi) {
  MatrixVectors k;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) k.m[r][c] = _mm_set1_ps(float(m[r][c]));
  k.round = _mm_set1_ps(round);
  k.hi = _mm_set1_ps(hi);
  return k;
}

template <int kShift>
inline void Rows(const MatrixVectors& k, __m128 u0, __m128 u1, __m128 u2, __m128i out[3]) {
  for (int r = 0; r < 3; ++r) {
    const __m128 s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(u1, k.m[r][1]), _mm_mul_ps(u0, k.m[r][0])),
                                _mm_add_ps(_mm_mul_ps(u2, k.m[r][2]), k.round));
    out[r] = _mm_srai_epi32(_mm_cvtps_epi32(vec::Clamp(s, _mm_setzero_ps(), k.hi)), kShift);
  }
}

constexpr float kRGBSumLimit = 268435456.0f;  // 4096 << 16: output-table index 4096
constexpr float kXYZSumLimit = 536862720.0f;  // 65535 << 13: XYZ word 65535

// Up to four 'prgb' pixels through the input curves; missing lanes repeat the first pixel.
inline void CurveLanes(const uint16_t (*curves)[256], const uint8_t* s, uint32_t n, __m128 u[3]) {
  float v[3][4];
  for (uint32_t j = 0; j < 4; ++j) {
    const uint8_t* p = s + 4 * (j < n ? j : 0);
    for (int c = 0; c < 3; ++c) v[c][j] = float(curves[c][p[c + 1]]);
  }
  for (int c = 0; c < 3; ++c) u[c] = _mm_loadu_ps(v[c]);
}

inline void WordLanes(const uint8_t* s, uint32_t n, __m128 u[3]) {
  float v[3][4];
  for (uint32_t j = 0; j < 4; ++j) {
    const uint8_t* p = s + 8 * (j < n ? j : 0);
    for (int c = 0; c < 3; ++c) {
      uint16_t w;
      std::memcpy(&w, p + 2 * (c + 1), 2);
      v[c][j] = float(w);
    }
  }
  for (int c = 0; c < 3; ++c) u[c] = _mm_loadu_ps(v[c]);
}

// Pixels as {0, T0[i0], T1[i1], T2[i2]}; indices are already within 0..4096.
inline void TableBytes(const uint8_t (*tables)[kMatrixOutputEntries], const __m128i idx[3],
                       uint32_t out[4]) {
  int32_t i[3][4];
  for (int c = 0; c < 3; ++c) vec::ToArray(idx[c], i[c]);
  for (int j = 0; j < 4; ++j) {
    const uint8_t px[4] = {0, tables[0][i[0][j]], tables[1][i[1][j]], tables[2][i[2][j]]};
    std::memcpy(&out[j], px, 4);
  }
}

inline uint32_t Channels(const uint8_t* p) {  // bytes 1..3 of a 'prgb' pixel
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v & 0xFFFFFF00u;
}

inline bool SameChannels4(const uint8_t* s, const uint32_t prev[4]) {
  return Channels(s) == prev[0] && Channels(s + 4) == prev[1] && Channels(s + 8) == prev[2] &&
         Channels(s + 12) == prev[3];
}

// Words 1..3 of a 'PXYZ' pixel.
inline uint64_t XYZKey(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v & 0xFFFFFFFFFFFF0000ull;
}

// ---- CMYK to XYZ ---------------------------------------------------------------------------

// 8-bit Lab of four pixels to the words X, Y, Z (Lab to XYZ of the optimized kernels): the a
// and b terms are formed in single precision, exact because every value stays below 2^24.
inline void LabToXYZ4(const int lab[4][3], const uint16_t* yOfL, uint16_t xyz[4][3]) {
  const __m128i L = _mm_setr_epi32(lab[0][0], lab[1][0], lab[2][0], lab[3][0]);
  const __m128 a = _mm_setr_ps(float(lab[0][1]), float(lab[1][1]), float(lab[2][1]), float(lab[3][1]));
  const __m128 b = _mm_setr_ps(float(lab[0][2]), float(lab[1][2]), float(lab[2][2]), float(lab[3][2]));
  const __m128i lw = _mm_add_epi32(_mm_slli_epi32(L, 7),
                                   _mm_srai_epi32(_mm_add_epi32(L, _mm_set1_epi32(1)), 1));
  const __m128i aTerm = _mm_srai_epi32(
      _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(a, _mm_set1_ps(19462.0f)), _mm_set1_ps(2491008.0f))), 8);
  const __m128i bTerm = _mm_srai_epi32(
      _mm_cvtps_epi32(_mm_sub_ps(_mm_mul_ps(b, _mm_set1_ps(24327.0f)), _mm_set1_ps(3113792.0f))), 7);
  int32_t w[4], x[4], z[4];
  vec::ToArray(lw, w);
  vec::ToArray(_mm_add_epi32(lw, aTerm), x);
  vec::ToArray(_mm_sub_epi32(lw, bTerm), z);
  for (int j = 0; j < 4; ++j) {
    xyz[j][1] = uint16_t(opt::LookupLightness(yOfL, w[j]));
    xyz[j][0] = x[j] <= 0 ? 0 : x[j] >= 42656 ? 65535 : uint16_t(opt::LookupLightness(yOfL, x[j]));
    xyz[j][2] = z[j] <= 0 ? 0 : z[j] >= 42656 ? 65535 : uint16_t(opt::LookupLightness(yOfL, z[j]));
  }
}

inline void InterpolateLab(const ZOLCMYKtoLabTables& t, const uint8_t* p, int lab[3]) {
  int s[4];
  for (int c = 0; c < 4; ++c) s[c] = t.curves[c][p[c]] * 8;
  opt::Multilinear4<9, 3, 3>(t.slices, s, lab);
}

inline void WriteXYZ(uint8_t* d, const uint16_t xyz[3]) { std::memcpy(d + 2, xyz, 6); }

}  // namespace

// Output bytes equal the portable ones or come from the neighbouring entry of the same table.
void ApplyMatrixRGBtoRGBSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperRGBtoRGB*>(tables);
  const MatrixVectors k = LoadMatrix(t.matrix, 32768.0f, kRGBSumLimit);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  // The previous step's sources are kept here, not re-read: in place they are overwritten.
  uint32_t prevSource[4] = {}, prevOut[4] = {};
  bool havePrev = false;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 16, d += 16) {
    if (!(havePrev && SameChannels4(s, prevSource))) {
      for (int j = 0; j < 4; ++j) prevSource[j] = Channels(s + 4 * j);
      __m128 u[3];
      __m128i idx[3];
      CurveLanes(t.curves, s, 4, u);
      Rows<16>(k, u[0], u[1], u[2], idx);
      TableBytes(t.outputTables, idx, prevOut);
      havePrev = true;
    }
    std::memcpy(d, prevOut, 16);
  }
  uint32_t lastSource = prevSource[3], lastOut = prevOut[3];
  for (; p < count; ++p, s += 4, d += 4) {
    const uint32_t key = Channels(s);
    if (!(havePrev && key == lastSource)) {
      __m128 u[3];
      __m128i idx[3];
      uint32_t out[4];
      CurveLanes(t.curves, s, 1, u);
      Rows<16>(k, u[0], u[1], u[2], idx);
      TableBytes(t.outputTables, idx, out);
      lastSource = key, lastOut = out[0];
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
  uint32_t prevSource[4] = {};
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
    if (!(havePrev && SameChannels4(s, prevSource))) {
      for (int j = 0; j < 4; ++j) prevSource[j] = Channels(s + 4 * j);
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
void ApplyXYZtoMatrixRGBSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables) {
  const auto& t = *static_cast<const ZOLMatrixShaperXYZtoRGB*>(tables);
  const MatrixVectors k = LoadMatrix(t.matrix, 32768.0f, kRGBSumLimit);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint64_t lastKey = 0;
  uint32_t lastOut = 0;
  bool haveLast = false;
  uint32_t p = 0;
  while (p < count) {
    const uint64_t key = XYZKey(s);
    if (haveLast && key == lastKey) {
      std::memcpy(d, &lastOut, 4);
      ++p, s += 8, d += 4;
      continue;
    }
    const uint32_t n = count - p >= 4 ? 4 : 1;
    __m128 u[3];
    __m128i idx[3];
    uint32_t out[4];
    WordLanes(s, n, u);
    Rows<16>(k, u[0], u[1], u[2], idx);
    TableBytes(t.outputTables, idx, out);
    std::memcpy(d, out, 4 * n);
    lastKey = XYZKey(s + 8 * (n - 1)), lastOut = out[n - 1];
    haveLast = true;
    p += n, s += 8 * n, d += 4 * n;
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
  uint32_t prevStep[4] = {};
  uint16_t prevXYZ[4][3] = {};
  bool haveStep = false;
  uint32_t lastPixel = 0;
  bool haveLast = false;
  // Pixel j of a step: a repeat of the pixel before copies its eight bytes.
  auto place = [&](uint8_t* dp, uint32_t px, const uint16_t xyz[3]) {
    if (haveLast && px == lastPixel)
      std::memcpy(dp, dp - 8, 8);
    else
      WriteXYZ(dp, xyz);
    lastPixel = px;
    haveLast = true;
  };
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 16, d += 32) {
    uint32_t px[4];
    std::memcpy(px, s, 16);
    if (!(haveStep && std::memcmp(px, prevStep, 16) == 0)) {
      int lab[4][3];
      for (int j = 0; j < 4; ++j) InterpolateLab(t, s + 4 * j, lab[j]);
      LabToXYZ4(lab, yOfL, prevXYZ);
      std::memcpy(prevStep, px, 16);
      haveStep = true;
    }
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
    uint16_t xyz[4][3];
    LabToXYZ4(lab, yOfL, xyz);
    place(d, px, xyz[0]);
  }
}

}  // namespace zol::sse2
