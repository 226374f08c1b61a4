/*
 * Turns one ICC profile into a chain of steps for one direction. BuildProfileChain checks version,
 * class and colour spaces, reports the PCS and white, and asks ChooseProfileTag for a signature,
 * which then selects the gray builder, the matrix builder or a table reader. 'rXYZ' and 'kTRC'
 * stand for whole models here, not just for the tags of that name. Failures leave as exceptions,
 * and the gray and matrix builders keep their steps in an ICCStepChain until the result is
 * released to the caller.
 */
#include "transform/chain/profile_chain.h"

#include <cstring>

#include "kernels/packing_table.h"
#include "profile/profile.h"
#include "transform/colour_math.h"
#include "transform/readers/step_builders.h"
#include "transform/readers/tag_readers.h"

namespace zol {

namespace {

constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr double kS15ToEncoded = 1.0 / 131070.0;

bool Has(ZOLProfile* profile, uint32_t signature) {
  return profile->FindTagEntry(signature) != nullptr;
}

// 'A2B0' with the table number n, or the float, reverse forms.
uint32_t TableTag(const char* base, uint32_t n) { return FourCCFromText(base) + n; }

// The colorants are XYZ columns, so a profile with a Lab PCS does not qualify even if it holds all
// six tags.
bool HasMatrixTRC(ZOLProfile* profile) {
  const ZOLProfileHeader& h = profile->Header();
  if (GetColorSpaceChannels(h.colorSpace) != 3 || h.pcs != kXYZ) return false;
  for (const char* s : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"})
    if (!Has(profile, FourCCFromText(s))) return false;
  return true;
}

// The tag's entry: offset and the bytes available from it.
void TagRange(ZOLProfile* profile, uint32_t signature, uint32_t* offset, uint32_t* size) {
  const ZOLProfileTagEntry* e = profile->FindTagEntry(signature);
  if (!e) Throw(kErrBPro);
  *offset = e->offset;
  *size = e->size;
}

ICCStep1DTable* ReadTRC(ZOLProfile* profile, uint32_t signature, uint32_t channel,
                        uint8_t overRange) {
  uint32_t offset, size;
  TagRange(profile, signature, &offset, &size);
  return ReadTRCCurveStep(profile, offset, size, channel, overRange);
}

// Only channel 0 carries gray. Towards the PCS the curve runs first and the matrix spreads its
// result over three channels; from the PCS the matrix reduces three channels to one and the
// inverted curve follows.
ICCEngineStep* BuildGrayChain(ZOLProfile* profile, uint32_t direction, uint32_t pcs,
                              const int32_t white[3], uint8_t overRange) {
  ZOLGlobals* context = profile->Owner();
  ICCStepChain curve(ReadTRC(profile, FourCC("kTRC"), 0, overRange));
  ICC3by4Matrix m;
  if (direction == chaindirection::PCSToDevice) {
    // The cast relies on the chain holding nothing but the TRC step at this point.
    static_cast<ICCStep1DTable*>(curve.Get())->Invert();
    if (pcs == kLab) {
      m.m[0][0] = 1.0;  // gray = L*
    } else if (white[1] != 0) {
      // Skipped for a white with Y = 0, which would make this a division by zero.
      m.m[0][1] = 1.0 / (double(white[1]) * kS15ToEncoded);  // gray = Y / Yw
    }
    ICCStepChain chain(MakeMatrixStep(context, m, overRange));
    AppendStep(chain, curve.ReleaseOwnedObject());
    return chain.ReleaseOwnedObject();
  }
  if (pcs == kLab) {
    m.m[0][0] = 1.0;
    m.m[1][3] = 0.5;  // neutral a* and b*
    m.m[2][3] = 0.5;
  } else {
    // Gray 1.0 gives the white itself and lower values the same proportions, so the result stays
    // neutral.
    for (int r = 0; r < 3; ++r) m.m[r][0] = double(white[r]) * kS15ToEncoded;
  }
  AppendStep(curve, MakeMatrixStep(context, m, overRange));
  return curve.ReleaseOwnedObject();
}

ICCEngineStep* BuildMatrixTRCChain(ZOLProfile* profile, uint32_t direction, const int32_t white[3],
                                   uint8_t overRange) {
  ZOLGlobals* context = profile->Owner();
  // Columns are colorants and rows are X, Y and Z, so device (1, 1, 1) gives the sum of the
  // columns.
  ICC3by4Matrix m;
  const char* colorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
  for (int c = 0; c < 3; ++c) {
    int32_t xyz[3];
    if (!profile->ReadXYZTag(FourCCFromText(colorants[c]), xyz)) Throw(kErrBPro);
    for (int r = 0; r < 3; ++r) m.m[r][c] = double(xyz[r]) * kS15ToEncoded;
  }
  // Colorants that miss the white by a little are brought onto it; others stay as they are.
  (void)ScaleColorantsToWhite(&m, double(white[0]) * kS15ToEncoded,
                              double(white[1]) * kS15ToEncoded, double(white[2]) * kS15ToEncoded,
                              0.02);
  const char* curves[3] = {"rTRC", "gTRC", "bTRC"};
  ICCStepChain chain;
  if (direction == chaindirection::PCSToDevice) {
    // Inverted after the scaling, so both directions work from the same adjusted colorants.
    // Linearly dependent colorants have no inverse and make the profile unusable.
    if (!m.Invert()) Throw(kErrBPro);
    AppendStep(chain, MakeMatrixStep(context, m, overRange));
    for (uint32_t c = 0; c < 3; ++c) {
      // The curve is appended before it is inverted, so the chain already owns it if Invert
      // throws.
      ICCStep1DTable* curve = ReadTRC(profile, FourCCFromText(curves[c]), c, overRange);
      AppendStep(chain, curve);
      curve->Invert();
    }
    return chain.ReleaseOwnedObject();
  }
  for (uint32_t c = 0; c < 3; ++c)
    AppendStep(chain, ReadTRC(profile, FourCCFromText(curves[c]), c, overRange));
  AppendStep(chain, MakeMatrixStep(context, m, overRange));
  return chain.ReleaseOwnedObject();
}

}  // namespace

uint32_t ChooseProfileTag(ZOLProfile* profile, uint32_t direction, uint32_t intent,
                          uint8_t preferFloat) {
  // The intent is not read for these two directions; table 0 is the sole candidate.
  if (direction == chaindirection::DeviceLink || direction == chaindirection::Abstract) {
    if (preferFloat && Has(profile, FourCC("D2B0"))) return FourCC("D2B0");
    if (Has(profile, FourCC("A2B0"))) return FourCC("A2B0");
    Throw(kErrBPro);
  }
  const bool reverse = direction == chaindirection::PCSToDevice;
  const char* lut = reverse ? "B2A0" : "A2B0";
  const char* flt = reverse ? "B2D0" : "D2B0";
  // Absolute colorimetry reads the colorimetric table unless a float table of its own exists.
  const uint32_t floatTable = intent <= 2 ? intent : 3;
  // Intent 3 and above ask for float table 3 but integer table 1: towards the PCS that means
  // 'D2B3', if floats are preferred, then 'A2B1'. A missing float table is not replaced by another
  // float table.
  const uint32_t lutTable = intent <= 2 ? intent : 1;
  if (preferFloat && Has(profile, TableTag(flt, floatTable))) return TableTag(flt, floatTable);
  if (Has(profile, TableTag(lut, lutTable))) return TableTag(lut, lutTable);
  // The order of the fallbacks decides the result: table 0 comes before the matrix and gray
  // models, tables 1 and 2 after them. An RGB profile with an XYZ PCS, the six matrix tags and
  // 'A2B1' as its only table uses the matrix for intent 0.
  if (Has(profile, TableTag(lut, 0))) return TableTag(lut, 0);
  if (HasMatrixTRC(profile)) return FourCC("rXYZ");
  if (profile->Header().colorSpace == FourCC("GRAY") && Has(profile, FourCC("kTRC")))
    return FourCC("kTRC");
  if (Has(profile, TableTag(lut, 1))) return TableTag(lut, 1);
  if (Has(profile, TableTag(lut, 2))) return TableTag(lut, 2);
  Throw(kErrBPro);
}

ICCEngineStep* BuildProfileChain(ZOLProfile* profile, uint32_t direction, uint32_t intent,
                                 uint32_t* pcs, int32_t white[3], uint8_t neutralBlack,
                                 uint8_t overRange, uint8_t preferFloat, uint16_t blackL) {
  const ZOLProfileHeader& h = profile->Header();
  // The major version is the top byte; 0, 2, 3 and 4 pass.
  const uint32_t major = h.version >> 24;
  if (major == 1 || major >= 5) Throw(kErrUPro);
  const uint32_t cls = h.deviceClass;
  const bool abstract = cls == FourCC("abst");
  const bool link = cls == FourCC("link");
  if (abstract) {
    if (direction != chaindirection::Abstract) Throw(kErrBPro);
  } else if (link) {
    if (direction != chaindirection::DeviceLink) Throw(kErrBPro);
  } else {
    const bool device = cls == FourCC("mntr") || cls == FourCC("prtr") || cls == FourCC("scnr") ||
                        cls == FourCC("spac");
    if (!device || direction > chaindirection::PCSToDevice) Throw(kErrBPro);
  }
  // As (outputSide, inputSide) a source gives (0, 1), a destination (1, 0), an abstract profile
  // (1, 1) and a link (0, 0). For a device class the direction has been limited to 0 or 1 above,
  // so the cast loses nothing.
  const uint8_t outputSide = abstract ? 1 : link ? 0 : uint8_t(direction);
  const uint8_t inputSide = abstract ? 1 : link ? 0 : uint8_t(direction == 0);
  // An abstract profile has a PCS on both sides and a link a device space on both, so each of them
  // checks its two header spaces with the same flag.
  if (!IsSupportedColorSpace(h.colorSpace, abstract ? 1 : 0)) Throw(kErrBPro);
  if (!IsSupportedColorSpace(h.pcs, link ? 0 : 1)) Throw(kErrBPro);
  *pcs = h.pcs;
  // Has to precede the builders, which take the white from this array. Both outputs stay written
  // if a later step throws.
  std::memcpy(white, h.illuminant, sizeof h.illuminant);

  const uint32_t tag = ChooseProfileTag(profile, direction, intent, preferFloat);
  if (tag == FourCC("kTRC")) return BuildGrayChain(profile, direction, h.pcs, white, overRange);
  if (tag == FourCC("rXYZ")) return BuildMatrixTRCChain(profile, direction, white, overRange);
  uint32_t offset, size;
  TagRange(profile, tag, &offset, &size);
  // 'A2B1' splits into the family 'A2B' and the digit '1'. The readers take the input space first,
  // so A2B and D2B pass colour space then PCS, while B2A and B2D pass them the other way round.
  const uint32_t number = tag & 0xFF;
  const uint32_t prefix = tag & 0xFFFFFF00u;
  if (prefix == (FourCC("A2B0") & 0xFFFFFF00u) && number >= '0' && number <= '2')
    return ReadLutTagSteps(profile, offset, size, h.colorSpace, h.pcs, white, outputSide, inputSide,
                           neutralBlack, overRange, blackL);
  // neutralBlack and blackL go to the A2B reader alone; zeros take their place here.
  if (prefix == (FourCC("B2A0") & 0xFFFFFF00u) && number >= '0' && number <= '2')
    return ReadLutTagSteps(profile, offset, size, h.pcs, h.colorSpace, white, outputSide, inputSide,
                           0, overRange, 0);
  if (prefix == (FourCC("D2B0") & 0xFFFFFF00u) && number >= '0' && number <= '3')
    return ReadMpetTagSteps(profile, offset, size, h.colorSpace, h.pcs, intent, outputSide,
                            inputSide);
  if (prefix == (FourCC("B2D0") & 0xFFFFFF00u) && number >= '0' && number <= '3')
    return ReadMpetTagSteps(profile, offset, size, h.pcs, h.colorSpace, intent, outputSide,
                            inputSide);
  Throw(kErrBPro);
}

}  // namespace zol
