// The CIE helpers and the chromatic adaptation that the profile layer's table tags use.
#include <cmath>

#include "profile/tag_model_services.h"

namespace zol {
namespace {

constexpr double kBradford[3][3] = {
    {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
constexpr double kLStarThreshold = 0.008856451679035631;  // (6/29)^3
constexpr double kLStarSlope = 903.2962962962963;         // (29/3)^3

// The inverse of a 3 x 3 matrix by cofactors; the Bradford matrix is far from singular.
void Invert3(const double a[3][3], double out[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
}

void ToCone(const double xyz[3], double cone[3]) {
  for (int r = 0; r < 3; ++r)
    cone[r] = kBradford[r][0] * xyz[0] + kBradford[r][1] * xyz[1] + kBradford[r][2] * xyz[2];
}

}  // namespace

void ICC3by4Matrix::ApplyToVector(double values[3]) const {
  double out[3];
  for (int r = 0; r < 3; ++r)
    out[r] = m[r][0] * values[0] + m[r][1] * values[1] + m[r][2] * values[2] + m[r][3];
  for (int r = 0; r < 3; ++r) values[r] = out[r];
}

bool ICC3by4Matrix::Invert() {
  double a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c];
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  if (!(std::fabs(det) > 1e-6)) return false;
  double inverse[3][3];
  Invert3(a, inverse);
  // The inverse of x -> A x + t is y -> A^-1 y - A^-1 t.
  const double t[3] = {m[0][3], m[1][3], m[2][3]};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r][c] = inverse[r][c];
    m[r][3] = -(inverse[r][0] * t[0] + inverse[r][1] * t[1] + inverse[r][2] * t[2]);
  }
  return true;
}

bool ComputeBradfordAdaptation(ICC3by4Matrix* out, double sx, double sy, double sz, double dx,
                               double dy, double dz) {
  const double source[3] = {sx, sy, sz};
  const double destination[3] = {dx, dy, dz};
  double sourceCone[3], destinationCone[3];
  ToCone(source, sourceCone);
  ToCone(destination, destinationCone);
  for (int i = 0; i < 3; ++i)
    if (!(sourceCone[i] > 0.0) || !(destinationCone[i] > 0.0)) return false;
  // M = B^-1 . diag(destination / source) . B
  double inverse[3][3];
  Invert3(kBradford, inverse);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k)
        sum += inverse[r][k] * (destinationCone[k] / sourceCone[k]) * kBradford[k][c];
      out->m[r][c] = sum;
    }
    out->m[r][3] = 0.0;
  }
  return true;
}

double ConvertYToLStar(double ratio) {
  if (ratio < 0.0) return -ConvertYToLStar(-ratio);
  if (ratio >= kLStarThreshold) return 116.0 * std::pow(ratio, 1.0 / 3.0) - 16.0;
  return kLStarSlope * ratio;
}

}  // namespace zol
