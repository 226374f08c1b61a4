// Conversions between pixel encodings: the 15-bit and float reductions to 8 bits (dithered and
// plain), the direct converters between the engine's own packings, the external-engine
// records, the general converter that routes any pair, and the planar layout loaders.
// Callers reach the slotted ones through the kernel table; the declarations are here for the
// table fill and for tests.
#pragma once
#include <cstdint>
#include <cstring>
#include "core/memory.h"
#include "zol/zol_pixels.h"

namespace zol {

// Unaligned little-endian access to host pixel bytes.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline float LoadF(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// Nearest 8-bit value of a 15-bit value; values above 32768 count as 32768.
inline uint8_t Plain15(uint32_t v) {
  const uint32_t c = v < 32768 ? v : 32768;
  return uint8_t((255 * c + 16384) >> 15);
}

// The dither seed carried by an apply context: the dithered converters read it and write it
// back, so all conversions of one application share one noise sequence.
inline uint32_t* DitherSeed(ZOLStackGuard* guard) { return &guard->ditherTicket; }

using ConvertKernel = void(const void* source, void* destination, uint32_t count);
using DitherKernel = void(const void* source, void* destination, uint32_t count, uint32_t* seed);
using ConvertPixelsKernel = uint32_t(const void* source, void* destination, uint32_t count,
                                     uint32_t sourcePacking, uint32_t destinationPacking,
                                     uint32_t dither, ZOLStackGuard* guard);
using LoadFromLayoutKernel = bool(const ZOLBufferDescriptor* layout, void* pixels,
                                  uint32_t packing, uint32_t rows, uint32_t columns);
using StoreToLayoutKernel = bool(const void* pixels, uint32_t packing,
                                 const ZOLBufferDescriptor* layout, uint32_t rows,
                                 uint32_t columns);

// ---- the minimal standard generator behind the dither noise ----------------------------
// x <- 16807 x mod (2^31 - 1) by Schrage's decomposition (q = 127773, r = 2836); 0 stays 0.
inline uint32_t NextDitherState(uint32_t x) {
  const int32_t hi = int32_t(x / 127773u);
  const int32_t lo = int32_t(x % 127773u);
  int32_t t = 16807 * lo - 2836 * hi;
  if (t < 0) t += 2147483647;
  return uint32_t(t);
}

// ---- 15-bit and float to 8-bit -----------------------------------------------------------
void DitherGray15ToGray8(const void* source, void* destination, uint32_t count, uint32_t* seed);
void ConvertGray15ToGray8(const void* source, void* destination, uint32_t count);
void DitherGray15ToRGB8(const void* source, void* destination, uint32_t count, uint32_t* seed);
void ConvertGray15ToRGB8(const void* source, void* destination, uint32_t count);
void DitherRGB15ToRGB8(const void* source, void* destination, uint32_t count, uint32_t* seed);
void ConvertRGB15ToRGB8(const void* source, void* destination, uint32_t count);
void DitherLab15ToLab8(const void* source, void* destination, uint32_t count, uint32_t* seed);
void ConvertLab15ToLab8(const void* source, void* destination, uint32_t count);
// N unpadded 15-bit channels to N bytes, N = 2, 4..15.
DitherKernel* Dither15To8xN(uint32_t channels);
ConvertKernel* Convert15To8xN(uint32_t channels);
void DitherFloatRGBToRGB8(const void* source, void* destination, uint32_t count, uint32_t* seed);
void FloatRGBToRGB8(const void* source, void* destination, uint32_t count);
void DitherFloatGrayToGray8(const void* source, void* destination, uint32_t count, uint32_t* seed);
void FloatGrayToGray8(const void* source, void* destination, uint32_t count);

// ---- direct converters between the engine's packings -----------------------------------
void RGB8ToRGB15(const void* source, void* destination, uint32_t count);      // slot 138
void FloatRGBToRGB15(const void* source, void* destination, uint32_t count);  // slot 141
void RGB8ToFloatRGB(const void* source, void* destination, uint32_t count);   // slot 142
void RGB15ToFloatRGB(const void* source, void* destination, uint32_t count);  // slot 143

// ---- the general converter ---------------------------------------------------------------
// Slot 144: 1 when the run was converted, 0 when the pair has no route (nothing written).
uint32_t ConvertPixels(const void* source, void* destination, uint32_t count,
                       uint32_t sourcePacking, uint32_t destinationPacking, uint32_t dither,
                       ZOLStackGuard* guard);
// One of the direct pairs: converted and true, or false with nothing written.
bool ConvertDirectPair(const void* source, void* destination, uint32_t count,
                       uint32_t sourcePacking, uint32_t destinationPacking, bool dither,
                       ZOLStackGuard* guard);
// Two steps through an 8192-byte stack buffer in the intermediate packing.
bool ConvertThroughBuffer(const void* source, void* destination, uint32_t count,
                          uint32_t sourcePacking, uint32_t intermediatePacking,
                          uint32_t destinationPacking, uint32_t dither, ZOLStackGuard* guard);
// Bytes of a same-packing copy; 64 bits wide so that runs of 4 GiB and more are copied whole.
inline uint64_t SamePackingCopyBytes(int32_t bytesPerPixel, uint32_t count) {
  return uint64_t(uint32_t(bytesPerPixel)) * count;
}
// The number of direct pairs (for tests of the table).
uint32_t DirectPairCount();

// ---- planar and strided layouts ----------------------------------------------------------
bool LoadFromLayout(const ZOLBufferDescriptor* layout, void* pixels, uint32_t packing,
                    uint32_t rows, uint32_t columns);  // slot 145
bool StoreToLayout(const void* pixels, uint32_t packing, const ZOLBufferDescriptor* layout,
                   uint32_t rows, uint32_t columns);   // slot 146

}  // namespace zol
