// The shared step builders: curves resampled to the engine's table forms, parametric curves
// with their float forms, matrices, copies, grids and segmented curves.
#include "transform/readers/step_builders.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "kernels/float_sample_block.h"
#include "kernels/memory_kernels.h"
#include "transform/colour_math.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Builds the steps that readers link into chains: curves, matrices, channel copies, grids and
// segmented curves, each handed over to the caller once filled. A curve is tabulated over inputs 0
// to 1. When over-range is asked for, it also carries parameters or an end extrapolation for
// inputs outside that interval, and its curve type tells which. The narrower parametric forms call
// the general ones with fixed arguments, and the Lab conversions are chains of three such curves.
constexpr uint32_t kN = ICCStepSmall1DTable::kLastIndex;

using SmallHolder = ZOLOwnedObject<ICCStepSmall1DTable>;

// The value of a parametric curve at 0, doubled: negative inputs of the float forms mirror
// about it.
float DoubledAtZero(bool linearPartAtZero, double linearValue, double g, double b, double e) {
  // When the linear part covers 0, its value there is the constant term: 0.1 gives 0.2. A mirrored
  // input then evaluates as this number minus the curve at -x.
  if (linearPartAtZero) return float(2.0 * linearValue);
  // At 0 the base is just b, and a negative one counts as 0, as it does in the table entries. For
  // g = 2, b = 0.5 and e = 0.1 the result is 2 * (0.25 + 0.1) = 0.7.
  return float(2.0 * (std::pow(std::max(b, 0.0), g) + e));
}

template <class F>
void FillEntries(ICCStepSmall1DTable* step, F&& f) {
  // The loop includes kN, so the first entry is f(0) and the last is f(1).
  for (uint32_t i = 0; i <= kN; ++i) step->SetValue(i, f(double(i) / kN));
}

// Only the two extremes count as clipped. A flat run at 30000 is part of the curve's shape and
// stays flat.
bool IsClippedEntry(uint16_t v) { return v == 0 || v == 65535; }

// Resamples n >= 2 entries into the table's LastIndex() + 1 entries.
void FillSampledEntries(ICCStep1DTable* step, uint32_t n, const uint16_t* e, uint8_t overRange) {
  // These bound the segments that may be used. For 0, 0, 0, 100, 200 lo ends at 2, so entries
  // before the third sample extend the slope from 0 to 100 downwards: at x = 0 the value is
  // -200/65535.
  uint32_t lo = 0, hi = n - 1;
  if (!overRange) {
    // Samples inside a clipped flat end continue the nearest sloped segment. A curve that is
    // one clipped run (an unused ink, [0, 0]) has no sloped segment: it keeps its only one, so
    // the segment [lo, lo + 1] always lies inside the entries.
    while (lo + 1 < n && e[lo + 1] == e[lo] && IsClippedEntry(e[lo])) ++lo;
    while (hi > lo + 1 && e[hi - 1] == e[hi] && IsClippedEntry(e[hi])) --hi;
    // For the two entries 0, 0 the first loop leaves lo at 1. Then lo + 2 = 3 exceeds n, and the
    // full range is restored.
    if (lo + 2 > n || hi < lo + 1) {
      lo = 0;
      hi = n - 1;
    }
  }
  const uint32_t last = step->LastIndex();
  const double span = double(n - 1);
  for (uint32_t i = 0; i <= last; ++i) {
    const double x = double(i) * span / double(last);
    double k = std::floor(x);
    // At the last entry x is n - 1 and its floor would make e[j + 1] read past the end. With
    // unclipped ends the clamp gives j = n - 2 and a fraction of 1, which is exactly the last
    // sample.
    k = std::clamp(k, double(lo), double(hi - 1));
    const uint32_t j = uint32_t(k);
    const double v = (double(e[j]) + (double(e[j + 1]) - double(e[j])) * (x - k)) / 65535.0;
    step->SetValue(i, v);
  }
}

}  // namespace

// The step comes back without entries, so callers have to fill it before use.
ICCStepSmall1DTable* MakeSmall1DTableStep(ZOLGlobals* context, uint32_t channel,
                                          uint32_t curveType) {
  return NewStep<ICCStepSmall1DTable>(context, channel, curveType);
}

ICCStepSmall1DTable* MakeIdentityCurveStep(ZOLGlobals* context, uint32_t channel) {
  SmallHolder step(MakeSmall1DTableStep(context, channel, curvetype::Sampled));
  step->SetIdentity();
  return step.ReleaseOwnedObject();
}

// Factors such as 100 leave the range that the entries can hold. Such a scale depends on the
// over-range form, whose extrapolation is the exact line.
ICCStepSmall1DTable* MakeScaleCurveStep(ZOLGlobals* context, uint32_t channel, double k,
                                        uint8_t overRange) {
  SmallHolder step(MakeSmall1DTableStep(
      context, channel, overRange ? curvetype::SampledPower : curvetype::Sampled));
  FillEntries(step.Get(), [k](double x) { return k * x; });
  // The line itself continues beyond the entries (and beyond their clamp at 2).
  if (overRange) step->SetEndExtrapolation(1.0f, float(k), 0.0f, 0.0f);
  return step.ReleaseOwnedObject();
}

ICCStepSmall1DTable* MakeGammaCurveStep(ZOLGlobals* context, uint32_t channel, double g,
                                        uint8_t overRange, uint8_t repair) {
  // The negated test refuses NaN as well as zero and negative exponents. Finiteness is tested
  // after narrowing because the parameter is stored as a float: 1e39 is finite as a double but not
  // as a float.
  if (!(g > 0.0) || !std::isfinite(float(g))) Throw(kErrBPro);
  uint32_t type = curvetype::Sampled;
  // Only an exponent of exactly 0.5 selects the square-root type. The exponent is still stored as
  // the first parameter.
  if (overRange) type = g == 0.5 ? curvetype::SignedSqrt : curvetype::Gamma;
  SmallHolder step(MakeSmall1DTableStep(context, channel, type));
  FillEntries(step.Get(), [g](double x) { return std::pow(x, g); });
  if (overRange) {
    step->Parameters()[0] = float(g);
  } else if (repair) {
    // The repair is for curves that exist as entries alone. An over-range curve keeps its formula
    // and is not repaired, even if the caller asks.
    step->RepairMonotonic(0);
  }
  return step.ReleaseOwnedObject();
}

ICCStepSmall1DTable* MakeOffsetPowerCurveStep(ZOLGlobals* context, uint32_t channel, double g,
                                              double a, double b, double c, uint8_t overRange,
                                              uint8_t repair) {
  // A zero slope is refused here because the next line divides by it.
  if (!(g > 0.0) || a == 0.0) Throw(kErrBPro);
  // This is the input at which the base reaches zero. For a = 2 and b = -0.5 it is 0.25, and
  // inputs below that give the constant c.
  const double start = -b / a;
  SmallHolder step(MakeSmall1DTableStep(
      context, channel, overRange ? curvetype::Parametric : curvetype::Sampled));
  FillEntries(step.Get(), [&](double x) {
    if (x < start) return c;
    const double base = a * x + b;
    // Near the start rounding can leave the base slightly negative, and a fractional power of that
    // would be NaN.
    return base <= 0.0 ? c : std::pow(base, g) + c;
  });
  if (overRange) {
    float* p = step->Parameters();
    p[0] = float(g);
    p[1] = float(a);
    p[2] = float(b);
    p[3] = float(c);
    // A start above 0 puts input 0 in the constant part, so c = 0.1 gives 0.2. Otherwise the power
    // part supplies it: g = 1, b = 0.5 and c = 0.1 give 1.2.
    p[7] = DoubledAtZero(start > 0.0, c, g, b, c);
  } else if (repair) {
    step->RepairMonotonic(0);
  }
  return step.ReleaseOwnedObject();
}

// This is the offset form with a constant of 0, so the curve is 0 below -b/a.
ICCStepSmall1DTable* MakePowerCurveType1Step(ZOLGlobals* context, uint32_t channel, double g,
                                             double a, double b, uint8_t overRange,
                                             uint8_t repair) {
  return MakeOffsetPowerCurveStep(context, channel, g, a, b, 0.0, overRange, repair);
}

ICCStepSmall1DTable* MakeSegmentedPowerCurveStep(ZOLGlobals* context, uint32_t channel,
                                                 double g, double a, double b, double c,
                                                 double d, double e, double f,
                                                 uint8_t overRange, uint8_t repair) {
  // Unlike the offset form this one accepts a = 0, since the switch point d is given and nothing
  // is divided by a.
  if (!(g > 0.0)) Throw(kErrBPro);
  SmallHolder step(MakeSmall1DTableStep(
      context, channel, overRange ? curvetype::ParametricLinear : curvetype::Sampled));
  FillEntries(step.Get(), [&](double x) {
    if (x < d) return c * x + f;
    const double base = a * x + b;
    return base <= 0.0 ? e : std::pow(base, g) + e;
  });
  if (overRange) {
    float* p = step->Parameters();
    // The order of the slots belongs to the curve type. Slot 3 is the slope of the linear part
    // here, while the offset form keeps its constant there.
    const double values[7] = {g, a, b, c, d, e, f};
    for (int k = 0; k < 7; ++k) p[k] = float(values[k]);
    // The linear part includes input 0 only if d is above 0, because d itself already belongs to
    // the power part.
    p[7] = DoubledAtZero(d > 0.0, f, g, b, e);
  } else if (repair) {
    step->RepairMonotonic(0);
  }
  return step.ReleaseOwnedObject();
}

// Both added constants are 0: the linear part passes through the origin and the power part has no
// offset.
ICCStepSmall1DTable* MakePowerCurveType3Step(ZOLGlobals* context, uint32_t channel, double g,
                                             double a, double b, double c, double d,
                                             uint8_t overRange, uint8_t repair) {
  return MakeSegmentedPowerCurveStep(context, channel, g, a, b, c, d, 0.0, 0.0, overRange,
                                     repair);
}

// ---- sampled curves -------------------------------------------------------------------------

ICCStep1DTable* MakeSmallSampledCurveStep(ZOLGlobals* context, uint32_t channel, uint32_t n,
                                          const uint16_t* entries, uint8_t overRange,
                                          uint8_t skipFlatEnd) {
  if (n > kN) Throw(kErrParm);
  if (n == 0) return MakeIdentityCurveStep(context, channel);
  // A single entry is an exponent in 256ths: 512 means 2.0. An entry of 0 becomes exponent 0,
  // which the gamma builder refuses with 'bPro'.
  if (n == 1) return MakeGammaCurveStep(context, channel, entries[0] / 256.0, overRange, 1);
  SmallHolder step(MakeSmall1DTableStep(
      context, channel, overRange ? curvetype::SampledPower : curvetype::Sampled));
  FillSampledEntries(step.Get(), n, entries, overRange);
  // The fit reads the finished entries, so it has to follow the fill. Without over-range
  // skipFlatEnd has no effect.
  if (overRange) step->ComputeEndExtrapolation(skipFlatEnd);
  return step.ReleaseOwnedObject();
}

ICCStepLarge1DTable* MakeLargeSampledCurveStep(ZOLGlobals* context, uint32_t channel,
                                               uint32_t n, const uint16_t* entries,
                                               uint8_t overRange, uint8_t skipFlatEnd) {
  // One entry cannot form a segment, and the identity and exponent readings of 0 and 1 entries
  // exist only in the small form.
  if (n < 2) Throw(kErrParm);
  ZOLOwnedObject<ICCStepLarge1DTable> step(NewStep<ICCStepLarge1DTable>(
      context, channel, n, overRange ? curvetype::SampledPower : curvetype::Sampled));
  FillSampledEntries(step.Get(), n, entries, overRange);
  if (overRange) step->ComputeEndExtrapolation(skipFlatEnd);
  return step.ReleaseOwnedObject();
}

ICCStep1DTable* MakeSampledCurveStep(ZOLGlobals* context, uint32_t channel, uint32_t n,
                                     const uint16_t* entries, uint8_t overRange,
                                     uint8_t skipFlatEnd) {
  // Up to kN entries go to the small table, including the special counts 0 and 1. Longer curves
  // get a table sized by n.
  if (n <= kN)
    return MakeSmallSampledCurveStep(context, channel, n, entries, overRange, skipFlatEnd);
  return MakeLargeSampledCurveStep(context, channel, n, entries, overRange, skipFlatEnd);
}

ICCStepSmall1DTable* MakeInvertCurveStep(ZOLGlobals* context, uint32_t channel,
                                         uint8_t overRange) {
  SmallHolder step(MakeSmall1DTableStep(
      context, channel, overRange ? curvetype::SampledPower : curvetype::Sampled));
  FillEntries(step.Get(), [](double x) { return 1.0 - x; });
  // The falling line continues as y = (-x)^1 + 1; a fitted continuation would go flat.
  if (overRange) step->SetEndExtrapolation(1.0f, -1.0f, 0.0f, 1.0f);
  return step.ReleaseOwnedObject();
}

// ---- matrices and copies --------------------------------------------------------------------

ICCStep3by4Matrix* MakeMatrixStep(ZOLGlobals* context, const ICC3by4Matrix& matrix,
                                  uint8_t overRange) {
  ICCStep3by4Matrix* step = NewStep<ICCStep3by4Matrix>(context, overRange);
  step->SetMatrix(matrix);
  return step;
}

ICCStepQxPMatrix* MakeQxPMatrixStep(ZOLGlobals* context, const ICCQxPMatrix& matrix) {
  ZOLOwnedObject<ICCStepQxPMatrix> step(NewStep<ICCStepQxPMatrix>(context));
  step->SetMatrix(matrix);
  return step.ReleaseOwnedObject();
}

ICCStep1toNCopy* MakeCopyToChannelsStep(ZOLGlobals* context, uint32_t n) {
  ICCStep1toNCopy* step = NewStep<ICCStep1toNCopy>(context);
  step->SetCount(n);
  return step;
}

// ---- grids ----------------------------------------------------------------------------------

ICCStepMDTable* MakeGridTableStep(ZOLGlobals* context, const uint16_t* grid,
                                  const uint32_t* gridPoints, uint32_t inputSpace,
                                  uint32_t outputSpace, ZOLPixelOpCode code) {
  // The channel counts come from the colour spaces, so gridPoints must hold a count for every
  // channel of the input space.
  const uint32_t inputs = RequireColorSpaceChannels(inputSpace);
  const uint32_t outputs = RequireColorSpaceChannels(outputSpace);
  ZOLOwnedObject<ICCStepMDTable> step(NewStep<ICCStepMDTable>(context, uint8_t(0)));
  step->SetLayout(code, inputSpace, outputSpace, inputs, outputs, gridPoints);
  // The caller's grid must supply this many bytes: 33 nodes on three inputs and 3 outputs need
  // 35937 * 3 * 2 = 215622. It is computed after SetLayout because the node count comes from the
  // layout.
  const uint64_t bytes = uint64_t(step->GridPointCount()) * outputs * sizeof(uint16_t);
  step->AllocateData();
  if (CallCopyChecked(grid, step->Data(), step->DataSize(), bytes) != 0) Throw(kErrParm);
  return step.ReleaseOwnedObject();
}

ICCStepMDTable* MakeIdentityGridStep(ZOLGlobals* context, uint32_t n, uint32_t inputSpace,
                                     uint32_t outputSpace) {
  if (n < 2) Throw(kErrParm);
  const uint32_t points[3] = {n, n, n};
  ZOLOwnedObject<ICCStepMDTable> step(NewStep<ICCStepMDTable>(context, uint8_t(0)));
  step->SetLayout(opcode::CLUT, inputSpace, outputSpace, 3, 3, points);
  step->AllocateData();
  auto* g = static_cast<uint16_t*>(step->Data());
  auto level = [n](uint32_t index) {
    return uint16_t((uint64_t(index) * 65535 + n / 2) / (n - 1));
  };
  // Samples are written in one run with the last input changing fastest. For n = 3 node (0, 1, 2)
  // is number 5 and fills samples 15 to 17.
  uint64_t at = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t k = 0; k < n; ++k) {
        g[at++] = level(i);
        g[at++] = level(j);
        g[at++] = level(k);
      }
  return step.ReleaseOwnedObject();
}

ICCStepMDTable* MakeResampledGridStep(ZOLGlobals* context, const ICCStepMDTable* source,
                                      uint32_t n) {
  const ZOLClutParams& from = source->Layout();
  // Refused before the layout is used: n - 1 is a divisor below, and only grids of three or four
  // inputs are resampled.
  if (n < 2 || (from.inputs != 3 && from.inputs != 4) || from.outputs == 0 ||
      from.outputs > kMaxClutInputs)
    Throw(kErrParm);
  const uint32_t inputs = from.inputs, outputs = from.outputs;
  uint32_t points[kMaxClutInputs] = {};
  for (uint32_t k = 0; k < inputs; ++k) points[k] = n;
  ZOLOwnedObject<ICCStepMDTable> step(NewStep<ICCStepMDTable>(context, uint8_t(0)));
  step->SetLayout(opcode::CLUT, from.inputSpace, from.outputSpace, inputs, outputs, points);
  step->AllocateData();
  auto* g = static_cast<uint16_t*>(step->Data());
  const uint32_t nodes = step->GridPointCount();

  // The kernel works in place, so a pixel must have room for the inputs and for the outputs,
  // whichever are more.
  ZOLFloatSampleBlock block(std::max(inputs, outputs) > 4 ? 16 : 4, 256);
  const uint32_t capacity = uint32_t(block.capacity());
  for (uint32_t first = 0; first < nodes; first += capacity) {
    // The last batch is usually partial. With a capacity of 256, 4913 nodes (17 on three inputs)
    // leave 49 for it.
    const uint32_t count = std::min(capacity, nodes - first);
    // The kernel runs over the whole block, so pixels past count are cleared too instead of
    // carrying results of the previous batch.
    for (uint32_t p = 0; p < capacity; ++p)
      for (uint32_t c = 0; c < block.stride(); ++c) block.At(p, c) = 0.0f;
    for (uint32_t p = 0; p < count; ++p) {
      // Last input fastest, as the grid is stored.
      uint32_t rest = first + p;
      // The node number is split into digits of base n from the last input back. For n = 3 and
      // three inputs node 5 gives 2, 1, 0, hence the pixel (0, 0.5, 1).
      for (uint32_t k = inputs; k-- > 0;) {
        block.At(p, k) = float(double(rest % n) / double(n - 1));
        rest /= n;
      }
    }
    ICCEngineStep::RunKernel(source, block);
    // Only count pixels are stored, as more would run past the grid at the end. Clamping comes
    // before the narrowing to 16 bits, where 65540 would otherwise turn into 4.
    for (uint32_t p = 0; p < count; ++p)
      for (uint32_t o = 0; o < outputs; ++o)
        g[uint64_t(first + p) * outputs + o] =
            uint16_t(std::clamp<int64_t>(block.Get16(p, o), 0, 65535));
  }
  return step.ReleaseOwnedObject();
}

// Inputs may have different counts: 17, 33 and 9 give 33. A layout without inputs gives 0.
uint32_t MaxGridPoints(const ICCStepMDTable* grid) {
  const ZOLClutParams& p = grid->Layout();
  uint32_t most = 0;
  for (uint32_t k = 0; k < p.inputs; ++k) most = std::max(most, p.gridPoints[k]);
  return most;
}

// ---- segmented curves -----------------------------------------------------------------------

ICCStepMPECurve* MakeMpeCurveStep(ZOLGlobals* context, uint32_t channel, uint32_t segmentCount,
                                  const float* breakpoints) {
  return NewStep<ICCStepMPECurve>(context, channel, segmentCount, breakpoints);
}

ICCMPECurveSegment* MakeParfSegment(ZOLGlobals* context, uint32_t functionType, uint32_t count,
                                    const float* parameters) {
  // The segment is allocated through the context's memory procedures, and the holder owns it until
  // its parameters are set.
  ZOLOwnedObject<ICCMPECurveSegment> segment(
      new (&context->MemoryProcs()) ICCMPECurveSegment(context, FourCC("parf")));
  segment->SetParameters(functionType, count, parameters);
  return segment.ReleaseOwnedObject();
}

// The count covers all values passed in, including a start value that the reader has put before
// the stored samples.
ICCMPECurveSegment* MakeSamfSegment(ZOLGlobals* context, uint32_t count, const float* samples) {
  ZOLOwnedObject<ICCMPECurveSegment> segment(
      new (&context->MemoryProcs()) ICCMPECurveSegment(context, FourCC("samf")));
  segment->SetSamples(count, samples);
  return segment.ReleaseOwnedObject();
}

// ---- Lab conversions of multi-process elements ----------------------------------------------

ICCEngineStep* MakeLabEncodedToFloatSteps(ZOLGlobals* context, uint32_t first,
                                          uint8_t overRange) {
  ICCStepChain chain;
  // Lightness 0.5 becomes 50. This and the two curves below exceed the entries' range, so callers
  // need over-range for the full result.
  AppendStep(chain, MakeScaleCurveStep(context, first, 100.0, overRange));
  // An encoded 0.5 becomes 0 and 1.0 becomes 128. The doubled value at 0 is -256, so -0.25 mirrors
  // to -256 - (-64) = -192, which is again 256 x - 128.
  for (uint32_t c = first + 1; c <= first + 2; ++c) {
    // 256 x - 128 for every x: the linear part of the segmented form covers all inputs (its
    // power part, from d on, would give e wherever the base is negative).
    AppendStep(chain, MakeSegmentedPowerCurveStep(context, c, 1.0, 256.0, -128.0, 256.0,
                                                  double(FLT_MAX), 0.0, -128.0, overRange, 0));
  }
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* MakeLabFloatToEncodedSteps(ZOLGlobals* context, uint32_t first,
                                          uint8_t overRange) {
  ICCStepChain chain;
  // Undoes the factor of 100 from the opposite conversion, so 50 becomes 0.5.
  AppendStep(chain, MakeScaleCurveStep(context, first, 0.01, overRange));
  // Here -128 maps to 0 and 0 to 0.5, so the doubled value at 0 is 1. The input -64 mirrors to 1 -
  // 0.75 = 0.25, the same as (x + 128)/256.
  for (uint32_t c = first + 1; c <= first + 2; ++c) {
    // (x + 128)/256: the power part with g = 1 from d = -128 on, whose base stays positive;
    // negative inputs mirror about the doubled value at 0.
    AppendStep(chain, MakeSegmentedPowerCurveStep(context, c, 1.0, 1.0 / 256.0, 0.5, 0.0,
                                                  -128.0, 0.0, 0.0, overRange, 0));
  }
  return chain.ReleaseOwnedObject();
}

}  // namespace zol
