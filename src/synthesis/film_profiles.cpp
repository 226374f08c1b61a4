#include "synthesis/film_profiles.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "core/stream.h"
#include "core/string.h"
#include "environment/database/database.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_encode.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/lut_element_parts.h"
#include "synthesis/video_profiles.h"
#include "transform/colour_math.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// ---- the embedded printing-density profile ----------------------------------------------------
//
// The channels are printing densities of a scanned negative in 10-bit log code values (0.002
// density per code, a film gamma of 0.6, the diffuse white at code 685). Forward, the A curves
// turn a code value into relative exposure, normalized to the top code; a 2x2x2 table and
// identity M curves pass it on, and the matrix applies Rec. 709 primaries adapted to D50.
// Backward, the matrix gives linear light, the M curves compress it with a 0.1 power so that
// the tables spend their entries evenly over the exposure range, and the A curves return the
// code values.

constexpr uint16_t kFilmDate[6] = {2006, 11, 21, 0, 0, 0};
constexpr uint16_t kNoticeYear = 2006;
constexpr double kFilmWhite[3] = {17.689437866210938, 18.346176147460938, 15.13385009765625};

constexpr double kCodeCount = 1023.0;
constexpr double kDensityPerCode = 0.002;
constexpr double kFilmGamma = 0.6;
constexpr double kWhiteCode = 685.0;
constexpr uint32_t kForwardEntries = 1024;
constexpr uint32_t kReverseEntries = 1024;
constexpr uint32_t kReverseMEntries = 2048;
constexpr double kCompression = 0.100006103515625;  // the 'para' gamma as s15Fixed16 holds it
constexpr uint8_t kSmallGrid = 2;
constexpr uint8_t kLargeGrid = 9;

double Exposure(double code) {
  return std::pow(10.0, (kCodeCount * code - kWhiteCode) * kDensityPerCode / kFilmGamma);
}
// Exposure relative to the top code, 0..1.
double NormalizedExposure(double code) { return Exposure(code) / Exposure(1.0); }
// Its inverse, clamped to the code range.
double CodeOfNormalizedExposure(double e) {
  if (!(e > NormalizedExposure(0.0))) return 0.0;
  const double code =
      (std::log10(e * Exposure(1.0)) * kFilmGamma / kDensityPerCode + kWhiteCode) / kCodeCount;
  return code > 1.0 ? 1.0 : code;
}

// A 'curv' table of n entries sampled from f over 0..1.
class SampledCurve {
 public:
  template <class F>
  SampledCurve(ZOLGlobals* context, uint32_t n, F f) : entries_(n) {
    for (uint32_t i = 0; i < n; ++i) {
      double v = f(i / double(n - 1));
      v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
      entries_[i] = EncodeU16Truncated(v * 65535.0);
    }
    table_.bytesPerEntry = 2;
    table_.count = n;
    table_.entries = entries_.data();
    CTRCTag tag(FourCC("curv"));
    tag.SetCurve(&table_, 0.0);
    element_.emplace(context, tag);
  }
  const SerializedElement& Element() const { return *element_; }

 private:
  std::vector<uint16_t> entries_;
  ProfileCurveTable table_;
  std::optional<SerializedElement> element_;
};

// An identity table of g points per input, 16-bit, in the order of the lut element (last input
// fastest).
std::vector<uint16_t> IdentityGrid(uint32_t g) {
  std::vector<uint16_t> out;
  out.reserve(size_t(g) * g * g * 3);
  for (uint32_t a = 0; a < g; ++a)
    for (uint32_t b = 0; b < g; ++b)
      for (uint32_t c = 0; c < g; ++c)
        for (uint32_t v : {a, b, c}) out.push_back(EncodeU16Truncated(v * 65535.0 / (g - 1)));
  return out;
}

std::vector<uint8_t> BuildPrintingDensityBytes(ZOLGlobals* context) {
  const double(&m)[3][3] = FindVideoCode(FourCC("r7hf"))->standard->matrix;
  ICC3by4Matrix inverse;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inverse.m[i][j] = m[i][j];
  if (!inverse.Invert()) Throw(kErrParm);
  double mInverse[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mInverse[i][j] = inverse.m[i][j];

  const double ones[3] = {1, 1, 1};
  const double encode[3] = {kPCSXYZEncode, kPCSXYZEncode, kPCSXYZEncode};
  const double decode[3] = {kPCSXYZDecode, kPCSXYZDecode, kPCSXYZDecode};
  double perceptualRows[3], perceptualColumns[3];
  uint32_t reverseOffsets[3];
  for (int i = 0; i < 3; ++i) {
    perceptualRows[i] = kPCSXYZEncode * kPerceptualScale[i];
    perceptualColumns[i] = kPCSXYZDecode / kPerceptualScale[i];
    double o = 0.0;
    for (int j = 0; j < 3; ++j) o += mInverse[i][j] * kPerceptualBlack[j] / kPerceptualScale[j];
    reverseOffsets[i] = EncodeLutMatrixWord(-o);
  }
  const uint32_t noOffsets[3] = {0, 0, 0};
  uint32_t forward0[12], forward1[12], reverse0[12], reverse1[12];
  MakeLutMatrixWords(m, perceptualRows, ones, kPerceptualBlackOffsets, forward0);
  MakeLutMatrixWords(m, encode, ones, noOffsets, forward1);
  MakeLutMatrixWords(mInverse, ones, perceptualColumns, reverseOffsets, reverse0);
  MakeLutMatrixWords(mInverse, ones, decode, noOffsets, reverse1);

  const double identity[7] = {1, 1, 0, 1, 0, 0, 0};
  const double compression[1] = {kCompression};
  SerializedParametricCurve identityM(context, 4, identity);
  SerializedParametricCurve compressM(context, 0, compression);
  SampledCurve toExposure(context, kForwardEntries, NormalizedExposure);
  SampledCurve toCode(context, kReverseEntries, [](double y) {
    return CodeOfNormalizedExposure(std::pow(y, 1.0 / kCompression));
  });
  SampledCurve compressTable(context, kReverseMEntries,
                             [](double x) { return std::pow(x, kCompression); });
  const std::vector<uint16_t> small = IdentityGrid(kSmallGrid), large = IdentityGrid(kLargeGrid);
  const uint8_t smallGrid[3] = {kSmallGrid, kSmallGrid, kSmallGrid};
  const uint8_t largeGrid[3] = {kLargeGrid, kLargeGrid, kLargeGrid};

  CLutTag a2b0(context, FourCC("mAB "), FourCC("A2B0"), FourCC("A2B2"));
  CLutTag a2b1(context, FourCC("mAB "), FourCC("A2B1"));
  CLutTag b2a0(context, FourCC("mBA "), FourCC("B2A0"), FourCC("B2A2"));
  CLutTag b2a1(context, FourCC("mBA "), FourCC("B2A1"));
  for (CLutTag* lut : {&a2b0, &a2b1, &b2a0, &b2a1}) {
    lut->SetInputChannels(3);
    lut->SetOutputChannels(3);
    for (uint8_t c = 0; c < 3; ++c) lut->SetBCurve(c, kIdentityCurve, kIdentityCurveSize);
  }
  for (CLutTag* lut : {&a2b0, &a2b1}) {
    for (uint8_t c = 0; c < 3; ++c) {
      lut->SetACurve(c, toExposure.Element().data(), toExposure.Element().size());
      lut->SetMCurve(c, identityM.data(), identityM.size());
    }
    lut->SetCLUT(smallGrid, 2, small.data());
  }
  a2b0.SetMatrix(forward0);
  a2b1.SetMatrix(forward1);
  for (uint8_t c = 0; c < 3; ++c) {
    b2a0.SetMCurve(c, compressTable.Element().data(), compressTable.Element().size());
    b2a1.SetMCurve(c, compressM.data(), compressM.size());
    for (CLutTag* lut : {&b2a0, &b2a1})
      lut->SetACurve(c, toCode.Element().data(), toCode.Element().size());
  }
  b2a0.SetCLUT(largeGrid, 2, large.data());
  b2a1.SetCLUT(smallGrid, 2, small.data());
  b2a0.SetMatrix(reverse0);
  b2a1.SetMatrix(reverse1);

  CProfileWriter writer(context, MakeScannerRGBHeader(kFilmDate));
  CCopyrightMLUCTag cprt(context, kNoticeYear);
  CDescriptionMLUCTag desc(context, kPrintingDensityDescription);
  CXYZTag wtpt(FourCC("wtpt"), kFilmWhite[0], kFilmWhite[1], kFilmWhite[2]);
  CTechnologyTag tech(FourCC("mpfs"));
  for (CProfileTag* tag :
       std::initializer_list<CProfileTag*>{&cprt, &desc, &a2b0, &a2b1, &b2a0, &b2a1, &wtpt, &tech})
    writer.AddTag(tag);
  std::vector<uint8_t> bytes(writer.ProfileSize());
  ZOLPtrStream stream(bytes.data(), bytes.size(), true);
  writer.Write(stream);
  WriteProfileID(bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

// The bytes, made by the first request of the process; a request that fails leaves them to
// the next one.
const std::vector<uint8_t>& PrintingDensityBytes(ZOLGlobals* context) {
  static std::once_flag once;
  static std::vector<uint8_t> bytes;
  std::call_once(once, [&] { bytes = BuildPrintingDensityBytes(context); });
  return bytes;
}

ZOLProfile* FindInDatabase(ZOLGlobals* context, const char* description) {
  ZOLStringRef text(CreateString(context, description, nullptr));
  return GetDatabase(context)->FindByDescription(*text.get());
}

}  // namespace

ZOLProfile* MakeEmbeddedPrintingDensityProfile(ZOLGlobals* context) {
  const std::vector<uint8_t>& bytes = PrintingDensityBytes(context);
  return MakeMemoryProfileWrap(context, bytes.data(), uint32_t(bytes.size()));
}

ZOLProfile* FindDPXProfile(ZOLGlobals* context, uint32_t code) {
  if (code == FourCC("ginp")) {
    if (ZOLProfile* found = FindInDatabase(context, kPrintingDensityDescription)) return found;
    return MakeEmbeddedPrintingDensityProfile(context);
  }
  if (code == FourCC("gtht")) {
    for (const char* description : {kTheaterPreviewDescription, kTheaterPreviewOldDescription})
      if (ZOLProfile* found = FindInDatabase(context, description)) return found;
    Throw(kErrMisP);
  }
  Throw(kErrParm);
}

}  // namespace zol
