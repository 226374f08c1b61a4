/*
 * Builds the matrix and curve steps that carry colour from one PCS encoding and white to another,
 * and strings them together for a seam. AppendPCSGlue picks the route; the builders compute
 * coefficients and return new steps that the caller owns. In the Lab conversions a matrix splits
 * or recombines the channels and three sampled curves do the nonlinear part. Two intermediate
 * scales occur, both with the white at 0.375: one puts zero at 0, the other, used for black
 * scaling, at 0.125. The curves and matrices of one scale do not fit the other.
 */
#include "transform/chain/pcs_glue.h"

#include <cmath>

#include "transform/colour_math.h"
#include "transform/readers/step_builders.h"

namespace zol {

namespace {

constexpr uint32_t kN = ICCStepSmall1DTable::kLastIndex;
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kLab = FourCC("Lab ");
// The scaled-XYZ white and the s15.16 XYZ in the engine's encoding.
constexpr double kScaledWhite = 0.375;
// An s15.16 value of 1.0 is 65536 and becomes 65536 / 131070 = 32768 / 65535, about 0.500008.
constexpr double kS15ToEncoded = 1.0 / 131070.0;

// p = 116/500 x 2.56 and q = 116/200 x 2.56 on a 1/16384 grid, so the decoding and encoding
// matrices undo each other exactly in their fixed-point forms.
double OnGrid(double v) { return std::round(v * 16384.0) / 16384.0; }
// The results are 9731 / 16384 and 24327 / 16384. The decoding matrix multiplies by these numbers
// and the encoding matrix divides by them, so rounding one side alone would leave a scale error in
// a* or b* after a round trip.
const double kP = OnGrid(0.59392);
const double kQ = OnGrid(1.4848);

// A division by the white is only sound for a component above 0 and below 2.0.
void RequireDivisibleWhite(const int32_t white[3]) {
  for (int i = 0; i < 3; ++i)
    if (white[i] < 1 || white[i] > 0x1FFFF) Throw(kErrBPro);
}

double Encoded(int32_t v) { return double(v) * kS15ToEncoded; }

ICCEngineStep* Diagonal(ZOLGlobals* context, const double d[3], const double o[3],
                        uint8_t overRange) {
  ICC3by4Matrix m;
  for (int r = 0; r < 3; ++r) {
    m.m[r][r] = d[r];
    m.m[r][3] = o[r];
  }
  return MakeMatrixStep(context, m, overRange);
}

template <class F>
ICCStepSmall1DTable* SampledCurve(ZOLGlobals* context, uint32_t channel, uint8_t overRange, F&& f) {
  ICCStepSmall1DTable* step = MakeSmall1DTableStep(
      context, channel, overRange ? curvetype::SampledPower : curvetype::Sampled);
  // The holder owns the step while the table fills, so an exception from f frees it. Division by
  // kN includes both ends: entry 0 is f(0) and the last entry is f(1). The end extrapolation has
  // to wait until the entries are in place.
  ICCStepChain holder(step);
  for (uint32_t i = 0; i <= kN; ++i) step->SetValue(i, f(double(i) / kN));
  if (overRange) step->ComputeEndExtrapolation(0);
  return static_cast<ICCStepSmall1DTable*>(holder.ReleaseOwnedObject());
}

template <class F>
void AppendCurves(ICCStepChain& chain, ZOLGlobals* context, uint8_t overRange, F make) {
  for (uint32_t c = 0; c < 3; ++c) AppendStep(chain, make(context, c, overRange));
}

// Rows L = (0, 1.6, 0), a = (500, -500, 0) / 185.6 + 0.5, b = (0, 200, -200) / 185.6 + 0.5:
// from L*/160 of X/Xw, Y/Yw, Z/Zw to the engine's Lab.
ICC3by4Matrix LabEncodingMatrix() {
  // The divisor 185.6 is 116 x 256 / 160: a* is 500 / 116 times a difference of two L* values and
  // is held as a* / 256 + 0.5. White enters as 100 / 160 = 0.625 on all channels and leaves as L =
  // 1.6 x 0.625 = 1, a = b = 0.5.
  ICC3by4Matrix m;
  m.m[0][1] = 1.6;
  m.m[1][0] = 500.0 / 185.6;
  m.m[1][1] = -500.0 / 185.6;
  m.m[1][3] = 0.5;
  m.m[2][1] = 200.0 / 185.6;
  m.m[2][2] = -200.0 / 185.6;
  m.m[2][3] = 0.5;
  return m;
}

}  // namespace

bool EqualXYZNumbers(const int32_t a[3], const int32_t b[3]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

ICCStepSmall1DTable* MakeLStarToScaledCurveStep(ZOLGlobals* context, uint32_t channel,
                                                uint8_t overRange) {
  // L* 0 sits at x = 0.25 and gives 0.125; L* 100 sits at x = 0.5 and gives 0.375. The table thus
  // has entries below black and above white.
  return SampledCurve(context, channel, overRange,
                      [](double x) { return ConvertLStarToY((x - 0.25) * 400.0) * 0.25 + 0.125; });
}

ICCStepSmall1DTable* MakeScaledToLStarCurveStep(ZOLGlobals* context, uint32_t channel,
                                                uint8_t overRange) {
  // Runs the curve above backwards: 0.375 gives Y = 1, then L* 100, then 0.5.
  return SampledCurve(context, channel, overRange, [](double x) {
    return ConvertYToLStar((x - 0.125) / 0.25) * 0.25 / 100.0 + 0.25;
  });
}

ICCStepSmall1DTable* MakeLStarToRelativeYCurveStep(ZOLGlobals* context, uint32_t channel,
                                                   uint8_t overRange) {
  // White sits at x = 100 / 160 = 0.625 and gives 0.375; there is no offset, so L* 0 stays at 0.
  return SampledCurve(context, channel, overRange,
                      [](double x) { return ConvertLStarToY(160.0 * x) * kScaledWhite; });
}

ICCStepSmall1DTable* MakeRelativeYToLStarCurveStep(ZOLGlobals* context, uint32_t channel,
                                                   uint8_t overRange) {
  // The factors are 1 / 0.375 and 1 / 160, so 0.375 returns to L* 100 and 0.625.
  return SampledCurve(context, channel, overRange,
                      [](double x) { return ConvertYToLStar(8.0 * x / 3.0) * 0.00625; });
}

ICCEngineStep* MakeXYZToScaledStep(ZOLGlobals* context, const int32_t white[3], uint8_t overRange) {
  RequireDivisibleWhite(white);
  double d[3], o[3];
  // A component equal to the white gives 0.25 + 0.125 = 0.375 whatever the white is.
  for (int i = 0; i < 3; ++i) {
    d[i] = 0.25 / Encoded(white[i]);
    o[i] = 0.125;
  }
  return Diagonal(context, d, o, overRange);
}

ICCEngineStep* MakeScaledToXYZStep(ZOLGlobals* context, const int32_t white[3], uint8_t overRange) {
  // The white is a factor here and not a divisor, but the same range applies, so both directions
  // accept the same whites.
  RequireDivisibleWhite(white);
  double d[3], o[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = Encoded(white[i]) / 0.25;
    o[i] = -0.125 * d[i];
  }
  return Diagonal(context, d, o, overRange);
}

ICCEngineStep* MakeLabToScaledXYZSteps(ZOLGlobals* context, uint8_t overRange) {
  ICC3by4Matrix m;
  m.m[0][0] = 0.25;
  m.m[0][1] = 0.25 * kP;
  m.m[0][3] = 0.25 - 0.125 * kP;
  m.m[1][0] = 0.25;
  m.m[1][3] = 0.25;
  m.m[2][0] = 0.25;
  m.m[2][2] = -0.25 * kQ;
  m.m[2][3] = 0.25 + 0.125 * kQ;
  ICCStepChain chain(MakeMatrixStep(context, m, overRange));
  AppendCurves(chain, context, overRange, MakeLStarToScaledCurveStep);
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* MakeScaledXYZToLabSteps(ZOLGlobals* context, uint8_t overRange) {
  ICCStepChain chain;
  AppendCurves(chain, context, overRange, MakeScaledToLStarCurveStep);
  // Solves the matrix of MakeLabToScaledXYZSteps for Lab: L is 4y - 1, and a and b come from the
  // differences x - y and y - z, so equal channels give a neutral 0.5.
  ICC3by4Matrix m;
  m.m[0][1] = 4.0;
  m.m[0][3] = -1.0;
  m.m[1][0] = 1.0 / (0.25 * kP);
  m.m[1][1] = -1.0 / (0.25 * kP);
  m.m[1][3] = 0.5;
  m.m[2][1] = 1.0 / (0.25 * kQ);
  m.m[2][2] = -1.0 / (0.25 * kQ);
  m.m[2][3] = 0.5;
  AppendStep(chain, MakeMatrixStep(context, m, overRange));
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* MakeBlackScaleStep(ZOLGlobals* context, uint16_t sourceBlackL,
                                  uint16_t destinationBlackL, uint8_t overRange) {
  // A line that keeps 0.375 and moves the black. From L* 0 to L* 50 (16384), Y goes from 0 to
  // 0.184, so k = 0.816 and the offset is 0.069: 0.125 becomes 0.171, which is 0.125 + 0.25 x
  // 0.184.
  const double ya = ConvertLStarToY(double(sourceBlackL) / 32768.0 * 100.0);
  const double yb = ConvertLStarToY(double(destinationBlackL) / 32768.0 * 100.0);
  const double k = (1.0 - yb) / (1.0 - ya);
  const double d[3] = {k, k, k};
  const double o[3] = {(1.0 - k) * kScaledWhite, (1.0 - k) * kScaledWhite,
                       (1.0 - k) * kScaledWhite};
  return Diagonal(context, d, o, overRange);
}

ICCEngineStep* MakeLabToXYZSteps(ZOLGlobals* context, const int32_t white[3], uint8_t overRange) {
  RequireDivisibleWhite(white);
  // Inverting the encoding matrix lets both Lab directions share one set of coefficients. These
  // are constants, so a failed inversion is no fault of the profile and raises kErrGen instead of
  // kErrBPro.
  ICC3by4Matrix decode = LabEncodingMatrix();
  if (!decode.Invert()) Throw(kErrGen);
  ICCStepChain chain(MakeMatrixStep(context, decode, overRange));
  AppendCurves(chain, context, overRange, MakeLStarToRelativeYCurveStep);
  double d[3];
  const double o[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) d[i] = Encoded(white[i]) / kScaledWhite;
  AppendStep(chain, Diagonal(context, d, o, overRange));
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* MakeXYZToLabSteps(ZOLGlobals* context, const int32_t white[3], uint8_t overRange) {
  RequireDivisibleWhite(white);
  double d[3];
  const double o[3] = {0, 0, 0};
  // The division by the white must precede the curves, since L* is defined on the ratio to the
  // white, held here as 0.375 times that ratio.
  for (int i = 0; i < 3; ++i) d[i] = kScaledWhite / Encoded(white[i]);
  ICCStepChain chain(Diagonal(context, d, o, overRange));
  AppendCurves(chain, context, overRange, MakeRelativeYToLStarCurveStep);
  AppendStep(chain, MakeMatrixStep(context, LabEncodingMatrix(), overRange));
  return chain.ReleaseOwnedObject();
}

ICCEngineStep* MakeWhiteAdaptationStep(ZOLGlobals* context, const int32_t from[3],
                                       const int32_t to[3], uint8_t overRange) {
  for (int i = 0; i < 3; ++i)
    if (from[i] <= 0 || to[i] <= 0) Throw(kErrBPro);
  double d[3];
  const double o[3] = {0, 0, 0};
  // The raw numbers do without Encoded because the scale cancels in the ratio: from 0x8000 to
  // 0x10000 gives 2.0.
  for (int i = 0; i < 3; ++i) d[i] = double(to[i]) / double(from[i]);
  return Diagonal(context, d, o, overRange);
}

void AppendPCSGlue(ICCStepChain& chain, ZOLGlobals* context, const ZOLPCSSide& source,
                   const ZOLPCSSide& destination, uint8_t absolute, uint8_t overRange) {
  uint32_t s = source.pcs;
  const uint32_t d = destination.pcs;
  const int32_t* ws = source.white;
  const int32_t* wd = destination.white;
  // Media whites are applied in XYZ, so Lab is decoded first with the source's PCS white and
  // encoded last with the destination's. In between, colours go from the source's PCS white to its
  // media white, then from the destination's media white to its PCS white. The black points play
  // no part on this route.
  if (absolute) {
    if (s == kLab) AppendStep(chain, MakeLabToXYZSteps(context, ws, overRange));
    if (!EqualXYZNumbers(ws, source.mediaWhite))
      AppendStep(chain, MakeWhiteAdaptationStep(context, ws, source.mediaWhite, overRange));
    if (!EqualXYZNumbers(destination.mediaWhite, wd))
      AppendStep(chain, MakeWhiteAdaptationStep(context, destination.mediaWhite, wd, overRange));
    if (d == kLab) AppendStep(chain, MakeXYZToLabSteps(context, wd, overRange));
    return;
  }
  // Scaled XYZ is relative to the white, so entering with ws and leaving with wd changes the white
  // as well. With s and ws then set to the destination's, the branches below add nothing more.
  if (source.blackL != destination.blackL) {
    AppendStep(chain, s == kLab ? MakeLabToScaledXYZSteps(context, overRange)
                                : MakeXYZToScaledStep(context, ws, overRange));
    AppendStep(chain, MakeBlackScaleStep(context, source.blackL, destination.blackL, overRange));
    AppendStep(chain, d == kLab ? MakeScaledXYZToLabSteps(context, overRange)
                                : MakeScaledToXYZStep(context, wd, overRange));
    // Both sides now meet in the destination's PCS and white.
    s = d;
    ws = wd;
  }
  // Lab is relative to its white, so Lab to Lab appends nothing even when the whites differ. A
  // mixed pair changes the white inside the Lab conversion, which is why one uses ws and the other
  // wd.
  if (s == kXYZ && d == kXYZ) {
    if (!EqualXYZNumbers(ws, wd))
      AppendStep(chain, MakeWhiteAdaptationStep(context, ws, wd, overRange));
  } else if (s == kXYZ && d == kLab) {
    AppendStep(chain, MakeXYZToLabSteps(context, ws, overRange));
  } else if (s == kLab && d == kXYZ) {
    AppendStep(chain, MakeLabToXYZSteps(context, wd, overRange));
  }
}

}  // namespace zol
