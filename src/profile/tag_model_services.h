// What the curve and table tags need of the colour models above the profile layer: the
// adaptation matrix and CIE helpers of the transform engine, the parsed PostScript colour
// spaces of profile synthesis, and the host's CMYK callbacks. The profile layer only declares
// them; the models are implemented by the layers that own them.
#pragma once
#include <cstdint>

namespace zol {

// An affine map of three values: three rows of three coefficients and an offset. Row r maps
// (x0, x1, x2) to m[r][0] x0 + m[r][1] x1 + m[r][2] x2 + m[r][3]. The profile layer uses the
// map and its inverse; the transform engine implements it with the rest of its colour maths
// (transform/colour_math.h).
struct ICC3by4Matrix {
  double m[3][4] = {};

  void Assign(const ICC3by4Matrix& other);
  void SetZero();
  void SetIdentity();
  // Nine coefficients column by column (element 3c + r is m[r][c]); offsets 0.
  void SetFromColumns(const double columns[9]);
  // The Bradford cone-response matrix.
  void SetBradford();
  // From (u, v, w) = 0.625 (116 f(X/Xw) - 16) / 100 and likewise for Y and Z, to the engine's
  // normalised Lab: L*/100, a*/256 + 0.5, b*/256 + 0.5.
  void SetLabFromF();
  // The inverse of SetLabFromF.
  void SetFFromLab();
  void Apply(double* x, double* y, double* z) const;
  // Replaces the values by the rows applied to them, each plus its row's offset.
  void ApplyToVector(double values[3]) const;
  // Replaces the map by its inverse; false, leaving it as it was, when the absolute
  // determinant of the 3 x 3 part is at most 1e-6.
  bool Invert();
  // This = a . b as affine maps, b applied first.
  void SetProduct(const ICC3by4Matrix& a, const ICC3by4Matrix& b);
  // Rounds every entry to a multiple of 1/scale, carrying each rounding error into the next
  // entry of its row (offset first, then coefficients 0, 1, 2), so the row's sum of errors
  // does not grow with the rounding.
  void RoundWithCarry(double scale);
  // The offsets, magnitudes below 1e-6 as 0.
  void GetOffsets(double out[3]) const;
  // The offsets of the inverse negated (M^-1 t), magnitudes below 1e-6 as 0; 'bPro' when the
  // matrix is singular.
  void GetInverseOffsets(double out[3]) const;
};

// The Bradford adaptation from one white to another (offsets 0); false when a component of
// either white taken through the Bradford matrix is not positive.
bool ComputeBradfordAdaptation(ICC3by4Matrix* out, double sourceX, double sourceY,
                               double sourceZ, double destinationX, double destinationY,
                               double destinationZ);

// CIE L* of a relative luminance; a negative ratio gives the negated L* of its magnitude.
double ConvertYToLStar(double ratio);

// A parsed PostScript CIE-based colour space, as far as the table and curve tags sample it.
class ZOLCSADescriptor {
 public:
  virtual ~ZOLCSADescriptor() = default;
  // 1 CIEBasedA, 2 CIEBasedABC, 3 CIEBasedDEF, 4 CIEBasedDEFG.
  virtual uint32_t Kind() const = 0;
  // 2 asks for 16-bit tables.
  virtual uint32_t PrecisionWish() const = 0;
  // Used when it lies in 3..64.
  virtual uint32_t GridSizeWish() const = 0;
  virtual void WhitePoint(double xyz[3]) const = 0;
  // XYZ of one input; with normalized set the inputs are fractions 0..1 of the ranges.
  virtual void EvaluateCSA(double xyz[3], bool normalized, double a, double b, double c,
                           double d) const = 0;
};

// A decode procedure of a PostScript colour space.
class ZOLCSADecode {
 public:
  virtual ~ZOLCSADecode() = default;
  // x clamped to [minimum, maximum] and passed through the procedure.
  virtual double ApplyCSADecode(double minimum, double maximum, double x) const = 0;
};

// The host's CMYK callbacks. Forward: CMYK in 0..1 to Lab (L 0..100). Reverse: Lab to CMYK,
// clearing the in-gamut word (preset to 1) for a colour out of gamut.
using CMYKToLabProc = void (*)(const double cmyk[4], double lab[3]);
using LabToCMYKProc = void (*)(const double lab[3], double cmyk[4], uint32_t* inGamut);

}  // namespace zol
