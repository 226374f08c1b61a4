// Multilinear interpolation of grids with four bytes per node, all four bytes at once.
//
// Every linear step lerp(a, b, f) = a + (((b - a) f + 16384) >> 15) equals
// (a (32768 - f) + b f + 16384) >> 15, because a 32768 is a whole multiple of the divisor. That
// form is one multiply-add of 16-bit pairs (a, b) by (32768 - f, f) per output byte, so the
// four bytes of a node pair go through one step together, with exactly the rounding of the
// scalar steps. A step whose fraction is 0 reads no upper node: its upper node is the lower one
// again and its weights (32767, 1) give a exactly.
//
// The results are those of Multilinear3/Multilinear4 in optimized_interp.h, byte for byte; the
// lanes are used where the compiler targets SSE2, else the scalar interpolation serves.
#pragma once
#include <cstdint>
#include "kernels/optimized_interp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZOL_OPT_LANES 1
#else
#define ZOL_OPT_LANES 0
#endif

namespace zol::opt {

#if ZOL_OPT_LANES

namespace lanes {

// (32768 - f, f) in every pair of 16-bit lanes; (32767, 1) for f = 0.
ZOL_KERNEL_INLINE __m128i Weights(int f) {
  const int w = f ? (f << 16) | (32768 - f) : (1 << 16) | 32767;
  return _mm_set1_epi32(w);
}

// The four bytes of nodes a and b as the 16-bit lanes a0 b0 a1 b1 a2 b2 a3 b3.
ZOL_KERNEL_INLINE __m128i NodePair(const uint8_t* a, const uint8_t* b) {
  const __m128i va = _mm_cvtsi32_si128(int(Load32(a)));
  const __m128i vb = _mm_cvtsi32_si128(int(Load32(b)));
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(va, vb), _mm_setzero_si128());
}

// One step over four pairs: four 32-bit results 0..255.
ZOL_KERNEL_INLINE __m128i Step(__m128i pairs, __m128i w) {
  return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, w), _mm_set1_epi32(16384)), 15);
}

// Two step results as the pairs of the next step (values below 256 fit a 16-bit lane).
ZOL_KERNEL_INLINE __m128i Join(__m128i lo, __m128i hi) { return _mm_or_si128(lo, _mm_slli_epi32(hi, 16)); }

// The four 32-bit results as the bytes of one 32-bit word, byte c from lane c.
ZOL_KERNEL_INLINE uint32_t Bytes(__m128i v) {
  const __m128i w = _mm_packs_epi32(v, v);
  return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}

// A square of channels 1 and 2 at p: along channel 2 (step d2), then channel 1 (step d1).
ZOL_KERNEL_INLINE __m128i Square(const uint8_t* p, int d1, int d2, __m128i w1, __m128i w2) {
  const __m128i x0 = Step(NodePair(p, p + d2), w2);
  const __m128i x1 = Step(NodePair(p + d1, p + d1 + d2), w2);
  return Step(Join(x0, x1), w1);
}

}  // namespace lanes

// Three channels, channel 0 across slices; the four node bytes interpolated, returned as the
// bytes of a 32-bit word in node order.
template <int N>
ZOL_KERNEL_INLINE uint32_t MultilinearBytes3(const uint8_t* const* slices, const int* s) {
  constexpr int S = 4;
  const int i0 = Index(s[0]), f0 = Fraction(s[0]), f1 = Fraction(s[1]), f2 = Fraction(s[2]);
  const int off = (Index(s[1]) * N + Index(s[2])) * S;
  const uint8_t* lo = slices[i0] + off;
  const uint8_t* hi = f0 ? slices[i0 + 1] + off : lo;
  const int d1 = f1 ? N * S : 0, d2 = f2 ? S : 0;
  const __m128i w1 = lanes::Weights(f1), w2 = lanes::Weights(f2);
  const __m128i a = lanes::Square(lo, d1, d2, w1, w2);
  const __m128i b = lanes::Square(hi, d1, d2, w1, w2);
  return lanes::Bytes(lanes::Step(lanes::Join(a, b), lanes::Weights(f0)));
}

// Four channels (C across slices, then M, Y, K inside a slice), likewise.
template <int N>
ZOL_KERNEL_INLINE uint32_t MultilinearBytes4(const uint8_t* const* slices, const int* s) {
  constexpr int S = 4;
  const int i0 = Index(s[0]), f0 = Fraction(s[0]);
  const int f1 = Fraction(s[1]), f2 = Fraction(s[2]), f3 = Fraction(s[3]);
  const int off = ((Index(s[1]) * N + Index(s[2])) * N + Index(s[3])) * S;
  const uint8_t* lo = slices[i0] + off;
  const uint8_t* hi = f0 ? slices[i0 + 1] + off : lo;
  const int d1 = f1 ? N * N * S : 0, d2 = f2 ? N * S : 0, d3 = f3 ? S : 0;
  const __m128i w1 = lanes::Weights(f1), w2 = lanes::Weights(f2), w3 = lanes::Weights(f3);
  auto cube = [&](const uint8_t* p) {
    const __m128i a = lanes::Square(p, d2, d3, w2, w3);
    const __m128i b = lanes::Square(p + d1, d2, d3, w2, w3);
    return lanes::Step(lanes::Join(a, b), w1);
  };
  const __m128i a = cube(lo);
  const __m128i b = cube(hi);
  return lanes::Bytes(lanes::Step(lanes::Join(a, b), lanes::Weights(f0)));
}

#else

template <int N>
ZOL_KERNEL_INLINE uint32_t MultilinearBytes3(const uint8_t* const* slices, const int* s) {
  int o[4];
  Multilinear3<N, 4, 4>(slices, s, o);
  return Pack4(o[0], o[1], o[2], o[3]);
}

template <int N>
ZOL_KERNEL_INLINE uint32_t MultilinearBytes4(const uint8_t* const* slices, const int* s) {
  int o[4];
  Multilinear4<N, 4, 4>(slices, s, o);
  return Pack4(o[0], o[1], o[2], o[3]);
}

#endif

// (0, b0, b1, b2) of the interpolated node bytes b0..b3, as a 'prgb' or 'plab' pixel.
ZOL_KERNEL_INLINE uint32_t ShiftToChannels(uint32_t bytes) {
  uint8_t b[4];
  std::memcpy(b, &bytes, 4);
  return Pack4(0, b[0], b[1], b[2]);
}

}  // namespace zol::opt
