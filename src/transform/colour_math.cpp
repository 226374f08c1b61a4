// Affine 3 x 4 matrices, Bradford adaptation, CIE L* conversions, colorant scaling, the
// colour-space channel table and the collinearity and projection tests on XYZ samples.
#include "transform/colour_math.h"

#include <cmath>

#include "core/exception.h"
#include "kernels/packing_table.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
constexpr double kLStarThreshold = 0.008856451679035631;  // (6/29)^3
constexpr double kLStarSlope = 903.2962962962963;         // (29/3)^3
constexpr double kLStarLinearToY = 0.0011070564598794539;  // 1 / kLStarSlope
constexpr double kSmallOffset = 1e-6;

double Determinant(const double a[3][4]) {
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
         a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

double DropTiny(double v) { return std::fabs(v) < kSmallOffset ? 0.0 : v; }

}  // namespace

void ICC3by4Matrix::Assign(const ICC3by4Matrix& other) { *this = other; }

void ICC3by4Matrix::SetZero() { *this = ICC3by4Matrix(); }

void ICC3by4Matrix::SetIdentity() {
  SetZero();
  for (int r = 0; r < 3; ++r) m[r][r] = 1.0;
}

void ICC3by4Matrix::SetFromColumns(const double columns[9]) {
  SetZero();
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m[r][c] = columns[3 * c + r];
}

void ICC3by4Matrix::SetBradford() {
  SetZero();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = kBradford[r][c];
}

void ICC3by4Matrix::SetLabFromF() {
  // L* = 116 fy - 16 and u, v, w carry 0.625 (116 f - 16) / 100, so L*/100 = 1.6 v;
  // a*/256 = 500 (fx - fy)/256 = 2.69396... (u - v); b*/256 = 200 (fy - fz)/256.
  SetZero();
  m[0][1] = 1.6;
  m[1][0] = 2.6939655172413794;
  m[1][1] = -2.6939655172413794;
  m[2][1] = 1.0775862068965518;
  m[2][2] = -1.0775862068965518;
  m[1][3] = 0.5;
  m[2][3] = 0.5;
}

void ICC3by4Matrix::SetFFromLab() {
  SetLabFromF();
  Invert();
}

void ICC3by4Matrix::Apply(double* x, double* y, double* z) const {
  double v[3] = {*x, *y, *z};
  ApplyToVector(v);
  *x = v[0];
  *y = v[1];
  *z = v[2];
}

void ICC3by4Matrix::ApplyToVector(double values[3]) const {
  double out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = m[r][0] * values[0] + m[r][1] * values[1] + m[r][2] * values[2] + m[r][3];
  for (int r = 0; r < 3; ++r) values[r] = out[r];
}

bool ICC3by4Matrix::Invert() {
  const double det = Determinant(m);
  if (!(std::fabs(det) > 1e-6)) return false;
  double inverse[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Cofactor of element (c, r), over the determinant.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inverse[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  // The inverse of x -> A x + t is y -> A^-1 y - A^-1 t.
  const double t[3] = {m[0][3], m[1][3], m[2][3]};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = inverse[r][c];
    m[r][3] = -(inverse[r][0] * t[0] + inverse[r][1] * t[1] + inverse[r][2] * t[2]);
  }
  return true;
}

void ICC3by4Matrix::SetProduct(const ICC3by4Matrix& a, const ICC3by4Matrix& b) {
  // b's missing fourth row is (0, 0, 0, 1); a or b may be this matrix.
  ICC3by4Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = j == 3 ? a.m[i][3] : 0.0;
      for (int k = 0; k < 3; ++k) sum += a.m[i][k] * b.m[k][j];
      r.m[i][j] = sum;
    }
  *this = r;
}

void ICC3by4Matrix::RoundWithCarry(double scale) {
  for (int r = 0; r < 3; ++r) {
    double v = m[r][3];
    m[r][3] = std::round(v * scale) / scale;
    double carry = v - m[r][3];
    for (int c = 0; c < 3; ++c) {
      v = carry + m[r][c];
      m[r][c] = std::round(v * scale) / scale;
      carry = v - m[r][c];
    }
  }
}

void ICC3by4Matrix::GetOffsets(double out[3]) const {
  for (int r = 0; r < 3; ++r) out[r] = DropTiny(m[r][3]);
}

void ICC3by4Matrix::GetInverseOffsets(double out[3]) const {
  ICC3by4Matrix inverse = *this;
  if (!inverse.Invert()) Throw(kErrBPro);
  for (int r = 0; r < 3; ++r) out[r] = DropTiny(-inverse.m[r][3]);
}

bool ComputeBradfordAdaptation(ICC3by4Matrix* out, double sx, double sy, double sz, double dx,
                               double dy, double dz) {
  ICC3by4Matrix bradford;
  bradford.SetBradford();
  double source[3] = {sx, sy, sz}, destination[3] = {dx, dy, dz};
  bradford.ApplyToVector(source);
  bradford.ApplyToVector(destination);
  for (int i = 0; i < 3; ++i)
    if (!(source[i] > 0.0) || !(destination[i] > 0.0)) return false;
  ICC3by4Matrix scale;
  for (int i = 0; i < 3; ++i) scale.m[i][i] = destination[i] / source[i];
  ICC3by4Matrix inverse = bradford;
  inverse.Invert();
  // B^-1 . diag(D/S) . B, B applied first.
  ICC3by4Matrix result;
  result.SetProduct(scale, bradford);
  result.SetProduct(inverse, result);
  *out = result;
  return true;
}

double ConvertLStarToY(double lstar) {
  if (lstar < 0.0) return -ConvertLStarToY(-lstar);
  if (lstar > 8.0) {
    const double f = (lstar + 16.0) / 116.0;
    return f * f * f;
  }
  return lstar * kLStarLinearToY;
}

double ConvertYToLStar(double ratio) {
  if (ratio < 0.0) return -ConvertYToLStar(-ratio);
  if (ratio >= kLStarThreshold) return 116.0 * std::pow(ratio, 1.0 / 3.0) - 16.0;
  return kLStarSlope * ratio;
}

bool ScaleColorantsToWhite(ICC3by4Matrix* matrix, double wx, double wy, double wz,
                           double tolerance) {
  const double white[3] = {wx, wy, wz};
  double k[3];
  for (int r = 0; r < 3; ++r) {
    const double sum = matrix->m[r][0] + matrix->m[r][1] + matrix->m[r][2];
    if (!(sum > 0.1)) return false;
    k[r] = (white[r] - matrix->m[r][3]) / sum;
    if (!(k[r] >= 1.0 - tolerance && k[r] <= 1.0 + tolerance)) return false;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) matrix->m[r][c] *= k[r];
  return true;
}

uint32_t RequireColorSpaceChannels(uint32_t space) {
  const uint32_t channels = GetColorSpaceChannels(space);
  if (channels == 0) Throw(kErrBPro);
  return channels;
}

bool IsSupportedColorSpace(uint32_t space, uint8_t pcsOnly) {
  if (space == FourCC("Lab ") || space == FourCC("XYZ ")) return true;
  return !pcsOnly && GetColorSpaceChannels(space) != 0;
}

bool AreSamplesCollinear(const double* xyz, uint32_t n) {
  if (n < 2) return false;
  const double* first = xyz;
  const double* last = xyz + 3 * (n - 1);
  const double dY = last[1] - first[1];
  if (!(dY > 0.0)) return false;
  const double kx = (last[0] - first[0]) / dY;
  const double kz = (last[2] - first[2]) / dY;
  for (uint32_t i = 0; i < n; ++i) {
    const double* s = xyz + 3 * i;
    const double rise = s[1] - first[1];
    if (std::fabs(s[0] - first[0] - rise * kx) > 0.001) return false;
    if (std::fabs(s[2] - first[2] - rise * kz) > 0.001) return false;
  }
  return true;
}

double ProjectPointOntoSegment(const double* a, const double* p, const double* b) {
  double dot = 0.0, length2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    dot += (p[i] - a[i]) * (b[i] - a[i]);
    length2 += (b[i] - a[i]) * (b[i] - a[i]);
  }
  if (length2 == 0.0) return 0.0;
  const double t = dot / length2;
  return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}

void ProjectPointsOntoSegment(const double* points, double* t, uint32_t n) {
  if (n == 0) return;
  const double* a = points;
  const double* b = points + 3 * (n - 1);
  for (uint32_t i = 0; i < n; ++i) t[i] = ProjectPointOntoSegment(a, points + 3 * i, b);
}

void ClampFloat4(float out[4], float lo, float v[4], float hi) {
  for (int i = 0; i < 4; ++i) {
    if (v[i] < lo) v[i] = lo;
    if (v[i] > hi) v[i] = hi;
    out[i] = v[i];
  }
}

}  // namespace zol
