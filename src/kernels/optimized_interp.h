// Grid interpolation of the optimized-transform kernels over 8-bit nodes.
//
// Multilinear interpolation rounds every linear step and skips a step whose fraction is 0
// without reading the nodes it would need, so an input on a node reads that node alone and the
// top node of an axis (reached only with fraction 0) never looks for an upper neighbour.
// Simplex interpolation always reads the upper corner and rounds once.
//
// The channel loops are unrolled: their trip counts are 1, 3 or 4, and a rolled loop keeps the
// node values in memory between steps.
//
// C is the number of node bytes interpolated (a CMYK to RGB node carries a fourth byte that is
// never read); strides are in bytes.
#pragma once
#include <cstdint>
#include "kernels/optimized_common.h"

namespace zol::opt {

// Split of a grid coordinate with 15 fraction bits.
ZOL_KERNEL_INLINE int Index(int s) { return s >> 15; }
ZOL_KERNEL_INLINE int Fraction(int s) { return s & 32767; }

template <int C>
ZOL_KERNEL_INLINE void Line(const uint8_t* p, int stride, int f, int* o) {
  if (f) {
    #pragma GCC unroll 4
    for (int c = 0; c < C; ++c) o[c] = Lerp15(p[c], p[c + stride], f);
  } else {
    #pragma GCC unroll 4
    for (int c = 0; c < C; ++c) o[c] = p[c];
  }
}

template <int C>
ZOL_KERNEL_INLINE void LerpInto(int* o, const int* u, int f) {
  #pragma GCC unroll 4
  for (int c = 0; c < C; ++c) o[c] = Lerp15(o[c], u[c], f);
}

// Last axis first (stride2), then the axis before it (stride1).
template <int C>
ZOL_KERNEL_INLINE void Square(const uint8_t* p, int stride1, int stride2, int f1, int f2, int* o) {
  Line<C>(p, stride2, f2, o);
  if (f1) {
    int u[C];
    Line<C>(p + stride1, stride2, f2, u);
    LerpInto<C>(o, u, f1);
  }
}

template <int C>
ZOL_KERNEL_INLINE void Cube(const uint8_t* p, int stride0, int stride1, int stride2, int f0, int f1, int f2,
                 int* o) {
  Square<C>(p, stride1, stride2, f1, f2, o);
  if (f0) {
    int u[C];
    Square<C>(p + stride0, stride1, stride2, f1, f2, u);
    LerpInto<C>(o, u, f0);
  }
}

// Three channels: channel 0 across slices, channels 1 and 2 inside a slice.
template <int N, int S, int C>
ZOL_KERNEL_INLINE void Multilinear3(const uint8_t* const* slices, const int* s, int* o) {
  const int i0 = Index(s[0]), f0 = Fraction(s[0]);
  const int off = (Index(s[1]) * N + Index(s[2])) * S;
  Square<C>(slices[i0] + off, N * S, S, Fraction(s[1]), Fraction(s[2]), o);
  if (f0) {
    int u[C];
    Square<C>(slices[i0 + 1] + off, N * S, S, Fraction(s[1]), Fraction(s[2]), u);
    LerpInto<C>(o, u, f0);
  }
}

// Four channels (C, M, Y, K): C across slices, then M, Y, K inside a slice.
template <int N, int S, int C>
ZOL_KERNEL_INLINE void Multilinear4(const uint8_t* const* slices, const int* s, int* o) {
  const int i0 = Index(s[0]), f0 = Fraction(s[0]);
  const int off = ((Index(s[1]) * N + Index(s[2])) * N + Index(s[3])) * S;
  const int f1 = Fraction(s[1]), f2 = Fraction(s[2]), f3 = Fraction(s[3]);
  Cube<C>(slices[i0] + off, N * N * S, N * S, S, f1, f2, f3, o);
  if (f0) {
    int u[C];
    Cube<C>(slices[i0 + 1] + off, N * N * S, N * S, S, f1, f2, f3, u);
    LerpInto<C>(o, u, f0);
  }
}

// Simplex sum over the vertices V0..Vn of a path with fractions f1 >= ... >= fn:
// (V0 (32768 - f1) + V1 (f1 - f2) + ... + Vn fn + 16384) >> 15, written as the telescoped sum
// V0 32768 + (V1 - V0) f1 + ..., which is the same integer.
template <int C, int V>
ZOL_KERNEL_INLINE void SimplexSum(const uint8_t* const* v, const int* f, int* o) {
  #pragma GCC unroll 4
  for (int c = 0; c < C; ++c) {
    int sum = v[0][c] * 32768 + 16384;
    #pragma GCC unroll 4
    for (int k = 1; k < V; ++k) sum += (v[k][c] - v[k - 1][c]) * f[k - 1];
    o[c] = sum >> 15;
  }
}

// Tetrahedral interpolation over a cube whose channel 0 crosses slices. The path follows the
// fractions, largest first; on equal fractions the later channel steps first.
template <int N, int S, int C>
ZOL_KERNEL_INLINE void Tetrahedral3(const uint8_t* const* slices, const int* s, int* o) {
  const int i0 = Index(s[0]);
  const int off = (Index(s[1]) * N + Index(s[2])) * S;
  const int f0 = Fraction(s[0]), f1 = Fraction(s[1]), f2 = Fraction(s[2]);
  const uint8_t* lo = slices[i0] + off;
  const uint8_t* hi = slices[i0 + 1] + off;
  constexpr int s1 = N * S, s2 = S;
  const uint8_t* v[4];
  int f[3];
  v[0] = lo;
  v[3] = hi + s1 + s2;
  if (f2 >= f1) {
    if (f1 >= f0) {  // f2 >= f1 >= f0
      v[1] = lo + s2, v[2] = lo + s1 + s2, f[0] = f2, f[1] = f1, f[2] = f0;
    } else if (f2 >= f0) {  // f2 >= f0 > f1
      v[1] = lo + s2, v[2] = hi + s2, f[0] = f2, f[1] = f0, f[2] = f1;
    } else {  // f0 > f2 >= f1
      v[1] = hi, v[2] = hi + s2, f[0] = f0, f[1] = f2, f[2] = f1;
    }
  } else {
    if (f2 >= f0) {  // f1 > f2 >= f0
      v[1] = lo + s1, v[2] = lo + s1 + s2, f[0] = f1, f[1] = f2, f[2] = f0;
    } else if (f1 >= f0) {  // f1 >= f0 > f2
      v[1] = lo + s1, v[2] = hi + s1, f[0] = f1, f[1] = f0, f[2] = f2;
    } else {  // f0 > f1 > f2
      v[1] = hi, v[2] = hi + s1, f[0] = f0, f[1] = f1, f[2] = f2;
    }
  }
  SimplexSum<C, 4>(v, f, o);
}

// Simplex interpolation over the four inks: order the inks by fraction, largest first, the
// later ink first on ties (K, then Y, M, C), and step one ink at a time from the base node to
// the far node. Both slices are always read.
template <int N, int S, int C>
ZOL_KERNEL_INLINE void Simplex4(const uint8_t* const* slices, const int* s, int* o) {
  constexpr int kStride[4] = {0, N * N * S, N * S, S};
  int off = ((Index(s[1]) * N + Index(s[2])) * N + Index(s[3])) * S;
  const uint8_t* lo = slices[Index(s[0])];
  const uint8_t* hi = slices[Index(s[0]) + 1];
  // Sort keys: fraction times 4 plus ink, so ties put the later ink first.
  int key[4];
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) key[k] = (Fraction(s[k]) << 2) | k;
  auto swapDesc = [&](int a, int b) {
    if (key[a] < key[b]) {
      const int t = key[a];
      key[a] = key[b];
      key[b] = t;
    }
  };
  swapDesc(0, 1), swapDesc(2, 3), swapDesc(0, 2), swapDesc(1, 3), swapDesc(1, 2);
  const uint8_t* v[5];
  int f[4];
  const uint8_t* slice = lo;
  v[0] = lo + off;
  #pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) {
    const int ink = key[k] & 3;
    f[k] = key[k] >> 2;
    if (ink == 0)
      slice = hi;
    else
      off += kStride[ink];
    v[k + 1] = slice + off;
  }
  SimplexSum<C, 5>(v, f, o);
}

}  // namespace zol::opt
