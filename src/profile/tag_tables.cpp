#include "profile/tag_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "profile/tag_encode.h"

namespace zol {
namespace {

// Ink masks of the sixteen primaries of a CMYK Neugebauer model, in their order.
constexpr uint8_t kC = 1, kM = 2, kY = 4, kK = 8;
constexpr uint8_t kPrimaryInks[CMYKPrimariesModel::kPrimaryCount] = {
    0,       kK,           kC,           kM,           kY,           kC | kM,
    kC | kY, kC | kK,      kM | kY,      kM | kK,      kY | kK,      kC | kM | kY,
    kC | kM | kK, kC | kY | kK, kM | kY | kK, kC | kM | kY | kK};

// The 16-bit PCS XYZ encoding reads v / 65535 for 0..1.99997.
constexpr double kPCSXYZScale = 32768.0 / 65535.0;
constexpr double kD50[3] = {0.964202880859375, 1.0, 0.82489013671875};

constexpr uint32_t kDefaultDEFGGrid = 11;
constexpr uint32_t kDefaultGrid = 33;
constexpr uint32_t kMinGridWish = 3, kMaxGridWish = 64;

double Clamp01OrZero(double v) {
  if (!(v >= 0.0)) return 0.0;
  return v > 1.0 ? 1.0 : v;
}

// The 16-bit ICC Lab encoding of a Lab value, as fractions.
void LabTo16BitFractions(const double lab[3], double out[3]) {
  out[0] = lab[0] * 0xFF00 / (100.0 * 0xFFFF);
  out[1] = (lab[1] + 128.0) * 256.0 / 65535.0;
  out[2] = (lab[2] + 128.0) * 256.0 / 65535.0;
}

}  // namespace

// ---- 'mft1' / 'mft2' ----------------------------------------------------------------------

CTransformTag::CTransformTag(uint32_t s1, uint32_t s2, uint32_t s3) { SetSignatures(s1, s2, s3); }

void CTransformTag::SetPrecision(uint32_t p) {
  if (p != 1 && p != 2) Throw(kErrParm);
  precision = p;
  if (p == 1) inputEntries = outputEntries = kMft1Entries;
}

void CTransformTag::SetInputChannels(uint32_t n) {
  if (n > kMaxChannels) Throw(kErrParm);
  inputs = n;
  for (uint32_t i = n; i < kMaxChannels; ++i) gridPoints[i] = 1;
}

void CTransformTag::SetGridPoints(uint32_t g) {
  if (g > kMaxGridPoints) Throw(kErrParm);
  for (uint32_t i = 0; i < inputs; ++i) gridPoints[i] = g;
}

void CTransformTag::SetInputCurve(uint32_t i, const ProfileCurveTable* curve) {
  if (i >= kMaxChannels) Throw(kErrParm);
  inputCurves[i] = curve;
  if (precision == 2 && curve) {
    if (curve->count > kMaxEntries) Throw(kErrParm);
    inputEntries = std::max(inputEntries, curve->count);
  }
}

void CTransformTag::SetOutputCurve(uint32_t i, const ProfileCurveTable* curve) {
  if (i >= kMaxChannels) Throw(kErrParm);
  outputCurves[i] = curve;
  if (precision == 2 && curve) {
    if (curve->count > kMaxEntries) Throw(kErrParm);
    outputEntries = std::max(outputEntries, curve->count);
  }
}

void CTransformTag::SetInputRange(uint32_t i, double minimum, double maximum) {
  if (i >= kMaxChannels) Throw(kErrParm);
  inputRanges[i][0] = minimum;
  inputRanges[i][1] = maximum;
}

void CTransformTag::SetNeugebauerModel(const CMYKPrimariesModel* model) {
  neugebauer = model;
  SetInputChannels(4);
  for (uint32_t i = 0; i < 4; ++i) inputCurves[i] = &model->inputCurves[i];
  SetGridPoints(6);
  if (model->outputGamma != 1.0) outputEntries = 256;
}

void CTransformTag::SetForwardCallback(CMYKToLabProc procedure) {
  forward = procedure;
  SetInputChannels(4);
}

void CTransformTag::SetReverseCallback(LabToCMYKProc procedure, bool gamutTest) {
  reverse = procedure;
  gamut = gamutTest ? 1 : 0;
  if (gamutTest) {
    SetPrecision(1);
    outputs = 1;
  } else {
    outputs = 4;
  }
}

void CTransformTag::SetPostScriptCSA(const ZOLCSADescriptor* space, uint32_t dataColorSpace) {
  colorSpace = space;
  inputSpace = dataColorSpace;
  if (space->Kind() == 4) SetInputChannels(4);
  if (space->PrecisionWish() != 2) SetPrecision(1);
  const uint32_t wish = space->GridSizeWish();
  if (wish >= kMinGridWish && wish <= kMaxGridWish)
    SetGridPoints(wish);
  else
    SetGridPoints(inputs == 4 ? kDefaultDEFGGrid : kDefaultGrid);
  double white[3];
  space->WhitePoint(white);
  if (!ComputeBradfordAdaptation(&adaptation, white[0], white[1], white[2], kD50[0], kD50[1],
                                 kD50[2]))
    Throw(kErrParm);
}

void CTransformTag::SetFromLutDescription(const ProfileLutDescription& d) {
  if (d.outputChannels > kMaxChannels) Throw(kErrParm);
  inputSpace = d.inputSpace;
  outputSpace = d.outputSpace;
  SetInputChannels(d.inputChannels);
  outputs = d.outputChannels;
  SetPrecision(d.precision);
  SetGridPoints(d.gridPoints);
  std::memcpy(matrix, d.matrix, sizeof matrix);
  for (uint32_t i = 0; i < inputs; ++i)
    if (d.inputCurves[i].entries) SetInputCurve(i, &d.inputCurves[i]);
  if (d.clut) clut = d.clut;
  for (uint32_t i = 0; i < outputs; ++i)
    if (d.outputCurves[i].entries) SetOutputCurve(i, &d.outputCurves[i]);
}

double CTransformTag::EvaluateInputCurve(uint32_t c, double x) const {
  const double v = InterpolateCurveTable(inputCurves[c], x) * inputScales[c];
  const double minimum = inputRanges[c][0], maximum = inputRanges[c][1];
  if (!(v >= minimum)) return minimum;
  return v > maximum ? maximum : v;
}

double CTransformTag::EvaluateOutputCurve(uint32_t c, double x) const {
  double v = InterpolateCurveTable(outputCurves[c], x);
  if (neugebauer && neugebauer->outputGamma != 1.0) {
    const double w = neugebauer->primaries[0][std::min<uint32_t>(c, 2)];
    v = std::pow(v * 65535.0 / 32768.0 / w, neugebauer->outputGamma) * w * 32768.0 / 65535.0;
  }
  if (gamut) v = v >= 0.5 ? 1.0 : 0.0;
  return v;
}

void CTransformTag::EvaluateModel(double values[4]) const {
  if (neugebauer) {
    const double ink[4] = {values[0], values[1], values[2], values[3]};  // C, M, Y, K
    double xyz[3] = {0, 0, 0};
    for (uint32_t p = 0; p < CMYKPrimariesModel::kPrimaryCount; ++p) {
      double weight = 1.0;
      for (uint32_t i = 0; i < 4; ++i)
        weight *= (kPrimaryInks[p] & (1u << i)) ? ink[i] : 1.0 - ink[i];
      for (uint32_t k = 0; k < 3; ++k) xyz[k] += weight * neugebauer->primaries[p][k];
    }
    for (uint32_t k = 0; k < 3; ++k) values[k] = xyz[k] * kPCSXYZScale;
    return;
  }
  if (forward) {
    const double cmyk[4] = {values[0], values[1], values[2], values[3]};
    double lab[3] = {0, 0, 0};
    forward(cmyk, lab);
    LabTo16BitFractions(lab, values);
    return;
  }
  if (reverse) {
    const double lab[3] = {values[0] * 100.0, values[1] * 256.0 - 128.0, values[2] * 256.0 - 128.0};
    double cmyk[4] = {0, 0, 0, 0};
    uint32_t inGamut = 1;
    reverse(lab, cmyk, &inGamut);
    if (gamut) {
      values[0] = inGamut ? 0.0 : 1.0;
    } else {
      for (uint32_t k = 0; k < 4; ++k) values[k] = cmyk[k];
    }
    return;
  }
  if (colorSpace) EvaluateCSAModel(values);
}

void CTransformTag::EvaluateCSAModel(double values[4]) const {
  double xyz[3] = {0, 0, 0};
  if (inputSpace == FourCC("Lab ")) {
    colorSpace->EvaluateCSA(xyz, false, values[0] * 100.0, values[1] * 255.0 - 128.0,
                            values[2] * 255.0 - 128.0, 0.0);
  } else {
    colorSpace->EvaluateCSA(xyz, true, values[0], values[1], values[2], values[3]);
  }
  adaptation.ApplyToVector(xyz);
  double lab[3];
  XYZToLab(xyz, kD50, lab);
  if (precision == 1) {
    values[0] = lab[0] / 100.0;
    values[1] = (lab[1] + 128.0) / 255.0;
    values[2] = (lab[2] + 128.0) / 255.0;
  } else {
    LabTo16BitFractions(lab, values);
  }
}

uint64_t CTransformTag::GridProduct() const {
  return uint64_t(gridPoints[0]) * gridPoints[1] * gridPoints[2] * gridPoints[3];
}

uint32_t CTransformTag::GetSize() {
  if (precision != 1 && precision != 2) Throw(kErrParm);
  if (inputs > kMaxChannels || outputs > kMaxChannels) Throw(kErrParm);
  for (uint32_t g : gridPoints)
    if (g > kMaxGridPoints) Throw(kErrParm);
  if (precision == 1) {
    // 'mft1' has no length fields: its tables are 256 entries long.
    if (inputEntries != kMft1Entries || outputEntries != kMft1Entries) Throw(kErrParm);
  } else if (inputEntries < kMinEntries || inputEntries > kMaxEntries ||
             outputEntries < kMinEntries || outputEntries > kMaxEntries) {
    Throw(kErrParm);
  }
  for (const auto& row : matrix)
    for (double v : row) EncodeS15Fixed16(v);
  // With at most 255^4 grid points, 4096 entries and 4 channels nothing here overflows 64 bits.
  const uint64_t values = (GridProduct() + outputEntries) * outputs + uint64_t(inputEntries) * inputs;
  const uint64_t size = (precision == 1 ? kMft1HeaderSize : kMft2HeaderSize) + values * precision;
  if (size > 0xFFFFFFFFu) Throw(kErrParm);
  return uint32_t(size);
}

void CTransformTag::WriteValue(ZOLStream& stream, double v) const {
  v = Clamp01OrZero(v);
  if (precision == 1)
    stream.WriteU8(uint8_t(std::floor(v * 255.0 + 0.5)));
  else
    stream.WriteU16(uint16_t(std::floor(v * 65535.0 + 0.5)));
}

void CTransformTag::Write(ZOLStream& stream) {
  WriteTypeHeader(stream, precision == 1 ? FourCC("mft1") : FourCC("mft2"));
  stream.WriteU8(uint8_t(inputs));
  stream.WriteU8(uint8_t(outputs));
  stream.WriteU8(uint8_t(gridPoints[0]));
  stream.WriteU8(0);
  for (const auto& row : matrix)
    for (double v : row) stream.WriteU32(EncodeS15Fixed16(v));
  if (precision == 2) {
    stream.WriteU16(uint16_t(inputEntries));
    stream.WriteU16(uint16_t(outputEntries));
  }

  for (uint32_t c = 0; c < inputs; ++c)
    for (uint32_t k = 0; k < inputEntries; ++k)
      WriteValue(stream, EvaluateInputCurve(c, double(k) / (inputEntries - 1)));

  if (clut) {
    const uint64_t n = GridProduct() * outputs;
    if (precision == 1) {
      stream.Write(n, static_cast<const uint8_t*>(clut));
    } else {
      const uint16_t* entries = static_cast<const uint16_t*>(clut);
      for (uint64_t k = 0; k < n; ++k) stream.WriteU16(entries[k]);
    }
  } else {
    const uint32_t* g = gridPoints;
    auto step = [](uint32_t i, uint32_t n) { return double(i) / double(std::max<uint32_t>(1, n - 1)); };
    for (uint32_t i0 = 0; i0 < g[0]; ++i0)
      for (uint32_t i1 = 0; i1 < g[1]; ++i1)
        for (uint32_t i2 = 0; i2 < g[2]; ++i2)
          for (uint32_t i3 = 0; i3 < g[3]; ++i3) {
            double values[4] = {step(i0, g[0]), step(i1, g[1]), step(i2, g[2]), step(i3, g[3])};
            EvaluateModel(values);
            for (uint32_t c = 0; c < outputs; ++c) WriteValue(stream, values[c]);
          }
  }

  for (uint32_t c = 0; c < outputs; ++c)
    for (uint32_t k = 0; k < outputEntries; ++k)
      WriteValue(stream, EvaluateOutputCurve(c, double(k) / (outputEntries - 1)));
}

// ---- 'mAB ' / 'mBA ' ----------------------------------------------------------------------

CLutTag::CLutTag(ZOLGlobals* c, uint32_t t, uint32_t s1, uint32_t s2, uint32_t s3)
    : context(c), type(t) {
  SetSignatures(s1, s2, s3);
}

CLutTag::~CLutTag() {
  for (CurveSet* set : {&aCurves, &mCurves, &bCurves}) {
    context->FreeBuffer(set->sizes);
    context->FreeBuffer(set->blobs);
  }
}

// For 'mAB ' the A curves are one per input and the M and B curves one per output; for 'mBA '
// the B and M curves one per input and the A curves one per output.
uint8_t CLutTag::ACount() const { return type == FourCC("mBA ") ? outputs : inputs; }
uint8_t CLutTag::MCount() const { return type == FourCC("mBA ") ? inputs : outputs; }
uint8_t CLutTag::BCount() const { return type == FourCC("mBA ") ? inputs : outputs; }

void CLutTag::SetACurve(uint8_t i, const uint8_t* blob, uint32_t size) {
  SetCurve(aCurves, ACount(), i, blob, size);
}
void CLutTag::SetMCurve(uint8_t i, const uint8_t* blob, uint32_t size) {
  SetCurve(mCurves, MCount(), i, blob, size);
}
void CLutTag::SetBCurve(uint8_t i, const uint8_t* blob, uint32_t size) {
  SetCurve(bCurves, BCount(), i, blob, size);
}

void CLutTag::SetCurve(CurveSet& set, uint8_t channels, uint8_t index, const uint8_t* blob,
                       uint32_t size) {
  if (!set.sizes) {
    uint64_t sizesBytes = 0, blobsBytes = 0;
    if (!MultiplyChecked(channels, sizeof(uint32_t), &sizesBytes) ||
        !MultiplyChecked(channels, sizeof(const uint8_t*), &blobsBytes))
      Throw(kErrParm);
    set.sizes = static_cast<uint32_t*>(context->AllocBuffer(sizesBytes));
    set.blobs = static_cast<const uint8_t**>(context->AllocBuffer(blobsBytes));
    std::memset(set.sizes, 0, sizesBytes);
    std::memset(set.blobs, 0, blobsBytes);
    set.count = channels;
  }
  if (index >= set.count) return;
  set.sizes[index] = size;
  set.blobs[index] = blob;
}

void CLutTag::SetCLUT(const uint8_t* grid, uint8_t p, const void* data) {
  // The grid field holds 16 counts; only 1- and 2-byte entries exist.
  if (inputs > kGridFieldSize || (p != 1 && p != 2)) Throw(kErrParm);
  uint64_t entries = uint64_t(outputs) * p;
  for (uint8_t i = 0; i < inputs; ++i)
    if (!MultiplyChecked(entries, grid[i], &entries)) Throw(kErrParm);
  const uint64_t part = kCLUTHeaderSize + entries;
  if (part > 0xFFFFFFFFu) Throw(kErrParm);
  clutGrid = grid;
  clutPrecision = p;
  clutData = data;
  clutPartSize = uint32_t(part);
}

namespace {

// Sum of the padded blob sizes of a set; 'parm' for a curve left unset, whose bytes do not exist.
uint64_t CurveSetSize(const CLutTag::CurveSet& set) {
  uint64_t total = 0;
  for (uint8_t i = 0; i < set.count; ++i) {
    if (!set.blobs[i]) Throw(kErrParm);
    total += PaddedTo4(set.sizes[i]);
  }
  return total;
}

void WriteCurveSet(ZOLStream& stream, const CLutTag::CurveSet& set) {
  for (uint8_t i = 0; i < set.count; ++i) {
    stream.Write(set.sizes[i], set.blobs[i]);
    stream.WriteZeros(PaddedTo4(set.sizes[i]) - set.sizes[i]);
  }
}

}  // namespace

uint32_t CLutTag::GetSize() {
  uint64_t size = kHeaderSize + CurveSetSize(bCurves) + CurveSetSize(mCurves) + CurveSetSize(aCurves);
  if (matrix) size += kMatrixSize;
  if (clutData) size += PaddedTo4(clutPartSize);
  if (size > 0xFFFFFFFFu) Throw(kErrParm);
  return uint32_t(size);
}

void CLutTag::Write(ZOLStream& stream) {
  uint32_t offset = kHeaderSize;
  auto place = [&offset](bool present, uint64_t size) {
    const uint32_t at = present ? offset : 0;
    offset += uint32_t(size);
    return at;
  };
  const uint32_t bOffset = place(bCurves.count > 0, CurveSetSize(bCurves));
  const uint32_t matrixOffset = place(matrix != nullptr, matrix ? kMatrixSize : 0);
  const uint32_t mOffset = place(mCurves.count > 0, CurveSetSize(mCurves));
  const uint32_t clutOffset = place(clutData != nullptr, clutData ? PaddedTo4(clutPartSize) : 0);
  const uint32_t aOffset = place(aCurves.count > 0, CurveSetSize(aCurves));

  WriteTypeHeader(stream, type);
  stream.WriteU8(inputs);
  stream.WriteU8(outputs);
  stream.WriteU16(0);
  for (uint32_t at : {bOffset, matrixOffset, mOffset, clutOffset, aOffset}) stream.WriteU32(at);

  WriteCurveSet(stream, bCurves);
  if (matrix)
    for (int i = 0; i < 12; ++i) stream.WriteU32(matrix[i]);
  WriteCurveSet(stream, mCurves);
  if (clutData) {
    stream.Write(inputs, clutGrid);
    stream.WriteZeros(kGridFieldSize - inputs);
    stream.WriteU8(clutPrecision);
    stream.WriteZeros(3);
    const uint64_t entryBytes = clutPartSize - kCLUTHeaderSize;
    if (clutPrecision == 1) {
      stream.Write(entryBytes, static_cast<const uint8_t*>(clutData));
    } else {
      const uint16_t* entries = static_cast<const uint16_t*>(clutData);
      for (uint64_t k = 0; k < entryBytes / 2; ++k) stream.WriteU16(entries[k]);
    }
    stream.WriteZeros(PaddedTo4(clutPartSize) - clutPartSize);
  }
  WriteCurveSet(stream, aCurves);
}

}  // namespace zol
