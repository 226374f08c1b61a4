#include "synthesis/video_profiles.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "core/exception.h"
#include "profile/tag_basic.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/calibrated_makers.h"
#include "synthesis/lut_element_parts.h"
#include "synthesis/synthesis_services.h"
#include "transform/colour_math.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Range ends as fractions of full scale: 10-bit 64-940 read at 16 bits, full range, 8-bit
// 16-235.
constexpr VideoRange kRange64To940 = {4096.0 / 65535.0, 60160.0 / 65535.0};
constexpr VideoRange kFullRange = {0.0, 1.0};
constexpr VideoRange kRange16To235 = {16.0 / 255.0, 235.0 / 255.0};

constexpr VideoStandard kNTSC = {{{0.416290283203125, 0.3932037353515625, 0.1547088623046875},
                                  {0.2216796875, 0.703277587890625, 0.075042724609375},
                                  {0.013641357421875, 0.0913238525390625, 0.7199249267578125}}};
constexpr VideoStandard kPAL = {{{0.4552459716796875, 0.3675994873046875, 0.141357421875},
                                 {0.2322845458984375, 0.70782470703125, 0.0598907470703125},
                                 {0.0145263671875, 0.1048736572265625, 0.7054901123046875}}};
constexpr VideoStandard kHDTV = {{{0.4360504150390625, 0.385101318359375, 0.1430511474609375},
                                  {0.2224884033203125, 0.7169036865234375, 0.06060791015625},
                                  {0.013916015625, 0.097076416015625, 0.713897705078125}}};

constexpr VideoCode kVideoCodes[] = {
    {FourCC("r6nS"), "SDTV NTSC 64-940", &kNTSC, &kRange64To940},
    {FourCC("r6nf"), "SDTV NTSC", &kNTSC, &kFullRange},
    {FourCC("r6ns"), "SDTV NTSC 16-235", &kNTSC, &kRange16To235},
    {FourCC("r6pS"), "SDTV PAL 64-940", &kPAL, &kRange64To940},
    {FourCC("r6pf"), "SDTV PAL", &kPAL, &kFullRange},
    {FourCC("r6ps"), "SDTV PAL 16-235", &kPAL, &kRange16To235},
    {FourCC("r7hS"), "HDTV (Rec. 709) 64-940", &kHDTV, &kRange64To940},
    {FourCC("r7hf"), "HDTV (Rec. 709)", &kHDTV, &kFullRange},
    {FourCC("r7hs"), "HDTV (Rec. 709) 16-235", &kHDTV, &kRange16To235},
};

// The description is held in a buffer of this size.
constexpr size_t kDescriptionSize = 64;

constexpr uint16_t kVideoDate[6] = {2007, 10, 24, 0, 0, 0};
constexpr uint16_t kNoticeYear = 2007;

// The Bradford adaptation from D65 to D50 that the primaries went through.
constexpr double kVideoAdaptation[9] = {1.047886,    0.02291877, -0.0502161,
                                        0.02958178,  0.99048352, -0.01707871,
                                        -0.00925188, 0.01507261, 0.75167813};

// Rec. 709: linear below 0.018 (slope 4.5), else 1.099 L^0.45 - 0.099.
constexpr double kGamma = 0.45;
constexpr double kScale = 1.099;
constexpr double kLift = 0.099;
constexpr double kSlope = 4.5;
constexpr double kBreak = 0.018;
constexpr double kCodeBreak = 0.081;  // kSlope x kBreak

// An element of three channels whose M curves are one serialized curve and whose B curves are
// identities.
void FillVideoElement(CLutTag& lut, const SerializedElement& curve, const uint32_t* matrix) {
  lut.SetInputChannels(3);
  lut.SetOutputChannels(3);
  for (uint8_t c = 0; c < 3; ++c) {
    lut.SetMCurve(c, curve.data(), curve.size());
    lut.SetBCurve(c, kIdentityCurve, kIdentityCurveSize);
  }
  lut.SetMatrix(matrix);
}

}  // namespace

const VideoCode* FindVideoCode(uint32_t code) {
  for (const VideoCode& v : kVideoCodes)
    if (v.code == code) return &v;
  return nullptr;
}

void VideoDecodeParameters(const VideoRange& r, double out[7]) {
  const double span = r.white - r.black;
  out[0] = 1.0 / kGamma;
  out[1] = 1.0 / (span * kScale);
  out[2] = (kLift - r.black / span) / kScale;
  out[3] = 1.0 / (span * kSlope);
  out[4] = span * kCodeBreak + r.black;
  out[5] = 0.0;
  out[6] = -r.black / (span * kSlope);
}

void VideoEncodeParameters(const VideoRange& r, double out[7]) {
  const double span = r.white - r.black;
  out[0] = kGamma;
  out[1] = std::pow(span * kScale, 1.0 / kGamma);
  out[2] = 0.0;
  out[3] = span * kSlope;
  out[4] = kBreak;
  out[5] = r.black - kLift * span;
  out[6] = r.black;
}

ZOLProfile* MakeVideoProfile(ZOLGlobals* context, uint32_t code) {
  const VideoCode* video = FindVideoCode(code);
  if (!video) Throw(kErrParm);
  const auto& m = video->standard->matrix;

  CProfileWriter writer(context, MakeScannerRGBHeader(kVideoDate));
  CCopyrightMLUCTag cprt(context, kNoticeYear);
  char text[kDescriptionSize] = {};
  std::strncpy(text, video->description, kDescriptionSize - 1);
  CDescriptionMLUCTag desc(context, text);
  CXYZTag wtpt(FourCC("wtpt"), kPCSWhiteD50[0], kPCSWhiteD50[1], kPCSWhiteD50[2]);

  double decodeParameters[7], encodeParameters[7];
  VideoDecodeParameters(*video->range, decodeParameters);
  VideoEncodeParameters(*video->range, encodeParameters);
  SerializedParametricCurve decode(context, 4, decodeParameters);
  SerializedParametricCurve encode(context, 4, encodeParameters);

  const double ones[3] = {1.0, 1.0, 1.0};
  const double encoded[3] = {kPCSXYZEncode, kPCSXYZEncode, kPCSXYZEncode};
  const double perceptualRows[3] = {kPCSXYZEncode * kPerceptualScale[0],
                                    kPCSXYZEncode * kPerceptualScale[1],
                                    kPCSXYZEncode * kPerceptualScale[2]};
  const uint32_t noOffsets[3] = {0, 0, 0};
  uint32_t perceptualForward[12], colorimetricForward[12];
  MakeLutMatrixWords(m, perceptualRows, ones, kPerceptualBlackOffsets, perceptualForward);
  MakeLutMatrixWords(m, encoded, ones, noOffsets, colorimetricForward);

  ICC3by4Matrix inverse;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inverse.m[i][j] = m[i][j];
  if (!inverse.Invert()) Throw(kErrParm);
  double mInverse[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) mInverse[i][j] = inverse.m[i][j];
  const double decoded[3] = {kPCSXYZDecode, kPCSXYZDecode, kPCSXYZDecode};
  const double perceptualColumns[3] = {kPCSXYZDecode / kPerceptualScale[0],
                                       kPCSXYZDecode / kPerceptualScale[1],
                                       kPCSXYZDecode / kPerceptualScale[2]};
  // Linear RGB = m^-1 (XYZ - black) / k: the black, taken out before the matrix, becomes an
  // offset behind it.
  uint32_t perceptualOffsets[3];
  for (int i = 0; i < 3; ++i) {
    double o = 0.0;
    for (int j = 0; j < 3; ++j) o += mInverse[i][j] * kPerceptualBlack[j] / kPerceptualScale[j];
    perceptualOffsets[i] = EncodeLutMatrixWord(-o);
  }
  uint32_t perceptualReverse[12], colorimetricReverse[12];
  MakeLutMatrixWords(mInverse, ones, perceptualColumns, perceptualOffsets, perceptualReverse);
  MakeLutMatrixWords(mInverse, ones, decoded, noOffsets, colorimetricReverse);

  CLutTag a2b0(context, FourCC("mAB "), FourCC("A2B0"), FourCC("A2B2"));
  CLutTag a2b1(context, FourCC("mAB "), FourCC("A2B1"));
  CLutTag b2a0(context, FourCC("mBA "), FourCC("B2A0"), FourCC("B2A2"));
  CLutTag b2a1(context, FourCC("mBA "), FourCC("B2A1"));
  FillVideoElement(a2b0, decode, perceptualForward);
  FillVideoElement(a2b1, decode, colorimetricForward);
  FillVideoElement(b2a0, encode, perceptualReverse);
  FillVideoElement(b2a1, encode, colorimetricReverse);

  CChromaticAdaptationTag chad(kVideoAdaptation);
  CTechnologyTag tech(FourCC("vidc"));
  CImageStateTag ciis(FourCC("fpce"));
  for (CProfileTag* tag : std::initializer_list<CProfileTag*>{&cprt, &desc, &wtpt, &a2b0, &a2b1,
                                                              &b2a0, &b2a1, &chad, &tech, &ciis})
    writer.AddTag(tag);
  return FinishWithProfileID(writer);
}

}  // namespace zol
