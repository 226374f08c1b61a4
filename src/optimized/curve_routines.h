// The integer curve routines of the table builders: 256-entry curves over the 8-bit inputs and
// 1025-entry curves over the 15-bit inputs 32 k, all in 15-bit fixed point (32768 = 1.0), with
// smoothing, inversion and interpolation; the quantization of 15-bit samples into the stored
// node bytes and the node positions of the regular grids.
#pragma once
#include <cstdint>

namespace zol {

using ZOLCurve256 = uint16_t[256];
using ZOLCurve1025 = uint16_t[1025];

// Entry i = (257 i + 1) >> 1: the 15-bit value of the 8-bit value i.
void MakeIdentityCurve(uint16_t curve[256]);
bool IsCurveNonDecreasing(const uint16_t curve[256]);
// x in 0..32768.
uint16_t InterpolateCurve256(const uint16_t curve[256], uint32_t x);
void SampleCurve1025(const uint16_t curve[256], uint16_t out[1025]);
void MakeRunningMaximum1025(uint16_t curve[1025]);
void InvertCurve1025(uint16_t curve[1025]);
void BuildInverseCurve1025(const uint16_t curve[256], uint16_t out[1025]);
// x in 0..32768.
uint16_t InterpolateCurve1025(const uint16_t curve[1025], uint32_t x);
// Rises by at least 129 / spread and at most 129 spread per entry as far as the ends allow.
void SmoothCurve(uint16_t curve[256], uint32_t spread);

// The shaper curve of one ink from the 'PLAB' results (4 words a pixel) of its 256-step ramp
// from full ink (entry 0) to no ink (entry 255): the distance from paper, falling to 0, turned
// into a rising curve; the identity when the ink changes nothing, when the ramp passes further
// from paper than the solid ink, or when the curve would fall somewhere. Not yet smoothed.
void MakeInkShaperCurve(const uint16_t lab[256][4], uint16_t curve[256]);

// 8-bit quantization of 15-bit samples: L*, device values and gray, and the a*, b* rule.
inline uint8_t Quantize15(uint32_t v) {
  const uint32_t q = (v * 255u + 16384u) >> 15;
  return uint8_t(q > 255u ? 255u : q);
}
inline uint8_t QuantizeAB(uint32_t v) {
  const uint32_t q = (v + 64u) >> 7;
  return uint8_t(q > 255u ? 255u : q);
}

// Node k of the regular grids, as 15-bit samples.
inline constexpr uint16_t Node16(uint32_t k) { return uint16_t((32768u * k + 7u) / 15u); }
inline constexpr uint16_t Node9(uint32_t k) { return uint16_t(4096u * k); }
inline constexpr uint16_t Node25(uint32_t k) { return uint16_t((32768u * k + 12u) / 24u); }

}  // namespace zol
