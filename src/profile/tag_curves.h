// Curve tags of the profile writer ('curv', 'para') and the records in which profile makers
// hand over curves and tables taken from existing profiles.
#pragma once
#include <cstdint>

#include "profile/tag_model_services.h"
#include "profile/writer.h"
#include "zol/zol_synthesis.h"  // ProfileCurveTable, which hosts hand in too

namespace zol {

class ZOLGlobals;

// Linear interpolation in a table over [0, 1]; x outside it extrapolates the end segments. No
// table, or fewer than two entries, give x.
double InterpolateCurveTable(const ProfileCurveTable* table, double x);

// CIE Lab of XYZ relative to a white.
void XYZToLab(const double xyz[3], const double white[3], double lab[3]);

// An RGB matrix/TRC model: matrix row c is the XYZ of colorant c (red, green, blue).
struct ProfileMatrixTRC {
  explicit ProfileMatrixTRC(ZOLGlobals* context);
  ~ProfileMatrixTRC();
  ProfileMatrixTRC(const ProfileMatrixTRC&) = delete;
  ProfileMatrixTRC& operator=(const ProfileMatrixTRC&) = delete;

  ZOLGlobals* context;
  double matrix[3][3] = {};
  ProfileCurveTable trc[3];
};

struct ProfileGrayTRC {
  explicit ProfileGrayTRC(ZOLGlobals* context);
  ~ProfileGrayTRC();
  ProfileGrayTRC(const ProfileGrayTRC&) = delete;
  ProfileGrayTRC& operator=(const ProfileGrayTRC&) = delete;

  ZOLGlobals* context;
  ProfileCurveTable trc;
};

// A lut8/lut16 model taken from a profile or made from a PostScript colour space.
struct ProfileLutDescription {
  static constexpr uint32_t kMaxChannels = 4;
  explicit ProfileLutDescription(ZOLGlobals* context);
  ~ProfileLutDescription();
  ProfileLutDescription(const ProfileLutDescription&) = delete;
  ProfileLutDescription& operator=(const ProfileLutDescription&) = delete;

  // Matrices, curves, grid, precision and CLUT; spaces and channel counts take no part.
  bool operator==(const ProfileLutDescription& other) const;

  ZOLGlobals* context;
  uint32_t inputSpace;
  uint32_t outputSpace;
  uint32_t inputChannels = 0;
  uint32_t outputChannels = 0;
  double matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  ProfileCurveTable inputCurves[kMaxChannels];
  uint32_t gridPoints = 0;
  uint32_t precision = 2;  // bytes per CLUT entry
  void* clut = nullptr;    // owned
  ProfileCurveTable outputCurves[kMaxChannels];
};

// 'para'. The parameters are kept by pointer.
class CParametricCurveTag : public CProfileTag {
 public:
  static constexpr uint32_t kHeaderSize = 12;
  CParametricCurveTag(uint32_t signature, uint32_t signature2 = 0, uint32_t signature3 = 0);
  void SetFunction(uint16_t type, const double* parameters);
  // 1, 3, 4, 5, 7 for the types 0 to 4; 0 for any other type or without parameters.
  uint32_t ParameterCount() const;
  // 0 without parameters: such a tag is never written.
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  uint16_t functionType = 0xFFFF;
  const double* parameters = nullptr;
};

// 'curv': a table, a sampled PostScript decode procedure or colour space, or a gamma with an
// optional black offset.
class CTRCTag : public CProfileTag {
 public:
  static constexpr uint32_t kHeaderSize = 12;
  static constexpr uint32_t kSampledCount = 256;
  CTRCTag(uint32_t signature, uint32_t signature2 = 0, uint32_t signature3 = 0);
  // The offset is rounded to a multiple of 1/65535.
  void SetGamma(double gamma, double offset);
  // A one-entry table is a gamma; any other table is kept by pointer.
  void SetCurve(const ProfileCurveTable* table, double offset);
  uint32_t GetSize() override;
  void Write(ZOLStream& stream) override;

  double gamma = 1.0;
  double offset = 0.0;
  const ProfileCurveTable* table = nullptr;
  const ZOLCSADecode* decode = nullptr;
  double decodeDivisor = 1.0;
  const ZOLCSADescriptor* colorSpace = nullptr;

 private:
  // Entry i of the 256 sampled entries of the decode, colour-space and offset forms.
  uint16_t SampledEntry(uint32_t i) const;
};

}  // namespace zol
