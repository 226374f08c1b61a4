#include "synthesis/csa_profiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/crc32.h"
#include "core/exception.h"
#include "core/globals.h"
#include "core/string.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_encode.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/calibrated_makers.h"
#include "transform/colour_math.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Values that the record's arithmetic must reproduce count as equal within this bound.
constexpr double kTolerance = 0.0001;
// The PCS XYZ encoding of a 16-bit table: 1.999969482421875 is full scale.
constexpr double kXYZTableScale = 1.999969482421875;
// The lut grid field is one byte.
constexpr uint32_t kMaxCopiedGrid = 255;
// A tone curve that tops out below this cannot carry its channel.
constexpr double kMinDivisor = 0.1;
// The colorant matrix is stored in s15Fixed16.
constexpr double kColorantQuantum = 65536.0;
// The header illuminant of these profiles.
constexpr int32_t kIlluminantWords[3] = {0xF6D6, 0x10000, 0xD32D};

bool Near(double a, double b) { return std::fabs(a - b) < kTolerance; }

bool IsUnitRange(const double* pair) { return Near(pair[0], 0.0) && Near(pair[1], 1.0); }

// min + f (max - min).
double FromFraction(const double* pair, double f) { return pair[0] + f * (pair[1] - pair[0]); }

// The samples a sampled procedure reads; 'parm' when it has none.
const double* SamplesOf(const CSADecodeRecord& decode) {
  if (!decode.samples) Throw(kErrParm);
  return decode.samples;
}

void RequireKnownDecode(const CSADecodeRecord& decode) {
  if (decode.kind == kCSADecodeSampled) SamplesOf(decode);
  else if (decode.kind != kCSADecodeIdentity) Throw(kErrParm);
}

// Whether the procedure returns its input at the sample positions of the pair (the last
// sample is not compared).
bool IsIdentityDecode(const CSADecodeRecord& decode, const double* pair) {
  RequireKnownDecode(decode);
  if (decode.kind == kCSADecodeIdentity) return true;
  const double* s = decode.samples;
  for (uint32_t k = 0; k + 1 < kCSADecodeSamples; ++k)
    if (!Near(s[k], FromFraction(pair, k / 255.0))) return false;
  return true;
}

// Whether the procedure subtracts its range's minimum: x - min over all 256 samples.
bool IsOffsetDecode(const CSADecodeRecord& decode, const double* pair) {
  RequireKnownDecode(decode);
  if (decode.kind == kCSADecodeIdentity) return true;
  const double* s = decode.samples;
  for (uint32_t k = 0; k < kCSADecodeSamples; ++k)
    if (!Near(s[k], FromFraction(pair, k / 255.0) - pair[0])) return false;
  return true;
}

bool MatrixEquals(const double* m, const double* want) {
  for (int i = 0; i < 9; ++i)
    if (!Near(m[i], want[i])) return false;
  return true;
}

constexpr double kIdentity9[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kLabMatrixABC[9] = {1, 1, 1, 1, 0, 0, 0, 0, -1};

// A position in a table axis: the cell index and the fraction inside the cell.
struct Axis {
  uint64_t index;
  double fraction;
};

Axis TableAxis(double x, const double* hijk, uint32_t m) {
  if (m < 2 || !(hijk[0] < hijk[1])) Throw(kErrParm);
  double u = (x - hijk[0]) / (hijk[1] - hijk[0]);
  if (!(u >= 0.0)) u = 0.0;
  if (u > 1.0) u = 1.0;
  const double p = u * double(m - 1);
  const uint64_t i = std::min<uint64_t>(uint64_t(p), m - 2);
  return {i, p - double(i)};
}

// The string of grid points whose first indices are i (DEF: one, DEFG: two).
const uint8_t* TableString(const CSARecord& r, const uint64_t* i) {
  if (r.kind == kCSAKindDEF) {
    if (!r.tableDEF || !r.tableDEF[i[0]]) Throw(kErrParm);
    return r.tableDEF[i[0]];
  }
  if (!r.tableDEFG || !r.tableDEFG[i[0]] || !r.tableDEFG[i[0]][i[1]]) Throw(kErrParm);
  return r.tableDEFG[i[0]][i[1]];
}

// The three outputs (0..1) of the table at the decoded inputs, interpolated over the cell,
// first along the last index and then outward.
void InterpolateTable(const CSARecord& r, const double* x, double out[3]) {
  const uint32_t n = r.kind == kCSAKindDEF ? 3 : 4;
  if (!(r.kind == kCSAKindDEF ? r.tableDEF != nullptr : r.tableDEFG != nullptr)) Throw(kErrParm);
  Axis axes[4];
  for (uint32_t i = 0; i < n; ++i) axes[i] = TableAxis(x[i], r.rangeHIJK + 2 * i, r.gridPoints[i]);
  // The corners' values, corner bit (n - 1 - i) choosing the upper node of input i.
  double corner[16][3];
  const uint32_t corners = 1u << n;
  for (uint32_t c = 0; c < corners; ++c) {
    uint64_t idx[4];
    for (uint32_t i = 0; i < n; ++i) idx[i] = axes[i].index + ((c >> (n - 1 - i)) & 1u);
    const uint8_t* s = TableString(r, idx);
    // Within its string a grid point lies at 3 (j m_last + k) for the last two indices.
    const uint64_t last = r.gridPoints[n - 1];
    const uint64_t at = 3 * (idx[n - 2] * last + idx[n - 1]);
    for (int k = 0; k < 3; ++k) corner[c][k] = s[at + k] / 255.0;
  }
  // Fold the last input first: pairs of neighbouring corners differ in the lowest bit.
  uint32_t count = corners;
  for (int i = int(n) - 1; i >= 0; --i) {
    const double f = axes[i].fraction;
    for (uint32_t c = 0; c < count / 2; ++c)
      for (int k = 0; k < 3; ++k)
        corner[c][k] = corner[2 * c][k] + (corner[2 * c + 1][k] - corner[2 * c][k]) * f;
    count /= 2;
  }
  for (int k = 0; k < 3; ++k) out[k] = corner[0][k];
}

// Each point of the grid {v0..v(n-1)}^dims in order, with the first input slowest.
template <class Visit>
void ForEachGridPoint(uint32_t dims, const double* values, uint32_t n, Visit&& visit) {
  uint32_t total = 1;
  for (uint32_t i = 0; i < dims; ++i) total *= n;
  for (uint32_t p = 0; p < total; ++p) {
    double in[4] = {0, 0, 0, 0};
    uint32_t rest = p;
    for (int i = int(dims) - 1; i >= 0; --i) {
      in[i] = values[rest % n];
      rest /= n;
    }
    visit(in);
  }
}

// X = Xw Y(max(L + 0.232 a, 0)) and likewise: Lab against a white, through the CIE L* curve.
void LabToXYZ(const double lab[3], const double white[3], double xyz[3]) {
  xyz[0] = white[0] * ConvertLStarToY(std::max(lab[0] + 0.232 * lab[1], 0.0));
  xyz[1] = white[1] * ConvertLStarToY(lab[0]);
  xyz[2] = white[2] * ConvertLStarToY(std::max(lab[0] - 0.58 * lab[2], 0.0));
}

bool XYZNear(const double a[3], const double b[3]) {
  return Near(a[0], b[0]) && Near(a[1], b[1]) && Near(a[2], b[2]);
}

struct InkSample {
  double in[4];
};

bool IsPlausibleInkSet(const CSARecord& r, const InkSample (&samples)[8]) {
  double p[8][3];
  for (int i = 0; i < 8; ++i) {
    const double* v = samples[i].in;
    EvaluateCSAToLab(r, p[i], v[0], v[1], v[2], v[3]);
  }
  // Cyan, magenta, yellow, red, green and blue where they belong, blue no darker than the
  // darkest sample, and a neutral black. A NaN fails every comparison.
  return p[0][1] < 0 && p[0][2] < 0 && p[1][1] > 0 && p[2][2] > 0 && p[3][1] + p[3][2] > 0 &&
         p[4][1] < 0 && p[5][2] < 0 && p[5][0] >= p[7][0] && std::fabs(p[6][1]) < 20 &&
         std::fabs(p[6][2]) < 20;
}

uint16_t RoundedU16(double v) {
  v = std::round(v);
  if (!(v >= 0.0)) return 0;
  return v > 65535.0 ? 65535 : uint16_t(v);
}

// A 256-entry 16-bit curve owned by a lut description.
uint16_t* NewCurve(ZOLGlobals* context, ProfileCurveTable* table) {
  table->bytesPerEntry = 2;
  table->count = kCSADecodeSamples;
  table->entries = context->AllocBuffer(kCSADecodeSamples * sizeof(uint16_t));
  return static_cast<uint16_t*>(table->entries);
}

// Sample k of a decode procedure in its own encoding: the sample of a sampled procedure, k/255
// of the identity.
double DecodeSample(const CSADecodeRecord& decode, uint32_t k) {
  RequireKnownDecode(decode);
  return decode.kind == kCSADecodeSampled ? decode.samples[k] : k / 255.0;
}

}  // namespace

// ---- evaluation ---------------------------------------------------------------------------------

double ApplyCSADecode(const CSADecodeRecord& decode, double minimum, double maximum, double x) {
  if (!(x >= minimum)) x = minimum;
  if (x > maximum) x = maximum;
  if (decode.kind == kCSADecodeIdentity) return x;
  if (decode.kind != kCSADecodeSampled) Throw(kErrParm);
  const double* s = SamplesOf(decode);
  if (!(minimum < maximum)) return s[0];
  double t = (x - minimum) / (maximum - minimum) * 255.0;
  // Infinite ends make the position NaN: it reads the first sample then.
  if (!(t >= 0.0)) t = 0.0;
  if (t > 255.0) t = 255.0;
  const uint32_t i = std::min<uint32_t>(uint32_t(t), 254);
  return s[i] + (s[i + 1] - s[i]) * (t - i);
}

void EvaluateCSA(const CSARecord& r, double xyz[3], uint8_t fractional, double a, double b,
                 double c, double d) {
  double abc[3] = {0, 0, 0};
  const double in[4] = {a, b, c, d};
  switch (r.kind) {
    case kCSAKindA:
      abc[0] = fractional ? FromFraction(r.rangeABC, a) : a;
      break;
    case kCSAKindABC:
      for (int i = 0; i < 3; ++i) abc[i] = fractional ? FromFraction(r.rangeABC + 2 * i, in[i]) : in[i];
      break;
    case kCSAKindDEF:
    case kCSAKindDEFG: {
      const uint32_t n = r.kind == kCSAKindDEF ? 3 : 4;
      double x[4];
      for (uint32_t i = 0; i < n; ++i) {
        const double* pair = r.rangeDEFG + 2 * i;
        const double v = fractional ? FromFraction(pair, in[i]) : in[i];
        x[i] = ApplyCSADecode(r.decodeDEFG[i], pair[0], pair[1], v);
      }
      double t[3];
      InterpolateTable(r, x, t);
      for (int i = 0; i < 3; ++i) abc[i] = FromFraction(r.rangeABC + 2 * i, t[i]);
      break;
    }
    default:
      Throw(kErrParm);
  }
  double decoded[3] = {0, 0, 0};
  const int used = r.kind == kCSAKindA ? 1 : 3;
  for (int i = 0; i < used; ++i)
    decoded[i] = ApplyCSADecode(r.decodeABC[i], r.rangeABC[2 * i], r.rangeABC[2 * i + 1], abc[i]);
  const double* m = r.matrixABC;
  double lmn[3];
  for (int k = 0; k < 3; ++k) lmn[k] = decoded[0] * m[k] + decoded[1] * m[3 + k] + decoded[2] * m[6 + k];
  for (int k = 0; k < 3; ++k)
    lmn[k] = ApplyCSADecode(r.decodeLMN[k], r.rangeLMN[2 * k], r.rangeLMN[2 * k + 1], lmn[k]);
  const double* n = r.matrixLMN;
  for (int k = 0; k < 3; ++k) {
    const double v = lmn[0] * n[k] + lmn[1] * n[3 + k] + lmn[2] * n[6 + k];
    xyz[k] = v < 0.0 ? 0.0 : v;
  }
}

void EvaluateCSAToLab(const CSARecord& r, double lab[3], double a, double b, double c, double d) {
  double xyz[3];
  EvaluateCSA(r, xyz, 1, a, b, c, d);
  XYZToLab(xyz, r.whitePoint, lab);
}

void CSAColorSpace::WhitePoint(double xyz[3]) const {
  for (int i = 0; i < 3; ++i) xyz[i] = record_.whitePoint[i];
}

void CSAColorSpace::EvaluateCSA(double xyz[3], bool normalized, double a, double b, double c,
                                double d) const {
  zol::EvaluateCSA(record_, xyz, normalized ? 1 : 0, a, b, c, d);
}

void CSADecodeProcedure::AssignSamples(const double samples[kCSADecodeSamples]) {
  std::memcpy(own_, samples, sizeof own_);
  decode_ = {kCSADecodeSampled, own_};
}

double CSADecodeProcedure::ApplyCSADecode(double minimum, double maximum, double x) const {
  return zol::ApplyCSADecode(decode_, minimum, maximum, x);
}

// ---- classification -----------------------------------------------------------------------------

bool IsXYZCSA(const CSARecord& r) {
  if (r.kind != kCSAKindABC) return false;
  for (int i = 0; i < 3; ++i)
    if (!Near(r.rangeABC[2 * i], 0.0) || !(r.rangeABC[2 * i] < r.rangeABC[2 * i + 1])) return false;
  double w[3];
  EvaluateCSA(r, w, 1, 1, 1, 1, 0);
  for (uint32_t k = 0; k < 256; ++k) {
    const double t = k / 255.0;
    for (int axis = 0; axis < 3; ++axis) {
      double in[3] = {0, 0, 0};
      in[axis] = t;
      double xyz[3];
      EvaluateCSA(r, xyz, 1, in[0], in[1], in[2], 0);
      for (int j = 0; j < 3; ++j)
        if (!Near(xyz[j], j == axis ? w[j] * t : 0.0)) return false;
    }
  }
  return true;
}

bool IsRGBLikeCSA(const CSARecord& r) {
  static const InkSample kSamples[8] = {{{0, 1, 1, 0}}, {{1, 0, 1, 0}}, {{1, 1, 0, 0}},
                                        {{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}},
                                        {{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
  return IsPlausibleInkSet(r, kSamples);
}

bool IsYCCLikeCSA(const CSARecord& r) {
  static const InkSample kSamples[8] = {
      {{0.7, 0.7, 0, 0}},   {{0.4, 0.8, 0.9, 0}}, {{0.9, 0, 0.6, 0}},   {{0.3, 0.3, 1.0, 0}},
      {{0.6, 0.2, 0.1, 0}}, {{0.1, 1.0, 0.4, 0}}, {{0, 0.5, 0.5, 0}},   {{0, 0.5, 0.5, 0}}};
  return IsPlausibleInkSet(r, kSamples);
}

bool IsCMYKLikeCSA(const CSARecord& r) {
  static const InkSample kSamples[8] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0}}, {{0, 0, 1, 0}},
                                        {{0, 1, 1, 0}}, {{1, 0, 1, 0}}, {{1, 1, 0, 0}},
                                        {{0, 0, 0, 1}}, {{1, 1, 1, 1}}};
  return IsPlausibleInkSet(r, kSamples);
}

uint32_t ClassifyCSAColorSpace(const CSARecord& r) {
  switch (r.kind) {
    case kCSAKindA:
      return FourCC("GRAY");
    case kCSAKindABC:
      if (IsXYZCSA(r)) return FourCC("XYZ ");
      [[fallthrough]];
    case kCSAKindDEF:
      if (IsRGBLikeCSA(r)) return FourCC("RGB ");
      if (IsYCCLikeCSA(r)) return FourCC("YCbr");
      return FourCC("3CLR");
    case kCSAKindDEFG:
      return IsCMYKLikeCSA(r) ? FourCC("CMYK") : FourCC("4CLR");
    default:
      Throw(kErrParm);
  }
}

bool HasFullLabRanges(const CSARecord& r) {
  const double* p = r.kind == kCSAKindABC ? r.rangeABC : r.kind == kCSAKindDEF ? r.rangeDEFG : nullptr;
  if (!p) return false;
  return p[0] <= 0.0001 && p[1] >= 99.9999 && p[2] <= -127.9999 && p[3] >= 126.9999 &&
         p[4] <= -127.9999 && p[5] >= 126.9999;
}

bool IsLabCSA(const CSARecord& r, const double limits[6]) {
  const bool strict = r.kind == kCSAKindABC && HasFullLabRanges(r) && IsUnitRange(r.rangeLMN) &&
                      IsUnitRange(r.rangeLMN + 2) && IsUnitRange(r.rangeLMN + 4) &&
                      MatrixEquals(r.matrixLMN, kIdentity9) &&
                      MatrixEquals(r.matrixABC, kLabMatrixABC);
  auto inside = [&](int k, double f) { return f >= r.rangeLMN[2 * k] && f <= r.rangeLMN[2 * k + 1]; };
  for (int i = 0; i <= 4; ++i)
    for (int j = 0; j <= 4; ++j)
      for (int k = 0; k <= 4; ++k) {
        const double lab[3] = {limits[0] + i / 4.0 * (limits[1] - limits[0]),
                               limits[2] + j / 4.0 * (limits[3] - limits[2]),
                               limits[4] + k / 4.0 * (limits[5] - limits[4])};
        if (strict) {
          const double fy = (lab[0] + 16) / 116;
          if (!inside(0, fy + lab[1] / 500) || !inside(1, fy) || !inside(2, fy - lab[2] / 200))
            continue;
        }
        double got[3], want[3];
        EvaluateCSA(r, got, 0, lab[0], lab[1], lab[2], 0);
        LabToXYZ(lab, r.whitePoint, want);
        if (!XYZNear(got, want)) return false;
      }
  return true;
}

bool BuildCSALabCurves(const CSARecord& r, uint8_t* full, uint8_t curves[768]) {
  if (r.kind != kCSAKindABC && r.kind != kCSAKindDEF) return false;
  const double* p = r.kind == kCSAKindABC ? r.rangeABC : r.rangeDEFG;
  const double limits[6] = {std::max(p[0], 0.0),    std::min(p[1], 100.0),
                            std::max(p[2], -128.0), std::min(p[3], 127.0),
                            std::max(p[4], -128.0), std::min(p[5], 127.0)};
  if (!IsLabCSA(r, limits)) {
    if (full) *full = 0;
    return false;
  }
  if (full) *full = HasFullLabRanges(r) ? 1 : 0;
  if (curves) {
    for (int channel = 0; channel < 3; ++channel) {
      const double lo = channel == 0 ? limits[0] * 2.55 : limits[2 * channel] + 128.0;
      const double hi = channel == 0 ? limits[1] * 2.55 : limits[2 * channel + 1] + 128.0;
      for (int k = 0; k < 256; ++k) {
        double v = k;
        if (v < lo) v = lo;
        if (v > hi) v = hi;
        v = std::trunc(v + 0.5);
        curves[256 * channel + k] = !(v >= 0.0) ? 0 : v > 255.0 ? 255 : uint8_t(v);
      }
    }
  }
  return true;
}

void EstimateCSAWhite(const CSARecord& r, double white[3]) {
  white[0] = white[1] = white[2] = 0.0;
  auto consider = [&](uint8_t fractional, const double* in) {
    double xyz[3];
    EvaluateCSA(r, xyz, fractional, in[0], in[1], in[2], in[3]);
    if (xyz[1] > white[1]) std::memcpy(white, xyz, sizeof xyz);
  };
  static const double kLevels[3] = {0, 0.5, 1};
  switch (r.kind) {
    case kCSAKindA: {
      const double dark[4] = {0, 0, 0, 0}, light[4] = {1, 0, 0, 0};
      consider(1, dark);
      consider(1, light);
      return;
    }
    case kCSAKindABC:
    case kCSAKindDEF:
      if (BuildCSALabCurves(r, nullptr, nullptr)) {
        const double lab[4] = {100, 0, 0, 0};
        consider(0, lab);
      } else if (IsYCCLikeCSA(r)) {
        const double neutral[4] = {1, 128 / 255.0, 128 / 255.0, 0};
        consider(1, neutral);
      } else {
        ForEachGridPoint(3, kLevels, 3, [&](const double* in) { consider(1, in); });
      }
      return;
    case kCSAKindDEFG:
      ForEachGridPoint(4, kLevels, 3, [&](const double* in) { consider(1, in); });
      return;
    default:
      return;
  }
}

// ---- the matrix form ----------------------------------------------------------------------------

bool FitCSAMatrixTRC(const CSARecord& r, uint32_t colorSpace, CSAMatrixTRCFit* fit) {
  ICC3by4Matrix abc, lmn;
  abc.SetFromColumns(r.matrixABC);
  lmn.SetFromColumns(r.matrixLMN);
  if (colorSpace == FourCC("XYZ ")) {
    double w[3];
    EvaluateCSA(r, w, 1, 1, 1, 1, 0);
    fit->matrix.SetZero();
    for (int i = 0; i < 3; ++i) {
      fit->matrix.m[i][i] = w[i] / r.rangeABC[2 * i + 1];
      fit->decodes[i].Assign({kCSADecodeIdentity, nullptr});
      fit->divisors[i] = 1.0;
    }
    return true;
  }
  if (colorSpace != FourCC("RGB ") && colorSpace != FourCC("3CLR")) return false;
  if (r.kind != kCSAKindABC) return false;
  for (int i = 0; i < 3; ++i)
    if (!IsUnitRange(r.rangeABC + 2 * i)) return false;

  bool identityABC = MatrixEquals(r.matrixABC, kIdentity9);
  for (int i = 0; i < 3; ++i) {
    identityABC = identityABC && IsIdentityDecode(r.decodeABC[i], r.rangeABC + 2 * i) &&
                  IsUnitRange(r.rangeLMN + 2 * i);
  }
  bool identityLMN = true, offsetLMN = true;
  for (int i = 0; i < 3; ++i) {
    identityLMN = identityLMN && IsIdentityDecode(r.decodeLMN[i], r.rangeLMN + 2 * i);
    offsetLMN = offsetLMN && IsOffsetDecode(r.decodeLMN[i], r.rangeLMN + 2 * i);
  }
  if (identityABC) {
    for (int i = 0; i < 3; ++i) fit->decodes[i].Assign(r.decodeLMN[i]);
    fit->matrix = lmn;
  } else if (identityLMN) {
    for (int i = 0; i < 3; ++i) fit->decodes[i].Assign(r.decodeABC[i]);
    fit->matrix.SetProduct(lmn, abc);
  } else if (offsetLMN) {
    // L' = L - Lmin = matrixABC (A' + o'), so the offsets move in front of matrixABC.
    double o[3];
    for (int i = 0; i < 3; ++i)
      o[i] = r.decodeLMN[i].kind == kCSADecodeSampled ? -r.rangeLMN[2 * i] : 0.0;
    ICC3by4Matrix inverse = abc;
    // With a singular matrixABC the offsets have no counterpart in front of it.
    if (!inverse.Invert()) return false;
    inverse.ApplyToVector(o);
    for (int i = 0; i < 3; ++i) {
      const double* pair = r.rangeABC + 2 * i;
      double samples[kCSADecodeSamples];
      for (uint32_t k = 0; k < kCSADecodeSamples; ++k)
        samples[k] = ApplyCSADecode(r.decodeABC[i], pair[0], pair[1], FromFraction(pair, k / 255.0)) + o[i];
      fit->decodes[i].AssignSamples(samples);
    }
    fit->matrix.SetProduct(lmn, abc);
  } else {
    return false;
  }
  for (int i = 0; i < 3; ++i) {
    const double d = std::max(fit->decodes[i].ApplyCSADecode(0.0, 1.0, 0.0),
                              fit->decodes[i].ApplyCSADecode(0.0, 1.0, 1.0));
    if (!(d >= kMinDivisor)) return false;
    fit->divisors[i] = d;
  }
  return true;
}

// ---- the copied-table form ----------------------------------------------------------------------

ZOLProfile* BuildCSATableProfile(ZOLGlobals* context, const CSARecord& r, CProfileWriter& writer,
                                 uint32_t colorSpace, const ZOLString* description) {
  if (r.kind != kCSAKindDEF && r.kind != kCSAKindDEFG) return nullptr;
  const uint32_t n = r.kind == kCSAKindDEF ? 3 : 4;
  const uint32_t m = r.gridPoints[0];
  for (uint32_t i = 0; i < n; ++i) {
    if (!IsUnitRange(r.rangeDEFG + 2 * i) || !IsUnitRange(r.rangeHIJK + 2 * i)) return nullptr;
    if (r.gridPoints[i] != m) return nullptr;
  }
  // The lut grid field is one byte: larger grids are sampled instead.
  if (m < 2 || m > kMaxCopiedGrid) return nullptr;
  for (int i = 0; i < 3; ++i)
    if (!IsUnitRange(r.rangeABC + 2 * i)) return nullptr;

  // Whether the table's outputs, taken through the rest of the space, are profile-encoded Lab.
  CSARecord abcStage = r;
  abcStage.kind = kCSAKindABC;
  for (CSADecodeRecord& d : abcStage.decodeABC) d = {kCSADecodeIdentity, nullptr};
  bool lab = true;
  for (int i = 0; i <= 4 && lab; ++i)
    for (int j = 0; j <= 4 && lab; ++j)
      for (int k = 0; k <= 4 && lab; ++k) {
        double got[3], want[3];
        EvaluateCSA(abcStage, got, 0, i / 4.0, j / 4.0, k / 4.0, 0);
        const double value[3] = {25.0 * i, 64.0 * j - 128, 64.0 * k - 128};
        LabToXYZ(value, r.whitePoint, want);
        lab = XYZNear(got, want);
      }
  if (!lab) {
    constexpr double kXYZDiagonal[9] = {kXYZTableScale, 0, 0, 0, kXYZTableScale, 0, 0, 0,
                                        kXYZTableScale};
    if (!MatrixEquals(r.matrixABC, kIdentity9) || !MatrixEquals(r.matrixLMN, kXYZDiagonal))
      return nullptr;
    for (int i = 0; i < 3; ++i)
      if (!IsIdentityDecode(r.decodeLMN[i], r.rangeLMN + 2 * i)) return nullptr;
    writer.SetPCS(FourCC("XYZ "));
  }

  const bool sixteen = !lab || r.precision == 2;
  const uint64_t entryBytes = sixteen ? 2 : 1;
  // 3 outputs x m^n grid points, each of entryBytes; the lut sizes are 32-bit.
  uint64_t values = 3;
  for (uint32_t i = 0; i < n; ++i)
    if (!MultiplyChecked(values, m, &values)) Throw(kErrParm);
  uint64_t clutBytes = 0;
  if (!MultiplyChecked(values, entryBytes, &clutBytes) || clutBytes > 0xFFFFFFFFu) Throw(kErrParm);

  ProfileLutDescription lut(context);
  lut.inputSpace = colorSpace;
  lut.outputSpace = lab ? FourCC("Lab ") : FourCC("XYZ ");
  lut.inputChannels = n;
  lut.outputChannels = 3;
  lut.gridPoints = m;
  lut.precision = uint32_t(entryBytes);
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t* e = NewCurve(context, &lut.inputCurves[i]);
    for (uint32_t k = 0; k < kCSADecodeSamples; ++k) e[k] = RoundedU16(DecodeSample(r.decodeDEFG[i], k) * 65535.0);
  }
  for (int i = 0; i < 3; ++i) {
    uint16_t* e = NewCurve(context, &lut.outputCurves[i]);
    const double s = lab && i > 0 ? 256.0 / 255.0 : 1.0;
    for (uint32_t k = 0; k < kCSADecodeSamples; ++k) e[k] = RoundedU16(s * 65535.0 * DecodeSample(r.decodeABC[i], k));
  }

  lut.clut = context->AllocBuffer(clutBytes);
  // The table is copied string by string in its own order, which is the lut's.
  const uint64_t stringValues = 3 * uint64_t(m) * m;
  const uint32_t strings = n == 3 ? m : m * m;
  const uint32_t scale = lab ? 256 : 257;
  for (uint32_t s = 0; s < strings; ++s) {
    const uint64_t idx[2] = {n == 3 ? s : s / m, n == 3 ? 0 : s % m};
    const uint8_t* bytes = TableString(r, idx);
    if (sixteen) {
      uint16_t* out = static_cast<uint16_t*>(lut.clut) + s * stringValues;
      for (uint64_t k = 0; k < stringValues; ++k) out[k] = uint16_t(bytes[k] * scale);
    } else {
      std::memcpy(static_cast<uint8_t*>(lut.clut) + s * stringValues, bytes, stringValues);
    }
  }

  CTransformTag a2b0(FourCC("A2B0"));
  a2b0.SetFromLutDescription(lut);
  writer.AddTag(&a2b0);
  return FinishCSAProfile(context, writer, description);
}

// ---- the profile --------------------------------------------------------------------------------

ZOLProfile* FinishCSAProfile(ZOLGlobals*, CProfileWriter& writer, const ZOLString* description) {
  if (description && description->HasASCII()) {
    CDescriptionTag desc(description, nullptr);
    writer.AddTag(&desc);
    return writer.Finish();
  }
  // Named by the checksum of the profile as it is without a name, so that the same space made
  // on the same day gets the same name.
  uint32_t crc = 0;
  writer.Serialize([&](const uint8_t* bytes, uint32_t size) {
    ZOLCrc32 sum;
    sum.Update(bytes, size);
    crc = sum.Value();
  });
  char name[64];
  std::snprintf(name, sizeof name, "Profile %u from PostScript CSA", crc);
  CDescriptionTag desc(nullptr, name);
  writer.AddTag(&desc);
  return writer.Finish();
}

ZOLProfile* BuildCalCSAProfile(ZOLGlobals* context, CSARecord& r, uint32_t intent,
                               const ZOLString* description) {
  const uint32_t space = ClassifyCSAColorSpace(r);
  double white[3] = {kPCSWhiteD50[0], kPCSWhiteD50[1], kPCSWhiteD50[2]};
  if (intent == 3 && space != FourCC("XYZ ")) {
    double w[3];
    EstimateCSAWhite(r, w);
    if (w[0] > 0.0 && w[1] > 0.0 && w[2] > 0.0) {
      // The brightest colour of the space maps to D50; it is the profile's media white.
      for (int output = 0; output < 3; ++output)
        for (int column = 0; column < 3; ++column)
          r.matrixLMN[3 * column + output] *= kPCSWhiteD50[output] / w[output];
      std::memcpy(white, w, sizeof white);
    }
  }

  enum class Form { kMatrix, kGray, kLabFull, kLabNarrow, kTable };
  CSAMatrixTRCFit fit;
  uint8_t fullLab = 0;
  uint8_t labCurves[768];
  Form form;
  uint32_t dataSpace = space, pcs = FourCC("Lab "), deviceClass = FourCC("scnr");
  if (FitCSAMatrixTRC(r, space, &fit)) {
    form = Form::kMatrix;
    pcs = FourCC("XYZ ");
    if (space == FourCC("RGB ")) deviceClass = FourCC("mntr");
  } else if (r.kind == kCSAKindA) {
    form = Form::kGray;
    pcs = FourCC("XYZ ");
    deviceClass = FourCC("prtr");
  } else if (BuildCSALabCurves(r, &fullLab, labCurves)) {
    form = fullLab ? Form::kLabFull : Form::kLabNarrow;
    dataSpace = FourCC("Lab ");
    if (fullLab) deviceClass = FourCC("spac");
  } else {
    form = Form::kTable;
  }

  ZOLDateTime today{};
  FillDateTimeNumber(&today, false);
  ZOLProfileHeader header;
  std::memset(&header, 0, sizeof header);
  header.cmm = kWriterCMM;
  header.version = kWriterVersion;
  header.deviceClass = deviceClass;
  header.colorSpace = dataSpace;
  header.pcs = pcs;
  header.dateTime[0] = today.year;
  header.dateTime[1] = today.month;
  header.dateTime[2] = today.day;
  header.magic = FourCC("acsp");
  header.platform = FourCC("APPL");
  header.intent = intent;
  for (int i = 0; i < 3; ++i) header.illuminant[i] = kIlluminantWords[i];
  header.creator = kWriterCMM;
  CProfileWriter writer(context, header);

  CCopyrightTag cprt(today.year);
  CXYZTag wtpt(FourCC("wtpt"), white, true);
  writer.AddTag(&cprt);
  writer.AddTag(&wtpt);

  CSAColorSpace colorSpace(r);
  CTRCTag trc[3] = {CTRCTag(FourCC("rTRC")), CTRCTag(FourCC("gTRC")), CTRCTag(FourCC("bTRC"))};
  CTRCTag gray(FourCC("kTRC"));
  CTransformTag table(FourCC("A2B0"));
  ProfileCurveTable labCurveTables[3];
  ICC3by4Matrix colorants;
  CXYZTag red(FourCC("rXYZ"), 0, 0, 0), green(FourCC("gXYZ"), 0, 0, 0), blue(FourCC("bXYZ"), 0, 0, 0);
  switch (form) {
    case Form::kMatrix: {
      ICC3by4Matrix adaptation;
      if (!ComputeBradfordAdaptation(&adaptation, r.whitePoint[0], r.whitePoint[1], r.whitePoint[2],
                                     kPCSWhiteD50[0], kPCSWhiteD50[1], kPCSWhiteD50[2]))
        Throw(kErrParm);
      colorants.SetProduct(adaptation, fit.matrix);
      // Each tone curve carries decode / divisor, so its colorant carries the divisor.
      for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row) colorants.m[row][column] *= fit.divisors[column];
      colorants.RoundWithCarry(kColorantQuantum);
      CXYZTag* tags[3] = {&red, &green, &blue};
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < 3; ++k) tags[c]->xyz[k] = colorants.m[k][c];
        trc[c].decode = &fit.decodes[c];
        trc[c].decodeDivisor = fit.divisors[c];
        writer.AddTag(&trc[c]);
      }
      writer.AddTag(&red);
      writer.AddTag(&green);
      writer.AddTag(&blue);
      break;
    }
    case Form::kGray:
      gray.colorSpace = &colorSpace;
      writer.AddTag(&gray);
      break;
    case Form::kLabFull:
      table.AddSignature(FourCC("B2A0"));
      table.SetPrecision(1);
      writer.AddTag(&table);
      break;
    case Form::kLabNarrow:
      // An identity table whose input curves clamp L*, a* and b* to the space's ranges.
      table.SetPrecision(1);
      for (uint32_t i = 0; i < 3; ++i) {
        labCurveTables[i] = {1, 256, labCurves + 256 * i};
        table.SetInputCurve(i, &labCurveTables[i]);
      }
      writer.AddTag(&table);
      break;
    case Form::kTable:
      if (ZOLProfile* copied = BuildCSATableProfile(context, r, writer, space, description))
        return copied;
      // Sampled through the space while the profile is serialized.
      table.SetPostScriptCSA(&colorSpace, space);
      writer.AddTag(&table);
      break;
  }
  return FinishCSAProfile(context, writer, description);
}

}  // namespace zol
