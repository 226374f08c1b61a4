// Float processing operations of the pipeline: matrices, the fixed Lab steps, 1-D curves, the
// multi-process matrix and segmented curve, and the channel copy. Each works in place on count
// pixels of stride floats; single-precision arithmetic in the order given by the step writer.
#include <cmath>
#include <cstring>
#include "core/float_mode.h"
#include "kernels/kernel_math.h"
#include "kernels/pipeline_kernels.h"
#include "zol/fourcc.h"

namespace zol::portable {

using kmath::Clamp01;
using kmath::TruncIndex;

namespace {

// The products are summed in a fixed order: x1, then x0, then x2. Float addition is not
// associative, so regrouping can change the last bit of the result.
inline float Row(const float* m, int r, float x0, float x1, float x2) {
  return (m[r * 3 + 1] * x1 + m[r * 3 + 0] * x0) + m[r * 3 + 2] * x2;
}

// Both flags are compile-time constants, so each instantiation has a fixed behaviour. The offsets
// pointer is read only when kOffsets is set and may otherwise be null.
template <bool kOffsets, bool kClamp>
void Matrix(float* samples, uint32_t count, uint32_t stride, const float* m, const float* o) {
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    // The index is widened before the multiplication so that a large pixel count times the stride
    // does not wrap at 32 bits.
    float* px = samples + size_t(p) * stride;
    // All three inputs are copied first because row 0 overwrites px[0], which rows 1 and 2 still
    // need.
    const float x0 = px[0], x1 = px[1], x2 = px[2];
    for (int r = 0; r < 3; ++r) {
      float y = Row(m, r, x0, x1, x2);
      if (kOffsets) y = y + o[r];
      px[r] = kClamp ? Clamp01(y) : y;
    }
  }
}

// interp over a table whose entry last + 1 repeats entry last.
inline float Interp(const float* t, int32_t last, float s) {
  // At i = last both reads give the same value, so the fraction has no effect there; this is why
  // the table needs its extra entry. For s = 1024.25 the result is t[1024] plus a quarter of the
  // step to t[1025].
  const int32_t i = TruncIndex(s, last);
  return t[i] + (t[i + 1] - t[i]) * (s - float(i));
}

}  // namespace

// Results are left unclamped, so values outside 0..1 reach the next operation.
void OpMatrixOffset(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMatrixOffsetParams*>(params);
  Matrix<true, false>(samples, count, stride, b->matrix, b->offsets);
}

void OpMatrixOffsetClamp(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMatrixOffsetParams*>(params);
  Matrix<true, true>(samples, count, stride, b->matrix, b->offsets);
}

// The parameter record differs from the one with offsets, so the two matrix kinds cannot share a
// record.
void OpMatrixClamp(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMatrixParams*>(params);
  Matrix<false, true>(samples, count, stride, b->matrix, nullptr);
}

void OpScaleClamp(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const float* s = static_cast<const ZOLVector3Params*>(params)->v;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    // Only the first three channels are written; a fourth float of the pixel keeps its value.
    for (int k = 0; k < 3; ++k) px[k] = Clamp01(s[k] * px[k]);
  }
}

void OpGrayTo3(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const float* c = static_cast<const ZOLVector3Params*>(params)->v;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    // Saved before the loop, whose first round overwrites px[0].
    const float x0 = px[0];
    for (int k = 0; k < 3; ++k) px[k] = Clamp01(c[k] * x0);
  }
}

void OpWeightedGray(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const float* w = static_cast<const ZOLVector3Params*>(params)->v;
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    px[0] = Clamp01((w[1] * px[1] + w[0] * px[0]) + w[2] * px[2]);
    // The gray value lives in channel 0 alone; clearing the other two keeps their old colour
    // values from reaching later operations.
    px[1] = 0.0f;
    px[2] = 0.0f;
  }
}

// f-space holds 0.725 f - 0.1 for each of f(X/Xn), f(Y/Yn), f(Z/Zn); 2.6939654 is
// 500 / (0.725 x 256) and 1.0775862 is 200 / (0.725 x 256).
void OpLabFromF(float* samples, uint32_t count, uint32_t stride, const void*) {
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const float x = px[0], y = px[1], z = px[2];
    float l = 1.6f * y;
    if (l > 1.0f) l = 1.0f;  // no lower limit: a negative y gives a negative L
    px[0] = l;
    // Equal x and y give 0.5, the neutral point of both colour axes.
    px[1] = Clamp01((x - y) * 2.6939654f + 0.5f);
    px[2] = Clamp01((y - z) * 1.0775862f + 0.5f);
  }
}

// Inverse of OpLabFromF within the unclamped range: 0.625 is 1 / 1.6, 0.59392005 is 1.6 /
// 2.6939654 and 1.4848 is 1.6 / 1.0775862. The input (1, 0.5, 0.5) gives 0.625 in all three
// channels.
void OpFFromLab(float* samples, uint32_t count, uint32_t stride, const void*) {
  ZOLFloatModeGuard guard;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    const float l = px[0], a = px[1], b = px[2];
    px[0] = Clamp01(((a - 0.5f) * 0.59392005f + l) * 0.625f);
    // Left unclamped, so a negative L from OpLabFromF survives the way back.
    px[1] = l * 0.625f;
    px[2] = Clamp01((l - (b - 0.5f) * 1.4848f) * 0.625f);
  }
}

void OpCurve2049(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  // Scaling by 2048 turns the sample into a table position: 0.25 reads entry 512 exactly. The
  // pointer moves by whole pixels, so the other channels stay as they are.
  for (uint32_t p = 0; p < count; ++p, v += stride) *v = Clamp01(Interp(b->table, 2048, *v * 2048.0f));
}

// Applies the power to the magnitude and puts the sign back, which keeps negative samples usable
// with fractional exponents. The output is not clamped.
void OpGammaCurve(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  const float g = b->curve[0];
  // Ordinary gammas interpolate the step's table instead of calling the power function.
  const bool useTable = double(g) >= 0.4 && g <= 2.5f;
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  for (uint32_t p = 0; p < count; ++p, v += stride) {
    const float x = *v;
    const float ax = std::fabs(x);
    // The table ends at magnitude 1, so larger values need the power function even for an ordinary
    // gamma. A NaN fails the comparison and also goes there, never becoming a table index here.
    const float r = (useTable && ax <= 1.0f) ? Interp(b->table, 2048, ax * 2048.0f)
                                             : std::pow(ax, g);
    *v = x < 0.0f ? -r : r;
  }
}

void OpSignedSqrt(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  for (uint32_t p = 0; p < count; ++p, v += stride) {
    const float x = *v;
    // The root is taken of the magnitude, as a negative argument would give NaN: -0.25 becomes
    // -0.5.
    const float r = std::sqrt(std::fabs(x));
    *v = x < 0.0f ? -r : r;
  }
}

// Computes (a|x| + b)^g + c and mirrors negative samples as mirror - r. The two halves meet at
// zero when mirror is twice the value there: with g = 2, a = 1, b = 0.5, c = 0.1 and mirror = 0.7,
// the input 0.5 gives 1.1 and -0.5 gives -0.4.
void OpParametricCurve(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  const float g = b->curve[0], a = b->curve[1], bb = b->curve[2], c = b->curve[3];
  const float mirror = b->curve[7];
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  for (uint32_t p = 0; p < count; ++p, v += stride) {
    const float x = *v;
    const float base = std::fabs(x) * a + bb;
    // A negative base with a fractional exponent would give NaN, so the power term counts as 0
    // there and only c remains.
    const float r = base < 0.0f ? c : std::pow(base, g) + c;
    *v = x >= 0.0f ? r : mirror - r;
  }
}

void OpParametricCurveLinear(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  const float* k = b->curve;
  // The entries from index 3 on are used differently than in OpParametricCurve: c is the slope of
  // the linear part here, and e is the offset added to the power.
  const float g = k[0], a = k[1], bb = k[2], c = k[3], d = k[4], e = k[5], f = k[6];
  const float mirror = k[7];
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  for (uint32_t p = 0; p < count; ++p, v += stride) {
    const float x = *v;
    const float ax = std::fabs(x);
    float r;
    // The split is made on the magnitude, so negative samples use the same two pieces before being
    // mirrored. A magnitude equal to d belongs to the power piece.
    if (ax < d) {
      r = c * ax + f;
    } else {
      const float base = ax * a + bb;
      r = base < 0.0f ? e : std::pow(base, g) + e;
    }
    *v = x >= 0.0f ? r : mirror - r;
  }
}

namespace {

// Sampled curve with a power extension past the threshold; negative inputs mirror about t[0].
void CurveWithPower(float* samples, uint32_t count, uint32_t stride, uint32_t channel,
                    const float* t, uint32_t last, uint32_t threshold, const float* ext,
                    float extScale) {
  // The extension is evaluated on table positions rather than on samples, so its slope has to be
  // divided by the last index; extScale carries that factor.
  const float g = ext[0], a = ext[1] * extScale, b = ext[2], c = ext[3];
  const float limit = float(threshold);
  const float twiceFirst = 2.0f * t[0];
  ZOLFloatModeGuard guard;
  float* v = samples + channel;
  for (uint32_t p = 0; p < count; ++p, v += stride) {
    const float x = *v;
    const float s = std::fabs(x) * float(last);
    // The threshold itself still reads the table. With last = 2048 and threshold = 1024, a sample
    // of 0.75 lies at position 1536 and takes the power branch, where s * a is 0.75 times the
    // unscaled slope.
    const float r = s <= limit ? Interp(t, int32_t(last), s) : std::pow(s * a + b, g) + c;
    *v = x >= 0.0f ? r : twiceFirst - r;
  }
}

}  // namespace

void OpCurve2049Power(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurve2049Params*>(params);
  CurveWithPower(samples, count, stride, b->channel, b->table, 2048, b->threshold, b->extension,
                 1.0f / 2048.0f);
}

void OpCurveTable(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurveTableParams*>(params);
  // Positions run from 0 to lastIndex, not to the entry count: with lastIndex 255 a sample of 0.5
  // lies at 127.5, halfway between entries 127 and 128.
  const float n = float(b->lastIndex);
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  for (uint32_t p = 0; p < count; ++p, v += stride)
    *v = Clamp01(Interp(b->table, int32_t(b->lastIndex), *v * n));
}

void OpCurveTablePower(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLCurveTableParams*>(params);
  // The extension's slope is scaled in single precision as a' / N.
  const float scale = b->extension[1] / float(b->lastIndex);
  // The slope is already in scale, so its place holds 1 and the multiplication in CurveWithPower
  // returns scale unchanged, without another rounding.
  const float ext[4] = {b->extension[0], 1.0f, b->extension[2], b->extension[3]};
  CurveWithPower(samples, count, stride, b->channel, b->table, b->lastIndex, b->threshold, ext,
                 scale);
}

// Runs in the caller's floating-point mode. The local buffer holds four values, which is why
// outputs may not exceed 4.
void OpMPEMatrix(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMPEMatrixParams*>(params);
  const uint32_t q = b->outputs, n = b->inputs;
  const float* m = b->coefficients;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    float out[4];  // every output reads the inputs as they were
    for (uint32_t r = 0; r < q; ++r) {
      float acc = 0.0f;
      for (uint32_t k = 0; k < n; ++k) acc += m[r * n + k] * px[k];
      // The offsets follow all the rows: with 3 outputs and 4 inputs they start at coefficient 12.
      acc += m[q * n + r];
      out[r] = acc;
    }
    // Only the first q channels are replaced; with fewer outputs than inputs, the remaining
    // channels keep their input values.
    std::memcpy(px, out, q * sizeof(float));
  }
}

namespace {

constexpr uint32_t kFormulaSegment = FourCC("parf");

// The meaning of p depends on the type: p[0] is the exponent in types 0 and 1 but the outer factor
// in type 2. Type 0 reads four parameters, the others five. Any type other than 0 or 1 is
// evaluated as type 2.
float EvaluateFormula(uint32_t type, const float* p, float x) {
  switch (type) {
    case 0:
      return std::pow(p[1] * x + p[2], p[0]) + p[3];
    case 1:
      return std::log10(std::pow(x, p[0]) * p[2] + p[3]) * p[1] + p[4];
    default:
      return std::pow(p[1], p[2] * x + p[3]) * p[0] + p[4];
  }
}

float EvaluateSampled(const float* samples, uint32_t n, float lower, float upper, float x) {
  // A segment needs two samples to interpolate; a single sample is a constant, and a segment
  // without samples has no value to give.
  if (n < 2) return n == 1 ? samples[0] : 0.0f;
  // Clamping to the segment keeps the position u within 0..n - 1.
  const float xc = kmath::Clamp(x, lower, upper);
  const float u = (xc - lower) / (upper - lower) * float(n - 1);
  // The index stops at n - 2 so that j + 1 exists; at the upper breakpoint the fraction is then 1
  // and the last sample results. With n = 5 on 0..1, x = 0.6 gives u = 2.4, j = 2 and fraction
  // 0.4.
  const int32_t j = TruncIndex(u, int32_t(n) - 2);
  return samples[j] + (samples[j + 1] - samples[j]) * (u - float(j));
}

}  // namespace

void OpMPESegmentedCurve(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const auto* b = static_cast<const ZOLMPESegmentedCurveParams*>(params);
  const uint32_t segments = b->segmentCount;
  // A curve without segments leaves the channel unchanged.
  if (segments == 0) return;
  ZOLFloatModeGuard guard;
  float* v = samples + b->channel;
  for (uint32_t p = 0; p < count; ++p, v += stride) {
    const float x = *v;
    uint32_t i = 0;
    // The search stops at the first breakpoint not below x, so a breakpoint belongs to the segment
    // under it: with breakpoints 0 and 1, the inputs 0, 0.5 and 2 select segments 0, 1 and 2. A
    // NaN fails every comparison and would run to the last segment, so it is kept in segment 0.
    if (!std::isnan(x)) {
      while (i + 1 < segments && !(x <= b->breakpoints[i])) ++i;
    }
    // A sampled segment reads the breakpoints on both sides of it, so it must be an inner one; the
    // first and last segments have to be formulas.
    if (b->kinds[i] == kFormulaSegment) {
      *v = EvaluateFormula(b->formulaTypes[i], b->formulaParams[i], x);
    } else {
      *v = EvaluateSampled(b->samples[i], b->sampleCounts[i], b->breakpoints[i - 1],
                           b->breakpoints[i], x);
    }
  }
}

void OpReplicateChannel0(float* samples, uint32_t count, uint32_t stride, const void* params) {
  const uint32_t n = static_cast<const ZOLReplicateParams*>(params)->channels;
  // With one channel or none there is nothing to copy. Otherwise channels 1 to n - 1 are filled,
  // so n must not exceed the stride.
  if (n <= 1) return;
  for (uint32_t p = 0; p < count; ++p) {
    float* px = samples + size_t(p) * stride;
    for (uint32_t c = 1; c < n; ++c) px[c] = px[0];
  }
}

}  // namespace zol::portable
