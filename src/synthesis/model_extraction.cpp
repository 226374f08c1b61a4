#include "synthesis/model_extraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/root.h"
#include "profile/profile.h"
#include "profile/tag_model_services.h"
#include "synthesis/calrgb_arithmetic.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/chain/staged_pipeline.h"
#include "transform/colour_math.h"
#include "transform/readers/step_builders.h"
#include "kernels/float_sample_block.h"
#include "transform/chain/pcs_glue.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/md_table.h"
#include "transform/steps/table_1d.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kMonitor = FourCC("mntr");
constexpr uint32_t kRelative = 1;
constexpr uint32_t kRamp = 256;

// Which profiles a worker reads.
enum class Model { Gray, Lab, RGB };

bool Fits(ZOLProfile* profile, Model model) {
  const ZOLProfileHeader& h = profile->Header();
  const bool pcsOk = h.pcs == kXYZ || h.pcs == kLab;
  switch (model) {
    case Model::Gray:
      return h.colorSpace == kGray && pcsOk;
    case Model::Lab:
      return h.colorSpace == kLab && h.pcs == kLab;
    case Model::RGB:
      return pcsOk && (h.colorSpace == kRGB || h.colorSpace == kXYZ ||
                       h.colorSpace == FourCC("YCbr") || h.colorSpace == FourCC("3CLR"));
  }
  return false;
}

// The profile's forward chain for the intent, simplified and sorted into stages. The chain
// outlives the pipeline that points into it.
struct Prepared {
  ICCStepChain chain;
  ICCStagedPipeline pipeline;

  Prepared(ZOLProfile* profile, uint32_t intent) {
    ZOLGlobals* context = profile->Owner();
    const uint32_t space = profile->Header().colorSpace;
    uint32_t pcs = 0;
    int32_t white[3] = {};
    chain.ResetOwnedObject(BuildProfileChain(profile, chaindirection::DeviceToPCS, intent, &pcs,
                                             white, 0, 0, 0, 0));
    // A gray axis that runs backwards is turned round first, so the fits see a rising ramp.
    if (space == kGray && profile->IsGrayInverted(0, 0))
      PrependStep(chain, MakeInvertCurveStep(context, 0, 0));
    SimplifyStepChain(chain, space, pcs, 0, 0, context);
    pipeline.Build(context, space, pcs, white, chain.Get());
  }
};

void Eval(ICCStagedPipeline& p, double out[3], double a, double b, double c) {
  p.Evaluate(out, a, b, c);
}

void EvalGray(ICCStagedPipeline& p, double out[3], double g) { p.Evaluate(out, g, g, g); }

// The gray ramp at n levels i / (n - 1), as XYZ triples.
std::vector<double> GrayRamp(ICCStagedPipeline& p, uint32_t n) {
  std::vector<double> xyz(3 * size_t(n));
  for (uint32_t i = 0; i < n; ++i) EvalGray(p, &xyz[3 * size_t(i)], double(i) / (n - 1));
  return xyz;
}

// One channel alone at 256 levels, the others 0.
std::vector<double> ChannelRamp(ICCStagedPipeline& p, int channel) {
  std::vector<double> xyz(3 * size_t(kRamp));
  for (uint32_t i = 0; i < kRamp; ++i) {
    double v[3] = {0, 0, 0};
    v[channel] = double(i) / (kRamp - 1);
    Eval(p, &xyz[3 * size_t(i)], v[0], v[1], v[2]);
  }
  return xyz;
}

std::vector<double> Projected(const std::vector<double>& xyz) {
  std::vector<double> t(xyz.size() / 3);
  ProjectPointsOntoSegment(xyz.data(), t.data(), uint32_t(t.size()));
  return t;
}

// The triples go from the pipeline's PCS white to the profile's media white.
void Adapt(const ICCStagedPipeline& p, ZOLProfile* profile, double* const* triples, int count) {
  ICC3by4Matrix m;
  ComputeMediaWhiteAdaptation(p, profile, &m);
  for (int i = 0; i < count; ++i) m.ApplyToVector(triples[i]);
}

// The primaries (XYZ of each, primary[c][component]) taken relative to the black and scaled so
// that they and the black add up to the measured colours again: m (a row per XYZ component, a
// column per primary) = (P - black) row r times 1 + k[r], k = (P - black)^-1 x black. False
// when the primaries relative to the black cannot be inverted.
bool PrimariesOverBlack(const double primary[3][3], const double black[3], double m[3][3],
                        double k[3]) {
  ICC3by4Matrix p;
  p.SetZero();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) p.m[row][col] = primary[col][row] - black[row];
  ICC3by4Matrix inverse;
  inverse.Assign(p);
  if (!inverse.Invert()) return false;
  for (int i = 0; i < 3; ++i) k[i] = black[i];
  inverse.ApplyToVector(k);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m[row][col] = p.m[row][col] * (1 + k[row]);
  return true;
}

int32_t RoundHalfAway(double v) { return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

uint16_t ToU16(double v) {
  if (!(v > 0)) return 0;
  return uint16_t(std::min(65535.0, std::floor(v * 65535.0 + 0.5)));
}

// A curve table of count 2-byte entries owned by the record, through the context.
uint16_t* NewCurve(ZOLGlobals* context, ProfileCurveTable* table, uint32_t count) {
  context->FreeBuffer(table->entries);
  table->entries = nullptr;
  table->count = 0;
  auto* entries = static_cast<uint16_t*>(context->AllocBuffer(sizeof(uint16_t) * count));
  table->entries = entries;
  table->bytesPerEntry = 2;
  table->count = count;
  return entries;
}

// Runs a model part: false for a profile that does not fit or a failed extraction, resource
// failures thrown on.
template <class F>
bool ModelPart(F&& f) {
  try {
    return f();
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    return false;
  }
}

}  // namespace

void InvertToneResponse(const double* t, uint16_t* entries) {
  for (uint32_t j = 0; j < kRamp; ++j) {
    const double y = double(j) / (kRamp - 1);
    uint32_t i = 0;
    while (i + 2 < kRamp && y > t[i + 1]) ++i;
    // A flat stretch of the response (a flat toe) has no single input: its start is taken
    // rather than 0/0.
    const double span = t[i + 1] - t[i];
    const double f = span != 0 ? (y - t[i]) / span : 0.0;
    const double x = ((1 - f) * i + f * (i + 1)) / (kRamp - 1);
    entries[j] = uint16_t(std::clamp(std::floor(x * 65535.0 + 0.5), 0.0, 65535.0));
  }
}

double FitGamma(const double* t, uint32_t n, uint8_t* exact) {
  if (n < 3) {
    *exact = 0;
    return 2.2;
  }
  bool srgb = true;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    const double x = double(i) / (n - 1);
    const double s = x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    if (!(std::fabs(t[i] - s) <= 0.001)) {
      srgb = false;
      break;
    }
  }
  if (srgb) {
    *exact = 0;
    return 2.2;
  }
  double sum = 0;
  uint32_t count = 0;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    const double x = double(i) / (n - 1);
    if (t[i] > x / 8) {
      sum += std::log(t[i]) / std::log(x);
      ++count;
    }
  }
  const double gamma = count ? sum / count : 1.0;
  for (uint32_t i = 1; i + 1 < n; ++i) {
    const double x = double(i) / (n - 1);
    const double a = std::max(t[i], x / 8), b = std::max(x / 8, std::pow(x, gamma));
    if (!(std::fabs(a - b) <= 0.001)) *exact = 0;
  }
  return gamma;
}

bool FitCalGray(ICCStagedPipeline& p, ZOLProfile* profile, ZOLCalGray* out) {
  uint8_t exact = profile->Header().deviceClass == kMonitor ? 1 : 0;
  ZOLCalGray r{};
  EvalGray(p, r.white, 1.0);
  EvalGray(p, r.black, 0.0);
  const std::vector<double> ramp = GrayRamp(p, kRamp);
  const std::vector<double> t = Projected(ramp);
  r.gamma = FitGamma(t.data(), kRamp, &exact);
  if (exact) exact = AreSamplesCollinear(ramp.data(), kRamp) ? 1 : 0;
  double* triples[] = {r.white, r.black};
  Adapt(p, profile, triples, 2);
  *out = r;
  return exact != 0;
}

bool FitCalBlack(ICCStagedPipeline& p, ZOLProfile* profile, ZOLCalBlack* out) {
  double white[3], black[3];
  EvalGray(p, white, 1.0);
  EvalGray(p, black, 0.0);
  const uint32_t count = out->curve.count;
  for (uint32_t i = 0; i < count; ++i) {
    double c[3];
    EvalGray(p, c, double(i) / (count - 1));
    const double t = ProjectPointOntoSegment(black, c, white);
    if (out->curve.bytesPerEntry == 1)
      static_cast<uint8_t*>(out->curve.entries)[i] = uint8_t(RoundHalfAway(t * 255.0));
    else
      static_cast<uint16_t*>(out->curve.entries)[i] = uint16_t(RoundHalfAway(t * 65535.0));
  }
  bool exact = false;
  if (profile->Header().deviceClass != kMonitor) {
    const std::vector<double> ramp = GrayRamp(p, kRamp);
    exact = AreSamplesCollinear(ramp.data(), kRamp);
  }
  double* triples[] = {white, black};
  Adapt(p, profile, triples, 2);
  std::memcpy(out->white, white, sizeof white);
  std::memcpy(out->black, black, sizeof black);
  return exact;
}

bool FitCalLab(ICCStagedPipeline& p, ZOLProfile* profile, ZOLCalLab* out) {
  if (p.curvesA[0] || p.matrix1 || p.table || p.matrix2) Throw(kErrBPro);
  ZOLCalLab r{};
  r.aMin = r.bMin = -128;
  r.aMax = r.bMax = 127;
  bool exact = true;
  for (int c = 1; c <= 2; ++c) {
    const ICCStep1DTable* curve = p.curvesA[c];
    if (!curve) continue;
    const double v0 = curve->Evaluate(0.0), v1 = curve->Evaluate(1.0);
    const int32_t lo = std::clamp(RoundHalfAway(v0 * 256 - 128), -128, 127);
    const int32_t hi = std::clamp(RoundHalfAway(v1 * 256 - 128), -128, 127);
    // The range must straddle a* or b* = 0.
    if (lo >= 0 || hi < 1) Throw(kErrBPro);
    (c == 1 ? r.aMin : r.bMin) = lo;
    (c == 1 ? r.aMax : r.bMax) = hi;
    const double low = std::min(v0, v1), high = std::max(v0, v1);
    for (int i = 0; i <= 256; ++i) {
      const double expected = std::clamp(i / 256.0, low, high);
      if (!(std::fabs(curve->Evaluate(i / 256.0) - expected) <= 0.01)) exact = false;
    }
  }
  for (int i = 0; i < 3; ++i) r.white[i] = p.white[i];
  double* triples[] = {r.white, r.black};
  Adapt(p, profile, triples, 2);
  *out = r;
  return exact;
}

bool FitCalRGB(ICCStagedPipeline& p, ZOLProfile* profile, ZOLCalRGB* out) {
  const ZOLProfileHeader& h = profile->Header();
  uint8_t exact = h.colorSpace == kRGB && h.pcs == kXYZ ? 1 : 0;
  for (int c = 0; c < 4; ++c)
    if (p.curvesB[c]) exact = 0;
  if (p.table || p.matrix2) exact = 0;

  double white[3], black[3], primary[3][3];
  Eval(p, white, 1, 1, 1);
  Eval(p, black, 0, 0, 0);
  Eval(p, primary[0], 1, 0, 0);
  Eval(p, primary[1], 0, 1, 0);
  Eval(p, primary[2], 0, 0, 1);

  ZOLCalRGB r{};
  for (int c = 0; c < 3; ++c) {
    const std::vector<double> t = Projected(ChannelRamp(p, c));
    r.gamma[c] = FitGamma(t.data(), kRamp, &exact);
  }

  double* triples[] = {white, black, primary[0], primary[1], primary[2]};
  Adapt(p, profile, triples, 5);
  // White Y becomes 1; a white that is not positive has no such scale.
  const double y = white[1];
  if (!(y > 0) || !std::isfinite(y)) Throw(kErrBPro);
  for (double* v : triples)
    for (int i = 0; i < 3; ++i) v[i] /= y;
  for (int i = 0; i < 3; ++i) black[i] = std::max(black[i], 0.0);

  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 3; ++i) r.matrix[3 * c + i] = primary[c][i];
  // The primaries are taken relative to the black and scaled so that they and the black add up
  // to the measured colours again.
  double m[3][3], k[3];
  if (!PrimariesOverBlack(primary, black, m, k)) {
    exact = 0;
  } else {
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) r.matrix[3 * col + row] = m[row][col];
  }
  std::memcpy(r.white, white, sizeof white);
  std::memcpy(r.black, black, sizeof black);
  *out = r;
  return exact != 0;
}

double GammaFromPipeline(ICCStagedPipeline& p, ZOLProfile* profile) {
  bool later = p.table || p.matrix2;
  for (int c = 0; c < 4; ++c)
    if (p.curvesB[c]) later = true;
  if (later) {
    ZOLCalRGB calRGB;
    FitCalRGB(p, profile, &calRGB);
    ZOLSimpleRGB simple;
    uint8_t match = 0;
    if (!CalRGBToSimpleRGB(calRGB, &simple, &match)) Throw(kErrBPro);
    return simple.gamma;
  }
  const ICCStep1DTable* curve = p.curvesA[1];
  if (!curve) return 1.0;
  std::vector<double> v;
  for (uint32_t i = 0; i <= curve->LastIndex(); ++i)
    v.push_back(std::clamp(curve->GetValue(i), 0.0, 1.0));
  // Flat runs at either end are the clipped ends of the curve: one value of each is kept.
  size_t first = 0, last = v.size() ? v.size() - 1 : 0;
  while (first + 1 < v.size() && v[first + 1] == v[first]) ++first;
  while (last > first && v[last - 1] == v[last]) --last;
  if (v.empty() || last - first + 1 < 3) return 1.0;
  uint8_t exact = 1;
  return FitGamma(&v[first], uint32_t(last - first + 1), &exact);
}

namespace {

// The profile's kept model of the record's kind answers without evaluating anything; else the
// profile is fitted and its model replaced.
template <class Record, class Fit>
bool ExtractKept(ZOLProfile* profile, Record* out, Model model, uint32_t kind,
                 Record ZOLProfile::SimpleModel::*kept, Fit&& fit) {
  if (profile->simpleModelKind == kind) {
    *out = profile->simpleModel.*kept;
    return profile->simpleModelResult != 0;
  }
  if (!Fits(profile, model)) Throw(kErrBPro);
  Prepared prepared(profile, kRelative);
  const bool exact = fit(prepared.pipeline, profile, out);
  profile->simpleModel.*kept = *out;
  profile->simpleModelKind = kind;
  profile->simpleModelResult = exact ? 1 : 0;
  return exact;
}

}  // namespace

bool ExtractCalGrayParams(ZOLProfile* profile, ZOLCalGray* out) {
  return ExtractKept(profile, out, Model::Gray, keptmodel::kCalGray,
                     &ZOLProfile::SimpleModel::gray, FitCalGray);
}

bool ExtractCalBlackParams(ZOLProfile* profile, ZOLCalBlack* out) {
  if (!Fits(profile, Model::Gray)) Throw(kErrBPro);
  Prepared prepared(profile, kRelative);
  return FitCalBlack(prepared.pipeline, profile, out);
}

bool ExtractCalRGBParams(ZOLProfile* profile, ZOLCalRGB* out) {
  return ExtractKept(profile, out, Model::RGB, keptmodel::kCalRGB,
                     &ZOLProfile::SimpleModel::rgb, FitCalRGB);
}

bool ExtractCalLabParams(ZOLProfile* profile, ZOLCalLab* out) {
  return ExtractKept(profile, out, Model::Lab, keptmodel::kCalLab,
                     &ZOLProfile::SimpleModel::lab, FitCalLab);
}

double ExtractGammaValue(ZOLProfile* profile) {
  if (!Fits(profile, Model::RGB)) Throw(kErrBPro);
  Prepared prepared(profile, kRelative);
  return GammaFromPipeline(prepared.pipeline, profile);
}

bool ExtractInverseToneCurves(ZOLProfile* profile, uint32_t intent, ProfileMatrixTRC* out) {
  return ModelPart([&] {
    if (profile->Header().colorSpace != kRGB || !Fits(profile, Model::RGB)) return false;
    Prepared prepared(profile, intent);
    for (int c = 0; c < 3; ++c) {
      const std::vector<double> t = Projected(ChannelRamp(prepared.pipeline, c));
      InvertToneResponse(t.data(), NewCurve(out->context, &out->trc[c], kRamp));
    }
    return true;
  });
}

bool ExtractMatrixTRC(ZOLProfile* profile, uint32_t intent, ProfileMatrixTRC* out) {
  return ModelPart([&] {
    if (profile->Header().colorSpace != kRGB || !Fits(profile, Model::RGB)) return false;
    Prepared prepared(profile, intent);
    ICCStagedPipeline& p = prepared.pipeline;
    double black[3], primary[3][3];
    Eval(p, primary[0], 1, 0, 0);
    Eval(p, primary[1], 0, 1, 0);
    Eval(p, primary[2], 0, 0, 1);
    Eval(p, black, 0, 0, 0);
    double k[3], m[3][3];
    if (!PrimariesOverBlack(primary, black, m, k)) Throw(kErrBPro);
    // The record's rows are the colorants: column c of m, the XYZ of primary c.
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) out->matrix[col][row] = m[row][col];
    for (int c = 0; c < 3; ++c) {
      std::vector<double> t = Projected(ChannelRamp(p, c));
      for (double& v : t) v = k[c] + (1 - k[c]) * v;
      uint8_t exact = 1;
      const double gamma = FitGamma(t.data(), kRamp, &exact);
      if (exact) {
        NewCurve(out->context, &out->trc[c], 1)[0] =
            uint16_t(std::clamp(std::floor(gamma * 256 + 0.5), 0.0, 65535.0));
      } else {
        uint16_t* entries = NewCurve(out->context, &out->trc[c], kRamp);
        for (uint32_t i = 0; i < kRamp; ++i) entries[i] = ToU16(t[i]);
      }
    }
    return true;
  });
}

bool ExtractGrayTRC(ZOLProfile* profile, uint32_t intent, ProfileGrayTRC* out) {
  return ModelPart([&] {
    if (!Fits(profile, Model::Gray)) return false;
    Prepared prepared(profile, intent);
    ICCStagedPipeline& p = prepared.pipeline;
    const std::vector<double> ramp = GrayRamp(p, kRamp);
    std::vector<double> t(kRamp);
    const double zero[3] = {0, 0, 0};
    for (uint32_t i = 0; i < kRamp; ++i)
      t[i] = ProjectPointOntoSegment(zero, &ramp[3 * size_t(i)], p.white);
    uint8_t exact = 1;
    const double gamma = FitGamma(t.data(), kRamp, &exact);
    if (exact) {
      NewCurve(out->context, &out->trc, 1)[0] =
          uint16_t(std::clamp(std::floor(gamma * 256 + 0.5), 0.0, 65535.0));
    } else {
      uint16_t* entries = NewCurve(out->context, &out->trc, kRamp);
      for (uint32_t i = 0; i < kRamp; ++i) entries[i] = ToU16(t[i]);
    }
    return true;
  });
}

namespace {

constexpr uint16_t kV4PerceptualBlackL = 0x404;

// A curve of n 2-byte entries owned by the description, from f(i) in 0..1.
template <class F>
void FillCurve(ZOLGlobals* context, ProfileCurveTable* table, uint32_t n, F&& f) {
  uint16_t* e = NewCurve(context, table, n);
  for (uint32_t i = 0; i < n; ++i) e[i] = ToU16(f(i));
}

// Runs the steps of [first, stop) of a chain on one pixel.
void RunSteps(const ICCEngineStep* first, const ICCEngineStep* stop, ZOLFloatSampleBlock& block) {
  for (const ICCEngineStep* s = first; s && s != stop; s = s->Next())
    ICCEngineStep::RunKernel(s, block);
}

void RunCurves(ICCStep1DTable* const curves[4], ZOLFloatSampleBlock& block) {
  for (int c = 0; c < 4; ++c)
    if (curves[c]) ICCEngineStep::RunKernel(curves[c], block);
}

}  // namespace

bool ExtractLutDescription(ZOLProfile* profile, uint32_t intent, uint8_t forward,
                           ProfileLutDescription* out) {
  return ModelPart([&] {
    ZOLGlobals* context = profile->Owner();
    const uint32_t space = profile->Header().colorSpace;
    uint32_t pcs = 0;
    int32_t white[3] = {};
    ICCStepChain chain(BuildProfileChain(profile,
                                         forward ? chaindirection::DeviceToPCS
                                                 : chaindirection::PCSToDevice,
                                         intent, &pcs, white, 0, 0, 0, 0));
    const uint32_t inSpace = forward ? space : pcs, outSpace = forward ? pcs : space;
    SimplifyStepChain(chain, inSpace, outSpace, 0, 0, context);
    ICCStagedPipeline p;
    p.Build(context, inSpace, outSpace, white, chain.Get());
    out->inputSpace = inSpace;
    out->outputSpace = outSpace;
    out->inputChannels = RequireColorSpaceChannels(inSpace);
    out->outputChannels = RequireColorSpaceChannels(outSpace);
    if (out->inputChannels > ProfileLutDescription::kMaxChannels ||
        out->outputChannels > ProfileLutDescription::kMaxChannels)
      Throw(kErrBPro);

    // Version-4 perceptual and saturation tables meet version-2 ones with the PCS black moved
    // between the fixed perceptual black and zero.
    ICCStepChain extra;
    const bool blackScaling = (profile->Header().version >> 24) > 2 && (intent == 0 || intent == 2);
    if (blackScaling) {
      const uint16_t from = forward ? kV4PerceptualBlackL : 0, to = forward ? 0 : kV4PerceptualBlackL;
      if (pcs == kXYZ) {
        AppendStep(extra, MakeXYZToScaledStep(context, white, 0));
        AppendStep(extra, MakeBlackScaleStep(context, from, to, 0));
        AppendStep(extra, MakeScaledToXYZStep(context, white, 0));
      } else {
        AppendStep(extra, MakeLabToScaledXYZSteps(context, 0));
        AppendStep(extra, MakeBlackScaleStep(context, from, to, 0));
        AppendStep(extra, MakeScaledXYZToLabSteps(context, 0));
      }
    }
    bool extraRemains = extra.Get() != nullptr;
    bool neutral = false;
    const uint32_t nIn = out->inputChannels;

    if (forward) {
      for (uint32_t c = 0; c < nIn; ++c) {
        ICCStep1DTable*& curve = p.curvesA[c];
        if (!curve) continue;
        FillCurve(context, &out->inputCurves[c], 256,
                  [&](uint32_t i) { return curve->Evaluate(i / 255.0); });
        curve = nullptr;
      }
    } else if (inSpace == kLab) {
      const bool fold = !extraRemains && !p.matrix1;
      neutral = !(fold && p.curvesA[1] && !(std::fabs(p.curvesA[1]->Evaluate(0.5) - 0.5) <= 0.01));
      for (uint32_t c = 0; c < 3; ++c) {
        ICCStep1DTable* curve = fold ? p.curvesA[c] : nullptr;
        const double scale = c == 0 ? 257.0 / 256.0 : 65535.0 / 65536.0;
        FillCurve(context, &out->inputCurves[c], 258, [&](uint32_t i) {
          const double x = i / 257.0 * scale;
          return curve ? curve->Evaluate(x) : x;
        });
        if (fold) p.curvesA[c] = nullptr;
      }
    } else {
      if (!p.matrix1)
        for (int c = 0; c < 4; ++c)
          if (p.curvesA[c] && !p.curvesB[c]) std::swap(p.curvesA[c], p.curvesB[c]);
      const bool firstCurves =
          std::any_of(p.curvesA, p.curvesA + 4, [](const ICCStep1DTable* t) { return t; });
      // The extra chain of an XYZ side is matrices only; they and the first matrix become one.
      bool extraMatrices = true;
      for (const ICCEngineStep* s = extra.Get(); s; s = s->Next())
        if (s->Kind() != stepkind::Matrix3by4) extraMatrices = false;
      if (!firstCurves && extraMatrices) {
        ICC3by4Matrix m;
        m.SetIdentity();
        for (const ICCEngineStep* s = extra.Get(); s; s = s->Next()) {
          ICC3by4Matrix next, product;
          next = static_cast<const ICCStep3by4Matrix*>(s)->AsMatrix();
          product.SetProduct(next, m);
          m.Assign(product);
        }
        if (p.matrix1) {
          ICC3by4Matrix product;
          product.SetProduct(p.matrix1->AsMatrix(), m);
          m.Assign(product);
        }
        p.matrix1 = nullptr;
        extraRemains = false;
        // N: x -> (1 - o) x + o per channel; the description's matrix is N^-1 M, and the
        // input curves take the offsets.
        double o[3];
        for (int r = 0; r < 3; ++r) {
          o[r] = m.m[r][3];
          if (!(std::fabs(1.0 - o[r]) > 1e-12)) Throw(kErrBPro);
        }
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) out->matrix[r][c] = m.m[r][c] / (1.0 - o[r]);
        for (uint32_t c = 0; c < 3; ++c) {
          ICCStep1DTable* curve = p.curvesB[c];
          FillCurve(context, &out->inputCurves[c], 256, [&](uint32_t i) {
            const double x = (1.0 - o[c]) * (i / 255.0) + o[c];
            return curve ? curve->Evaluate(x) : x;
          });
          p.curvesB[c] = nullptr;
        }
      }
    }
    if (!forward) {
      if (!p.matrix1)
        for (int c = 0; c < 4; ++c)
          if (p.curvesC[c] && !p.curvesD[c]) std::swap(p.curvesC[c], p.curvesD[c]);
      for (uint32_t c = 0; c < out->outputChannels; ++c) {
        ICCStep1DTable*& curve = p.curvesD[c];
        if (!curve) continue;
        FillCurve(context, &out->outputCurves[c], 256,
                  [&](uint32_t i) { return curve->Evaluate(i / 255.0); });
        curve = nullptr;
      }
    }

    uint32_t grid = 2;
    if (p.matrix1 || p.table || p.matrix2 || extraRemains) {
      grid = nIn == 4 ? 6 : inSpace == kXYZ ? 32 : 17;
      if (p.table && p.table->Kind() == stepkind::MDTable) {
        const ZOLClutParams& layout = static_cast<const ICCStepMDTable*>(p.table)->Layout();
        for (uint32_t k = 0; k < layout.inputs; ++k) grid = std::max(grid, layout.gridPoints[k]);
      }
      if (neutral && grid % 2 == 0) ++grid;
    }
    uint64_t nodes = 1;
    for (uint32_t k = 0; k < nIn; ++k) nodes *= grid;
    const uint64_t bytes = nodes * out->outputChannels * 2;
    if (bytes > 0xFFFFFFFFu) Throw(kErrBPro);
    context->FreeBuffer(out->clut);
    out->clut = nullptr;
    auto* clut = static_cast<uint16_t*>(context->AllocBuffer(bytes));
    out->clut = clut;
    out->gridPoints = grid;
    out->precision = 2;

    const bool labOut = forward && outSpace == kLab;
    ZOLFloatSampleBlock block(16, 1);
    for (uint64_t node = 0; node < nodes; ++node) {
      for (uint32_t c = 0; c < block.stride(); ++c) block.At(0, c) = 0;
      uint64_t rest = node;
      for (uint32_t k = nIn; k-- > 0;) {
        block.SetDouble(0, k, double(rest % grid) / (grid - 1));
        rest /= grid;
      }
      if (!forward && extraRemains) RunSteps(extra.Get(), nullptr, block);
      RunCurves(p.curvesA, block);
      if (p.matrix1) ICCEngineStep::RunKernel(p.matrix1, block);
      RunCurves(p.curvesB, block);
      if (p.table) ICCEngineStep::RunKernel(p.table, block);
      RunCurves(p.curvesC, block);
      if (p.matrix2) ICCEngineStep::RunKernel(p.matrix2, block);
      RunCurves(p.curvesD, block);
      if (forward && extraRemains) RunSteps(extra.Get(), nullptr, block);
      for (uint32_t c = 0; c < out->outputChannels; ++c) {
        const double v = block.GetDouble(0, c);
        const double scaled =
            labOut ? (c == 0 ? v * 65280.0 : v * 65536.0) + 0.5 : v * 65535.0 + 0.5;
        // Over-range steps exist: the value is held to the entry's range (NaN as 0) first.
        clut[node * out->outputChannels + c] =
            uint16_t(std::isnan(scaled) ? 0.0 : std::clamp(scaled, 0.0, 65535.0));
      }
    }
    return true;
  });
}

namespace {

// The methods' frame: the profile validated, a null record 'parm', the work under the engine
// lock, exact stored when asked for. Resource failures keep their codes; every other failure of
// the extraction is 'bPro'.
template <class Work>
uint32_t ExtractionFrame(ZOLGlobals* context, ZOLProfile* handle, const void* record,
                         uint32_t* exact, Work&& work) noexcept {
  ZOLProfile* profile = nullptr;
  try {
    profile = ValidatedHandle<ZOLProfile>(handle, context);
  } catch (const ZOLException& e) {
    return e.code;
  } catch (...) {
    return kErrGen;
  }
  if (!record) return kErrParm;
  try {
    ZOLLockGuard lock(context->EngineLock());
    const bool answer = work(profile);
    if (exact) *exact = answer ? 1 : 0;
    return kOK;
  } catch (const ZOLException& e) {
    return IsResourceFailure(e.code) ? e.code : kErrBPro;
  } catch (...) {
    return kErrGen;
  }
}

}  // namespace

uint32_t ExtractCalGray(ZOLGlobals* context, ZOLProfile* profile, ZOLCalGray* out,
                        uint32_t* exact) {
  return ExtractionFrame(context, profile, out, exact,
                         [&](ZOLProfile* p) { return ExtractCalGrayParams(p, out); });
}

uint32_t ExtractCalBlack(ZOLGlobals* context, ZOLProfile* profile, ZOLCalBlack* out,
                         uint32_t* exact) {
  try {
    ValidatedHandle<ZOLProfile>(profile, context);
  } catch (const ZOLException& e) {
    return e.code;
  }
  if (!out || (out->curve.bytesPerEntry != 1 && out->curve.bytesPerEntry != 2) ||
      !out->curve.entries || out->curve.count < 3 || out->curve.count > 4097)
    return kErrParm;
  return ExtractionFrame(context, profile, out, exact,
                         [&](ZOLProfile* p) { return ExtractCalBlackParams(p, out); });
}

uint32_t ExtractCalRGB(ZOLGlobals* context, ZOLProfile* profile, ZOLCalRGB* out,
                       uint32_t* exact) {
  return ExtractionFrame(context, profile, out, exact,
                         [&](ZOLProfile* p) { return ExtractCalRGBParams(p, out); });
}

uint32_t ExtractCalLab(ZOLGlobals* context, ZOLProfile* profile, ZOLCalLab* out,
                       uint32_t* exact) {
  return ExtractionFrame(context, profile, out, exact,
                         [&](ZOLProfile* p) { return ExtractCalLabParams(p, out); });
}

uint32_t ExtractSimpleRGB(ZOLGlobals* context, ZOLProfile* profile, ZOLSimpleRGB* out,
                          uint32_t* exact) {
  return ExtractionFrame(context, profile, out, exact, [&](ZOLProfile*) {
    ZOLCalRGB calRGB;
    uint32_t calExact = 0;
    // The CalRGB method itself, re-entering the engine lock.
    const uint32_t status = ExtractCalRGB(context, profile, &calRGB, &calExact);
    if (status) Throw(status);
    uint8_t match = 0;
    if (!CalRGBToSimpleRGB(calRGB, out, &match)) Throw(kErrBPro);
    return calExact != 0 && match != 0;
  });
}

uint32_t ExtractGamma(ZOLGlobals* context, ZOLProfile* profile, double* gamma,
                      int32_t fitCurve) {
  return ExtractionFrame(context, profile, gamma, nullptr, [&](ZOLProfile* p) {
    *gamma = 1.0;
    if (fitCurve) {
      *gamma = ExtractGammaValue(p);
    } else {
      ZOLSimpleRGB simple;
      const uint32_t status = ExtractSimpleRGB(context, profile, &simple, nullptr);
      if (status) Throw(status);
      *gamma = simple.gamma;
    }
    return true;
  });
}

}  // namespace zol
