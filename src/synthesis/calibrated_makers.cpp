#include "synthesis/calibrated_makers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/calrgb_arithmetic.h"
#include "transform/colour_math.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// A CalRGB tone curve counts as shared by the three channels within these differences.
constexpr double kSameGamma = 0.0001;
constexpr double kSameBlack = 1e-5;
// A black ink curve whose ends both reach full ink is read as reaching 0.99, so that the
// offset formula keeps a denominator.
constexpr double kMaxInkFloor = 0.99;
// The colorant matrix is stored in s15Fixed16.
constexpr double kColorantQuantum = 65536.0;

void AddTags(CProfileWriter& writer, std::initializer_list<CProfileTag*> tags) {
  for (CProfileTag* tag : tags) writer.AddTag(tag);
}

uint16_t HeaderYear(const CProfileWriter& writer) { return writer.Header().dateTime[0]; }

// The gray makers express the black as a fraction of the white's Y: a Y that is zero,
// negative, infinite or NaN would put inf or NaN into the curve.
void RequireUsableWhiteY(const double white[3]) {
  if (!(white[1] > 0.0) || !std::isfinite(white[1])) Throw(kErrParm);
}

// A table that claims entries must point at them.
void RequireEntriesWhenCounted(const ProfileCurveTable& table) {
  if (table.count > 0 && !table.entries) Throw(kErrParm);
}

void AdaptToD50(ICC3by4Matrix* adaptation, const double white[3]) {
  if (!ComputeBradfordAdaptation(adaptation, white[0], white[1], white[2], kPCSWhiteD50[0],
                                 kPCSWhiteD50[1], kPCSWhiteD50[2]))
    Throw(kErrParm);
}

}  // namespace

ZOLProfile* BuildCalGrayProfile(ZOLGlobals* context, const ZOLCalGray& record, uint32_t intent,
                                const ZOLString* description, const ZOLDateTime* date) {
  RequireUsableWhiteY(record.white);
  CProfileWriter writer(context, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), intent, date);
  CCopyrightTag cprt(HeaderYear(writer));
  CDescriptionTag desc(description, "Gray Display Profile");
  CXYZTag wtpt(FourCC("wtpt"), record.white, true);
  CTRCTag trc(FourCC("kTRC"));
  trc.SetGamma(record.gamma, record.black[1] / record.white[1]);
  AddTags(writer, {&cprt, &desc, &wtpt, &trc});
  return writer.Finish();
}

ZOLProfile* BuildCalBlackProfile(ZOLGlobals* context, const ZOLCalBlack& record,
                                 uint32_t intent, const ZOLString* description,
                                 const ZOLDateTime* date) {
  // The ends of the curve are read before anything else: they must exist in a known size.
  const ProfileCurveTable curve = record.curve;
  if (curve.count == 0 || !curve.entries || (curve.bytesPerEntry != 1 && curve.bytesPerEntry != 2))
    Throw(kErrParm);
  RequireUsableWhiteY(record.white);
  const double floor =
      std::min(std::min(curve.Entry(0), curve.Entry(curve.count - 1)), kMaxInkFloor);
  const double black = record.black[1] / record.white[1];
  // Lifts the curve so that its lightest ink meets the media black, when that lies above it.
  const double offset = (std::max(black, floor) - floor) / (1.0 - floor);

  CProfileWriter writer(context, FourCC("prtr"), FourCC("GRAY"), FourCC("XYZ "), intent, date);
  CCopyrightTag cprt(HeaderYear(writer));
  CDescriptionTag desc(description, "Black Output Profile");
  CXYZTag wtpt(FourCC("wtpt"), record.white, true);
  CTRCTag trc(FourCC("kTRC"));
  trc.SetCurve(&curve, offset);
  AddTags(writer, {&cprt, &desc, &wtpt, &trc});
  return writer.Finish();
}

ZOLProfile* BuildCalRGBProfile(ZOLGlobals* context, const ZOLCalRGB& record, uint32_t intent,
                               const ZOLString* description, const ZOLDateTime* date) {
  ICC3by4Matrix adaptation;
  AdaptToD50(&adaptation, record.white);
  double primaries[9];
  std::memcpy(primaries, record.matrix, sizeof primaries);
  for (int p = 0; p < 3; ++p) adaptation.ApplyToVector(primaries + 3 * p);
  double black[3] = {record.black[0], record.black[1], record.black[2]};
  adaptation.ApplyToVector(black);

  ICC3by4Matrix colorants;
  colorants.SetFromColumns(primaries);
  ICC3by4Matrix inverse = colorants;
  if (!inverse.Invert()) Throw(kErrParm);
  // The black point as linear RGB: the offset each tone curve starts from.
  double k[3] = {black[0], black[1], black[2]};
  inverse.ApplyToVector(k);
  colorants.RoundWithCarry(kColorantQuantum);

  CProfileWriter writer(context, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), intent, date);
  CCopyrightTag cprt(HeaderYear(writer));
  CDescriptionTag desc(description, "RGB Display Profile");
  // The media white as the document gave it; the colorants are adapted to D50.
  CXYZTag wtpt(FourCC("wtpt"), record.white, true);
  const auto& m = colorants.m;
  CXYZTag red(FourCC("rXYZ"), m[0][0], m[1][0], m[2][0]);
  CXYZTag green(FourCC("gXYZ"), m[0][1], m[1][1], m[2][1]);
  CXYZTag blue(FourCC("bXYZ"), m[0][2], m[1][2], m[2][2]);
  AddTags(writer, {&cprt, &desc, &wtpt, &red, &green, &blue});

  const double* g = record.gamma;
  const bool shared = std::fabs(g[0] - g[1]) <= kSameGamma && std::fabs(g[0] - g[2]) <= kSameGamma &&
                      std::fabs(k[0] - k[1]) <= kSameBlack && std::fabs(k[1] - k[2]) <= kSameBlack;
  CTRCTag sharedTrc(FourCC("rTRC"), FourCC("gTRC"), FourCC("bTRC"));
  CTRCTag trc[3] = {CTRCTag(FourCC("rTRC")), CTRCTag(FourCC("gTRC")), CTRCTag(FourCC("bTRC"))};
  if (shared) {
    sharedTrc.SetGamma(g[0], k[0]);
    writer.AddTag(&sharedTrc);
  } else {
    for (int c = 0; c < 3; ++c) {
      trc[c].SetGamma(g[c], k[c]);
      writer.AddTag(&trc[c]);
    }
  }
  return writer.Finish();
}

ZOLProfile* BuildSimpleRGBProfile(ZOLGlobals* context, const ZOLSimpleRGB& record,
                                  uint32_t intent, const ZOLString* description,
                                  const ZOLDateTime* date) {
  ZOLCalRGB calibrated;
  if (!SimpleRGBToCalRGB(record, &calibrated)) Throw(kErrParm);
  return BuildCalRGBProfile(context, calibrated, intent, description, date);
}

ZOLProfile* BuildCalLabProfile(ZOLGlobals* context, const ZOLCalLab& record, uint32_t intent,
                               const ZOLString* description) {
  CProfileWriter writer(context, FourCC("spac"), FourCC("Lab "), FourCC("Lab "), intent, nullptr);
  CCopyrightTag cprt(HeaderYear(writer));
  CDescriptionTag desc(description, "Lab Profile");
  CXYZTag wtpt(FourCC("wtpt"), record.white, true);
  // An identity table whose input tables clamp a* and b* to the document's ranges.
  CTransformTag lut(FourCC("A2B0"), FourCC("B2A0"));
  lut.SetPrecision(1);
  lut.SetInputRange(1, (record.aMin + 128) / 255.0, (record.aMax + 128) / 255.0);
  lut.SetInputRange(2, (record.bMin + 128) / 255.0, (record.bMax + 128) / 255.0);
  AddTags(writer, {&cprt, &desc, &wtpt, &lut});
  return writer.Finish();
}

ZOLProfile* BuildCalCMYKProfile(ZOLGlobals* context, const ZOLCalCMYK& record,
                                uint32_t intent, const ZOLString* description) {
  for (const ProfileCurveTable& curve : record.inputCurves) RequireEntriesWhenCounted(curve);
  ICC3by4Matrix adaptation;
  AdaptToD50(&adaptation, record.primaries[0]);
  CMYKPrimariesModel model;
  std::memcpy(model.primaries, record.primaries, sizeof model.primaries);
  for (auto& primary : model.primaries) adaptation.ApplyToVector(primary);
  for (int i = 0; i < 4; ++i) model.inputCurves[i] = record.inputCurves[i];
  // A linear (at most two-point) cyan curve marks a model without dot gain.
  model.outputGamma = record.inputCurves[0].count <= 2 ? 1.0 : record.outputGamma;

  CProfileWriter writer(context, FourCC("scnr"), FourCC("CMYK"), FourCC("XYZ "), intent, nullptr);
  CCopyrightTag cprt(HeaderYear(writer));
  CDescriptionTag desc(description, "CMYK Input Profile");
  CXYZTag wtpt(FourCC("wtpt"), record.white, true);
  CTransformTag lut(FourCC("A2B0"));
  lut.SetNeugebauerModel(&model);
  // Through the setter, so that the input tables are as long as the curves they carry.
  for (uint32_t i = 0; i < 4; ++i) lut.SetInputCurve(i, &model.inputCurves[i]);
  AddTags(writer, {&cprt, &desc, &wtpt, &lut});
  return writer.Finish();
}

namespace {

constexpr uint32_t kMinGrid = 2;
constexpr uint32_t kMaxGrid = CTransformTag::kMaxGridPoints;
// Without reverse input curves the Lab input tables run one entry past the 8-bit Lab range, as
// the legacy 16-bit Lab encoding of the tables needs.
constexpr uint32_t kLegacyLabEntries = 258;
constexpr double kLegacyLabScales[3] = {257.0 / 256.0, 65535.0 / 65536.0, 65535.0 / 65536.0};

// Everything the callback maker refuses is refused here, before a tag is sampled or a byte
// allocated. Tables that would not fit a tag are refused when the writer places them, which is
// also before the sampling.
void ValidateCallbackRecord(const ZOLCallbackCMYK& r) {
  if (!r.forward) Throw(kErrParm);
  // The lut grid field is one byte, and a single grid point spans no interval.
  auto gridOK = [](uint32_t g) { return g >= kMinGrid && g <= kMaxGrid; };
  if (!gridOK(r.forwardGrid)) Throw(kErrParm);
  for (const ProfileCurveTable& c : r.inputCurves) RequireEntriesWhenCounted(c);
  for (const ProfileCurveTable& c : r.outputCurves) RequireEntriesWhenCounted(c);
  if (!r.reverse) return;
  if (!gridOK(r.reverseGrid)) Throw(kErrParm);
  for (const ProfileCurveTable& c : r.reverseInputCurves) RequireEntriesWhenCounted(c);
  for (const ProfileCurveTable& c : r.reverseOutputCurves) RequireEntriesWhenCounted(c);
}

}  // namespace

ZOLProfile* BuildCallbackCMYKProfile(ZOLGlobals* context, const ZOLCallbackCMYK& record,
                                     uint32_t intent, const ZOLString* description) {
  ValidateCallbackRecord(record);
  const bool output = record.reverse != nullptr;
  CProfileWriter writer(context, output ? FourCC("prtr") : FourCC("scnr"), FourCC("CMYK"),
                        FourCC("Lab "), intent, nullptr);
  CCopyrightTag cprt(HeaderYear(writer));
  CDescriptionTag desc(description, output ? "CMYK Output Profile" : "CMYK Input Profile");
  CXYZTag wtpt(FourCC("wtpt"), record.white, true);
  AddTags(writer, {&cprt, &desc, &wtpt});

  CTransformTag forward(FourCC("A2B0"));
  if (output) {
    forward.AddSignature(FourCC("A2B1"));
    forward.AddSignature(FourCC("A2B2"));
  }
  forward.SetForwardCallback(record.forward);
  forward.SetGridPoints(record.forwardGrid);
  for (uint32_t i = 0; i < 4; ++i) forward.SetInputCurve(i, &record.inputCurves[i]);
  for (uint32_t i = 0; i < 3; ++i) forward.SetOutputCurve(i, &record.outputCurves[i]);
  writer.AddTag(&forward);

  CTransformTag reverse(FourCC("B2A0"), FourCC("B2A1"), FourCC("B2A2"));
  CTransformTag gamut(FourCC("gamt"));
  if (output) {
    reverse.SetReverseCallback(record.reverse, false);
    reverse.SetGridPoints(record.reverseGrid);
    for (uint32_t i = 0; i < 4; ++i) reverse.SetOutputCurve(i, &record.reverseOutputCurves[i]);
    const ProfileCurveTable& lightness = record.reverseInputCurves[0];
    if (lightness.count == 0 || !lightness.entries) {
      reverse.inputEntries = kLegacyLabEntries;
      for (uint32_t i = 0; i < 3; ++i) reverse.inputScales[i] = kLegacyLabScales[i];
    } else {
      for (uint32_t i = 0; i < 3; ++i) reverse.SetInputCurve(i, &record.reverseInputCurves[i]);
    }
    writer.AddTag(&reverse);

    gamut.SetReverseCallback(record.reverse, true);
    gamut.SetGridPoints(record.reverseGrid);
    for (uint32_t i = 0; i < 3; ++i) gamut.SetInputCurve(i, &record.reverseInputCurves[i]);
    writer.AddTag(&gamut);
  }
  // The callbacks run here, while the tables are serialized.
  return writer.Finish();
}

}  // namespace zol
