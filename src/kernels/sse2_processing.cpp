// SSE2 processing operations of the float pipeline: the matrices, the fixed Lab steps and the
// 2049-entry curves. Clamps follow the vector rule (NaN becomes the upper bound). The curve
// variants gather one channel of four pixels at a time; the power function is called only when a
// lane of the step needs it.
#include <cmath>
#include "core/float_mode.h"
#include "kernels/kernel_math.h"
#include "kernels/sse2_kernels.h"
#include "kernels/sse2_vector.h"

namespace zol::sse2 {

using vec::Clamp01;

void Pow4(const float base[4], const float exponent[4], float result[4]) {
  for (int i = 0; i < 4; ++i) result[i] = std::pow(base[i], exponent[i]);
}

namespace {

// ---- matrices ----------------------------------------------------------------------------

struct Columns {
  __m128 c0, c1, c2, offsets;
};

inline Columns LoadColumns(const float* m, const float* o) {
  Columns k;
  k.c0 = _mm_setr_ps(m[0], m[3], m[6], 0.0f);
  k.c1 = _mm_setr_ps(m[1], m[4], m[7], 0.0f);
  k.c2 = _mm_setr_ps(m[2], m[5], m[8], 0.0f);
  k.offsets = o ? _mm_setr_ps(o[0], o[1], o[2], 0.0f) : _mm_setzero_ps();
  return k;
}

// kOffsets: (x0 c0 + x1 c1) + (x2 c2 + o), which may differ from the portable grouping in the
// last bit. Without offsets: (x1 c1 + x0 c0) + x2 c2, the portable grouping.
template <bool kOffsets, bool kClamp>
inline __m128 MatrixPixel(__m128 x, const Columns& k) {
  const __m128 p0 = _mm_mul_ps(vec::Splat<0>(x), k.c0);
  const __m128 p1 = _mm_mul_ps(vec::Splat<1>(x), k.c1);
  const __m128 p2 = _mm_mul_ps(vec::Splat<2>(x), k.c2);
  __m128 y;
  if constexpr (kOffsets)
    y = _mm_add_ps(_mm_add_ps(p0, p1), _mm_add_ps(p2, k.offsets));
  else
    y = _mm_add_ps(_mm_add_ps(p1, p0), p2);
  return kClamp ? Clamp01(y) : y;
}

// At stride 4 every pixel is stored whole, so its fourth word receives the fourth lane (0 for
// finite channels); at other strides three scalars are stored and the rest stays.
template <bool kOffsets, bool kClamp>
void Matrix(float* samples, uint32_t count, uint32_t stride, const float* m, const float* o) {
  ZOLFloatModeGuard guard;
  const Columns k = LoadColumns(m, o);
  if (stride == 4) {
    uint32_t p = 0;
    for (; p + 2 <= count; p += 2) {
      float* px = samples + size_t(p) * 4;
      const __m128 a = _mm_loadu_ps(px), b = _mm_loadu_ps(px + 4);
      _mm_storeu_ps(px, MatrixPixel<kOffsets, kClamp>(a, k));
      _mm_storeu_ps(px + 4, MatrixPixel<kOffsets, kClamp>(b, k));
    }
    if (p < count) {
      float* px = samples + size_t(p) * 4;
      _mm_storeu_ps(px, MatrixPixel<kOffsets, kClamp>(_mm_loadu_ps(px), k));
    }
    return;
  }
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    vec::Store3(px, MatrixPixel<kOffsets, kClamp>(_mm_loadu_ps(px), k));
  }
}

// ---- 2049-entry curves ---------------------------------------------------------------------

// Channel values of up to four pixels at the stride; missing lanes repeat the first pixel.
inline __m128 Gather(const float* v, uint32_t stride, uint32_t n) {
  const float x0 = v[0];
  const float x1 = n > 1 ? v[stride] : x0;
  const float x2 = n > 2 ? v[2 * size_t(stride)] : x0;
  const float x3 = n > 3 ? v[3 * size_t(stride)] : x0;
  return _mm_setr_ps(x0, x1, x2, x3);
}

// Lane by lane out of the register: a store of the vector read back as four floats would put a
// round trip through memory into every step.
inline __attribute__((always_inline)) void Scatter(float* v, uint32_t stride, uint32_t n, __m128 r) {
  v[0] = _mm_cvtss_f32(r);
  if (n > 1) v[stride] = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 1));
  if (n > 2) v[2 * size_t(stride)] = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 2));
  if (n > 3) v[3 * size_t(stride)] = _mm_cvtss_f32(_mm_shuffle_ps(r, r, 3));
}

// (t[i+1] - t[i]) (s - i) + t[i] per lane for the indices idx.
// Each lane's two neighbouring entries come in one 8-byte load and are sorted into the lo and
// hi vectors by two rounds of shuffles.
inline __m128 PairAt(const float* t, int32_t i) {
  return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t + i)));
}

inline __m128 TableLanes(const float* t, __m128 s, __m128i idx) {
  int32_t i[4];
  vec::ToArray(idx, i);
  const __m128 p01 = _mm_unpacklo_ps(PairAt(t, i[0]), PairAt(t, i[1]));  // lo0 lo1 hi0 hi1
  const __m128 p23 = _mm_unpacklo_ps(PairAt(t, i[2]), PairAt(t, i[3]));  // lo2 lo3 hi2 hi3
  const __m128 lo = _mm_movelh_ps(p01, p23);
  const __m128 hi = _mm_movehl_ps(p23, p01);
  const __m128 f = _mm_sub_ps(s, _mm_cvtepi32_ps(idx));
  return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(hi, lo), f), lo);
}

// Index truncate(s) limited to 0..2048, clamped in floating point (NaN takes 2048).
inline __m128i Index2048(__m128 s) {
  return _mm_cvttps_epi32(vec::Clamp(s, _mm_setzero_ps(), _mm_set1_ps(2048.0f)));
}

inline __m128 Curve2049Lanes(const float* t, __m128 x) {
  const __m128 s = _mm_mul_ps(x, _mm_set1_ps(2048.0f));
  return Clamp01(TableLanes(t, s, Index2048(s)));
}

inline __m128 Abs(__m128 x) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), x); }

// The portable form of the gamma curve for one sample.
inline float GammaScalar(const float* t, float g, bool useTable, float x) {
  const float ax = std::fabs(x);
  float r;
  if (useTable && ax <= 1.0f) {
    const float s = ax * 2048.0f;
    const int32_t i = kmath::TruncIndex(s, 2048);
    r = t[i] + (t[i + 1] - t[i]) * (s - float(i));
  } else {
    r = std::pow(ax, g);
  }
  return x < 0.0f ? -r : r;
}

inline __m128 GammaLanes(const float* t, float g, bool useTable, __m128 x) {
  const __m128 a = Abs(x);
  const __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
  const __m128 above = _mm_cmpgt_ps(a, _mm_set1_ps(1.0f));
  const int aboveMask = _mm_movemask_ps(above);
  float base[4], exps[4] = {g, g, g, g}, pw[4];
  vec::ToArray(a, base);
  __m128 v;
  if (!useTable || aboveMask == 0xF) {
    Pow4(base, exps, pw);
    v = _mm_loadu_ps(pw);
  } else {
    const __m128 s = _mm_mul_ps(a, _mm_set1_ps(2048.0f));
    v = TableLanes(t, s, _mm_cvttps_epi32(_mm_min_ps(s, _mm_set1_ps(2048.0f))));
    if (aboveMask != 0) {
      Pow4(base, exps, pw);
      const __m128 p = _mm_loadu_ps(pw);
      v = _mm_or_ps(_mm_and_ps(above, p), _mm_andnot_ps(above, v));
    }
  }
  // 0 - v: a zero result stays +0.
  const __m128 flipped = _mm_sub_ps(_mm_setzero_ps(), v);
  return _mm_or_ps(_mm_and_ps(negative, flipped), _mm_andnot_ps(negative, v));
}

// sign (x >= 0 ? 1 : -1, NaN negative) times sqrt(sign x): -0 gives -0. The products with the
// sign are sign-bit flips: a multiplication would flush a denormal input to zero under
// flush-to-zero, where the square root of its magnitude is an ordinary number.
inline __m128 SignedSqrtLanes(__m128 x) {
  const __m128 nonNegative = _mm_cmpge_ps(x, _mm_setzero_ps());
  const __m128 flip = _mm_andnot_ps(nonNegative, _mm_set1_ps(-0.0f));
  return _mm_xor_ps(flip, _mm_sqrt_ps(_mm_xor_ps(flip, x)));
}

struct PowerCurve {
  const float* t;
  float g, a, b, c;  // a already divided by 2048, as the portable kernel scales it
  uint32_t threshold;
  float twiceFirst;
};

inline float PowerScalar(const PowerCurve& k, float x) {
  const float s = std::fabs(x) * 2048.0f;
  float r;
  if (s <= float(k.threshold)) {
    const int32_t i = kmath::TruncIndex(s, 2048);
    r = k.t[i] + (k.t[i + 1] - k.t[i]) * (s - float(i));
  } else {
    r = std::pow(s * k.a + k.b, k.g) + k.c;
  }
  return x >= 0.0f ? r : k.twiceFirst - r;
}

// powf(base, g) per lane, the scalar call of the portable kernel. The lanes are taken out and
// put back in registers: four scalar stores reloaded as one vector would stall the reload.
inline __m128 PowLanes(__m128 base, float g) {
  const float b0 = _mm_cvtss_f32(base);
  const float b1 = _mm_cvtss_f32(_mm_shuffle_ps(base, base, _MM_SHUFFLE(1, 1, 1, 1)));
  const float b2 = _mm_cvtss_f32(_mm_movehl_ps(base, base));
  const float b3 = _mm_cvtss_f32(_mm_shuffle_ps(base, base, _MM_SHUFFLE(3, 3, 3, 3)));
  const float p0 = std::pow(b0, g), p1 = std::pow(b1, g), p2 = std::pow(b2, g), p3 = std::pow(b3, g);
  return _mm_setr_ps(p0, p1, p2, p3);
}

// Inside a four-pixel step a sample with s exactly at the threshold takes the power branch.
inline __m128 PowerLanes(const PowerCurve& k, __m128 x) {
  const __m128 s = _mm_mul_ps(Abs(x), _mm_set1_ps(2048.0f));
  const __m128 negative = _mm_cmplt_ps(x, _mm_setzero_ps());
  const __m128 below = _mm_cmplt_ps(s, _mm_set1_ps(float(k.threshold)));
  const int belowMask = _mm_movemask_ps(below);
  __m128 v = _mm_setzero_ps();
  if (belowMask != 0) {
    // Lanes at or above the threshold read entry T - 1 only to stay inside the table.
    const __m128i truncated = _mm_cvttps_epi32(_mm_and_ps(below, s));
    const __m128i fallback = _mm_set1_epi32(int32_t(k.threshold) - 1);
    const __m128i belowI = _mm_castps_si128(below);
    const __m128i idx = _mm_or_si128(_mm_and_si128(belowI, truncated),
                                     _mm_andnot_si128(belowI, fallback));
    v = TableLanes(k.t, s, idx);
  }
  if (belowMask != 0xF) {
    const __m128 p = _mm_add_ps(PowLanes(_mm_add_ps(_mm_mul_ps(s, _mm_set1_ps(k.a)), _mm_set1_ps(k.b)), k.g),
                                _mm_set1_ps(k.c));
    v = _mm_or_ps(_mm_and_ps(below, v), _mm_andnot_ps(below, p));
  }
  const __m128 mirrored = _mm_sub_ps(_mm_set1_ps(k.twiceFirst), v);
  return _mm_or_ps(_mm_and_ps(negative, mirrored), _mm_andnot_ps(negative, v));
}

}  // namespace

void OpMatrixOffsetSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMatrixOffsetParams*>(params);
  Matrix<true, false>(samples, count, stride, b->matrix, b->offsets);
}

void OpMatrixOffsetClampSSE2(float* samples, uint32_t count, uint32_t stride,
                             const void* params) {
  const auto* b = static_cast<const ZOLMatrixOffsetParams*>(params);
  Matrix<true, true>(samples, count, stride, b->matrix, b->offsets);
}

void OpMatrixClampSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMatrixParams*>(params);
  Matrix<false, true>(samples, count, stride, b->matrix, nullptr);
}

void OpScaleClampSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const float* s = static_cast<const ZOLVector3Params*>(params)->v;
  ZOLFloatModeGuard guard;
  const __m128 scale = _mm_setr_ps(s[0], s[1], s[2], 0.0f);
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    vec::Store3(px, Clamp01(_mm_mul_ps(scale, _mm_loadu_ps(px))));
  }
}

// Runs in the caller's floating-point mode.
void OpGrayTo3SSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const float* c = static_cast<const ZOLVector3Params*>(params)->v;
  const __m128 scale = _mm_setr_ps(c[0], c[1], c[2], 0.0f);
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    vec::Store3(px, Clamp01(_mm_mul_ps(scale, _mm_set1_ps(px[0]))));
  }
}

// Runs in the caller's floating-point mode.
void OpWeightedGraySSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const float* w = static_cast<const ZOLVector3Params*>(params)->v;
  const __m128 w0 = _mm_set_ss(w[0]), w1 = _mm_set_ss(w[1]), w2 = _mm_set_ss(w[2]);
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const __m128 y = _mm_add_ss(
        _mm_add_ss(_mm_mul_ss(w1, _mm_set_ss(px[1])), _mm_mul_ss(w0, _mm_set_ss(px[0]))),
        _mm_mul_ss(w2, _mm_set_ss(px[2])));
    vec::Store3(px, Clamp01(y));  // lanes 1 and 2 of y are 0
  }
}

// L = clamp01(1.6 y) (also clamped below, unlike the portable step), a and b as the portable
// step. Runs in the caller's floating-point mode.
void OpLabFromFSSE2(float* samples, uint32_t count, uint32_t stride, const void*) {
  const __m128 scale = _mm_setr_ps(1.6f, 2.6939654f, 1.0775862f, 0.0f);
  const __m128 bias = _mm_setr_ps(0.0f, 0.5f, 0.5f, 0.0f);
  auto lab = [&](__m128 x) {
    // {y, x, y, _} - {0, y, z, _}
    const __m128 a = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 1, 0, 1));
    const __m128 b = _mm_and_ps(x, _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, 0)));
    const __m128 d = _mm_sub_ps(a, b);
    return vec::KeepXYZ(Clamp01(_mm_add_ps(_mm_mul_ps(d, scale), bias)));
  };
  uint32_t p = 0;
  for (; p + 2 <= count; p += 2) {
    float* px = samples + size_t(p) * stride;
    float* qx = px + stride;
    const __m128 a = _mm_loadu_ps(px), b = _mm_loadu_ps(qx);
    _mm_storeu_ps(px, lab(a));
    _mm_storeu_ps(qx, lab(b));
  }
  if (p < count) {
    float* px = samples + size_t(p) * stride;
    vec::Store3(px, lab(_mm_loadu_ps(px)));
  }
}

// out1 = clamp01((2 L) 0.3125), clamped unlike the portable step; out0 and out2 equal the
// portable values; the fourth word becomes 0. Runs in the caller's floating-point mode.
void OpFFromLabSSE2(float* samples, uint32_t count, uint32_t stride, const void*) {
  const __m128 half = _mm_setr_ps(0.5f, 0.0f, 0.5f, 0.0f);
  const __m128 slope = _mm_setr_ps(0.59392005f, 1.0f, -1.4848f, 0.0f);
  const __m128 scale = _mm_setr_ps(0.625f, 0.3125f, 0.625f, 0.0f);
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const __m128 x = _mm_loadu_ps(px);  // {L, a, b, _}
    const __m128 ab = _mm_shuffle_ps(x, x, _MM_SHUFFLE(3, 2, 0, 1));  // {a, L, b, _}
    const __m128 y = _mm_mul_ps(_mm_sub_ps(ab, half), slope);       // {(a-.5)k, L, (b-.5)k', _}
    const __m128 sum = _mm_add_ps(vec::Splat<0>(x), y);
    _mm_storeu_ps(px, vec::KeepXYZ(Clamp01(_mm_mul_ps(sum, scale))));
  }
}

void OpCurve2049SSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, v += 4 * size_t(stride))
    Scatter(v, stride, 4, Curve2049Lanes(b->table, Gather(v, stride, 4)));
  for (; p < count; ++p, v += stride) *v = _mm_cvtss_f32(Curve2049Lanes(b->table, _mm_set1_ps(*v)));
}

void OpGammaCurveSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  const float g = b->curve[0];
  const bool useTable = double(g) >= 0.4 && g <= 2.5f;
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, v += 4 * size_t(stride))
    Scatter(v, stride, 4, GammaLanes(b->table, g, useTable, Gather(v, stride, 4)));
  for (; p < count; ++p, v += stride) *v = GammaScalar(b->table, g, useTable, *v);
}

void OpSignedSqrtSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, v += 4 * size_t(stride))
    Scatter(v, stride, 4, SignedSqrtLanes(Gather(v, stride, 4)));
  for (; p < count; ++p, v += stride) *v = _mm_cvtss_f32(SignedSqrtLanes(_mm_set_ss(*v)));
}

void OpCurve2049PowerSSE2(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  const float* ext = b->extension;
  const PowerCurve k{b->table, ext[0], ext[1] * (1.0f / 2048.0f), ext[2], ext[3], b->threshold,
                     2.0f * b->table[0]};
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, v += 4 * size_t(stride))
    Scatter(v, stride, 4, PowerLanes(k, Gather(v, stride, 4)));
  for (; p < count; ++p, v += stride) *v = PowerScalar(k, *v);
}

}  // namespace zol::sse2
