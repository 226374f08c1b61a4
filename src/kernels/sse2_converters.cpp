// SSE2 encoding converters: the plain 15-bit to 8-bit reductions and the converters between the
// padded RGB encodings. Hosts hand these converters buffers of any alignment, so every access is
// an unaligned one; the scalar prologues that bring the float side or the destination to a
// 16-byte boundary stay, because which pixels go in vector steps decides what their pad element
// receives. Every step reads its source pixels before it writes, so the narrowing converters also
// work in place.
#include <cstring>
#include "kernels/encoding_kernels.h"
#include "kernels/sse2_kernels.h"
#include "kernels/sse2_vector.h"

namespace zol::sse2 {

namespace {

// Eight 15-bit words to eight bytes (low 64 bits): (min(v, 32768) 255 + 16384) >> 15.
inline __m128i Plain15Words(__m128i w) {
  const __m128i c = _mm_sub_epi16(w, _mm_subs_epu16(w, _mm_set1_epi16(int16_t(0x8000))));
  const __m128i k = _mm_set1_epi16(255);
  const __m128i lo = _mm_mullo_epi16(c, k), hi = _mm_mulhi_epu16(c, k);
  const __m128i round = _mm_set1_epi32(16384);
  const __m128i a = _mm_srli_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 15);
  const __m128i b = _mm_srli_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 15);
  const __m128i words = _mm_packs_epi32(a, b);
  return _mm_packus_epi16(words, words);
}

inline __m128i Expand8Words(__m128i w) {  // (v << 7) + ((v + 1) >> 1) on 16-bit lanes
  return _mm_add_epi16(_mm_slli_epi16(w, 7), _mm_srli_epi16(_mm_add_epi16(w, _mm_set1_epi16(1)), 1));
}

inline __m128 LoadPixelF(const uint8_t* p) { return _mm_loadu_ps(reinterpret_cast<const float*>(p)); }

// Round-to-nearest conversion (the processor's current rounding) of clamp01(x) k.
inline __m128i RoundScaled(__m128 x, float k) {
  return _mm_cvtps_epi32(_mm_mul_ps(vec::Clamp01(x), _mm_set1_ps(k)));
}

// One 'fRGB' pixel to 'prgb' bytes 1..3, pad byte 0.
inline void FloatPixelTo8(const uint8_t* s, uint8_t* d) {
  const __m128i v = RoundScaled(LoadPixelF(s), 255.0f);
  const __m128i w = _mm_packs_epi32(v, v);
  const __m128i bytes = _mm_packus_epi16(w, w);
  const int32_t word = _mm_cvtsi128_si32(bytes) & int32_t(0xFFFFFF00);
  std::memcpy(d, &word, 4);
}

inline void Dither15To8Vector(__m128i value, __m128i random, __m128i& out) {
  const __m128i u0 = value;
  const __m128i twice = _mm_add_epi32(value, value);
  const __m128i low = _mm_cmplt_epi32(value, _mm_set1_epi32(128));
  const __m128i high = _mm_cmpgt_epi32(value, _mm_set1_epi32(32640));
  __m128i u = _mm_or_si128(_mm_and_si128(low, _mm_sub_epi32(twice, _mm_set1_epi32(128))),
                           _mm_andnot_si128(low, u0));
  u = _mm_or_si128(_mm_and_si128(high, _mm_sub_epi32(twice, _mm_set1_epi32(32640))),
                   _mm_andnot_si128(high, u));
  const __m128i u255 = _mm_sub_epi32(_mm_slli_epi32(u, 8), u);
  __m128i r = _mm_srli_epi32(_mm_add_epi32(u255, _mm_and_si128(random, _mm_set1_epi32(0x7FFF))), 15);
  const __m128i zero = _mm_cmplt_epi32(value, _mm_set1_epi32(65));
  const __m128i full = _mm_cmpgt_epi32(value, _mm_set1_epi32(32703));
  r = _mm_andnot_si128(zero, r);
  r = _mm_or_si128(_mm_and_si128(full, _mm_set1_epi32(255)), _mm_andnot_si128(full, r));
  out = r;
}

// truncate(clamp01(x) 32768 + 0.5) in single precision, as the portable dithered converter.
inline __m128i Float15Lanes(__m128 x) {
  return _mm_cvttps_epi32(
      _mm_add_ps(_mm_mul_ps(vec::Clamp01(x), _mm_set1_ps(32768.0f)), _mm_set1_ps(0.5f)));
}

inline int32_t DitherPixel(const uint8_t* s, uint32_t r) {
  __m128i out;
  Dither15To8Vector(Float15Lanes(LoadPixelF(s)), _mm_set1_epi32(int32_t(r)), out);
  const __m128i w = _mm_packs_epi32(out, out);
  return _mm_cvtsi128_si32(_mm_packus_epi16(w, w)) & int32_t(0xFFFFFF00);
}

}  // namespace

void Dither15To8Lanes(const int32_t value[4], const uint32_t random[4], uint32_t result[4]) {
  __m128i out;
  Dither15To8Vector(_mm_loadu_si128(reinterpret_cast<const __m128i*>(value)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(random)), out);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(result), out);
}

void ConvertGray15ToGray8SSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 8, d += 4) vec::Store32(d, Plain15Words(vec::Load64(s)));
  for (; p < count; ++p, s += 2, ++d) *d = Plain15(Load16(s));
}

// Pixels converted in pairs carry the converted pad word in their pad byte; an odd last pixel
// gets a pad byte of 0.
void ConvertRGB15ToRGB8SSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t p = 0;
  for (; p + 2 <= count; p += 2, s += 16, d += 8)
    vec::Store64(d, Plain15Words(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))));
  if (p < count) {
    const uint8_t px[4] = {0, Plain15(Load16(s + 2)), Plain15(Load16(s + 4)), Plain15(Load16(s + 6))};
    std::memcpy(d, px, 4);
  }
}

void Convert15To8x4SSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  for (uint32_t p = 0; p < count; ++p, s += 8, d += 4) vec::Store32(d, Plain15Words(vec::Load64(s)));
}

// Pixels converted in pairs receive the expanded pad byte in their pad word; an odd last pixel
// leaves its pad word as it was.
void RGB8ToRGB15SSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t p = 0;
  for (; p + 2 <= count; p += 2, s += 8, d += 16) {
    const __m128i words = _mm_unpacklo_epi8(vec::Load64(s), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), Expand8Words(words));
  }
  if (p < count) {
    for (int k = 1; k <= 3; ++k) {
      const uint16_t w = uint16_t((s[k] << 7) + ((s[k] + 1) >> 1));
      std::memcpy(d + 2 * k, &w, 2);
    }
  }
}

// Each pixel draws one generator step; NaN gives 255 (the portable converter gives 0).
void DitherFloatRGBToRGB8SSE2(const void* source, void* destination, uint32_t count,
                              uint32_t* seed) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  uint32_t p = 0;
  const uint32_t head = PixelsBeforeAlignment(d, 4, count);
  for (; p < head; ++p, s += 16, d += 4) {
    x = NextDitherState(x);
    const int32_t px = DitherPixel(s, x & 0x7FFF);
    std::memcpy(d, &px, 4);
  }
  for (; p + 4 <= count; p += 4, s += 64, d += 16) {
    __m128i out[4];
    for (int j = 0; j < 4; ++j) {
      x = NextDitherState(x);
      Dither15To8Vector(Float15Lanes(LoadPixelF(s + 16 * j)), _mm_set1_epi32(int32_t(x & 0x7FFF)),
                        out[j]);
    }
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
    const __m128i noPad = _mm_and_si128(bytes, _mm_set1_epi32(int32_t(0xFFFFFF00)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), noPad);
  }
  for (; p < count; ++p, s += 16, d += 4) {
    x = NextDitherState(x);
    const int32_t px = DitherPixel(s, x & 0x7FFF);
    std::memcpy(d, &px, 4);
  }
  *seed = x;
}

// Single-precision product rounded by the processor (ties to even under the default mode);
// pixels of the four-pixel steps carry the converted pad float in their pad byte; NaN gives 255.
void FloatRGBToRGB8SSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t p = 0;
  const uint32_t head = PixelsBeforeAlignment(d, 4, count);
  for (; p < head; ++p, s += 16, d += 4) FloatPixelTo8(s, d);
  for (; p + 4 <= count; p += 4, s += 64, d += 16) {
    const __m128i a = RoundScaled(LoadPixelF(s), 255.0f), b = RoundScaled(LoadPixelF(s + 16), 255.0f);
    const __m128i c = RoundScaled(LoadPixelF(s + 32), 255.0f), e = RoundScaled(LoadPixelF(s + 48), 255.0f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, e)));
  }
  for (; p < count; ++p, s += 16, d += 4) FloatPixelTo8(s, d);
}

// Round-to-nearest of clamp01(x) 32768 (ties to even; the portable converter rounds halves up);
// all four words written, the pad word receiving the converted pad float; NaN gives 32768.
void FloatRGBToRGB15SSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t p = 0;
  for (; p + 4 <= count; p += 4, s += 64, d += 32) {
    const __m128i a = RoundScaled(LoadPixelF(s), 32768.0f), b = RoundScaled(LoadPixelF(s + 16), 32768.0f);
    const __m128i c = RoundScaled(LoadPixelF(s + 32), 32768.0f), e = RoundScaled(LoadPixelF(s + 48), 32768.0f);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), vec::PackU16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), vec::PackU16(c, e));
  }
  for (; p < count; ++p, s += 16, d += 8) vec::Store64(d, vec::PackU16(RoundScaled(LoadPixelF(s), 32768.0f)));
}

// One by one (v / 255, pad float untouched) until the source reaches a 16-byte boundary, then
// four pixels per step multiplied by the float nearest 1/255 with the pad float written.
void RGB8ToFloatRGBSSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  auto one = [](const uint8_t* sp, uint8_t* dp) {
    for (int k = 1; k <= 3; ++k) {
      const float f = float(sp[k]) / 255.0f;
      std::memcpy(dp + 4 * k, &f, 4);
    }
  };
  uint32_t p = 0;
  const uint32_t head = PixelsBeforeAlignment(s, 4, count);
  for (; p < head; ++p, s += 4, d += 16) one(s, d);
  const __m128 inv255 = _mm_castsi128_ps(_mm_set1_epi32(0x3B808081));
  const __m128i z = _mm_setzero_si128();
  for (; p + 4 <= count; p += 4, s += 16, d += 64) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lo = _mm_unpacklo_epi8(bytes, z), hi = _mm_unpackhi_epi8(bytes, z);
    const __m128i w[4] = {_mm_unpacklo_epi16(lo, z), _mm_unpackhi_epi16(lo, z),
                          _mm_unpacklo_epi16(hi, z), _mm_unpackhi_epi16(hi, z)};
    for (int j = 0; j < 4; ++j)
      _mm_storeu_ps(reinterpret_cast<float*>(d + 16 * j), _mm_mul_ps(_mm_cvtepi32_ps(w[j]), inv255));
  }
  for (; p < count; ++p, s += 4, d += 16) one(s, d);
}

// All four floats written, the pad float receiving the converted pad word.
void RGB15ToFloatRGBSSE2(const void* source, void* destination, uint32_t count) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
  for (uint32_t p = 0; p < count; ++p, s += 8, d += 16) {
    const __m128 v = _mm_min_ps(vec::Words4ToFloat(s), _mm_set1_ps(32768.0f));
    _mm_storeu_ps(reinterpret_cast<float*>(d), _mm_mul_ps(v, scale));
  }
}

}  // namespace zol::sse2
