// SSE2 variants of 40 kernel-table slots (38 distinct kernels: slots 19/20 and 24/25 share one).
// Each takes the arguments of its slot and performs the operation of the portable kernel it
// replaces; where a variant's results differ (grouping of sums, rounding of conversions, NaN
// handling, pad words, a few boundary cases) the difference is stated at its definition.
// The table fill installs them; tests and benchmarks call them directly to compare them with the
// portable kernels.
#pragma once
#include <cstdint>
#include "kernels/pipeline_kernels.h"

namespace zol::sse2 {

// Lane i is powf(base[i], exponent[i]): the scalar call of the portable kernels, once per lane,
// so the power branches of the curve variants give the portable results exactly.
void Pow4(const float base[4], const float exponent[4], float result[4]);

// The tapered dithered 15-bit to 8-bit step on four lanes: value < 65 gives 0, value > 32703
// gives 255, the ends are stretched, then (u * 255 + (random & 0x7FFF)) >> 15.
void Dither15To8Lanes(const int32_t value[4], const uint32_t random[4], uint32_t result[4]);

// Pixels converted one by one before a pointer reaches a 16-byte boundary (at most
// 16 / pixelBytes - 1; a pointer that can never reach one still gets that many).
inline uint32_t PixelsBeforeAlignment(const void* p, uint32_t pixelBytes, uint32_t count) {
  const uint32_t gap = uint32_t(-reinterpret_cast<uintptr_t>(p)) & 15u;
  const uint32_t n = gap / pixelBytes;
  return n < count ? n : count;
}

// ---- processing operations (slots 3-13, 16) ----------------------------------------------
void OpMatrixOffsetSSE2(float*, uint32_t, uint32_t, const void*);       // 3
void OpMatrixOffsetClampSSE2(float*, uint32_t, uint32_t, const void*);  // 4
void OpMatrixClampSSE2(float*, uint32_t, uint32_t, const void*);        // 5
void OpScaleClampSSE2(float*, uint32_t, uint32_t, const void*);         // 6
void OpGrayTo3SSE2(float*, uint32_t, uint32_t, const void*);            // 7
void OpWeightedGraySSE2(float*, uint32_t, uint32_t, const void*);       // 8
void OpLabFromFSSE2(float*, uint32_t, uint32_t, const void*);           // 9
void OpFFromLabSSE2(float*, uint32_t, uint32_t, const void*);           // 10
void OpCurve2049SSE2(float*, uint32_t, uint32_t, const void*);          // 11
void OpGammaCurveSSE2(float*, uint32_t, uint32_t, const void*);         // 12
void OpSignedSqrtSSE2(float*, uint32_t, uint32_t, const void*);         // 13
void OpCurve2049PowerSSE2(float*, uint32_t, uint32_t, const void*);     // 16

// ---- table interpolation (slots 19-21, 24, 25) --------------------------------------------
void ClutTrilinearSSE2(float*, uint32_t, uint32_t, const void*);        // 19, 20
void ClutTrilinear4SSE2(float*, uint32_t, uint32_t, const void*);       // 21
void ClutQuadrilinearSSE2(float*, uint32_t, uint32_t, const void*);     // 24, 25

// ---- input and output operations (slots 48-92) --------------------------------------------
void OpIn15Bit1SSE2(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);          // 48
void OpIn15Bit3SSE2(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);          // 50
void OpIn15BitInverted4SSE2(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);  // 52
void OpIn16BitPadded3SSE2(const void*, ZOLStripBuffers*, uint32_t, uint32_t, uint8_t);    // 64
void OpOut15Bit1SSE2(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);          // 76
void OpOut15Bit3SSE2(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);          // 78
void OpOut15BitInverted4SSE2(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);  // 80
void OpOut16BitPadded3SSE2(void*, ZOLStripBuffers*, uint32_t, uint32_t, const ZOLPixelOp*);    // 92

// ---- run-length form of a strip (slots 101, 102) -------------------------------------------
uint32_t CompressRunsSSE2(float* samples, uint8_t* runs, uint32_t count, uint32_t stride);
void ExpandRunsSSE2(float* samples, const uint8_t* runs, uint32_t kept, uint32_t count,
                    uint32_t stride);

// ---- encoding converters (slots 105, 111, 113, 138-143) ------------------------------------
void ConvertGray15ToGray8SSE2(const void* source, void* destination, uint32_t count);   // 105
void ConvertRGB15ToRGB8SSE2(const void* source, void* destination, uint32_t count);     // 111
void Convert15To8x4SSE2(const void* source, void* destination, uint32_t count);         // 113
void RGB8ToRGB15SSE2(const void* source, void* destination, uint32_t count);            // 138
void DitherFloatRGBToRGB8SSE2(const void* source, void* destination, uint32_t count,
                              uint32_t* seed);                                           // 139
void FloatRGBToRGB8SSE2(const void* source, void* destination, uint32_t count);         // 140
void FloatRGBToRGB15SSE2(const void* source, void* destination, uint32_t count);        // 141
void RGB8ToFloatRGBSSE2(const void* source, void* destination, uint32_t count);         // 142
void RGB15ToFloatRGBSSE2(const void* source, void* destination, uint32_t count);        // 143

// ---- optimized-transform kernels (slots 147, 148, 149, 166) --------------------------------
void ApplyXYZtoMatrixRGBSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables);  // 147
void ApplyMatrixRGBtoXYZSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables);  // 148
void ApplyMatrixRGBtoRGBSSE2(const void* source, void* destination, uint32_t count,
                             const void* tables);  // 149
void ApplyCMYKtoXYZSSE2(const void* source, void* destination, uint32_t count,
                        const void* tables);       // 166

}  // namespace zol::sse2
