// Small vector helpers shared by the SSE2 variants. Internal to the kernels.
#pragma once
#include <emmintrin.h>
#include <cstdint>
#include <cstring>

namespace zol::sse2::vec {

// Clamp to lo..hi as the minimum with the upper bound, then the maximum with the lower bound.
// minps and maxps return their second operand when either is NaN, so a NaN lane becomes hi.
inline __m128 Clamp(__m128 v, __m128 lo, __m128 hi) { return _mm_max_ps(_mm_min_ps(v, hi), lo); }
inline __m128 Clamp01(__m128 v) { return Clamp(v, _mm_setzero_ps(), _mm_set1_ps(1.0f)); }
inline float Clamp01(float v) { return _mm_cvtss_f32(Clamp01(_mm_set_ss(v))); }

// Lanes 0..2 kept, lane 3 cleared.
inline __m128 KeepXYZ(__m128 v) {
  return _mm_and_ps(v, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
}

template <int kLane>
inline __m128 Splat(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// Three scalar stores: words beyond the third stay as they were.
inline void Store3(float* p, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
  _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// Four unsigned 32-bit lanes holding 0..65535 packed into four 16-bit words (SSE2 has no
// unsigned 32-to-16 pack: bias into the signed range, pack, unbias).
inline __m128i PackU16(__m128i v) {
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(v, bias), _mm_sub_epi32(v, bias));
  return _mm_xor_si128(packed, _mm_set1_epi16(int16_t(0x8000)));
}
inline __m128i PackU16(__m128i lo, __m128i hi) {
  const __m128i bias = _mm_set1_epi32(32768);
  const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(lo, bias), _mm_sub_epi32(hi, bias));
  return _mm_xor_si128(packed, _mm_set1_epi16(int16_t(0x8000)));
}

inline __m128i Load64(const void* p) {
  return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
inline void Store64(void* p, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
inline __m128i Load32(const void* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}
inline void Store32(void* p, __m128i v) {
  const int32_t w = _mm_cvtsi128_si32(v);
  std::memcpy(p, &w, 4);
}

// Four 16-bit words to four 32-bit integers (zero-extended) and to floats.
inline __m128i Widen16(__m128i words) { return _mm_unpacklo_epi16(words, _mm_setzero_si128()); }
inline __m128 Words4ToFloat(const void* p) { return _mm_cvtepi32_ps(Widen16(Load64(p))); }
// Four bytes to four 32-bit integers.
inline __m128i Widen8(__m128i bytes) {
  const __m128i z = _mm_setzero_si128();
  return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, z), z);
}

// The four 32-bit lanes of a vector as an array, and back.
inline void ToArray(__m128 v, float out[4]) { _mm_storeu_ps(out, v); }
inline void ToArray(__m128i v, int32_t out[4]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

}  // namespace zol::sse2::vec
