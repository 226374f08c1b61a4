#include "synthesis/jpx_profiles.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/exception.h"
#include "profile/tag_basic.h"
#include "profile/tag_encode.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/calibrated_makers.h"
#include "synthesis/lut_element_parts.h"
#include "transform/colour_math.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// ---- parameters -----------------------------------------------------------------------------

// 2^n - 1 for n up to 38.
int64_t FullScale(uint8_t bits) { return (int64_t(1) << bits) - 1; }

bool ValidDepths(const uint8_t d[3]) {
  for (int c = 0; c < 3; ++c)
    if (d[c] < kJPXMinBitDepth || d[c] > kJPXMaxBitDepth) return false;
  return true;
}

// ---- illuminants -----------------------------------------------------------------------------

struct NamedIlluminant {
  uint32_t code;
  const char* name;
  double xw, zw;
  double adaptation[9];
};

constexpr NamedIlluminant kIlluminants[] = {
    {0x00004632, "F2", 0.992, 0.674,
     {0.96277, -0.0216189, 0.0456252, -0.028103, 1.01738, 0.0155825, 0.00831523, -0.0134852,
      1.23166}},
    {0x00004637, "F7", 0.9505, 1.0872,
     {1.04757, 0.02278, -0.0499386, 0.0293996, 0.99052, -0.0169833, -0.00920214, 0.0149925,
      0.752993}},
    {0x00005341, "A", 1.0985, 0.3558,
     {0.877969, -0.0915185, 0.25652, -0.111733, 1.09244, 0.0851482, 0.0501791, -0.083725,
      2.39883}},
    {0x00005343, "C", 0.9807, 1.1823,
     {1.03775, 0.0154206, -0.0583156, 0.0171036, 1.00559, -0.0189156, -0.0120221, 0.0204513,
      0.690382}},
    {kJPXIlluminantD50, "D50", 0.9642, 0.8249, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    {0x00443635, "D65", 0.9505, 1.0891,
     {1.04785668, 0.022902, -0.0502155, 0.02955598, 0.9905058, -0.0170772, -0.00925367,
      0.0150768, 0.7516471}},
    {0x00443735, "D75", 0.9496, 1.2261,
     {1.07006, 0.0321351, -0.0685624, 0.0416884, 0.989088, -0.0233875, -0.0125358, 0.0202574,
      0.665889}},
    {0x00463131, "F11", 1.0096, 0.6437,
     {0.948494, -0.0309002, 0.0582586, -0.0409618, 1.02837, 0.0201674, 0.0102416, -0.0163516,
      1.29084}},
};

// 'CT' in the high half: a colour temperature in kelvin in the low half.
constexpr uint32_t kTemperatureTag = 0x4354;

const NamedIlluminant* FindNamedIlluminant(uint32_t code) {
  for (const NamedIlluminant& i : kIlluminants)
    if (i.code == code) return &i;
  return nullptr;
}

// The Planckian locus at round reciprocal temperatures: (T, x, y). The x of 2857 K is the
// locus itself there, from Planck's law (c2 = 1.4388e-2 m K) and the CIE 1931 observer.
struct LocusRow {
  double kelvin, x, y;
};
constexpr LocusRow kLocus[] = {
    {1515, 0.583, 0.395},       {1667, 0.56508, 0.40271},   {1739, 0.5564, 0.40593},
    {1818, 0.54712, 0.40882},   {1905, 0.53723, 0.41131},   {2000, 0.52669, 0.41331},
    {2105, 0.51541, 0.41465},   {2222, 0.50338, 0.41525},   {2353, 0.49059, 0.41498},
    {2500, 0.47701, 0.41368},   {2677, 0.46262, 0.41121},   {2857, 0.44746, 0.40742},
    {3077, 0.43156, 0.40216},   {3333, 0.41502, 0.39535},   {3636, 0.39792, 0.3869},
    {4000, 0.38045, 0.37676},   {4444, 0.36276, 0.36496},   {5000, 0.3451, 0.35162},
    {5714, 0.32775, 0.3369},    {6667, 0.31101, 0.32116},   {8000, 0.29518, 0.30477},
    {10000, 0.28063, 0.28828},  {11111, 0.27524, 0.28182},  {12500, 0.27011, 0.27547},
    {14286, 0.26526, 0.2693},   {16667, 0.2607, 0.26333},   {20000, 0.25645, 0.25763},
    {25000, 0.25251, 0.25222},  {33333, 0.2489, 0.24714},   {50000, 0.2456, 0.2424},
    {100000, 0.24258, 0.23802},
};
constexpr size_t kLocusRows = sizeof kLocus / sizeof kLocus[0];
constexpr double kMaxTemperature = 65535.0;

// ---- the profile -----------------------------------------------------------------------------

constexpr double kFourTwentyNinths = 4.0 / 29.0;
constexpr double kTwoTwentyNinths = 2.0 / 29.0;
constexpr double kLinearSlope = 108.0 / 841.0;  // 3 (6/29)^2: the CIE inverse below 6/29

constexpr uint32_t kJPXVersion = 0x04000000;
constexpr uint16_t kJPXDate[6] = {2002, 9, 1, 0, 0, 0};
constexpr uint16_t kNoticeYear = 2002;
constexpr int32_t kHeaderIlluminant[3] = {0xF6D6, 0x10000, 0xD32D};
constexpr double kJPXMediaWhite[3] = {0.9642, 1.0, 0.8249};
constexpr size_t kDescriptionSize = 256;

// One channel's CIE intermediate value f = s t - o + 4/29 over the normalized table output t.
struct ChannelLine {
  double s, o;
};

ZOLProfileHeader JPXHeader() {
  ZOLProfileHeader h;
  std::memset(&h, 0, sizeof h);
  h.cmm = kWriterCMM;
  h.version = kJPXVersion;
  h.deviceClass = FourCC("scnr");
  h.colorSpace = FourCC("3CLR");
  h.pcs = FourCC("XYZ ");
  std::memcpy(h.dateTime, kJPXDate, sizeof kJPXDate);
  h.magic = FourCC("acsp");
  h.platform = FourCC("APPL");
  h.intent = 1;
  for (int i = 0; i < 3; ++i) h.illuminant[i] = kHeaderIlluminant[i];
  h.creator = kWriterCMM;
  return h;
}

// The type-4 function of one channel: (f / D)^3 of the CIE inverse above 6/29, its linear
// segment below, where D = 4/29 - o + s is f at t = 1, so that the curve ends at 1.
void ChannelCurve(const ChannelLine& line, double out[7]) {
  const double u = kFourTwentyNinths - line.o;
  const double top = u + line.s;
  const double top3 = top * top * top;
  out[0] = 3.0;
  out[1] = line.s / top;
  out[2] = u / top;
  out[3] = line.s * kLinearSlope / top3;
  out[4] = (line.o + kTwoTwentyNinths) / line.s;
  out[5] = 0.0;
  out[6] = -line.o * kLinearSlope / top3;
}

}  // namespace

// ---- parameters -----------------------------------------------------------------------------

bool AreValidJPXLabParams(const uint8_t d[3], const ZOLJPXLabParams& p) {
  if (!ValidDepths(d)) return false;
  const int64_t mL = FullScale(d[0]), mA = FullScale(d[1]), mB = FullScale(d[2]);
  // Ranges and the L* offset compare as signed numbers, the a* and b* offsets as unsigned ones.
  const int64_t rL = int32_t(p.RL), oL = int32_t(p.OL), rA = int32_t(p.Ra), rB = int32_t(p.Rb);
  if (rL == 0 || rA == 0 || rB == 0) return false;
  if (rL > 100 * mL || oL > mL) return false;
  if (rA > 1000 * mA || uint64_t(p.Oa) > uint64_t(mA + mA * 500 / rA)) return false;
  if (rB > 400 * mB || uint64_t(p.Ob) > uint64_t(mB + mB * 200 / rB)) return false;
  return true;
}

JPXLabDecoding DefaultJPXLabDecoding(const uint8_t d[3]) {
  const double mA = std::ldexp(1.0, d[1]) - 1.0, mB = std::ldexp(1.0, d[2]) - 1.0;
  JPXLabDecoding out;
  out.rangeL = 100.0;
  out.rangeA = 170.0;
  out.rangeB = 200.0;
  out.offsetL = 0.0;
  out.offsetA = std::ldexp(1.0, d[1] - 1) / mA;
  out.offsetB = (std::ldexp(1.0, d[2] - 2) + std::ldexp(1.0, d[2] - 3)) / mB;
  out.illuminant = kJPXIlluminantD50;
  return out;
}

JPXLabDecoding JPXLabDecodingOf(const uint8_t d[3], const ZOLJPXLabParams& p) {
  if (!AreValidJPXLabParams(d, p)) Throw(kErrParm);
  JPXLabDecoding out;
  out.rangeL = int32_t(p.RL);
  out.rangeA = int32_t(p.Ra);
  out.rangeB = int32_t(p.Rb);
  out.offsetL = double(int32_t(p.OL)) / double(FullScale(d[0]));
  out.offsetA = double(p.Oa) / double(FullScale(d[1]));
  out.offsetB = double(p.Ob) / double(FullScale(d[2]));
  out.illuminant = p.IL;
  return out;
}

// ---- illuminants -----------------------------------------------------------------------------

void CCTToWhite(double kelvin, double white[3]) {
  const double t = kelvin > kMaxTemperature ? kMaxTemperature : kelvin;
  double x = kLocus[0].x, y = kLocus[0].y;
  if (t > kLocus[0].kelvin) {
    size_t row = kLocusRows - 1;
    for (size_t k = 1; k < kLocusRows; ++k)
      if (t <= kLocus[k].kelvin) {
        row = k;
        break;
      }
    const LocusRow& a = kLocus[row - 1];
    const LocusRow& b = kLocus[row];
    const double w = (t - a.kelvin) / (b.kelvin - a.kelvin);
    x = a.x + w * (b.x - a.x);
    y = a.y + w * (b.y - a.y);
  }
  white[0] = x / y;
  white[1] = 1.0;
  white[2] = (1.0 - x - y) / y;
}

bool GetJPXIlluminant(uint32_t code, JPXIlluminant* out) {
  if (const NamedIlluminant* named = FindNamedIlluminant(code)) {
    out->white[0] = named->xw;
    out->white[1] = 1.0;
    out->white[2] = named->zw;
    std::memcpy(out->adaptation, named->adaptation, sizeof out->adaptation);
    return true;
  }
  if ((code >> 16) != kTemperatureTag) return false;
  CCTToWhite(double(code & 0xFFFF), out->white);
  ICC3by4Matrix bradford;
  if (!ComputeBradfordAdaptation(&bradford, out->white[0], out->white[1], out->white[2],
                                 kPCSWhiteD50[0], kPCSWhiteD50[1], kPCSWhiteD50[2]))
    return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out->adaptation[3 * i + j] = bradford.m[i][j];
  return true;
}

void FormatJPXIlluminant(uint32_t code, char* out, size_t size) {
  if (const NamedIlluminant* named = FindNamedIlluminant(code)) {
    std::snprintf(out, size, "%s", named->name);
    return;
  }
  std::snprintf(out, size, "%.0lfK", double(code & 0xFFFF));
}

// ---- the profile -----------------------------------------------------------------------------

ZOLProfile* BuildJPXLabProfile(ZOLGlobals* context, const uint8_t bitDepths[3],
                               const ZOLJPXLabParams* parameters) {
  if (!ValidDepths(bitDepths)) Throw(kErrParm);
  const JPXLabDecoding dec =
      parameters ? JPXLabDecodingOf(bitDepths, *parameters) : DefaultJPXLabDecoding(bitDepths);
  JPXIlluminant illuminant;
  if (!GetJPXIlluminant(dec.illuminant, &illuminant)) Throw(kErrParm);

  const double p = dec.rangeL / 116.0, q = dec.rangeA / 500.0, r = dec.rangeB / 200.0;
  const ChannelLine lines[3] = {
      {q + p, q * dec.offsetA + p * dec.offsetL},
      {p, p * dec.offsetL},
      {r + p, (1.0 - dec.offsetB) * r + p * dec.offsetL},
  };
  // Each channel divides by its scale s and by its curve's top D; a top at or below zero would
  // describe no positive tristimulus value at all, which the curve cannot encode.
  double top3[3];
  for (int c = 0; c < 3; ++c) {
    const double top = kFourTwentyNinths - lines[c].o + lines[c].s;
    if (!(lines[c].s != 0.0) || !(top > 0.0) || !std::isfinite(top)) Throw(kErrParm);
    top3[c] = top * top * top;
  }

  CProfileWriter writer(context, JPXHeader());
  CCopyrightMLUCTag cprt(context, kNoticeYear);
  char name[32];
  FormatJPXIlluminant(dec.illuminant, name, sizeof name);
  char text[kDescriptionSize];
  if (parameters) {
    std::snprintf(text, sizeof text,
                  "JPX CIELAB bits/ch:(%u,%u,%u) RL:%u OL:%u Ra:%u Oa:%u Rb:%u Ob:%u IL:%s",
                  unsigned(bitDepths[0]), unsigned(bitDepths[1]), unsigned(bitDepths[2]),
                  parameters->RL, parameters->OL, parameters->Ra, parameters->Oa, parameters->Rb,
                  parameters->Ob, name);
  } else {
    std::snprintf(text, sizeof text, "JPX CIELAB bits/ch:(%u,%u,%u) default parameters",
                  unsigned(bitDepths[0]), unsigned(bitDepths[1]), unsigned(bitDepths[2]));
  }
  CDescriptionMLUCTag desc(context, text);
  CXYZTag wtpt(FourCC("wtpt"), kJPXMediaWhite[0], kJPXMediaWhite[1], kJPXMediaWhite[2]);
  CChromaticAdaptationTag chad(illuminant.adaptation);

  // The table: corners (xL, xa, xb), xb fastest, each holding the normalized (tx, ty, tz).
  const double sx = lines[0].s, sz = lines[2].s;
  uint16_t clut[8 * 3];
  for (int k = 0; k < 8; ++k) {
    const double xL = (k >> 2) & 1, xa = (k >> 1) & 1, xb = k & 1;
    const double t[3] = {(p * xL + q * xa) / sx, xL, (p * xL + r * (1.0 - xb)) / sz};
    for (int c = 0; c < 3; ++c) clut[3 * k + c] = EncodeU16Truncated(t[c] * 65535.0);
  }
  const uint8_t grid[3] = {2, 2, 2};

  double curveParameters[3][7];
  for (int c = 0; c < 3; ++c) ChannelCurve(lines[c], curveParameters[c]);
  SerializedParametricCurve curveX(context, 4, curveParameters[0]);
  SerializedParametricCurve curveY(context, 4, curveParameters[1]);
  SerializedParametricCurve curveZ(context, 4, curveParameters[2]);
  const SerializedElement* curves[3] = {&curveX, &curveY, &curveZ};

  // The curves give X / (Xw D^3) per channel: the matrix multiplies column j back by its
  // D_j^3 W_j before adapting. The perceptual element scales the adapted rows by k and lifts
  // them onto the reference black.
  const double* C = illuminant.adaptation;
  uint32_t colorimetric[12], perceptual[12];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double e = C[3 * i + j] * top3[j] * illuminant.white[j] * kPCSXYZEncode;
      colorimetric[3 * i + j] = EncodeLutMatrixWord(e);
      perceptual[3 * i + j] = EncodeLutMatrixWord(e * kPerceptualScale[i]);
    }
    colorimetric[9 + i] = 0;
    perceptual[9 + i] = kPerceptualBlackOffsets[i];
  }

  CLutTag a2b0(context, FourCC("mAB "), FourCC("A2B0"), FourCC("A2B2"));
  CLutTag a2b1(context, FourCC("mAB "), FourCC("A2B1"));
  for (auto [lut, matrix] : {std::pair{&a2b0, perceptual}, std::pair{&a2b1, colorimetric}}) {
    lut->SetInputChannels(3);
    lut->SetOutputChannels(3);
    for (uint8_t c = 0; c < 3; ++c) {
      lut->SetACurve(c, kIdentityCurve, kIdentityCurveSize);
      lut->SetBCurve(c, kIdentityCurve, kIdentityCurveSize);
      lut->SetMCurve(c, curves[c]->data(), curves[c]->size());
    }
    lut->SetCLUT(grid, 2, clut);
    lut->SetMatrix(matrix);
  }

  for (CProfileTag* tag :
       std::initializer_list<CProfileTag*>{&cprt, &desc, &wtpt, &chad, &a2b0, &a2b1})
    writer.AddTag(tag);
  return FinishWithProfileID(writer);
}

}  // namespace zol
