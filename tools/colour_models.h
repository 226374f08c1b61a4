// The colour models from which the generator computes the sampled curves, matrices and tables
// of the built-in profiles: the standard encodings from their published definitions, chromatic
// adaptation and a model of dichromatic vision.
#pragma once
#include <cmath>

namespace zolgen {

struct Mat3 {
  double m[3][3];
};

inline Mat3 Multiply(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

inline void Apply(const Mat3& a, const double in[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a.m[i][0] * in[0] + a.m[i][1] * in[1] + a.m[i][2] * in[2];
}

inline Mat3 Inverse(const Mat3& a) {
  const auto& m = a.m;
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Mat3 r;
  r.m[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  r.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  r.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  r.m[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  r.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  r.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  r.m[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  r.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  r.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return r;
}

inline Mat3 Scale(const Mat3& a, double s) {
  Mat3 r = a;
  for (auto& row : r.m)
    for (double& v : row) v *= s;
  return r;
}

// XYZ with Y = 1 of a chromaticity.
inline void XYZFromXY(double x, double y, double xyz[3]) {
  xyz[0] = x / y;
  xyz[1] = 1.0;
  xyz[2] = (1.0 - x - y) / y;
}

// The matrix from linear RGB to XYZ of three primaries (x, y) and a white: the columns are the
// primaries scaled so that RGB (1, 1, 1) gives the white.
inline Mat3 RGBToXYZ(const double primaries[3][2], const double white[3]) {
  Mat3 p;
  for (int c = 0; c < 3; ++c) {
    double xyz[3];
    XYZFromXY(primaries[c][0], primaries[c][1], xyz);
    for (int r = 0; r < 3; ++r) p.m[r][c] = xyz[r];
  }
  double s[3];
  Apply(Inverse(p), white, s);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.m[r][c] *= s[c];
  return p;
}

// The von Kries adaptation in the Bradford cone space from one white to another.
inline Mat3 BradfordAdaptation(const double from[3], const double to[3]) {
  const Mat3 cone = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367},
                      {0.0389, -0.0685, 1.0296}}};
  double a[3], b[3];
  Apply(cone, from, a);
  Apply(cone, to, b);
  Mat3 gain = {{{b[0] / a[0], 0, 0}, {0, b[1] / a[1], 0}, {0, 0, b[2] / a[2]}}};
  return Multiply(Inverse(cone), Multiply(gain, cone));
}

// The D50 illuminant of the profile connection space (the header's rounded words).
constexpr double kPCSWhite[3] = {0.964202880859375, 1.0, 0.82489013671875};

// D65 from its chromaticity x = 0.3127, y = 0.3290, as sRGB defines it.
inline void D65(double xyz[3]) { XYZFromXY(0.3127, 0.3290, xyz); }

constexpr double kSRGBPrimaries[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr double kROMMPrimaries[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};

// Linear sRGB (D65) to XYZ adapted to the D50 connection space.
inline Mat3 SRGBToPCS() {
  double d65[3];
  D65(d65);
  return Multiply(BradfordAdaptation(d65, kPCSWhite), RGBToXYZ(kSRGBPrimaries, d65));
}

// Linear ROMM RGB to XYZ; its white is D50, taken as the connection space's white.
inline Mat3 ROMMToPCS() { return RGBToXYZ(kROMMPrimaries, kPCSWhite); }

// The sRGB tone response (IEC 61966-2-1): linear with slope 1/12.92 below 0.04045, else
// ((v + 0.055) / 1.055)^2.4. The extended encodings mirror it for negative values.
inline double SRGBDecode(double v) {
  const double a = std::fabs(v);
  const double l = a < 0.04045 ? a / 12.92 : std::pow((a + 0.055) / 1.055, 2.4);
  return v < 0 ? -l : l;
}
inline double SRGBEncode(double l) {
  const double a = std::fabs(l);
  const double v = a < 0.0031308 ? a * 12.92 : 1.055 * std::pow(a, 1.0 / 2.4) - 0.055;
  return l < 0 ? -v : v;
}

// e-sRGB (IEC 61966-2-1 amendment 1), 16-bit form: code = (255 R' + 192) x 2^(16 - 9), so a
// normalized device value v = code / 65535 carries R' = (v x 65535 / 128 - 192) / 255.
inline double ESRGBNonLinear(double v) { return (v * 65535.0 / 128.0 - 192.0) / 255.0; }
inline double ESRGBDevice(double nonLinear) { return (255.0 * nonLinear + 192.0) * 128.0 / 65535.0; }

// ROMM RGB (ISO 22028-2): 1.8 power with a linear toe of slope 16 below 1/512.
constexpr double kROMMToe = 1.0 / 512.0;
inline double ROMMDecode(double v) { return v < 16.0 * kROMMToe ? v / 16.0 : std::pow(v, 1.8); }
inline double ROMMEncode(double l) { return l < kROMMToe ? 16.0 * l : std::pow(l, 1.0 / 1.8); }

// scRGB (IEC 61966-2-2) over the encoding range [-4, 4): linear values 8 v - 4.
inline double SCRGBDecode(double v) { return 8.0 * v - 4.0; }

// The YCbCr of sYCC (IEC 61966-2-1 amendment 1, the ITU-R BT.601 luma weights) in its inverse
// form: non-linear R'G'B' from Y', Cb', Cr'.
inline void YCCToRGB(double y, double cb, double cr, double rgb[3]) {
  constexpr double kr = 0.299, kb = 0.114, kg = 1.0 - kr - kb;
  rgb[0] = y + 2.0 * (1.0 - kr) * cr;
  rgb[1] = y - 2.0 * kb * (1.0 - kb) / kg * cb - 2.0 * kr * (1.0 - kr) / kg * cr;
  rgb[2] = y + 2.0 * (1.0 - kb) * cb;
}

// Dichromacy after Vienot, Brettel and Mollon (1999, "Digital video colourmaps for checking the
// legibility of displays by dichromats"): linear RGB to cone space through the Smith-Pokorny
// fundamentals, the missing cone's response replaced by a combination of the other two that
// leaves white and the blue primary unchanged, and back. The result is one linear map of linear
// RGB.
enum class Dichromacy { kProtanopia, kDeuteranopia };

inline Mat3 SmithPokornyFromXYZ() {
  return {{{0.15514, 0.54312, -0.03286}, {-0.15514, 0.45684, 0.03286}, {0.0, 0.0, 0.00801}}};
}

inline Mat3 DichromatSimulation(Dichromacy kind) {
  double d65[3];
  D65(d65);
  const Mat3 toLMS = Multiply(SmithPokornyFromXYZ(), RGBToXYZ(kSRGBPrimaries, d65));
  const double white[3] = {1, 1, 1}, blue[3] = {0, 0, 1};
  double w[3], b[3];
  Apply(toLMS, white, w);
  Apply(toLMS, blue, b);
  // The lost cone (0 = L, 1 = M) as p x kept + q x S, through white and blue.
  const int lost = kind == Dichromacy::kProtanopia ? 0 : 1;
  const int kept = 1 - lost;
  const double det = w[kept] * b[2] - w[2] * b[kept];
  const double p = (w[lost] * b[2] - w[2] * b[lost]) / det;
  const double q = (w[kept] * b[lost] - w[lost] * b[kept]) / det;
  Mat3 project = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  project.m[lost][lost] = 0.0;
  project.m[lost][kept] = p;
  project.m[lost][2] = q;
  return Multiply(Inverse(toLMS), Multiply(project, toLMS));
}

// The 16-bit PCS XYZ encoding as a fraction of full scale: 1.0 is 32768 / 65535.
constexpr double kXYZEncoding = 32768.0 / 65535.0;

}  // namespace zolgen
