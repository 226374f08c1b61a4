// Generates the bytes of the profiles built into the engine with the engine's own profile
// writer and writes them as a C++ source file of byte arrays.
//
//   make_builtin_profiles OUTPUT.cpp           writes the file
//   make_builtin_profiles --check EXISTING.cpp  exits 1 when the file differs from the output
//
// The profiles carry a fixed date, so the output depends only on this program, the writer and
// the press measurement sets in tools/data/press (ZOL_PRESS_DATA_DIR), from which the two CMYK
// press profiles are fitted; their fit statistics are printed. Each profile's size is checked
// against the catalogue before anything is written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/startup.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "zol/fourcc.h"
#include "colour_models.h"
#include "press_model.h"

using namespace zol;
using namespace zolgen;

namespace {

void* Alloc(uint32_t size, void*) { return std::malloc(size); }
void Free(void* block, void*) { std::free(block); }

// The date stamped into every generated profile.
constexpr ZOLDateTime kMadeOn = {2026, 1, 1, 0, 0, 0};

// Copyright texts; the catalogue's sizes fix their lengths.
constexpr char kCopyright[] = "Copyright 2026 The ZOL Project. Free to use";
constexpr char kShortCopyright[] = "ZOL Project";
constexpr char kAnyUseCopyright[] = "Copyright 2026 The ZOL Project. Free for any use";
constexpr char kShareCopyright[] = "Copyright 2026 The ZOL Project. Free to share";
constexpr char kAllCopyright[] = "Copyright 2026 The ZOL Project. Free to use by all";

double Fixed(uint32_t word) { return int32_t(word) / 65536.0; }

struct Generated {
  const char* name;  // of the array and its record
  uint32_t expectedSize;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Serialize(CProfileWriter& writer) {
  std::vector<uint8_t> out;
  writer.Serialize([&](const uint8_t* bytes, uint32_t size) { out.assign(bytes, bytes + size); });
  return out;
}

// An identity grid of 2 x 2 x 2 nodes with three outputs, in the writer's entry forms.
struct IdentityGrid {
  uint8_t bytes[24];
  uint16_t words[24];
  IdentityGrid() {
    int k = 0;
    for (int i0 = 0; i0 < 2; ++i0)
      for (int i1 = 0; i1 < 2; ++i1)
        for (int i2 = 0; i2 < 2; ++i2) {
          for (int v : {i0, i1, i2}) {
            bytes[k] = uint8_t(v * 255);
            words[k] = uint16_t(v * 65535);
            ++k;
          }
        }
  }
};
const IdentityGrid kIdentity;

// An 'mft1' (precision 1, 256-entry curves) or 'mft2' (2-entry curves) identity table with the
// given diagonal matrix.
void MakeIdentityTable(CTransformTag& tag, uint32_t precision, const double diagonal[3]) {
  tag.SetPrecision(precision);
  tag.SetInputChannels(3);
  tag.outputs = 3;
  tag.SetGridPoints(2);
  if (precision == 1) {
    tag.inputEntries = CTransformTag::kMft1Entries;
    tag.outputEntries = CTransformTag::kMft1Entries;
    tag.clut = kIdentity.bytes;
  } else {
    tag.inputEntries = 2;
    tag.outputEntries = 2;
    tag.clut = kIdentity.words;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) tag.matrix[r][c] = r == c ? diagonal[r] : 0.0;
}

constexpr double kUnit[3] = {1.0, 1.0, 1.0};

std::vector<uint8_t> LabD50(ZOLGlobals* context, bool lut16) {
  CProfileWriter writer(context, FourCC("spac"), FourCC("Lab "), FourCC("Lab "), 0, &kMadeOn);
  CCopyrightTag cprt(kCopyright);
  CDescriptionTag desc("Lab D50", nullptr);
  CXYZTag wtpt(FourCC("wtpt"), Fixed(kD50Words[0]), Fixed(kD50Words[1]), Fixed(kD50Words[2]));
  // One table serves both directions.
  CTransformTag table(FourCC("A2B0"), FourCC("B2A0"));
  MakeIdentityTable(table, lut16 ? 2 : 1, kUnit);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&cprt, &desc, &wtpt, &table})
    writer.AddTag(t);
  return Serialize(writer);
}

std::vector<uint8_t> XYZSpace(ZOLGlobals* context, const char* description,
                              const double forward[3], const double inverse[3]) {
  CProfileWriter writer(context, FourCC("spac"), FourCC("XYZ "), FourCC("XYZ "), 0, &kMadeOn);
  CCopyrightTag cprt(kCopyright);
  CDescriptionTag desc(description, nullptr);
  CXYZTag wtpt(FourCC("wtpt"), Fixed(kD50Words[0]), Fixed(kD50Words[1]), Fixed(kD50Words[2]));
  CTransformTag a2b0(FourCC("A2B0"));
  CTransformTag b2a0(FourCC("B2A0"));
  MakeIdentityTable(a2b0, 2, forward);
  MakeIdentityTable(b2a0, 2, inverse);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&cprt, &desc, &wtpt, &a2b0, &b2a0})
    writer.AddTag(t);
  return Serialize(writer);
}

struct MatrixRGB {
  const char* description;
  uint32_t platform;
  bool blackPoint;
  const char* copyright;
  uint32_t white[3], red[3], green[3], blue[3];
  uint16_t gamma;  // u8Fixed8
};

std::vector<uint8_t> RGBDisplay(ZOLGlobals* context, const MatrixRGB& m) {
  CProfileWriter writer(context, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kMadeOn);
  ZOLProfileHeader header = writer.Header();
  header.platform = m.platform;
  CProfileWriter platformed(context, header);
  CDescriptionTag desc(m.description, nullptr);
  CCopyrightTag cprt(m.copyright);
  auto xyz = [](uint32_t signature, const uint32_t v[3]) {
    return CXYZTag(signature, Fixed(v[0]), Fixed(v[1]), Fixed(v[2]));
  };
  CXYZTag wtpt = xyz(FourCC("wtpt"), m.white);
  const uint32_t zero[3] = {0, 0, 0};
  CXYZTag bkpt = xyz(FourCC("bkpt"), zero);
  CXYZTag rXYZ = xyz(FourCC("rXYZ"), m.red);
  CXYZTag gXYZ = xyz(FourCC("gXYZ"), m.green);
  CXYZTag bXYZ = xyz(FourCC("bXYZ"), m.blue);
  CTRCTag rTRC(FourCC("rTRC")), gTRC(FourCC("gTRC")), bTRC(FourCC("bTRC"));
  for (CTRCTag* t : {&rTRC, &gTRC, &bTRC}) t->SetGamma(m.gamma / 256.0, 0.0);
  platformed.AddTag(&desc);
  platformed.AddTag(&cprt);
  platformed.AddTag(&wtpt);
  if (m.blackPoint) platformed.AddTag(&bkpt);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&rXYZ, &gXYZ, &bXYZ, &rTRC, &gTRC, &bTRC})
    platformed.AddTag(t);
  return Serialize(platformed);
}

std::vector<uint8_t> GrayGamma(ZOLGlobals* context, const char* description, uint16_t gamma) {
  CProfileWriter writer(context, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kMadeOn);
  CDescriptionTag desc(description, nullptr);
  CCopyrightTag cprt(kCopyright);
  CXYZTag wtpt(FourCC("wtpt"), Fixed(0xF354), Fixed(0x10000), Fixed(0x116CF));
  CXYZTag bkpt(FourCC("bkpt"), 0.0, 0.0, 0.0);
  CTRCTag kTRC(FourCC("kTRC"));
  kTRC.SetGamma(gamma / 256.0, 0.0);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&desc, &cprt, &wtpt, &bkpt, &kTRC})
    writer.AddTag(t);
  return Serialize(writer);
}

// ---- sampled curves, lookup tables and the version-4 profiles ------------------------------

// A serialized tag element, as the 'mAB '/'mBA ' parts take their curves.
std::vector<uint8_t> SerializeElement(CProfileTag& tag) {
  std::vector<uint8_t> bytes(tag.GetSize());
  ZOLPtrStream stream(bytes.data(), bytes.size(), true, true);
  tag.Write(stream);
  return bytes;
}

// n u16 entries, entry k = round(65535 f(k / (n - 1))) with f clamped to [0, 1].
template <class F>
std::vector<uint16_t> SampleCurve(uint32_t n, F f) {
  std::vector<uint16_t> entries(n);
  for (uint32_t k = 0; k < n; ++k) {
    const double v = std::clamp(f(double(k) / (n - 1)), 0.0, 1.0);
    entries[k] = uint16_t(std::lround(v * 65535.0));
  }
  return entries;
}

std::vector<uint8_t> CurveElement(std::vector<uint16_t> entries) {
  ProfileCurveTable table;
  table.bytesPerEntry = 2;
  table.count = uint32_t(entries.size());
  table.entries = entries.data();
  CTRCTag tag(FourCC("curv"));
  tag.SetCurve(&table, 0.0);
  return SerializeElement(tag);
}

// 'curv' of no entries: the identity.
std::vector<uint8_t> IdentityElement() { return CurveElement({}); }

std::vector<uint8_t> ParametricElement(uint16_t type, const double* parameters) {
  CParametricCurveTag tag(FourCC("curv"));
  tag.SetFunction(type, parameters);
  return SerializeElement(tag);
}

int32_t S15Fixed16(double v) { return int32_t(std::lround(v * 65536.0)); }

// The twelve matrix words of an 'mAB '/'mBA ' part: out = matrix x in + offset.
struct MatrixWords {
  uint32_t words[12];
  MatrixWords(const Mat3& m, const double offset[3]) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) words[3 * r + c] = uint32_t(S15Fixed16(m.m[r][c]));
    for (int r = 0; r < 3; ++r) words[9 + r] = uint32_t(S15Fixed16(offset[r]));
  }
};

// One curve for every channel of a set; the tag ignores indices past the set's channel count.
// The tag keeps a pointer to the blob, which must outlive it.
void SetCurves(CLutTag& tag, char set, const std::vector<uint8_t>& blob) {
  const uint32_t size = uint32_t(blob.size());
  for (uint8_t i = 0; i < 3; ++i) {
    if (set == 'A') tag.SetACurve(i, blob.data(), size);
    if (set == 'M') tag.SetMCurve(i, blob.data(), size);
    if (set == 'B') tag.SetBCurve(i, blob.data(), size);
  }
}

// A three-channel 'mAB '/'mBA ' of curves, a matrix and curves: the device curves stand on the
// M side and the PCS curves on the B side, whichever way the table points.
void SetMatrixShaper(CLutTag& tag, const std::vector<uint8_t>& deviceCurves,
                     const MatrixWords& matrix, const std::vector<uint8_t>& pcsCurves) {
  tag.SetInputChannels(3);
  tag.SetOutputChannels(3);
  SetCurves(tag, 'M', deviceCurves);
  tag.SetMatrix(matrix.words);
  SetCurves(tag, 'B', pcsCurves);
}

// A header of the given version and platform with the catalogue's fixed fields.
ZOLProfileHeader HeaderFor(ZOLGlobals* context, const char* deviceClass, const char* space,
                           uint32_t version, uint32_t platform) {
  CProfileWriter base(context, FourCCFromText(deviceClass), FourCCFromText(space), FourCC("XYZ "), 0, &kMadeOn);
  ZOLProfileHeader header = base.Header();
  header.version = version;
  header.platform = platform;
  return header;
}

// Version-4 profiles carry their MD5 profile ID.
std::vector<uint8_t> SerializeWithID(CProfileWriter& writer) {
  std::vector<uint8_t> bytes = Serialize(writer);
  WriteProfileID(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

void AddAll(CProfileWriter& writer, std::initializer_list<CProfileTag*> tags) {
  for (CProfileTag* t : tags) writer.AddTag(t);
}

constexpr uint32_t kVersion24 = 0x02400000;
constexpr uint32_t kVersion40 = 0x04000000;
constexpr uint32_t kVersion42 = 0x04200000;

// The adaptation from the D65 white of the sRGB family to the connection space.
struct D65Adaptation {
  double matrix[9];
  D65Adaptation() {
    double d65[3];
    D65(d65);
    const Mat3 m = BradfordAdaptation(d65, kPCSWhite);
    for (int i = 0; i < 9; ++i) matrix[i] = m.m[i / 3][i % 3];
  }
};

// ---- the sRGB profiles -----------------------------------------------------------------------

constexpr uint32_t kSRGBCurveEntries = 1024;

std::vector<uint16_t> SRGBCurve() { return SampleCurve(kSRGBCurveEntries, SRGBDecode); }

// 'meas': CIE 1931 observer, no backing, unknown geometry, the flare and the illuminant.
class CMeasurementTag : public CProfileTag {
 public:
  CMeasurementTag(double flare, uint32_t illuminant) : flare_(flare), illuminant_(illuminant) {
    SetSignatures(FourCC("meas"));
  }
  uint32_t GetSize() override { return 36; }
  void Write(ZOLStream& s) override {
    s.WriteU32(FourCC("meas"));
    s.WriteU32(0);
    s.WriteU32(1);  // CIE 1931 standard colorimetric observer
    for (int i = 0; i < 3; ++i) s.WriteU32(0);
    s.WriteU32(0);  // geometry unknown
    s.WriteU32(uint32_t(std::lround(flare_ * 65536.0)));
    s.WriteU32(illuminant_);
  }

 private:
  double flare_;
  uint32_t illuminant_;
};

// 'view': the absolute XYZ of the illuminant and of the surround, and the illuminant type.
class CViewingConditionsTag : public CProfileTag {
 public:
  CViewingConditionsTag(const double illuminant[3], const double surround[3], uint32_t type)
      : type_(type) {
    SetSignatures(FourCC("view"));
    for (int i = 0; i < 3; ++i) illuminant_[i] = illuminant[i], surround_[i] = surround[i];
  }
  uint32_t GetSize() override { return 36; }
  void Write(ZOLStream& s) override {
    s.WriteU32(FourCC("view"));
    s.WriteU32(0);
    for (double v : illuminant_) s.WriteU32(uint32_t(S15Fixed16(v)));
    for (double v : surround_) s.WriteU32(uint32_t(S15Fixed16(v)));
    s.WriteU32(type_);
  }

 private:
  double illuminant_[3], surround_[3];
  uint32_t type_;
};

constexpr uint32_t kIlluminantD50 = 1;
constexpr uint32_t kIlluminantD65 = 2;

std::vector<uint8_t> SRGB(ZOLGlobals* context) {
  CProfileWriter writer(context, HeaderFor(context, "mntr", "RGB ", kWriterVersion,
                                           FourCC("MSFT")));
  CDescriptionTag desc("sRGB IEC61966-2.1", nullptr);
  CCopyrightTag cprt(kCopyright);
  double d65[3];
  D65(d65);
  // Version 2 display profiles give the display's own white; the colorants are adapted to D50.
  CXYZTag wtpt(FourCC("wtpt"), d65, false);
  CXYZTag bkpt(FourCC("bkpt"), 0.0, 0.0, 0.0);
  const Mat3 toPCS = SRGBToPCS();
  CXYZTag rXYZ(FourCC("rXYZ"), toPCS.m[0][0], toPCS.m[1][0], toPCS.m[2][0]);
  CXYZTag gXYZ(FourCC("gXYZ"), toPCS.m[0][1], toPCS.m[1][1], toPCS.m[2][1]);
  CXYZTag bXYZ(FourCC("bXYZ"), toPCS.m[0][2], toPCS.m[1][2], toPCS.m[2][2]);
  // The reference display: 80 cd/m2 white; the reference viewing environment: 64 lx of D50
  // ambient light (64 / pi cd/m2) and a surround of 20 % of it; 1 % veiling glare.
  constexpr double kDisplayLuminance = 80.0;
  CXYZTag lumi(FourCC("lumi"), kDisplayLuminance * d65[0], kDisplayLuminance, kDisplayLuminance * d65[2]);
  CMeasurementTag meas(0.01, kIlluminantD65);
  const double ambient = 64.0 / 3.14159265358979323846;
  const double illuminant[3] = {ambient * kPCSWhite[0], ambient, ambient * kPCSWhite[2]};
  const double surround[3] = {0.2 * illuminant[0], 0.2 * illuminant[1], 0.2 * illuminant[2]};
  CViewingConditionsTag view(illuminant, surround, kIlluminantD50);
  CTechnologyTag tech(FourCC("CRT "));
  CDescriptionTag dmnd("IEC http://www.iec.ch", nullptr);
  dmnd.signatures[0] = FourCC("dmnd");
  CDescriptionTag dmdd("IEC 61966-2.1 Default RGB colour space - sRGB", nullptr);
  dmdd.signatures[0] = FourCC("dmdd");
  CDescriptionTag vued("Reference Viewing Condition in IEC61966-2.1", nullptr);
  vued.signatures[0] = FourCC("vued");
  std::vector<uint16_t> entries = SRGBCurve();
  ProfileCurveTable table{2, kSRGBCurveEntries, entries.data()};
  CTRCTag trc(FourCC("rTRC"), FourCC("gTRC"), FourCC("bTRC"));
  trc.SetCurve(&table, 0.0);
  AddAll(writer, {&desc, &cprt, &wtpt, &bkpt, &rXYZ, &gXYZ, &bXYZ, &lumi, &meas, &view, &tech,
                  &dmnd, &dmdd, &vued, &trc});
  return Serialize(writer);
}

std::vector<uint8_t> SGray(ZOLGlobals* context) {
  CProfileWriter writer(context, HeaderFor(context, "mntr", "GRAY", kVersion24, FourCC("APPL")));
  CDescriptionTag desc("sGray", nullptr);
  CCopyrightTag cprt(kCopyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  const D65Adaptation adaptation;
  CChromaticAdaptationTag chad(adaptation.matrix);
  std::vector<uint16_t> entries = SRGBCurve();
  ProfileCurveTable table{2, kSRGBCurveEntries, entries.data()};
  CTRCTag kTRC(FourCC("kTRC"));
  kTRC.SetCurve(&table, 0.0);
  AddAll(writer, {&desc, &cprt, &wtpt, &chad, &kTRC});
  return Serialize(writer);
}

// ---- dot gain ------------------------------------------------------------------------------

// The gray value g is the paper left uncovered by a tint of a = 1 - g. The Yule-Nielsen
// modification of the Murray-Davies equation with a solid of reflectance 0 on paper of
// reflectance 1 gives the reflectance R = (1 - a)^n; the n-factor is chosen so that the
// tone value increase at a = 50 % is exactly the named gain: 1 - 0.5^n = 0.5 + gain.
double DotGainExponent(double gain) { return std::log(0.5 - gain) / std::log(0.5); }

std::vector<uint8_t> DotGain(ZOLGlobals* context, const char* description, double gain) {
  CProfileWriter writer(context, FourCC("prtr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kMadeOn);
  CDescriptionTag desc(description, nullptr);
  CCopyrightTag cprt(kCopyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  CXYZTag bkpt(FourCC("bkpt"), 0.0, 0.0, 0.0);
  const double n = DotGainExponent(gain);
  std::vector<uint16_t> entries = SampleCurve(256, [n](double g) { return std::pow(g, n); });
  ProfileCurveTable table{2, 256, entries.data()};
  CTRCTag kTRC(FourCC("kTRC"));
  kTRC.SetCurve(&table, 0.0);
  AddAll(writer, {&desc, &cprt, &wtpt, &bkpt, &kTRC});
  return Serialize(writer);
}

// ---- ROMM RGB ------------------------------------------------------------------------------

// The ROMM tone curves as 'para' type 3, Y = X^1.8 above 16/512, X / 16 below, and its inverse.
const double kROMMDecodeParameters[5] = {1.8, 1.0, 0.0, 1.0 / 16.0, 16.0 * kROMMToe};
const double kROMMEncodeParameters[5] = {1.0 / 1.8, 1.0, 0.0, 16.0, kROMMToe};

// The gamut of ROMM RGB over PCS XYZ: a 'mBA ' with a 3 x 3 x 3 grid of 0 (inside) and 1.
constexpr uint8_t kGamutGrid = 3;

std::vector<uint8_t> ROMMGamutGrid() {
  const Mat3 fromXYZ = Inverse(ROMMToPCS());
  std::vector<uint8_t> grid;
  for (int i = 0; i < kGamutGrid; ++i)
    for (int j = 0; j < kGamutGrid; ++j)
      for (int k = 0; k < kGamutGrid; ++k) {
        const double xyz[3] = {i / (kGamutGrid - 1.0) / kXYZEncoding,
                               j / (kGamutGrid - 1.0) / kXYZEncoding,
                               k / (kGamutGrid - 1.0) / kXYZEncoding};
        double rgb[3];
        Apply(fromXYZ, xyz, rgb);
        bool inside = true;
        for (double v : rgb) inside = inside && v >= -1e-6 && v <= 1.0 + 1e-6;
        grid.push_back(inside ? 0 : 255);
      }
  return grid;
}

std::vector<uint8_t> ROMMRGB(ZOLGlobals* context, const char* copyright) {
  CProfileWriter writer(context, HeaderFor(context, "prtr", "RGB ", kVersion40, FourCC("APPL")));
  CDescriptionMLUCTag desc(context, "ROMM-RGB");
  CCopyrightMLUCTag cprt(context, copyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  const double zero[3] = {0, 0, 0};
  const std::vector<uint8_t> identity = IdentityElement();

  const MatrixWords forward(Scale(ROMMToPCS(), kXYZEncoding), zero);
  const std::vector<uint8_t> decode = ParametricElement(3, kROMMDecodeParameters);
  CLutTag a2b(context, FourCC("mAB "), FourCC("A2B0"), FourCC("A2B1"), FourCC("A2B2"));
  SetMatrixShaper(a2b, decode, forward, identity);

  const MatrixWords inverse(Scale(Inverse(ROMMToPCS()), 1.0 / kXYZEncoding), zero);
  const std::vector<uint8_t> encode = ParametricElement(3, kROMMEncodeParameters);
  CLutTag b2a(context, FourCC("mBA "), FourCC("B2A0"), FourCC("B2A1"), FourCC("B2A2"));
  SetMatrixShaper(b2a, encode, inverse, identity);

  const std::vector<uint8_t> gamutGrid = ROMMGamutGrid();
  const uint8_t grid[3] = {kGamutGrid, kGamutGrid, kGamutGrid};
  CLutTag gamt(context, FourCC("mBA "), FourCC("gamt"));
  gamt.SetInputChannels(3);
  gamt.SetOutputChannels(1);
  SetCurves(gamt, 'B', identity);
  gamt.SetCLUT(grid, 1, gamutGrid.data());
  SetCurves(gamt, 'A', identity);

  AddAll(writer, {&desc, &cprt, &wtpt, &a2b, &b2a, &gamt});
  return SerializeWithID(writer);
}

// ---- e-sRGB --------------------------------------------------------------------------------

// The device range [0, 1] reaches linear values outside [0, 1]; the curves carry them
// normalized to [low, high] and the matrices scale and offset them back.
struct LinearRange {
  double low, high;
  double Normalize(double l) const { return (l - low) / (high - low); }
  double Restore(double x) const { return low + x * (high - low); }
};

// XYZ (encoded) = toPCS x (low + x (high - low)) for normalized linear x.
MatrixWords ForwardMatrix(const Mat3& toPCS, const LinearRange& range) {
  const Mat3 m = Scale(toPCS, kXYZEncoding * (range.high - range.low));
  const double lows[3] = {range.low, range.low, range.low};
  double offset[3];
  Apply(Scale(toPCS, kXYZEncoding), lows, offset);
  return MatrixWords(m, offset);
}

// Normalized linear x = (toPCS^-1 x XYZ - low) / (high - low).
MatrixWords InverseMatrix(const Mat3& toPCS, const LinearRange& range) {
  const Mat3 m = Scale(Inverse(toPCS), 1.0 / (kXYZEncoding * (range.high - range.low)));
  const double s = -range.low / (range.high - range.low);
  const double offset[3] = {s, s, s};
  return MatrixWords(m, offset);
}

std::vector<uint8_t> ESRGB(ZOLGlobals* context, uint32_t curveEntries, const char* copyright) {
  CProfileWriter writer(context, HeaderFor(context, "mntr", "RGB ", kVersion40, FourCC("APPL")));
  CDescriptionMLUCTag desc(context, "e-sRGB");
  CCopyrightMLUCTag cprt(context, copyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  const D65Adaptation adaptation;
  CChromaticAdaptationTag chad(adaptation.matrix);
  const LinearRange range = {SRGBDecode(ESRGBNonLinear(0.0)), SRGBDecode(ESRGBNonLinear(1.0))};
  const std::vector<uint8_t> identity = IdentityElement();

  const std::vector<uint8_t> decode = CurveElement(SampleCurve(
      curveEntries, [&](double v) { return range.Normalize(SRGBDecode(ESRGBNonLinear(v))); }));
  const MatrixWords forward = ForwardMatrix(SRGBToPCS(), range);
  CLutTag a2b(context, FourCC("mAB "), FourCC("A2B0"), FourCC("A2B1"), FourCC("A2B2"));
  SetMatrixShaper(a2b, decode, forward, identity);

  const std::vector<uint8_t> encode = CurveElement(SampleCurve(
      curveEntries, [&](double x) { return ESRGBDevice(SRGBEncode(range.Restore(x))); }));
  const MatrixWords inverse = InverseMatrix(SRGBToPCS(), range);
  CLutTag b2a(context, FourCC("mBA "), FourCC("B2A0"), FourCC("B2A1"), FourCC("B2A2"));
  SetMatrixShaper(b2a, encode, inverse, identity);

  AddAll(writer, {&desc, &cprt, &wtpt, &chad, &a2b, &b2a});
  return SerializeWithID(writer);
}

// ---- scRGB ---------------------------------------------------------------------------------

std::vector<uint8_t> SCRGB(ZOLGlobals* context, const char* copyright) {
  CProfileWriter writer(context, HeaderFor(context, "scnr", "RGB ", kVersion42, 0));
  CDescriptionMLUCTag desc(context, "scRGB with encoding range [-4.0, 4.0)");
  CCopyrightMLUCTag cprt(context, copyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  const D65Adaptation adaptation;
  CChromaticAdaptationTag chad(adaptation.matrix);
  // Linear in the device value: the matrices alone carry the range.
  const LinearRange range = {SCRGBDecode(0.0), SCRGBDecode(1.0)};
  const std::vector<uint8_t> identity = IdentityElement();

  const MatrixWords forward = ForwardMatrix(SRGBToPCS(), range);
  CLutTag a2b(context, FourCC("mAB "), FourCC("A2B0"));
  SetMatrixShaper(a2b, identity, forward, identity);

  const MatrixWords inverse = InverseMatrix(SRGBToPCS(), range);
  CLutTag b2a(context, FourCC("mBA "), FourCC("B2A0"));
  SetMatrixShaper(b2a, identity, inverse, identity);

  AddAll(writer, {&desc, &cprt, &wtpt, &chad, &a2b, &b2a});
  return SerializeWithID(writer);
}

// ---- sYCC and e-sYCC -----------------------------------------------------------------------

// One YCC encoding: Y' = v, Cb' = chromaScale (v - chromaZero), likewise Cr'. sYCC has scale 1;
// e-sYCC encodes chroma at half scale (scale 2) to reach the extended gamut of e-sRGB. The
// zero is 2^(N-1) / (2^N - 1) for N-bit data.
struct YCCEncoding {
  const char* description;
  double chromaScale;
  double chromaZero;
  uint8_t grid;           // CLUT nodes per channel
  uint32_t curveEntries;  // of the M curves
};

constexpr double kChromaZero8 = 128.0 / 255.0;
constexpr double kChromaZero16 = 32768.0 / 65535.0;

// The non-linear R'G'B' range that the device cube reaches, one range for the three channels.
LinearRange NonLinearRange(const YCCEncoding& e) {
  LinearRange r = {0.0, 1.0};
  for (int corner = 0; corner < 8; ++corner) {
    double rgb[3];
    YCCToRGB(corner & 1, e.chromaScale * ((corner >> 1 & 1) - e.chromaZero),
             e.chromaScale * ((corner >> 2 & 1) - e.chromaZero), rgb);
    for (double v : rgb) r.low = std::min(r.low, v), r.high = std::max(r.high, v);
  }
  return r;
}

// A = identity, CLUT = the YCbCr matrix into normalized R'G'B' (affine, so the interpolation
// is exact at any grid), M = the extended sRGB curve into normalized linear RGB, matrix = linear
// RGB to the connection space, B = identity.
std::vector<uint8_t> YCC(ZOLGlobals* context, const YCCEncoding& e, const char* copyright) {
  CProfileWriter writer(context, HeaderFor(context, "scnr", "YCbr", kVersion40, FourCC("APPL")));
  CDescriptionMLUCTag desc(context, e.description);
  CCopyrightMLUCTag cprt(context, copyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  const D65Adaptation adaptation;
  CChromaticAdaptationTag chad(adaptation.matrix);
  const LinearRange nonLinear = NonLinearRange(e);
  const LinearRange linear = {SRGBDecode(nonLinear.low), SRGBDecode(nonLinear.high)};
  const std::vector<uint8_t> identity = IdentityElement();

  std::vector<uint16_t> clut;
  const double last = e.grid - 1.0;
  for (int i = 0; i < e.grid; ++i)
    for (int j = 0; j < e.grid; ++j)
      for (int k = 0; k < e.grid; ++k) {
        double rgb[3];
        YCCToRGB(i / last, e.chromaScale * (j / last - e.chromaZero),
                 e.chromaScale * (k / last - e.chromaZero), rgb);
        for (double v : rgb)
          clut.push_back(uint16_t(std::lround(std::clamp(nonLinear.Normalize(v), 0.0, 1.0) * 65535.0)));
      }
  const uint8_t grid[3] = {e.grid, e.grid, e.grid};
  const std::vector<uint8_t> decode = CurveElement(SampleCurve(e.curveEntries, [&](double x) {
    return linear.Normalize(SRGBDecode(nonLinear.Restore(x)));
  }));
  const MatrixWords toPCS = ForwardMatrix(SRGBToPCS(), linear);

  CLutTag a2b(context, FourCC("mAB "), FourCC("A2B0"), FourCC("A2B1"), FourCC("A2B2"));
  a2b.SetInputChannels(3);
  a2b.SetOutputChannels(3);
  SetCurves(a2b, 'A', identity);
  a2b.SetCLUT(grid, 2, clut.data());
  SetCurves(a2b, 'M', decode);
  a2b.SetMatrix(toPCS.words);
  SetCurves(a2b, 'B', identity);

  AddAll(writer, {&desc, &cprt, &wtpt, &chad, &a2b});
  return SerializeWithID(writer);
}

// ---- colour-vision simulations -------------------------------------------------------------

// sRGB in, the XYZ that the dichromat's simulated sRGB colour has out; back from XYZ the plain
// inverse of sRGB, so that a round trip through the profile gives the simulated sRGB values.
const double kSRGBDecodeParameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
const double kSRGBEncodeParameters[7] = {1.0 / 2.4, std::pow(1.055, 2.4), 0.0, 12.92,
                                         0.0031308, -0.055, 0.0};

std::vector<uint8_t> Simulation(ZOLGlobals* context, const char* description, Dichromacy kind,
                                const char* copyright) {
  CProfileWriter writer(context, HeaderFor(context, "spac", "RGB ", kVersion42, 0));
  CDescriptionMLUCTag desc(context, description);
  CCopyrightMLUCTag cprt(context, copyright);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhite, false);
  const double zero[3] = {0, 0, 0};
  const double unit[1] = {1.0};
  const std::vector<uint8_t> identity = ParametricElement(0, unit);

  const MatrixWords forward(
      Scale(Multiply(SRGBToPCS(), DichromatSimulation(kind)), kXYZEncoding), zero);
  const std::vector<uint8_t> decode = ParametricElement(3, kSRGBDecodeParameters);
  CLutTag a2b(context, FourCC("mAB "), FourCC("A2B0"));
  SetMatrixShaper(a2b, decode, forward, identity);

  const MatrixWords inverse(Scale(Inverse(SRGBToPCS()), 1.0 / kXYZEncoding), zero);
  const std::vector<uint8_t> encode = ParametricElement(4, kSRGBEncodeParameters);
  CLutTag b2a(context, FourCC("mBA "), FourCC("B2A0"));
  SetMatrixShaper(b2a, encode, inverse, identity);

  AddAll(writer, {&desc, &cprt, &wtpt, &a2b, &b2a});
  return SerializeWithID(writer);
}


// ---- the CMYK press profiles -----------------------------------------------------------------

// Made from the measurement sets in tools/data/press (the press model is in press_model.h).
// Every table is an 'mft1' except 'gamt' ('mft2'): A2B0-A2B2 share one forward table; B2A1 is
// the colorimetric inverse; B2A0 and B2A2 share the perceptual inverse. The lengths of the gamut
// table's curves take up what the catalogue's size leaves.
struct PressLayout {
  const char* name;
  uint32_t expectedSize;
  const char* description;
  const char* dataFile;
  const char* copyright;
  std::vector<double> inkKnots;  // ink coverage of the forward grid's nodes (its input curve)
  double smoothing;              // the fit's lambda
  int inverseGrid;     // colorimetric
  int perceptualGrid;  // perceptual and saturation
  double spread;       // of the inverse tables' a* and b* nodes
  std::vector<double> lightnessNodes;  // of the colorimetric table
  int gamutGrid;
};

std::string PressDataPath(const char* file) { return std::string(ZOL_PRESS_DATA_DIR) + "/" + file; }

struct Statistics {
  double mean = 0, p95 = 0, max = 0;
  size_t count = 0;
};

Statistics Summarize(std::vector<double> values) {
  Statistics s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  for (double v : values) s.mean += v;
  s.mean /= double(values.size());
  s.p95 = values[std::min(values.size() - 1, size_t(std::ceil(0.95 * values.size())) - 1)];
  s.max = values.back();
  return s;
}

// The Lab input of an 'mft1' inverse table: the 8-bit Lab encoding, each channel through its
// input curve onto g nodes. L* is used as it stands; a* and b* are warped by
// asinh(v / spread), which spaces the nodes closely around the neutral axis, where the gamut
// narrows to the paper and to the black, and widely towards the saturated ends.
struct LabGrid {
  int g = 0;
  ByteCurve curves[3];
  std::vector<double> nodes[3];  // the Lab value of each node along each axis

  double Position(int axis, double v) const {
    const double x = axis == 0 ? v / 100.0 : (v + 128.0) / 255.0;
    return curves[axis](x) * (g - 1);
  }
};

LabGrid MakeLabGrid(int g, double spread, const std::vector<double>& lightnessNodes) {
  LabGrid grid;
  grid.g = g;
  for (int axis = 0; axis < 3; ++axis) {
    ByteCurve& c = grid.curves[axis];
    if (axis == 0 && int(lightnessNodes.size()) == g) {
      std::vector<double> knots;
      for (double l : lightnessNodes) knots.push_back(l / 100.0);
      c = KnotCurve(knots);
    } else {
      // The neutral code 128 goes to the node nearest to it, exactly when the grid allows.
      const double neutral = std::round(128.0 / 255.0 * (g - 1)) / (g - 1);
      for (int k = 0; k < 256; ++k) {
        double u = k / 255.0;
        if (axis > 0 && spread > 0) {
          const double v = (k - 128.0) / spread;
          u = v < 0 ? neutral * (1.0 - std::asinh(v) / std::asinh(-128.0 / spread))
                    : neutral + (1.0 - neutral) * std::asinh(v) / std::asinh(127.0 / spread);
        }
        c.entries[k] = uint8_t(std::lround(std::clamp(u, 0.0, 1.0) * 255.0));
      }
    }
    // A node's Lab value: where the 8-bit curve reaches the node's position.
    for (int i = 0; i < g; ++i) {
      const double target = 255.0 * i / (g - 1);
      double x = 1.0;
      for (int k = 0; k < 255; ++k)
        if (c.entries[k + 1] > c.entries[k] && c.entries[k] <= target && target <= c.entries[k + 1]) {
          x = (k + (target - c.entries[k]) / (c.entries[k + 1] - c.entries[k])) / 255.0;
          break;
        }
      if (i == 0) x = 0.0;
      grid.nodes[axis].push_back(axis == 0 ? 100.0 * x : 255.0 * x - 128.0);
    }
  }
  return grid;
}

// An inverse table read as the engines read it: the input curves, then tetrahedral
// interpolation of the 8-bit inks.
void EvaluateInverse(const std::vector<uint8_t>& table, const LabGrid& grid, const double lab[3], double ink[4]) {
  const int g = grid.g;
  int index[3];
  double f[3];
  for (int c = 0; c < 3; ++c) GridCell(grid.Position(c, lab[c]), g, index[c], f[c]);
  const int stride[3] = {g * g, g, 1};
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
  int at = index[0] * stride[0] + index[1] * stride[1] + index[2] * stride[2];
  const double weights[4] = {1.0 - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
  for (int i = 0; i < 4; ++i) ink[i] = 0.0;
  for (int corner = 0; corner < 4; ++corner) {
    if (corner > 0) at += stride[order[corner - 1]];
    for (int i = 0; i < 4; ++i) ink[i] += weights[corner] * table[size_t(at) * 4 + i] / 255.0;
  }
}

// The 16-bit Lab input of the gamut table ('mft2', the version-2 encoding: L* = 100 x 65535 /
// 65280 v, a* = 65535 v / 256 - 128 for v in [0, 1]). Its n-entry input curves put the
// first and last nodes of each axis at the ends of the encoding and spread the others evenly
// over the extent of the press's colours (widened by a margin), where the gamut boundary lies.
struct GamutAxes {
  std::vector<uint16_t> curves[3];
  std::vector<double> nodes[3];  // the Lab value of each node along each axis
};

double EncodeLab16(int axis, double v) {
  return axis == 0 ? v * 652.80 / 65535.0 : (v + 128.0) * 256.0 / 65535.0;
}
double DecodeLab16(int axis, double x) { return axis == 0 ? x * 65535.0 / 652.80 : x * 65535.0 / 256.0 - 128.0; }

GamutAxes MakeGamutAxes(int g, uint32_t entries, const double lo[3], const double hi[3]) {
  GamutAxes axes;
  for (int axis = 0; axis < 3; ++axis) {
    // Knots: the encoding's ends and g - 2 (for L*: g - 1, up to the paper) evenly spread.
    std::vector<double> knots(g);
    knots[0] = 0.0;
    const int last = axis == 0 ? g - 1 : g - 2;
    for (int i = 1; i <= last; ++i) knots[i] = EncodeLab16(axis, lo[axis] + (hi[axis] - lo[axis]) * (i - 1) / (last - 1));
    if (axis != 0) knots[g - 1] = 1.0;
    std::vector<uint16_t>& c = axes.curves[axis];
    for (uint32_t k = 0; k < entries; ++k) {
      const double x = double(k) / (entries - 1);
      int i = 0;
      while (i < g - 2 && x > knots[i + 1]) ++i;
      const double u = (i + std::clamp((x - knots[i]) / (knots[i + 1] - knots[i]), 0.0, 1.0)) / (g - 1);
      c.push_back(uint16_t(std::lround(std::clamp(u, 0.0, 1.0) * 65535.0)));
    }
    // Each node where the sampled curve reaches it.
    for (int i = 0; i < g; ++i) {
      const double target = 65535.0 * i / (g - 1);
      double x = i == 0 ? 0.0 : 1.0;
      for (uint32_t k = 0; i > 0 && k + 1 < entries; ++k)
        if (c[k + 1] > c[k] && c[k] <= target && target <= c[k + 1]) {
          x = (k + (target - c[k]) / (c[k + 1] - c[k])) / (entries - 1);
          break;
        }
      axes.nodes[axis].push_back(DecodeLab16(axis, x));
    }
  }
  return axes;
}

// Inverts every node of a Lab grid, the neighbours already solved serving as starts.
template <class Solve>
std::vector<uint8_t> InverseGrid(const LabGrid& grid, double inkLimit, Solve solve) {
  const int g = grid.g;
  std::vector<double> inks(size_t(g) * g * g * 4);
  std::vector<uint8_t> table(inks.size());
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j)
      for (int k = 0; k < g; ++k) {
        const size_t n = (size_t(i) * g + j) * g + k;
        std::vector<const double*> starts;
        if (k > 0) starts.push_back(&inks[(n - 1) * 4]);
        if (j > 0) starts.push_back(&inks[(n - g) * 4]);
        if (i > 0) starts.push_back(&inks[(n - size_t(g) * g) * 4]);
        const double lab[3] = {grid.nodes[0][i], grid.nodes[1][j], grid.nodes[2][k]};
        solve(lab, starts, &inks[n * 4]);
        InkBytes(&inks[n * 4], inkLimit, &table[n * 4]);
      }
  return table;
}

// 'gamt' nodes: 0 where one of the node's cells holds a colour the press makes (the model's
// gamut, widened by a margin for the measured colours the smooth fit does not quite reach, and
// every measured colour within the coverage limit), 65535 elsewhere. A colour in the gamut thus
// reads exactly 0; one more than a cell away from it reads 1.
std::vector<uint16_t> GamutGrid(int g, const GamutAxes& gamutAxes, const PressInverse& inverse,
                                const std::vector<std::array<double, 3>>& reached) {
  constexpr double kMargin = 1.0;
  const int cells = g - 1;
  std::vector<uint8_t> inside(size_t(cells) * cells * cells, 0);
  const std::vector<double>* axes = gamutAxes.nodes;
  auto cellOf = [&](int a, double v) {
    const auto it = std::upper_bound(axes[a].begin(), axes[a].end(), v);
    return std::clamp(int(it - axes[a].begin()) - 1, 0, cells - 1);
  };
  for (const auto& lab : reached)
    inside[(size_t(cellOf(0, lab[0])) * cells + cellOf(1, lab[1])) * cells + cellOf(2, lab[2])] = 1;
  for (int i = 0; i < cells; ++i)
    for (int j = 0; j < cells; ++j)
      for (int k = 0; k < cells; ++k) {
        uint8_t& flag = inside[(size_t(i) * cells + j) * cells + k];
        if (flag) continue;
        const double lo[3] = {axes[0][i] - kMargin, axes[1][j] - kMargin, axes[2][k] - kMargin};
        const double hi[3] = {axes[0][i + 1] + kMargin, axes[1][j + 1] + kMargin, axes[2][k + 1] + kMargin};
        flag = inverse.ReachesBox(lo, hi) ? 1 : 0;
      }
  std::vector<uint16_t> grid(size_t(g) * g * g);
  for (int i = 0; i < g; ++i)
    for (int j = 0; j < g; ++j)
      for (int k = 0; k < g; ++k) {
        bool near = false;
        for (int di = -1; di <= 0; ++di)
          for (int dj = -1; dj <= 0; ++dj)
            for (int dk = -1; dk <= 0; ++dk) {
              const int ci = i + di, cj = j + dj, ck = k + dk;
              if (ci < 0 || cj < 0 || ck < 0 || ci >= cells || cj >= cells || ck >= cells) continue;
              near = near || inside[(size_t(ci) * cells + cj) * cells + ck];
            }
        grid[(size_t(i) * g + j) * g + k] = near ? 0 : 65535;
      }
  return grid;
}

uint32_t Padded(uint32_t size) { return (size + 3) & ~3u; }

std::vector<uint8_t> PressProfile(ZOLGlobals* context, const PressLayout& layout) {
  PressData data;
  const std::string problem = ReadPressData(PressDataPath(layout.dataFile), data);
  if (!problem.empty()) throw std::runtime_error(problem);
  std::vector<std::array<double, 4>> inks;
  std::vector<std::array<double, 3>> labs;
  for (const PressPatch& p : data.patches) {
    inks.push_back({p.cmyk[0], p.cmyk[1], p.cmyk[2], p.cmyk[3]});
    std::array<double, 3> lab;
    MediaRelativeLab(data, p.xyz, lab.data());
    labs.push_back(lab);
  }

  // The forward table: the fit on the table's own grid, then its 8-bit Lab entries.
  const int g4 = int(layout.inkKnots.size());
  PressForward forward;
  forward.g = g4;
  forward.curve = KnotCurve(layout.inkKnots);
  GridFitStats fitStats;
  const std::vector<double> fitted = FitForwardGrid(inks, labs, g4, forward.curve, layout.smoothing, &fitStats);
  forward.nodes.resize(fitted.size());
  for (size_t n = 0; n < fitted.size(); ++n) forward.nodes[n] = EncodeLab8(int(n % 3), fitted[n]);
  std::vector<double> fitErrors;
  for (size_t p = 0; p < inks.size(); ++p) {
    double lab[3];
    forward.Lab(inks[p].data(), lab);
    fitErrors.push_back(DeltaE2000(lab, labs[p].data()));
  }
  const Statistics fit = Summarize(fitErrors);
  // How the fit does between the patches: every tenth patch left out of a second fit and
  // compared with it.
  std::vector<std::array<double, 4>> kept;
  std::vector<std::array<double, 3>> keptLabs;
  for (size_t p = 0; p < inks.size(); ++p)
    if (p % 10 != 5) kept.push_back(inks[p]), keptLabs.push_back(labs[p]);
  const std::vector<double> partial = FitForwardGrid(kept, keptLabs, g4, forward.curve, layout.smoothing, nullptr);
  PressForward heldOut = forward;
  for (size_t n = 0; n < partial.size(); ++n) heldOut.nodes[n] = EncodeLab8(int(n % 3), partial[n]);
  std::vector<double> heldOutErrors;
  for (size_t p = 5; p < inks.size(); p += 10) {
    double lab[3];
    heldOut.Lab(inks[p].data(), lab);
    heldOutErrors.push_back(DeltaE2000(lab, labs[p].data()));
  }
  const Statistics held = Summarize(heldOutErrors);

  // The inverse tables.
  const PressInverse inverse(forward, data.inkLimit);
  const int g3 = layout.inverseGrid;
  const LabGrid colorimetricGrid = MakeLabGrid(g3, layout.spread, layout.lightnessNodes);
  const LabGrid perceptualGrid = MakeLabGrid(layout.perceptualGrid, layout.spread, {});
  const std::vector<uint8_t> colorimetric = InverseGrid(colorimetricGrid, data.inkLimit, [&](const double* lab, const auto& starts, double* ink) {
    inverse.Colorimetric(lab, starts, ink);
  });
  const std::vector<uint8_t> perceptual = InverseGrid(perceptualGrid, data.inkLimit, [&](const double* lab, const auto& starts, double* ink) {
    inverse.Perceptual(lab, starts, ink);
  });

  // The round trip Lab -> B2A1 -> A2B1 over the colours of a lattice of inks within the limit:
  // all of them, and those inside the device space (no ink at 0 or 100 %, the total 10 % below
  // the limit), away from the gamut's surface where the clipping meets the interpolation.
  std::vector<double> tripErrors, insideErrors;
  for (int c = 0; c <= 10; ++c)
    for (int m = 0; m <= 10; ++m)
      for (int y = 0; y <= 10; ++y)
        for (int k = 0; k <= 10; ++k) {
          const double ink[4] = {c / 10.0, m / 10.0, y / 10.0, k / 10.0};
          const double total = ink[0] + ink[1] + ink[2] + ink[3];
          if (total > data.inkLimit + 1e-9) continue;
          double lab[3], back[4], again[3];
          forward.Lab(ink, lab);
          EvaluateInverse(colorimetric, colorimetricGrid, lab, back);
          forward.Lab(back, again);
          tripErrors.push_back(DeltaE2000(lab, again));
          const bool inside = std::min({c, m, y, k}) > 0 && std::max({c, m, y, k}) < 10 && total < data.inkLimit - 0.1 + 1e-9;
          if (inside) insideErrors.push_back(tripErrors.back());
        }
  const Statistics inside = Summarize(insideErrors);
  const Statistics trip = Summarize(tripErrors);
  double paper[3];
  XYZToLabD50(data.paper, paper);
  std::printf("%s (%s): %zu patches, coverage limit %.0f%%, paper L*a*b* %.2f %.2f %.2f (absolute)\n",
              layout.name, layout.dataFile, inks.size(), data.inkLimit * 100.0, paper[0], paper[1], paper[2]);
  std::printf("  A2B fit (%d^4 grid, %d CG iterations) against the patches, CIEDE2000: mean %.2f, 95th percentile %.2f, max %.2f\n",
              g4, fitStats.iterations, fit.mean, fit.p95, fit.max);
  std::printf("  the %zu patches left out of a fit to the others, CIEDE2000: mean %.2f, 95th percentile %.2f, max %.2f\n",
              held.count, held.mean, held.p95, held.max);
  std::printf("  darkest neutral L* %.2f at CMYK %.1f %.1f %.1f %.1f%%\n", inverse.BlackLab()[0],
              100 * inverse.BlackInk()[0], 100 * inverse.BlackInk()[1], 100 * inverse.BlackInk()[2], 100 * inverse.BlackInk()[3]);
  std::printf("  round trip Lab -> B2A1 (%d^3) -> A2B1, CIEDE2000: %zu colours inside the device space: mean %.2f, 95th percentile %.2f, max %.2f;"
              " all %zu with the gamut's surface: mean %.2f, 95th percentile %.2f, max %.2f\n",
              g3, inside.count, inside.mean, inside.p95, inside.max, trip.count, trip.mean, trip.p95, trip.max);

  // The tags.
  CDescriptionTag desc(layout.description, nullptr);
  CCopyrightTag cprt(layout.copyright);
  CXYZTag wtpt(FourCC("wtpt"), data.paper, false);
  CTransformTag a2b(FourCC("A2B0"), FourCC("A2B1"), FourCC("A2B2"));
  a2b.SetPrecision(1);
  a2b.SetInputChannels(4);
  a2b.outputs = 3;
  a2b.SetGridPoints(uint32_t(g4));
  ProfileCurveTable inkCurve{1, 256, forward.curve.entries};
  for (uint32_t c = 0; c < 4; ++c) a2b.SetInputCurve(c, &inkCurve);
  a2b.clut = forward.nodes.data();
  ProfileCurveTable labCurves[2][3];
  auto inverseTag = [&](CTransformTag& tag, const LabGrid& grid, ProfileCurveTable* curves,
                        const std::vector<uint8_t>& table) {
    tag.SetPrecision(1);
    tag.SetInputChannels(3);
    tag.outputs = 4;
    tag.SetGridPoints(uint32_t(grid.g));
    for (uint32_t c = 0; c < 3; ++c) {
      curves[c] = {1, 256, const_cast<uint8_t*>(grid.curves[c].entries)};
      tag.SetInputCurve(c, &curves[c]);
    }
    tag.clut = table.data();
  };
  CTransformTag b2a1(FourCC("B2A1"));
  inverseTag(b2a1, colorimetricGrid, labCurves[0], colorimetric);
  CTransformTag b2a0(FourCC("B2A0"), FourCC("B2A2"));
  inverseTag(b2a0, perceptualGrid, labCurves[1], perceptual);
  CTransformTag gamt(FourCC("gamt"));
  gamt.SetPrecision(2);
  gamt.SetInputChannels(3);
  gamt.outputs = 1;
  gamt.SetGridPoints(uint32_t(layout.gamutGrid));
  // The gamut table's curve lengths fill the catalogue's size: 3 n + m = free.
  uint32_t used = kFirstTagTableSize + kTagEntrySize * 10;
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&desc, &cprt, &wtpt, &a2b, &b2a1, &b2a0})
    used += Padded(t->GetSize());
  const uint64_t cube = uint64_t(layout.gamutGrid) * layout.gamutGrid * layout.gamutGrid;
  const int64_t room = int64_t(layout.expectedSize) - used - CTransformTag::kMft2HeaderSize - 2 * int64_t(cube);
  const int64_t free = room / 2;
  int64_t n = std::clamp<int64_t>((free - 2) / 3, 2, CTransformTag::kMaxEntries);
  int64_t m = free - 3 * n;
  if (room < 0 || m < 2 || m > CTransformTag::kMaxEntries)
    throw std::runtime_error(std::string(layout.name) + ": the gamut table cannot fill the catalogue's size");
  gamt.inputEntries = uint32_t(n);
  gamt.outputEntries = uint32_t(m);
  // The extent of the press's colours: a lattice of inks within the limit, the margin around.
  constexpr double kExtentMargin = 30.0;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int c = 0; c <= 8; ++c)
    for (int m8 = 0; m8 <= 8; ++m8)
      for (int y = 0; y <= 8; ++y)
        for (int k = 0; k <= 8; ++k) {
          const double ink[4] = {c / 8.0, m8 / 8.0, y / 8.0, k / 8.0};
          if (ink[0] + ink[1] + ink[2] + ink[3] > data.inkLimit + 1e-9) continue;
          double lab[3];
          forward.Lab(ink, lab);
          for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], lab[i]), hi[i] = std::max(hi[i], lab[i]);
        }
  std::printf("  colours within the limit: L* %.1f..%.1f, a* %.1f..%.1f, b* %.1f..%.1f\n", lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
  lo[0] = std::max(1.0, lo[0] - kExtentMargin / 3);
  hi[0] = 100.0;
  for (int i = 1; i < 3; ++i) lo[i] = std::max(-120.0, lo[i] - kExtentMargin), hi[i] = std::min(120.0, hi[i] + kExtentMargin);
  const GamutAxes gamutAxes = MakeGamutAxes(layout.gamutGrid, gamt.inputEntries, lo, hi);
  ProfileCurveTable gamutCurves[3];
  for (uint32_t c = 0; c < 3; ++c) {
    gamutCurves[c] = {2, gamt.inputEntries, const_cast<uint16_t*>(gamutAxes.curves[c].data())};
    gamt.SetInputCurve(c, &gamutCurves[c]);
  }
  std::vector<std::array<double, 3>> reached;
  for (size_t p = 0; p < inks.size(); ++p)
    if (inks[p][0] + inks[p][1] + inks[p][2] + inks[p][3] <= data.inkLimit + 1e-9) reached.push_back(labs[p]);
  const std::vector<uint16_t> gamut = GamutGrid(layout.gamutGrid, gamutAxes, inverse, reached);
  gamt.clut = gamut.data();
  std::printf("  layout: A2B %d^4, B2A1 %d^3, B2A0 = B2A2 %d^3, gamt %d^3 with %u/%u-entry curves\n",
              g4, g3, layout.perceptualGrid, layout.gamutGrid, gamt.inputEntries, gamt.outputEntries);

  CProfileWriter writer(context, HeaderFor(context, "prtr", "CMYK", kWriterVersion, FourCC("APPL")));
  writer.SetPCS(FourCC("Lab "));
  AddAll(writer, {&desc, &cprt, &wtpt, &a2b, &b2a0, &b2a1, &gamt});
  return Serialize(writer);
}

std::vector<Generated> GenerateAll(ZOLGlobals* context) {
  const double flatForward[3] = {Fixed(0xF6D6), Fixed(0x10000), Fixed(0xD32C)};
  const double flatInverse[3] = {Fixed(0x10981), Fixed(0x10000), Fixed(0x13658)};
  const uint32_t kApple = FourCC("APPL");
  const MatrixRGB appleRGB = {"Apple RGB", kApple, true, kCopyright,
                              {0xF351, 0x10000, 0x116CC}, {0x79BD, 0x4152, 0x04B9},
                              {0x56F8, 0xAC2F, 0x1D03}, {0x2622, 0x127F, 0xB170}, 0x01CD};
  const MatrixRGB quenz1998 = {"Quenz RGB (1998)", kApple, true, kCopyright,
                               {0xF351, 0x10000, 0x116CC}, {0x9C18, 0x4FA5, 0x04FC},
                               {0x348D, 0xA02C, 0x0F95}, {0x2631, 0x102F, 0xBE9C}, 0x0233};
  const MatrixRGB colorMatch = {"ColorMatch RGB", kApple, true, kCopyright,
                                {0xF6DC, 0x10000, 0xD33A}, {0x826B, 0x4663, 0x0636},
                                {0x5223, 0xA879, 0x1BD7}, {0x2248, 0x1125, 0xB120}, 0x01CD};
  // The linear profile names no platform and carries no black point.
  const MatrixRGB linearROMM = {"Linear ROMM-RGB", 0, false, kShortCopyright,
                                {0xF6D6, 0x10000, 0xD32D}, {0xCC36, 0x49BA, 0x0000},
                                {0x229C, 0xB63F, 0x0000}, {0x0803, 0x0007, 0xD32D}, 0x0100};
  std::vector<Generated> out;
  out.push_back({"kBuiltInLabD50", 1972, LabD50(context, false)});
  out.push_back({"kBuiltInLabD50Lut16", 488, LabD50(context, true)});
  out.push_back({"kBuiltInPCSXYZ", 612, XYZSpace(context, "PCS XYZ", kUnit, kUnit)});
  out.push_back({"kBuiltInFlatXYZ", 612, XYZSpace(context, "Flat XYZ", flatForward, flatInverse)});
  out.push_back({"kBuiltInAppleRGB", 552, RGBDisplay(context, appleRGB)});
  out.push_back({"kBuiltInQuenzRGB1998", 560, RGBDisplay(context, quenz1998)});
  out.push_back({"kBuiltInColorMatchRGB", 560, RGBDisplay(context, colorMatch)});
  out.push_back({"kBuiltInLinearROMMRGB", 496, RGBDisplay(context, linearROMM)});
  out.push_back({"kBuiltInGrayGamma18", 408, GrayGamma(context, "Gray Gamma 1.8", 0x01CD)});
  out.push_back({"kBuiltInGrayGamma22", 408, GrayGamma(context, "Gray Gamma 2.2", 0x0233)});
  out.push_back({"kBuiltInSRGB", 3144, SRGB(context)});
  out.push_back({"kBuiltInSGray", 2464, SGray(context)});
  out.push_back({"kBuiltInDotGain10", 912, DotGain(context, "Dot Gain 10%", 0.10)});
  out.push_back({"kBuiltInDotGain15", 912, DotGain(context, "Dot Gain 15%", 0.15)});
  out.push_back({"kBuiltInDotGain20", 912, DotGain(context, "Dot Gain 20%", 0.20)});
  out.push_back({"kBuiltInDotGain25", 912, DotGain(context, "Dot Gain 25%", 0.25)});
  out.push_back({"kBuiltInDotGain30", 912, DotGain(context, "Dot Gain 30%", 0.30)});
  out.push_back({"kBuiltInROMMRGB", 992, ROMMRGB(context, kAnyUseCopyright)});
  out.push_back({"kBuiltInESRGB", 7460, ESRGB(context, 556, kAllCopyright)});
  out.push_back({"kBuiltInScRGB", 796, SCRGB(context, kShareCopyright)});
  const YCCEncoding sYCC8 = {"sYCC 8-bit", 1.0, kChromaZero8, 3, 540};
  const YCCEncoding eSYCC8 = {"e-sYCC 8-bit", 2.0, kChromaZero8, 11, 1296};
  const YCCEncoding eSYCC8Converter = {"e-sYCC 8-bit", 2.0, kChromaZero16, 11, 1296};
  const YCCEncoding sYCC16 = {"sYCC 16-bit", 1.0, kChromaZero16, 3, 540};
  out.push_back({"kBuiltInSYCC8", 4056, YCC(context, sYCC8, kCopyright)});
  out.push_back({"kBuiltInESYCC8", 16420, YCC(context, eSYCC8, kCopyright)});
  out.push_back({"kBuiltInESYCC8Converter", 16420, YCC(context, eSYCC8Converter, kCopyright)});
  out.push_back({"kBuiltInSYCC16", 4060, YCC(context, sYCC16, kCopyright)});
  out.push_back({"kBuiltInDeuteranopia", 880,
                 Simulation(context, "D-type (Deuteranopia)", Dichromacy::kDeuteranopia, kAnyUseCopyright)});
  out.push_back({"kBuiltInProtanopia", 876,
                 Simulation(context, "P-type (Protanopia)", Dichromacy::kProtanopia, kAnyUseCopyright)});
  // The press profiles. The forward grids are even in ink (identity input curves: an 8-bit
  // curve steeper in one place is flatter in another, where it would merge input codes); the
  // L* nodes of the colorimetric tables lie closer together towards the darkest neutral and the
  // paper, where the gamut narrows. mbt5 trades a coarser forward grid (whose fit is as close)
  // for a gamut table fine enough to tell colours some 20 units outside its gamut.
  auto uniform = [](int g) {
    std::vector<double> knots;
    for (int i = 0; i < g; ++i) knots.push_back(double(i) / (g - 1));
    return knots;
  };
  const std::vector<double> lightness16 = {0, 10, 14, 18, 23, 28, 34, 40, 47, 54, 61, 68, 76, 84, 92, 100};
  const std::vector<double> lightness18 = {0, 10, 15, 20, 25, 30, 36, 42, 48, 54, 60, 66, 72, 78, 84, 90, 95, 100};
  const PressLayout mbt5 = {"mbt5", 43528, "Marbolt 5 Lectrin CMYK", "TR005.ti3",
                            "Copyright 2026 The ZOL Project. Free to use. Characterization data: ANSI CGATS/SWOP TR 005-2007",
                            uniform(7), 0.2, 16, 8, 40.0, lightness16, 18};
  const PressLayout mbt9 = {"mbt9", 86544, "Lectrin 9 CMYK", "FOGRA39L.ti3",
                            "Copyright 2026 The ZOL Project. Free to use. Characterization data: FOGRA39L (Fogra, www.fogra.org)",
                            uniform(9), 0.2, 18, 16, 40.0, lightness18, 21};
  out.push_back({"kBuiltInMbt5", mbt5.expectedSize, PressProfile(context, mbt5)});
  out.push_back({"kBuiltInMbt9", mbt9.expectedSize, PressProfile(context, mbt9)});
  return out;
}

std::string Render(const std::vector<Generated>& profiles) {
  std::ostringstream s;
  s << "// Generated by tools/make_builtin_profiles from the engine's profile writer: do not\n"
       "// edit. Regenerate with `cmake --build build --target regenerate_builtin_profiles`.\n"
       "#include \"profile/builtin_data/builtin_data.h\"\n\n"
       "namespace zol {\n"
       "namespace {\n";
  for (const Generated& g : profiles) {
    s << "\nconst uint8_t " << g.name << "Bytes[" << g.bytes.size() << "] = {";
    for (size_t i = 0; i < g.bytes.size(); ++i) {
      if (i % 12 == 0) s << "\n   ";
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X,", g.bytes[i]);
      s << hex;
    }
    s << "\n};\n";
  }
  s << "\n}  // namespace\n\n";
  for (const Generated& g : profiles)
    s << "const ZOLBuiltInBytes " << g.name << " = {" << g.name << "Bytes, " << g.bytes.size()
      << "};\n";
  s << "\n}  // namespace zol\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_builtin_profiles OUTPUT.cpp | --check EXISTING.cpp\n");
    return 2;
  }
  const char* path = argv[argc - 1];

  ZOLCallbacks block;
  DefaultCallbacks(&block, 3);
  block.alloc = &Alloc;
  block.free = &Free;
  block.clientData = nullptr;
  ZOLGlobals* context = nullptr;
  if (CreateEngineContext(&context, &block, nullptr) != 0) {
    std::fprintf(stderr, "make_builtin_profiles: no engine context\n");
    return 1;
  }
  std::string text;
  int status = 0;
  try {
    const std::vector<Generated> profiles = GenerateAll(context);
    for (const Generated& g : profiles) {
      if (g.bytes.size() != g.expectedSize) {
        std::fprintf(stderr, "make_builtin_profiles: %s is %zu bytes, the catalogue says %u\n",
                     g.name, g.bytes.size(), g.expectedSize);
        status = 1;
      }
    }
    text = Render(profiles);
  } catch (const ZOLException& e) {
    char code[5];
    FourCCToText(e.code, code);
    std::fprintf(stderr, "make_builtin_profiles: writer failed with '%s'\n", code);
    status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_builtin_profiles: %s\n", e.what());
    status = 1;
  }
  Terminate(context);
  if (status) return status;

  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream existing;
    existing << in.rdbuf();
    if (existing.str() != text) {
      std::fprintf(stderr, "make_builtin_profiles: %s differs from the generator's output\n", path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_builtin_profiles: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
