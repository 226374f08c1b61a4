// Pieces shared by the makers that assemble version-4 lut elements from ready parts (the video
// and the JPEG 2000 CIELAB profiles): curve elements serialized once into buffers that the
// elements point at, the matrix words, the perceptual reference black of the PCS, and the
// finish that stamps the profile ID before the bytes become a profile.
#pragma once
#include <cstdint>

#include "zol/zol_profile.h"

namespace zol {

class CProfileTag;
class CProfileWriter;
class ZOLGlobals;
class ZOLProfile;

// PCS XYZ in a lut element: 1.0 is held as 32768/65535, and the reciprocal undoes it.
inline constexpr double kPCSXYZEncode = 32768.0 / 65535.0;
inline constexpr double kPCSXYZDecode = 65535.0 / 32768.0;

// The perceptual reference medium black and the factors k = 1 - black / D50 that scale
// colorimetric XYZ so that D50 stays D50 and zero lands on the black.
inline constexpr double kPerceptualBlack[3] = {0.00336, 0.0034731, 0.00287};
inline constexpr double kPerceptualScale[3] = {0.9965152457996266, 0.9965269, 0.9965207903988362};
// The same black as raw s15Fixed16 offsets of an element whose output is the encoded PCS.
inline constexpr uint32_t kPerceptualBlackOffsets[3] = {110, 114, 94};

// The identity curve element: 'curv' with no entries.
inline constexpr uint32_t kIdentityCurveSize = 12;
extern const uint8_t kIdentityCurve[kIdentityCurveSize];

// The bytes of one tag element, serialized through a big-endian stream into the context's
// memory; freed with the object.
class SerializedElement {
 public:
  SerializedElement(ZOLGlobals* context, CProfileTag& tag);
  ~SerializedElement();
  SerializedElement(const SerializedElement&) = delete;
  SerializedElement& operator=(const SerializedElement&) = delete;

  const uint8_t* data() const { return bytes_; }
  uint32_t size() const { return size_; }

 private:
  ZOLGlobals* context_;
  uint8_t* bytes_ = nullptr;
  uint32_t size_ = 0;
};

// A 'para' element of the function type over the parameters (ICC order g, a, b, ...).
class SerializedParametricCurve : public SerializedElement {
 public:
  SerializedParametricCurve(ZOLGlobals* context, uint16_t type, const double* parameters);
};

// A lut element's matrix word: s15Fixed16 of v, rounded as floor(v x 65536 + 0.5), negatives
// in two's complement; 'parm' beyond the field.
uint32_t EncodeLutMatrixWord(double v);

// The header of a version-4.2 RGB input profile over PCS XYZ made by the engine: relative
// intent, the D50 illuminant as headers carry it, the given date (year, month, day, hour,
// minute, second).
ZOLProfileHeader MakeScannerRGBHeader(const uint16_t date[6]);

// The twelve matrix words of a lut element: m with rows scaled by row[i] and columns by
// column[j], then the offsets as given (already raw words).
void MakeLutMatrixWords(const double m[3][3], const double row[3], const double column[3],
                        const uint32_t offsets[3], uint32_t out[12]);

// Serializes the writer's profile, writes its profile ID into the bytes and answers the memory
// profile made of them (a new reference).
ZOLProfile* FinishWithProfileID(CProfileWriter& writer);

}  // namespace zol
