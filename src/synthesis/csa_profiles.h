// Profiles from PostScript CIE-based colour spaces: the evaluator that computes XYZ from the
// host's parsed record, the classification of the space and the choice of the simplest profile
// form that reproduces it (matrix and tone curves, a gray curve, a Lab space, a copied table or
// a sampled table). The profile writer's curve and table tags sample the space through the
// adapters below while the profile is serialized. Failures are thrown as ZOLExceptions.
#pragma once
#include <cstdint>
#include <memory>

#include "profile/tag_model_services.h"
#include "zol/zol_csa.h"

namespace zol {

class CProfileWriter;
class ZOLGlobals;
class ZOLProfile;
class ZOLString;

using CSARecord = ::ZOLCSADescriptor;
using CSADecodeRecord = ::ZOLCSADecode;

inline constexpr uint32_t kCSAKindA = 1;
inline constexpr uint32_t kCSAKindABC = 2;
inline constexpr uint32_t kCSAKindDEF = 3;
inline constexpr uint32_t kCSAKindDEFG = 4;
inline constexpr uint32_t kCSADecodeIdentity = 0;
inline constexpr uint32_t kCSADecodeSampled = 5;
inline constexpr uint32_t kCSADecodeSamples = 256;

// x clamped to [minimum, maximum] (NaN as the minimum) and decoded; 'parm' for an unknown kind
// or a sampled procedure without samples.
double ApplyCSADecode(const CSADecodeRecord& decode, double minimum, double maximum, double x);

// XYZ of one input. With fractional set each input is a fraction 0..1 of its range (rangeABC
// for CIEBasedA and ABC, rangeDEFG for DEF and DEFG). Unused inputs are ignored. 'parm' for an
// unknown kind, decode kind, a missing table or row, a grid below 2 or an empty index range.
void EvaluateCSA(const CSARecord& record, double xyz[3], uint8_t fractional, double a, double b,
                 double c, double d);
// EvaluateCSA with fractional inputs, as CIE Lab relative to the record's white.
void EvaluateCSAToLab(const CSARecord& record, double lab[3], double a, double b, double c,
                      double d);

// The data colour space of the profile: 'GRAY', 'XYZ ', 'RGB ', 'YCbr', '3CLR', 'CMYK', '4CLR'.
uint32_t ClassifyCSAColorSpace(const CSARecord& record);
bool IsXYZCSA(const CSARecord& record);
bool IsRGBLikeCSA(const CSARecord& record);
bool IsYCCLikeCSA(const CSARecord& record);
bool IsCMYKLikeCSA(const CSARecord& record);
bool HasFullLabRanges(const CSARecord& record);
// Whether the space maps its component values as CIE L*a*b* relative to its white, over the
// limits L min, max, a* min, max, b* min, max.
bool IsLabCSA(const CSARecord& record, const double limits[6]);
// For a Lab space: whether its ranges are full, and the 8-bit clamp curves of L*, a*, b*
// (256 entries each). False for other spaces; either output may be null.
bool BuildCSALabCurves(const CSARecord& record, uint8_t* full, uint8_t curves[768]);
void EstimateCSAWhite(const CSARecord& record, double white[3]);

// The profile layer's view of a record: what the table and curve tags sample.
class CSAColorSpace final : public ZOLCSADescriptor {
 public:
  explicit CSAColorSpace(const CSARecord& record) : record_(record) {}
  uint32_t Kind() const override { return record_.kind; }
  uint32_t PrecisionWish() const override { return record_.precision; }
  uint32_t GridSizeWish() const override { return record_.gridOverride; }
  void WhitePoint(double xyz[3]) const override;
  void EvaluateCSA(double xyz[3], bool normalized, double a, double b, double c,
                   double d) const override;

 private:
  const CSARecord& record_;
};

// A decode procedure as the tone-curve tag samples it: the record's own or one of 256 samples
// made by the fit.
class CSADecodeProcedure final : public ZOLCSADecode {
 public:
  CSADecodeProcedure() = default;
  void Assign(const CSADecodeRecord& decode) { decode_ = decode; }
  // A sampled procedure over the given samples, copied.
  void AssignSamples(const double samples[kCSADecodeSamples]);
  const CSADecodeRecord& Record() const { return decode_; }
  double ApplyCSADecode(double minimum, double maximum, double x) const override;

 private:
  CSADecodeRecord decode_{kCSADecodeIdentity, nullptr};
  double own_[kCSADecodeSamples] = {};
};

// The matrix form: per channel a decode procedure over [0, 1] and its divisor, and the 3 x 3
// matrix from the decoded values to XYZ relative to the space's white.
struct CSAMatrixTRCFit {
  CSADecodeProcedure decodes[3];
  double divisors[3] = {1, 1, 1};
  ICC3by4Matrix matrix;
};
bool FitCSAMatrixTRC(const CSARecord& record, uint32_t colorSpace, CSAMatrixTRCFit* fit);

// The copied-table form for a DEF or DEFG table that holds profile-encoded Lab or XYZ; null
// when the table does not qualify (the caller then samples the space).
ZOLProfile* BuildCSATableProfile(ZOLGlobals* context, const CSARecord& record,
                                 CProfileWriter& writer, uint32_t colorSpace,
                                 const ZOLString* description);
// Names the profile by the description's ASCII form, else by "Profile %u from PostScript CSA"
// with the CRC-32 of the profile written without a description; a new reference.
ZOLProfile* FinishCSAProfile(ZOLGlobals* context, CProfileWriter& writer,
                             const ZOLString* description);
// The worker of "MakeCalCSA", over the caller's copy of the record (the absolute intent scales
// its matrixLMN). The copy must outlive the call: the tags sample it while serializing.
ZOLProfile* BuildCalCSAProfile(ZOLGlobals* context, CSARecord& record, uint32_t intent,
                               const ZOLString* description);

}  // namespace zol
