// The 2049-entry curve step: its operation codes 9 to 14, the inversion of its parametric
// forms, merging with later curves and matrices, monotonic repair and smoothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

constexpr uint32_t kN = ICCStepSmall1DTable::kLastIndex;
constexpr uint32_t kBlockFloats = ICCStepSmall1DTable::kDataBytes / sizeof(float);
constexpr uint32_t kSlopeGap = 10;
constexpr uint32_t kLowestEnd = 30;
constexpr double kIdentityTolerance = 1e-8;
constexpr int32_t kFixedTop = 0x100000;  // 1.0 in 12.20
// Bounds for the rise from one entry to the next in RepairMonotonic, in 12.20 units. A straight
// line from 0 to 1 rises 512 per step over 2048 steps, so the bounds are 1/32 and 32 times that
// slope.
constexpr int32_t kLeastRise = 16;
constexpr int32_t kGreatestRise = 16384;

// Tests each value after narrowing to float, the type the parameters are stored in: 1e39 is finite
// as a double but not as a float.
bool AllFinite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(float(v[i]))) return false;
  return true;
}

// Floor division, so that smoothing rounds negative sums the same way as positive ones.
int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates towards zero: -7 / 3 gives -2 with a remainder, and the differing signs
  // lower it to -3.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

ICCStepSmall1DTable::ICCStepSmall1DTable(ZOLGlobals* context, uint32_t channel,
                                         uint32_t curveType)
    : ICCStep1DTable(context, stepkind::Small1DTable, channel, curveType), block_(context) {
  // A type beyond 5 would select the operation of another record layout.
  if (curveType > curvetype::SampledPower) Throw(kErrBPro);
  block_.Allocate(kBlockFloats);
  WriteOperation();
}

// Entry 0 lies one float into the block, so this is not the address to free. After FreeData the
// call throws instead of offsetting a null pointer.
float* ICCStepSmall1DTable::Entries() const {
  if (!block_.data()) Throw(kErrGen);
  return block_.data() + 1;
}

// Has to run after a change of type or block, since the record holds both the operation code and
// the table address. Types 0 to 5 map to consecutive codes.
void ICCStepSmall1DTable::WriteOperation() {
  ZOLPixelOp& op = Op();
  op.code = opcode::Curve2049 + curveType_;
  ZOLCurve2049Params& p = op.params.curve2049;
  p.channel = channel_;
  p.table = block_.data() ? block_.data() + 1 : nullptr;
  p.curve = params_;
  p.threshold = endIndex_;
  p.extension = extrapolation_;
}

void ICCStepSmall1DTable::SetCurveType(uint32_t curveType) {
  if (curveType > curvetype::SampledPower) Throw(kErrBPro);
  curveType_ = curveType;
  WriteOperation();
}

void ICCStepSmall1DTable::AllocateData() {
  if (!block_.data()) block_.Allocate(kBlockFloats);
  WriteOperation();
}

void ICCStepSmall1DTable::FreeData() {
  block_.Free();
  WriteOperation();
}

void ICCStepSmall1DTable::SetIdentity() { SetIdentityEntries(); }

bool ICCStepSmall1DTable::IsIdentity() const {
  const float* p = params_;
  switch (curveType_) {
    case curvetype::Gamma:
      return p[0] == 1.0f;
    case curvetype::ParametricLinear:
      // p[4], the switch point between the two branches, is not tested: with these values both
      // branches give y = x, wherever they meet.
      return p[0] == 1.0f && p[1] == 1.0f && p[2] == 0.0f && p[3] == 1.0f && p[5] == 0.0f &&
             p[6] == 0.0f;
    case curvetype::SignedSqrt:
    case curvetype::Parametric:
      return false;
    default: {
      const float* e = Entries();
      // The negated comparison also makes a NaN entry count as a difference.
      for (uint32_t i = 0; i <= kN; ++i)
        if (!(std::fabs(double(e[i]) - double(i) / kN) <= kIdentityTolerance)) return false;
      return true;
    }
  }
}

// ---- inversion ------------------------------------------------------------------------------

void ICCStepSmall1DTable::Invert() {
  float* p = params_;
  switch (curveType_) {
    case curvetype::SignedSqrt: {
      // Both checks come before InvertEntries, so a refusal leaves the entries unchanged. The
      // negated test also catches NaN.
      if (!(p[0] > 0.0f)) Throw(kErrBPro);
      const float g = float(1.0 / double(p[0]));
      if (!std::isfinite(g)) Throw(kErrBPro);
      // The entries become the sampled power curve that the gamma kernel reads.
      InvertEntries();
      p[0] = g;
      curveType_ = curvetype::Gamma;
      WriteOperation();
      return;
    }
    case curvetype::Parametric: {
      // y = (a x + b)^g + c has the inverse ((y - c) / a^g)^(1/g) - b/a from y = c on.
      const double g = p[0], a = p[1], b = p[2], c = p[3];
      if (!(a > 0.0)) Throw(kErrBPro);
      const double ag = std::pow(a, g);
      // The inverse takes the layout of ParametricLinear: (q1 y + q2)^q0 + q5 from y = q4 on, q3 y
      // + q6 below. For g = 2, a = 2, b = 1, c = 0.5 this gives q0 = 0.5, q1 = 0.25, q2 = -0.125,
      // q5 = -0.5; x = 1 maps to y = 9.5, and 2.25^0.5 - 0.5 returns 1.
      double q[8];
      q[0] = 1.0 / g;
      q[1] = 1.0 / ag;
      q[2] = -c / ag;
      q[3] = 0.0;
      q[4] = c;
      q[5] = -b / a;
      q[6] = 0.0;
      // Twice the inverse's value at input 0, taken from the lower branch if the switch point is
      // above 0, else from the power branch. The max keeps a negative base out of pow.
      q[7] = c > 0.0 ? 0.0 : 2.0 * (std::pow(std::max(0.0, q[2]), q[0]) + q[5]);
      // Nothing is stored until all eight values pass, so a refused inversion, such as g = 0,
      // keeps the old curve.
      if (!AllFinite(q, 8)) Throw(kErrBPro);
      for (int k = 0; k < 8; ++k) p[k] = float(q[k]);
      curveType_ = curvetype::ParametricLinear;
      WriteOperation();
      return;
    }
    case curvetype::ParametricLinear: {
      const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
      if (!(a > 0.0)) Throw(kErrBPro);
      const double ag = std::pow(a, g);
      double q[8];
      q[0] = 1.0 / g;
      q[1] = 1.0 / ag;
      q[2] = -e / ag;
      q[3] = c == 0.0 ? 0.0 : 1.0 / c;
      // The inverse switches where the linear part ends, at its value for x = d: with c = 1/12.92,
      // d = 0.04045 and f = 0 that is about 0.00313, with slope 12.92 below. A flat linear part (c
      // = 0) has no inverse and yields 0.
      q[4] = c * d + f;
      q[5] = -b / a;
      q[6] = c == 0.0 ? 0.0 : -f / c;
      q[7] = q[4] > 0.0 ? 2.0 * q[6] : 2.0 * (std::pow(std::max(0.0, q[2]), q[0]) + q[5]);
      if (!AllFinite(q, 8)) Throw(kErrBPro);
      for (int k = 0; k < 8; ++k) p[k] = float(q[k]);
      WriteOperation();
      return;
    }
    default:
      InvertSampledCurve();
      return;
  }
}

// ---- merging --------------------------------------------------------------------------------

bool ICCStepSmall1DTable::MergeWithNext() {
  if (curveType_ != curvetype::Sampled) return false;
  for (ICCEngineStep* step = Next(); step; step = step->Next()) {
    if (step->Kind() == stepkind::Small1DTable) {
      auto* later = static_cast<ICCStepSmall1DTable*>(step);
      if (later->CurveType() != curvetype::Sampled) return false;
      if (later->Channel() != channel_) continue;
      const float* e = Entries();
      for (uint32_t i = 0; i <= kN; ++i) SetValue(i, later->Evaluate(double(e[i])));
      later->SetIdentity();
      return true;
    }
    if (step->Kind() == stepkind::Large1DTable) {
      auto* later = static_cast<ICCStepLarge1DTable*>(step);
      if (later->CurveType() != curvetype::Sampled) return false;
      if (later->Channel() != channel_) continue;
      const uint32_t n = later->LastIndex();
      // The results go to a separate buffer because Evaluate reads the later table, which must
      // stay unchanged until the last value is computed.
      ZOLStepBuffer<double> merged(Owner());
      merged.Allocate(uint64_t(n) + 1);
      for (uint32_t i = 0; i <= n; ++i)
        merged[i] = later->Evaluate(Evaluate(double(i) / double(n)));
      for (uint32_t i = 0; i <= n; ++i) later->SetValue(i, merged[i]);
      SetIdentity();
      return true;
    }
    if (step->Kind() == stepkind::Matrix3by4) {
      auto* matrix = static_cast<ICCStep3by4Matrix*>(step);
      if (matrix->OverRange()) return false;
      // A matrix reads channels 0 to 2 only: a curve on another channel is not seen.
      if (channel_ >= 3) {
        SetIdentity();
        return true;
      }
      return MergeIntoMatrix(matrix);
    }
    return false;
  }
  return false;
}

bool ICCStepSmall1DTable::MergeIntoMatrix(ICCStep3by4Matrix* matrix) {
  const uint32_t c = channel_;
  // If the matrix ignores this channel, judged by its fixed-point coefficients, the curve has no
  // effect on the result and can become an identity.
  bool columnZero = true;
  for (int r = 0; r < 3; ++r)
    if (matrix->Fixed(r, int(c)) != 0) columnZero = false;
  if (columnZero) {
    SetIdentity();
    return true;
  }
  const ICCEngineStep* after = matrix->Next();
  if (after && after->Kind() == stepkind::Matrix3by4) return false;
  for (int k = 0; k < 3; ++k) {
    if (k == int(c)) continue;
    if (matrix->Fixed(k, int(c)) != 0 || matrix->Fixed(int(c), k) != 0) return false;
  }
  // Channel c passes the matrix alone: its scale and offset move into the curve.
  double m[3][4];
  std::memcpy(m, matrix->Matrix(), sizeof m);
  const double scale = m[c][c], offset = m[c][3];
  if (scale == 1.0 && offset == 0.0) return false;
  const float* e = Entries();
  // With scale 0.5 and offset 0.25 an entry of 0.8 becomes 0.65. The matrix then gets 1 and 0 for
  // this channel, or the scaling would apply twice.
  for (uint32_t i = 0; i <= kN; ++i) SetValue(i, scale * double(e[i]) + offset);
  m[c][c] = 1.0;
  m[c][3] = 0.0;
  matrix->SetMatrix(m);
  return true;
}

// ---- repair and smoothing -------------------------------------------------------------------

void ICCStepSmall1DTable::RepairMonotonic(uint8_t wholeRange) {
  if (curveType_ != curvetype::Sampled && curveType_ != curvetype::SampledPower) return;
  if (IsDecreasing()) {
    Reverse();
    RepairMonotonic(1);
    Reverse();
    return;
  }
  if (GetFixed(0) < 0 && GetFixed(kN) > kFixedTop) return;
  uint32_t lo = 0, hi = kN;
  if (!wholeRange) {
    while (lo < kN - 1 && GetFixed(lo + 1) == GetFixed(lo)) ++lo;
    while (hi > lo + 1 && GetFixed(hi - 1) == GetFixed(hi)) --hi;
  }
  const int64_t end = std::clamp<int64_t>(GetFixed(hi), 0, kFixedTop);
  int64_t previous = 0;
  for (uint32_t i = lo; i <= hi; ++i) {
    int64_t v = GetFixed(i);
    if (i > lo) v = std::clamp(v, previous + kLeastRise, previous + kGreatestRise);
    const int64_t before = int64_t(hi) - int64_t(i);  // entries still to go up to the end
    // Keeps the end reachable for the entries that remain: with end at 1048576 and 10 to go, v
    // must lie from 884736 to 1048416. Coming after the clamp against the previous entry, this one
    // wins if they conflict.
    v = std::clamp(v, end - before * kGreatestRise, end - before * kLeastRise);
    v = std::clamp<int64_t>(v, 0, kFixedTop);
    SetFixed(i, int32_t(v));
    previous = v;
  }
}

void ICCStepSmall1DTable::Smooth(uint32_t radius, uint32_t passes) {
  if (IsIdentity()) return;
  uint32_t lo = 0, hi = kN;
  while (lo < kN && GetFixed(lo + 1) == GetFixed(lo)) ++lo;
  if (lo >= kN) return;  // all entries equal
  while (hi > lo && GetFixed(hi - 1) == GetFixed(hi)) --hi;
  if (hi <= lo + 1) return;
  const int64_t w = std::min<int64_t>(radius, int64_t(hi) - int64_t(lo));
  if (w == 0) return;
  ZOLStepBuffer<int32_t> copy(Owner());
  copy.Allocate(kN + 1);
  for (uint32_t pass = 0; pass < passes; ++pass) {
    for (uint32_t i = 0; i <= kN; ++i) copy[i] = GetFixed(i);
    // Odd reflection about the ends keeps the end values and the end slopes.
    auto at = [&](int64_t j) -> int64_t {
      if (j < int64_t(lo)) return 2 * int64_t(copy[lo]) - copy[2 * lo - j];
      if (j > int64_t(hi)) return 2 * int64_t(copy[hi]) - copy[2 * hi - j];
      return copy[j];
    };
    // Around lo the reflected pairs each add up to 2 x copy[lo], so the first window sum needs no
    // loop. This relies on w being at most hi - lo.
    int64_t sum = (2 * w + 1) * int64_t(copy[lo]);
    for (uint32_t i = lo; i <= hi; ++i) {
      // Adding w rounds to nearest: for w = 2 a sum of 13 gives 15 / 5 = 3. The window then slides
      // by one entry, reading the copy so that smoothed values do not feed back within a pass.
      SetFixed(i, int32_t(FloorDiv(sum + w, 2 * w + 1)));
      if (i < hi) sum += at(int64_t(i) + w + 1) - at(int64_t(i) - w);
    }
  }
}

void ICCStepSmall1DTable::ComputeEndExtrapolation(uint8_t skipFlatEnd) {
  ComputeEndExtrapolationWith(skipFlatEnd, kSlopeGap, kLowestEnd);
}

}  // namespace zol
