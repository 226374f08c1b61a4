// What the small and the large 1-D tables share: entry access with guard cells, evaluation,
// reversal and complement, the inversion of sampled curves and the fit of the continuation
// beyond the end of a curve.
#include "transform/steps/table_1d.h"

#include <algorithm>
#include <cmath>

#include "transform/steps/step_math.h"

namespace zol {
namespace {

constexpr double kFixedOne = 1048576.0;  // 2^20
constexpr int32_t kFixedLowest = -16384;     // -1/64
constexpr int32_t kFixedHighest = 0x104000;  // 1 + 1/64
constexpr uint32_t kLowestEndIndex = 30;
constexpr uint32_t kSlopeCount = 21;

// Ascending, NaN last: a strict order even for data that hold NaN.
bool CompareDoubles(double a, double b) { return !std::isnan(a) && (std::isnan(b) || a < b); }

bool AllFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

ICCStep1DTable::ICCStep1DTable(ZOLGlobals* context, uint32_t kind, uint32_t channel,
                               uint32_t curveType)
    : ICCEngineStep(context, kind), curveType_(curveType), channel_(channel) {}

// ---- entry access ---------------------------------------------------------------------------

void ICCStep1DTable::SetValue(uint32_t i, double v) {
  const uint32_t n = LastIndex();
  if (i > n) Throw(kErrParm);
  float* e = Entries();
  if (v < -1.0) v = -1.0;
  if (v > 2.0) v = 2.0;
  e[i] = float(v);
  if (i == 0) e[-1] = e[0];
  if (i == n) e[n + 1] = e[n];
}

void ICCStep1DTable::SetFixed(uint32_t i, int32_t v) {
  const uint32_t n = LastIndex();
  if (i > n) Throw(kErrParm);
  float* e = Entries();
  v = std::clamp(v, kFixedLowest, kFixedHighest);
  e[i] = float(double(v) / kFixedOne);
  if (i == 0) e[-1] = e[0];
  if (i == n) e[n + 1] = e[n];
}

int32_t ICCStep1DTable::GetFixed(uint32_t i) const {
  if (i > LastIndex()) Throw(kErrParm);
  return RoundToInt32(double(Entries()[i] * float(kFixedOne)));
}

double ICCStep1DTable::GetValue(uint32_t i) const {
  if (i > LastIndex()) Throw(kErrParm);
  return double(Entries()[i]);
}

double ICCStep1DTable::Evaluate(double x) const {
  const uint32_t n = LastIndex();
  const float* e = Entries();
  const double t = x * double(n);
  uint32_t i = 0;
  if (t >= double(n - 1))
    i = n - 1;
  else if (t > 0.0)
    i = uint32_t(t);
  return double(e[i]) + (double(e[i + 1]) - double(e[i])) * (t - double(i));
}

void ICCStep1DTable::SetIdentityEntries() {
  const uint32_t n = LastIndex();
  for (uint32_t i = 0; i <= n; ++i) SetValue(i, double(i) / double(n));
}

// ---- shape ----------------------------------------------------------------------------------

bool ICCStep1DTable::IsDecreasing() const { return Entries()[0] > Entries()[LastIndex()]; }

void ICCStep1DTable::Complement() {
  const uint32_t n = LastIndex();
  const float* e = Entries();
  for (uint32_t i = 0; i <= n; ++i) SetValue(i, 1.0 - double(e[i]));
}

void ICCStep1DTable::Reverse() {
  float* e = Entries();
  std::reverse(e - 1, e + LastIndex() + 2);
}

bool ICCStep1DTable::Equals(const ICCStep1DTable* other) const {
  if (!other || other->LastIndex() != LastIndex()) return false;
  const float* a = Entries();
  const float* b = other->Entries();
  for (uint32_t i = 0; i <= LastIndex(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

// ---- inversion ------------------------------------------------------------------------------

void ICCStep1DTable::InvertEntries() {
  const uint32_t n = LastIndex();
  const float* e = Entries();
  // The running maximum makes the curve non-decreasing, so every output has one segment; its
  // last cell repeats the end, like the guard.
  ZOLStepBuffer<float> peak(Owner());
  peak.Allocate(uint64_t(n) + 2);
  peak[0] = e[0];
  for (uint32_t i = 1; i <= n; ++i) peak[i] = e[i] > peak[i - 1] ? e[i] : peak[i - 1];
  peak[n + 1] = peak[n];
  const double smallestRise = 1.0 / kFixedOne;
  uint32_t k = 0;
  for (uint32_t j = 0; j <= n; ++j) {
    const double y = double(j) / double(n);
    while (k < n && y >= double(peak[k + 1])) ++k;
    const double rise = std::max(double(peak[k + 1]) - double(peak[k]), smallestRise);
    SetValue(j, double(k) / double(n) + (y - double(peak[k])) / (double(n) * rise));
  }
}

void ICCStep1DTable::InvertSampledCurve() {
  // Everything that can refuse is decided before an entry changes.
  float* gamma = GammaParameter();
  double newGamma = 0.0;
  double newExtrapolation[4] = {};
  bool constantEnd = false;
  if (curveType_ == curvetype::Gamma && gamma) {
    if (!(*gamma > 0.0f)) Throw(kErrBPro);
    newGamma = 1.0 / double(*gamma);
    if (!std::isfinite(float(newGamma))) Throw(kErrBPro);
  } else if (curveType_ == curvetype::SampledPower) {
    const double g = extrapolation_[0], a = extrapolation_[1], b = extrapolation_[2],
                 c = extrapolation_[3];
    if (a == 0.0) {
      // A constant continuation has no inverse in the power form; the inverted curve ends
      // with the constant of its own end value instead.
      constantEnd = true;
    } else {
      if (!(a > 0.0)) Throw(kErrBPro);
      const double ag = std::pow(a, g);
      newExtrapolation[0] = 1.0 / g;
      newExtrapolation[1] = 1.0 / ag;
      newExtrapolation[2] = -c / ag;
      newExtrapolation[3] = -b / a;
      for (double v : newExtrapolation)
        if (!std::isfinite(float(v))) Throw(kErrBPro);
    }
  }

  if (IsDecreasing()) {
    // f^-1(y) = 1 - h^-1(y) for the rising h(x) = f(1 - x).
    Reverse();
    InvertSampledCurve();
    Complement();
    return;
  }
  InvertEntries();
  if (curveType_ == curvetype::Gamma && gamma) {
    *gamma = float(newGamma);
  } else if (curveType_ == curvetype::SampledPower) {
    const float* e = Entries();
    uint32_t end = LastIndex();
    while (end > 2 && e[end - 1] == 1.0f && e[end - 1] == e[end - 2]) --end;
    endIndex_ = end;
    if (constantEnd) {
      extrapolation_[0] = 1.0f;
      extrapolation_[1] = 0.0f;
      extrapolation_[2] = 0.0f;
      extrapolation_[3] = e[end];
    } else {
      for (int k = 0; k < 4; ++k) extrapolation_[k] = float(newExtrapolation[k]);
    }
  }
  WriteOperation();
}

// ---- continuation beyond the end ------------------------------------------------------------

uint32_t ICCStep1DTable::FlatEndIndex(uint32_t lowest) const {
  const float* e = Entries();
  uint32_t end = LastIndex();
  while (end > lowest && e[end] == e[end - 1]) --end;
  return std::max(end, std::min(lowest, LastIndex()));
}

void ICCStep1DTable::SetEndExtrapolation(float g, float a, float b, float c) {
  extrapolation_[0] = g;
  extrapolation_[1] = a;
  extrapolation_[2] = b;
  extrapolation_[3] = c;
  endIndex_ = FlatEndIndex(kLowestEndIndex);
  WriteOperation();
}

void ICCStep1DTable::ComputeEndExtrapolationWith(uint8_t skipFlatEnd, uint32_t slopeGap,
                                                 uint32_t lowestEnd) {
  const uint32_t n = LastIndex();
  const float* e = Entries();
  lowestEnd = std::max(lowestEnd, kLowestEndIndex);
  const uint32_t end = skipFlatEnd ? FlatEndIndex(lowestEnd) : n;
  double result[4] = {1.0, 1.0, 0.0, 0.0};  // y = x when no power curve fits
  // Both slope windows must lie inside the stored run: the lower one reaches entry
  // end - slopeGap - 21, at the lowest the front guard.
  if (uint64_t(end) + 1 >= uint64_t(slopeGap) + kSlopeCount) {
    auto medianSlope = [&](uint32_t top) {
      double slopes[kSlopeCount];
      // Signed indexes: the lowest window ends at the front guard, entry -1.
      for (uint32_t k = 0; k < kSlopeCount; ++k) {
        const int64_t i = int64_t(top) - int64_t(k);
        slopes[k] = (double(e[i]) - double(e[i - 1])) * double(n);
      }
      std::sort(slopes, slopes + kSlopeCount, CompareDoubles);
      return slopes[kSlopeCount / 2];
    };
    const double xEnd = double(end) / double(n);
    const double s1 = medianSlope(end);
    const double s2 = medianSlope(end - slopeGap);
    const double g = s1 == 0.0 ? 1.0 : 1.0 + xEnd * (s1 - s2) * double(n) / (double(slopeGap) * s1);
    if (!(s1 > 0.0)) {
      // A falling or flat end continues with its end value.
      result[0] = 1.0;
      result[1] = 0.0;
      result[2] = 0.0;
      result[3] = e[end];
    } else if (g >= 0.1 && g <= 10.0) {
      const double a = std::pow(s1 / (g * std::pow(xEnd, g - 1.0)), 1.0 / g);
      result[0] = g;
      result[1] = a;
      result[2] = 0.0;
      result[3] = double(e[end]) - std::pow(a * xEnd, g);
    }
    if (!AllFinite(result, 4)) {
      result[0] = 1.0;
      result[1] = 1.0;
      result[2] = 0.0;
      result[3] = 0.0;
    }
  }
  endIndex_ = end;
  for (int k = 0; k < 4; ++k) extrapolation_[k] = float(result[k]);
  WriteOperation();
}

}  // namespace zol
