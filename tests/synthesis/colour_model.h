// Test support: the test's own colour arithmetic (3 x 3 matrices, Bradford adaptation, CIE Lab
// and its inverse), and a reader of the parts of a version-4 lut element, written here from
// the ICC layout and independent of the engine.
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "synthesis/made_profile.h"

namespace zoltest::model {

constexpr double kD50[3] = {0.964202880859375, 1.0, 0.82489013671875};
using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

inline M3 Mul(const M3& a, const M3& b) {
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}
inline V3 Apply(const M3& m, const V3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
          m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}
inline M3 Inverse(const M3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}
// Bradford adaptation from a white to D50.
inline M3 BradfordToD50(const V3& white) {
  const M3 b = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const V3 s = Apply(b, white), d = Apply(b, {kD50[0], kD50[1], kD50[2]});
  M3 scale{};
  for (int i = 0; i < 3; ++i) scale[i][i] = d[i] / s[i];
  return Mul(Inverse(b), Mul(scale, b));
}

// CIE L*a*b* of XYZ relative to a white, and back.
inline V3 Lab(const V3& xyz, const V3& white = {kD50[0], kD50[1], kD50[2]}) {
  auto f = [](double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
  };
  const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}
inline V3 XYZOfLab(const V3& lab, const V3& white) {
  const double fy = (lab[0] + 16) / 116, fx = fy + lab[1] / 500, fz = fy - lab[2] / 200;
  auto g = [](double f) {
    return f > 6.0 / 29 ? f * f * f : 3 * (6.0 / 29) * (6.0 / 29) * (f - 4.0 / 29);
  };
  return {white[0] * g(fx), white[1] * g(fy), white[2] * g(fz)};
}

// The parts of an 'mAB ' or 'mBA ' element of a made profile.
struct LutElement {
  uint32_t type = 0;
  uint8_t inputs = 0, outputs = 0;
  uint32_t bOffset = 0, matrixOffset = 0, mOffset = 0, clutOffset = 0, aOffset = 0;
  std::vector<int32_t> matrix;  // twelve raw s15Fixed16 words when present
  uint8_t grid[16] = {};
  uint8_t precision = 0;

  LutElement(const MadeProfile& p, uint32_t signature) {
    type = p.U32(signature, 0);
    inputs = p.U8(signature, 8);
    outputs = p.U8(signature, 9);
    bOffset = p.U32(signature, 12);
    matrixOffset = p.U32(signature, 16);
    mOffset = p.U32(signature, 20);
    clutOffset = p.U32(signature, 24);
    aOffset = p.U32(signature, 28);
    if (matrixOffset)
      for (uint32_t k = 0; k < 12; ++k)
        matrix.push_back(int32_t(p.U32(signature, matrixOffset + 4 * k)));
    if (clutOffset) {
      for (uint32_t k = 0; k < 16; ++k) grid[k] = p.U8(signature, clutOffset + k);
      precision = p.U8(signature, clutOffset + 16);
    }
  }
};

// The type and the first count or function word of the first curve of a set at an offset.
struct CurveHead {
  uint32_t type;
  uint32_t word;  // 'curv': entry count; 'para': function type
};
inline CurveHead FirstCurve(const MadeProfile& p, uint32_t signature, uint32_t offset) {
  const uint32_t type = p.U32(signature, offset);
  const uint32_t word =
      type == Sig("para") ? p.U16(signature, offset + 8) : p.U32(signature, offset + 8);
  return {type, word};
}

}  // namespace zoltest::model
