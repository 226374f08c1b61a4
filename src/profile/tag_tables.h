// Table tags of the profile writer: the version-2 'mft1'/'mft2' tables, sampled at write time
// from a model, and the version-4 'mAB '/'mBA ' tables assembled from ready parts.
#pragma once
#include <cstdint>

#include "profile/tag_curves.h"
#include "profile/tag_model_services.h"
#include "profile/writer.h"

namespace zol {

class ZOLGlobals;

// The CMYK model of the calibrated CMYK maker. Primaries as XYZ in the order paper, K, C, M, Y,
// CM, CY, CK, MY, MK, YK, CMY, CMK, CYK, MYK, CMYK; input curves C, M, Y, K.
struct CMYKPrimariesModel {
  static constexpr uint32_t kPrimaryCount = 16;
  double primaries[kPrimaryCount][3];
  ProfileCurveTable inputCurves[4];
  double outputGamma;
};

class CTransformTag : public CProfileTag {
 public:
  static constexpr uint32_t kMaxChannels = 4;
  static constexpr uint32_t kMaxGridPoints = 255;  // the one-byte grid field
  static constexpr uint32_t kMinEntries = 2;       // 'mft2' table lengths
  static constexpr uint32_t kMaxEntries = 4096;
  static constexpr uint32_t kMft1Entries = 256;
  static constexpr uint32_t kMft1HeaderSize = 48;
  static constexpr uint32_t kMft2HeaderSize = 52;

  CTransformTag(uint32_t signature, uint32_t signature2 = 0, uint32_t signature3 = 0);

  // 1 'mft1' (fixes both table lengths at 256) or 2 'mft2'; anything else 'parm'.
  void SetPrecision(uint32_t precision);
  // At most 4; the grid of the channels n..3 becomes 1.
  void SetInputChannels(uint32_t n);
  // The grid of every input channel; at most 255.
  void SetGridPoints(uint32_t g);
  void SetInputCurve(uint32_t i, const ProfileCurveTable* curve);
  void SetOutputCurve(uint32_t i, const ProfileCurveTable* curve);
  void SetInputRange(uint32_t i, double minimum, double maximum);
  void SetNeugebauerModel(const CMYKPrimariesModel* model);
  void SetForwardCallback(CMYKToLabProc procedure);
  void SetReverseCallback(LabToCMYKProc procedure, bool gamut);
  void SetPostScriptCSA(const ZOLCSADescriptor* colorSpace, uint32_t dataColorSpace);
  void SetFromLutDescription(const ProfileLutDescription& description);

  double EvaluateInputCurve(uint32_t c, double x) const;
  double EvaluateOutputCurve(uint32_t c, double x) const;
  // Runs the first model that is set over the four values, in place.
  void EvaluateModel(double values[4]) const;

  // Refuses counts that the format cannot hold ('parm').
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  double matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  uint32_t inputs = 3;
  uint32_t outputs = 3;
  uint32_t inputSpace = 0;
  uint32_t outputSpace = 0;
  uint32_t precision = 2;
  uint32_t inputEntries = 2;
  uint32_t outputEntries = 2;
  uint32_t gridPoints[kMaxChannels] = {2, 2, 2, 1};
  double inputRanges[kMaxChannels][2] = {{0, 1}, {0, 1}, {0, 1}, {0, 1}};
  double inputScales[kMaxChannels] = {1, 1, 1, 1};
  const ProfileCurveTable* inputCurves[kMaxChannels] = {};
  const ProfileCurveTable* outputCurves[kMaxChannels] = {};
  const CMYKPrimariesModel* neugebauer = nullptr;
  CMYKToLabProc forward = nullptr;
  LabToCMYKProc reverse = nullptr;
  uint8_t gamut = 0;
  const ZOLCSADescriptor* colorSpace = nullptr;
  ICC3by4Matrix adaptation;
  // Ready entries written unchanged: bytes, or u16 values in host order.
  const void* clut = nullptr;

 private:
  uint64_t GridProduct() const;
  void WriteValue(ZOLStream& stream, double v) const;
  void EvaluateCSAModel(double values[4]) const;
};

// 'mAB ' / 'mBA ' from serialized curve elements, a ready matrix and a ready CLUT.
class CLutTag : public CProfileTag {
 public:
  static constexpr uint32_t kHeaderSize = 32;
  static constexpr uint32_t kMatrixSize = 48;
  static constexpr uint32_t kGridFieldSize = 16;
  static constexpr uint32_t kCLUTHeaderSize = 20;

  // One set of curve elements. The blobs stay the caller's.
  struct CurveSet {
    uint8_t count = 0;
    uint32_t* sizes = nullptr;
    const uint8_t** blobs = nullptr;
  };

  CLutTag(ZOLGlobals* context, uint32_t type, uint32_t signature, uint32_t signature2 = 0,
          uint32_t signature3 = 0);
  ~CLutTag() override;

  void SetInputChannels(uint8_t n) { inputs = n; }
  void SetOutputChannels(uint8_t n) { outputs = n; }
  void SetACurve(uint8_t index, const uint8_t* blob, uint32_t size);
  void SetMCurve(uint8_t index, const uint8_t* blob, uint32_t size);
  void SetBCurve(uint8_t index, const uint8_t* blob, uint32_t size);
  // The 3 x 3 matrix row by row, then the three offsets, as s15Fixed16 words.
  void SetMatrix(const uint32_t* words) { matrix = words; }
  // One grid count per input (at most 16 inputs), precision 1 or 2, the entries.
  void SetCLUT(const uint8_t* grid, uint8_t precision, const void* data);

  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  ZOLGlobals* context;
  uint32_t type;
  uint8_t inputs = 0;
  uint8_t outputs = 0;
  CurveSet aCurves, mCurves, bCurves;
  const uint8_t* clutGrid = nullptr;
  uint8_t clutPrecision = 0;
  const void* clutData = nullptr;
  uint32_t clutPartSize = 0;
  const uint32_t* matrix = nullptr;

 private:
  void SetCurve(CurveSet& set, uint8_t channels, uint8_t index, const uint8_t* blob,
                uint32_t size);
  uint8_t ACount() const;
  uint8_t MCount() const;
  uint8_t BCount() const;
};

}  // namespace zol
