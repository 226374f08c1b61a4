// Multilinear interpolation of grids with four bytes per node, all four bytes at once, in plain
// 64-bit integer arithmetic: one code path for every compiler and target.
//
// A node's four bytes go into two 64-bit words of two 32-bit lanes each, bytes 0 and 2 of the
// node's 32-bit word in one, bytes 1 and 3 in the other. Every linear step
// lerp(a, b, f) = a + (((b - a) f + 16384) >> 15) is then one multiply for two bytes:
//   t = (b - a) f + 16384 + 2^23,   lerp = a + (t >> 15) - 256.
// |b - a| f < 2^23, so every lane of t lies in (0, 2^24): whatever borrows the word arithmetic
// passes between lanes on the way (b - a may be negative), the word ends as the exact lanes, and
// after the shift the mask to 9 bits per lane removes what the lane above shifted in. The 256
// is not taken off at each step: the values carry 256 more per step taken (differences of two
// values of the same step cancel it), and the bytes come out with the whole sum removed at once.
//
// A step whose fraction is 0 reads no upper node: its upper node is the lower one again, and
// the fraction 0 leaves a (plus the 256) exactly.
//
// The results are those of Multilinear3/Multilinear4 in optimized_interp.h, byte for byte.
#pragma once
#include <cstdint>
#include <cstring>
#include "kernels/optimized_interp.h"

namespace zol::opt {

namespace lanes {

inline constexpr uint64_t kOnes = 0x0000000100000001ull;  // 1 in each 32-bit lane
inline constexpr uint64_t kLow8 = 0xFF * kOnes;
inline constexpr uint64_t kLow9 = 0x1FF * kOnes;
inline constexpr uint64_t kRounding = (16384 + (256 << 15)) * kOnes;

// Bytes 0 and 2 (even) and 1 and 3 (odd) of a node's 32-bit word, in the host's byte order both
// ways, so that the bytes return to their places in memory.
struct Node {
  uint64_t even, odd;
};

ZOL_KERNEL_INLINE Node Spread(const uint8_t* p) {
  const uint64_t v = Load32(p);
  const uint64_t y = v | (v << 16);  // bytes 2 and 3 to bits 32 and 40
  return {y & kLow8, (y >> 8) & kLow8};
}

ZOL_KERNEL_INLINE uint64_t Step(uint64_t a, uint64_t b, uint64_t f) {
  return a + ((((b - a) * f + kRounding) >> 15) & kLow9);
}

ZOL_KERNEL_INLINE Node Step(Node a, Node b, uint64_t f) { return {Step(a.even, b.even, f), Step(a.odd, b.odd, f)}; }

// The bytes of a node after the given number of steps, as one 32-bit word.
template <int steps>
ZOL_KERNEL_INLINE uint32_t Bytes(Node v) {
  // Bytes 0 | 1 << 8 and 2 | 3 << 8 in the two lanes once the steps' 256s (257 times, for the
  // odd byte's place) are removed.
  const uint64_t t = v.even + (v.odd << 8) - uint64_t(256 * steps * 257) * kOnes;
  return uint32_t(t | (t >> 16));
}

// A square of channels 1 and 2 at p: along channel 2 (step d2), then channel 1 (step d1).
ZOL_KERNEL_INLINE Node Square(const uint8_t* p, int d1, int d2, uint64_t f1, uint64_t f2) {
  const Node x0 = Step(Spread(p), Spread(p + d2), f2);
  const Node x1 = Step(Spread(p + d1), Spread(p + d1 + d2), f2);
  return Step(x0, x1, f1);
}

// A cube of channels 1 to 3 at p, the last channel first.
ZOL_KERNEL_INLINE Node Cube(const uint8_t* p, int d1, int d2, int d3, uint64_t f1, uint64_t f2,
                            uint64_t f3) {
  return Step(Square(p, d2, d3, f2, f3), Square(p + d1, d2, d3, f2, f3), f1);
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
  const lanes::Node a = lanes::Square(lo, d1, d2, uint64_t(f1), uint64_t(f2));
  const lanes::Node b = lanes::Square(hi, d1, d2, uint64_t(f1), uint64_t(f2));
  return lanes::Bytes<3>(lanes::Step(a, b, uint64_t(f0)));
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
  const uint64_t w1 = uint64_t(f1), w2 = uint64_t(f2), w3 = uint64_t(f3);
  const lanes::Node a = lanes::Cube(lo, d1, d2, d3, w1, w2, w3);
  const lanes::Node b = lanes::Cube(hi, d1, d2, d3, w1, w2, w3);
  return lanes::Bytes<4>(lanes::Step(a, b, uint64_t(f0)));
}

// (0, b0, b1, b2) of the interpolated node bytes b0..b3, as a 'prgb' or 'plab' pixel.
ZOL_KERNEL_INLINE uint32_t ShiftToChannels(uint32_t bytes) {
  uint8_t b[4];
  std::memcpy(b, &bytes, 4);
  return Pack4(0, b[0], b[1], b[2]);
}

}  // namespace zol::opt
