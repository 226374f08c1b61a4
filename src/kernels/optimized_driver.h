// The pixel loop of the optimized-transform kernels, with the one-pixel result cache: a pixel
// whose key equals the key of the last computed pixel gets the previous destination pixel again,
// so flat areas cost one comparison and one copy per pixel.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include "kernels/optimized_common.h"

namespace zol::opt {

enum class CacheKey {
  Channels,  // the three channel bytes of a 'prgb' or 'plab' pixel: the pad byte is ignored
  Whole,     // the whole 32-bit source pixel
  XYZ,       // the words X, Y, Z of a 'PXYZ' pixel: the pad word is ignored
  None,      // every pixel is computed
};

template <CacheKey K>
ZOL_KERNEL_INLINE auto KeyOf(const uint8_t* p) {
  if constexpr (K == CacheKey::Channels) {
    return Load32(p) & Pack4(0, 255, 255, 255);
  } else if constexpr (K == CacheKey::Whole) {
    return Load32(p);
  } else {
    constexpr uint64_t kMask =
        std::endian::native == std::endian::little ? 0xFFFFFFFFFFFF0000ull : 0x0000FFFFFFFFFFFFull;
    return Load64(p) & kMask;
  }
}

template <int Size>
ZOL_KERNEL_INLINE void CopyPixel(uint8_t* d, const uint8_t* s) {
  std::memcpy(d, s, Size);
}

// compute(source pixel, destination pixel) reads the whole source pixel before it writes, so
// source and destination may be one buffer when the pixel sizes match.
template <CacheKey K, int SrcSize, int DstSize, class Compute>
ZOL_KERNEL_INLINE void RunPixels(const void* source, void* destination, uint32_t count, Compute compute) {
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  if constexpr (K == CacheKey::None) {
    for (uint32_t n = 0; n < count; ++n, s += SrcSize, d += DstSize) compute(s, d);
  } else {
    if (count == 0) return;
    auto kept = ~KeyOf<K>(s);  // the first pixel is always computed
    uint8_t last[DstSize] = {};
    for (uint32_t n = 0; n < count; ++n, s += SrcSize, d += DstSize) {
      const auto key = KeyOf<K>(s);
      if (key == kept) {
        CopyPixel<DstSize>(d, last);
        continue;
      }
      kept = key;
      compute(s, d);
      CopyPixel<DstSize>(last, d);
    }
  }
}

// Output stages shared by the grid kernels.

// (0, o0, o1, o2) as 'prgb' or 'plab'.
ZOL_KERNEL_INLINE void Write3(uint8_t* d, const int* o) { Store32(d, Pack4(0, o[0], o[1], o[2])); }

ZOL_KERNEL_INLINE void Write4(uint8_t* d, const int* o) { Store32(d, Pack4(o[0], o[1], o[2], o[3])); }

// With a threshold the gamut value becomes a yes/no answer.
ZOL_KERNEL_INLINE void WriteGamut(uint8_t* d, int v, uint32_t threshold) {
  *d = threshold ? (v < 128 ? 0 : 255) : uint8_t(v);
}

// The three interpolated bytes as 8-bit Lab, converted to white-relative X, Y, Z in words 1-3;
// the pad word is left as it was.
ZOL_KERNEL_INLINE void WriteLabAsXYZ(uint8_t* d, const int* o, const uint16_t* yOfL) {
  uint16_t xyz[3];
  LabToXYZ(o[0], o[1], o[2], yOfL, xyz);
  SetWord(d, 1, xyz[0]);
  SetWord(d, 2, xyz[1]);
  SetWord(d, 3, xyz[2]);
}

}  // namespace zol::opt
