// Reductions of 15-bit and float pixels to 8 bits. The plain form takes the nearest 8-bit
// value; the dithered form adds 15 bits of noise before truncating so that smooth areas do not
// band. One generator step serves all channels of a pixel (three steps for Lab), and the seed
// is read once and written back once, so consecutive kernels of one application continue one
// noise sequence.
#include <cstring>
#include "kernels/encoding_kernels.h"

namespace zol {

namespace {


// Dithered 8-bit value of a 15-bit value with noise r (0..32767). The ends are stretched so that
// 0..64 always give 0 and 32704 and above always 255, which keeps pure black and white clean.
inline uint8_t Dither15(uint32_t v, uint32_t r) {
  if (v < 65) return 0;
  if (v >= 32704) return 255;
  uint32_t stretched = v;
  if (v <= 127) stretched = 2 * v - 128;
  else if (v >= 32641) stretched = 2 * v - 32640;
  return uint8_t((255 * stretched + r) >> 15);
}

// Lab a and b keep their +128 offset: 128 * value + 16384 becomes value + 128.
inline uint8_t PlainLabAB(uint32_t v) {
  const uint32_t b = (v + 64) >> 7;
  return uint8_t(b < 255 ? b : 255);
}
inline uint8_t DitherLabAB(uint32_t v, uint32_t noise7) {
  const uint32_t b = (v + noise7) >> 7;
  return uint8_t(b < 255 ? b : 255);
}

// NaN counts as 0.
inline float Clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

inline uint8_t PlainFloat(float x) { return uint8_t(double(Clamp01(x)) * 255.0 + 0.5); }

template <uint32_t N>
void Convert15To8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 2 * N, d += N)
    for (uint32_t k = 0; k < N; ++k) d[k] = Plain15(Load16(s + 2 * k));
}

template <uint32_t N>
void Dither15To8(const void* source, void* destination, uint32_t count, uint32_t* seed) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  for (size_t i = 0; i < count; ++i, s += 2 * N, d += N) {
    x = NextDitherState(x);
    const uint32_t r = x & 0x7FFF;
    for (uint32_t k = 0; k < N; ++k) d[k] = Dither15(Load16(s + 2 * k), r);
  }
  *seed = x;
}

template <uint32_t... N>
struct NKernels {
  static constexpr ConvertKernel* kPlain[] = {Convert15To8<N>...};
  static constexpr DitherKernel* kDither[] = {Dither15To8<N>...};
};
using AllN = NKernels<2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

int IndexOfChannels(uint32_t n) {
  if (n == 2) return 0;
  if (n >= 4 && n <= 15) return int(n) - 3;
  return -1;
}

}  // namespace

DitherKernel* Dither15To8xN(uint32_t channels) {
  const int i = IndexOfChannels(channels);
  return i < 0 ? nullptr : AllN::kDither[i];
}
ConvertKernel* Convert15To8xN(uint32_t channels) {
  const int i = IndexOfChannels(channels);
  return i < 0 ? nullptr : AllN::kPlain[i];
}

void ConvertGray15ToGray8(const void* source, void* destination, uint32_t count) {
  Convert15To8<1>(source, destination, count);
}
void DitherGray15ToGray8(const void* source, void* destination, uint32_t count, uint32_t* seed) {
  Dither15To8<1>(source, destination, count, seed);
}

void ConvertGray15ToRGB8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 2, d += 4) {
    const uint8_t g = Plain15(Load16(s));
    d[0] = 0;
    d[1] = d[2] = d[3] = g;
  }
}
void DitherGray15ToRGB8(const void* source, void* destination, uint32_t count, uint32_t* seed) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  for (size_t i = 0; i < count; ++i, s += 2, d += 4) {
    x = NextDitherState(x);
    const uint8_t g = Dither15(Load16(s), x & 0x7FFF);
    d[0] = 0;
    d[1] = d[2] = d[3] = g;
  }
  *seed = x;
}

void ConvertRGB15ToRGB8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 4) {
    d[0] = 0;
    for (int k = 1; k <= 3; ++k) d[k] = Plain15(Load16(s + 2 * k));
  }
}
void DitherRGB15ToRGB8(const void* source, void* destination, uint32_t count, uint32_t* seed) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  for (size_t i = 0; i < count; ++i, s += 8, d += 4) {
    x = NextDitherState(x);
    const uint32_t r = x & 0x7FFF;
    d[0] = 0;
    for (int k = 1; k <= 3; ++k) d[k] = Dither15(Load16(s + 2 * k), r);
  }
  *seed = x;
}

void ConvertLab15ToLab8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 8, d += 4) {
    d[0] = 0;
    d[1] = Plain15(Load16(s + 2));
    d[2] = PlainLabAB(Load16(s + 4));
    d[3] = PlainLabAB(Load16(s + 6));
  }
}
void DitherLab15ToLab8(const void* source, void* destination, uint32_t count, uint32_t* seed) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  for (size_t i = 0; i < count; ++i, s += 8, d += 4) {
    // a and b sit 128 steps apart per 8-bit unit, so they take 7 bits of noise each.
    x = NextDitherState(x);
    const uint8_t l = Dither15(Load16(s + 2), x & 0x7FFF);
    x = NextDitherState(x);
    const uint8_t a = DitherLabAB(Load16(s + 4), x & 0x7F);
    x = NextDitherState(x);
    const uint8_t b = DitherLabAB(Load16(s + 6), x & 0x7F);
    d[0] = 0;
    d[1] = l;
    d[2] = a;
    d[3] = b;
  }
  *seed = x;
}

void FloatRGBToRGB8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 16, d += 4) {
    d[0] = 0;
    for (int k = 1; k <= 3; ++k) d[k] = PlainFloat(LoadF(s + 4 * k));
  }
}
void DitherFloatRGBToRGB8(const void* source, void* destination, uint32_t count, uint32_t* seed) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  for (size_t i = 0; i < count; ++i, s += 16, d += 4) {
    x = NextDitherState(x);
    const uint32_t r = x & 0x7FFF;
    d[0] = 0;
    for (int k = 1; k <= 3; ++k) {
      // The 15-bit step of the RGB kernel rounds in single precision.
      const uint32_t v = uint32_t(Clamp01(LoadF(s + 4 * k)) * 32768.0f + 0.5f);
      d[k] = Dither15(v, r);
    }
  }
  *seed = x;
}

void FloatGrayToGray8(const void* source, void* destination, uint32_t count) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t i = 0; i < count; ++i, s += 4) d[i] = PlainFloat(LoadF(s));
}
void DitherFloatGrayToGray8(const void* source, void* destination, uint32_t count,
                            uint32_t* seed) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint32_t x = *seed;
  for (size_t i = 0; i < count; ++i, s += 4) {
    x = NextDitherState(x);
    // The gray kernel rounds its 15-bit step in double precision.
    const uint32_t v = uint32_t(double(Clamp01(LoadF(s))) * 32768.0 + 0.5);
    d[i] = Dither15(v, x & 0x7FFF);
  }
  *seed = x;
}

}  // namespace zol
