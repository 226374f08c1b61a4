// SSE2 multilinear interpolation in 16-bit colour lookup tables: four output channels per
// vector, one pixel per step. The rounds of linear steps (last input first), the form
// (b - a) f + a and the final 1/65535 scale are those of the portable kernels, so every output
// equals the portable one. Loads never read past a node's last output, so the grid needs no
// spare bytes behind its last value.
#include "core/float_mode.h"
#include "kernels/pipeline_kernels.h"
#include "kernels/sse2_kernels.h"
#include "kernels/sse2_vector.h"

namespace zol::sse2 {

namespace {

// n (1..4) consecutive 16-bit values as floats; lanes beyond n are 0.
inline __m128 LoadValues(const uint16_t* p, uint32_t n) {
  __m128i w;
  switch (n) {
    case 1: w = _mm_cvtsi32_si128(p[0]); break;
    case 2: w = vec::Load32(p); break;
    case 3: w = _mm_insert_epi16(vec::Load32(p), p[2], 2); break;
    default: w = vec::Load64(p); break;
  }
  return _mm_cvtepi32_ps(vec::Widen16(w));
}

inline __m128 Lerp(__m128 a, __m128 b, __m128 f) {
  return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(b, a), f), a);
}

inline void StoreValues(float* p, __m128 v, uint32_t n) {
  switch (n) {
    case 1: _mm_store_ss(p, v); break;
    case 2: _mm_storel_pi(reinterpret_cast<__m64*>(p), v); break;
    case 3: vec::Store3(p, v); break;
    default: _mm_storeu_ps(p, v); break;
  }
}

// The cell of each input and the fraction in it: the scaled value is clamped to 0..g - 2 in
// floating point before truncation; the fraction comes from the unclamped value, so inputs
// outside 0..1 extrapolate from the first or last cell.
struct CellVectors {
  int32_t index[4];
  __m128 fraction;
};

inline CellVectors Locate(__m128 x, __m128 scale, __m128 lastCell) {
  const __m128 s = _mm_mul_ps(x, scale);
  const __m128i i = _mm_cvttps_epi32(vec::Clamp(s, _mm_setzero_ps(), lastCell));
  CellVectors c;
  vec::ToArray(i, c.index);
  c.fraction = _mm_sub_ps(s, _mm_cvtepi32_ps(i));
  return c;
}

struct Grid3 {
  __m128 scale, lastCell;
  size_t st0, st1, st2;  // values per step along inputs 0, 1, 2
  size_t corner[8];      // corner k: bit 2 input 0, bit 1 input 1, bit 0 input 2
};

inline Grid3 MakeGrid3(const ZOLClutParams& b) {
  Grid3 g;
  const uint32_t* n = b.gridPoints;
  g.scale = _mm_setr_ps(float(n[0] - 1), float(n[1] - 1), float(n[2] - 1), 0.0f);
  g.lastCell = _mm_setr_ps(float(n[0] - 2), float(n[1] - 2), float(n[2] - 2), 0.0f);
  g.st2 = b.outputs;
  g.st1 = g.st2 * n[2];
  g.st0 = g.st1 * n[1];
  for (int k = 0; k < 8; ++k)
    g.corner[k] = ((k & 4) ? g.st0 : 0) + ((k & 2) ? g.st1 : 0) + ((k & 1) ? g.st2 : 0);
  return g;
}

// Outputs j..j+n-1 of one pixel from the eight corners of its cell.
inline __m128 Trilinear(const uint16_t* base, const size_t* corner, uint32_t n, __m128 f0,
                        __m128 f1, __m128 f2) {
  const __m128 e00 = Lerp(LoadValues(base + corner[0], n), LoadValues(base + corner[1], n), f2);
  const __m128 e01 = Lerp(LoadValues(base + corner[2], n), LoadValues(base + corner[3], n), f2);
  const __m128 e10 = Lerp(LoadValues(base + corner[4], n), LoadValues(base + corner[5], n), f2);
  const __m128 e11 = Lerp(LoadValues(base + corner[6], n), LoadValues(base + corner[7], n), f2);
  const __m128 e0 = Lerp(e00, e01, f1);
  const __m128 e1 = Lerp(e10, e11, f1);
  return _mm_mul_ps(Lerp(e0, e1, f0), _mm_set1_ps(kInv65535));
}

template <bool kFourOutputs>
void TrilinearRun(float* samples, uint32_t count, uint32_t stride, const ZOLClutParams& b) {
  const Grid3 g = MakeGrid3(b);
  const uint32_t outputs = kFourOutputs ? 4 : b.outputs;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const CellVectors c = Locate(_mm_loadu_ps(px), g.scale, g.lastCell);
    const uint16_t* base =
        b.grid + size_t(c.index[0]) * g.st0 + size_t(c.index[1]) * g.st1 + size_t(c.index[2]) * g.st2;
    const __m128 f0 = vec::Splat<0>(c.fraction);
    const __m128 f1 = vec::Splat<1>(c.fraction);
    const __m128 f2 = vec::Splat<2>(c.fraction);
    for (uint32_t j = 0; j < outputs; j += 4) {
      const uint32_t n = outputs - j < 4 ? outputs - j : 4;
      StoreValues(px + j, Trilinear(base + j, g.corner, n, f0, f1, f2), n);
    }
  }
}

}  // namespace

// Runs in the caller's floating-point mode.
void ClutTrilinearSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  TrilinearRun<false>(samples, count, stride, *static_cast<const ZOLClutParams*>(params));
}

// Runs in the caller's floating-point mode.
void ClutTrilinear4SSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  TrilinearRun<true>(samples, count, stride, *static_cast<const ZOLClutParams*>(params));
}

void ClutQuadrilinearSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto& b = *static_cast<const ZOLClutParams*>(params);
  const uint32_t* np = b.gridPoints;
  const __m128 scale = _mm_setr_ps(float(np[0] - 1), float(np[1] - 1), float(np[2] - 1),
                                   float(np[3] - 1));
  const __m128 lastCell = _mm_setr_ps(float(np[0] - 2), float(np[1] - 2), float(np[2] - 2),
                                      float(np[3] - 2));
  size_t st[4];
  st[3] = b.outputs;
  for (int k = 3; k-- > 0;) st[k] = st[k + 1] * np[k + 1];
  // Corner c has bit 3 for input 0 .. bit 0 for input 3.
  size_t corner[16];
  for (int c = 0; c < 16; ++c) {
    size_t off = 0;
    for (int k = 0; k < 4; ++k)
      if (c & (8 >> k)) off += st[k];
    corner[c] = off;
  }
  const uint32_t outputs = b.outputs;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const CellVectors c = Locate(_mm_loadu_ps(px), scale, lastCell);
    size_t offset = 0;
    for (int k = 0; k < 4; ++k) offset += size_t(c.index[k]) * st[k];
    const uint16_t* base = b.grid + offset;
    const __m128 f[4] = {vec::Splat<0>(c.fraction), vec::Splat<1>(c.fraction),
                         vec::Splat<2>(c.fraction), vec::Splat<3>(c.fraction)};
    for (uint32_t j = 0; j < outputs; j += 4) {
      const uint32_t n = outputs - j < 4 ? outputs - j : 4;
      __m128 e3[8];
      for (int i = 0; i < 8; ++i)
        e3[i] = Lerp(LoadValues(base + j + corner[2 * i], n),
                     LoadValues(base + j + corner[2 * i + 1], n), f[3]);
      __m128 e2[4];
      for (int i = 0; i < 4; ++i) e2[i] = Lerp(e3[2 * i], e3[2 * i + 1], f[2]);
      const __m128 e10 = Lerp(e2[0], e2[1], f[1]);
      const __m128 e11 = Lerp(e2[2], e2[3], f[1]);
      StoreValues(px + j, _mm_mul_ps(Lerp(e10, e11, f[0]), _mm_set1_ps(kInv65535)), n);
    }
  }
}

}  // namespace zol::sse2
