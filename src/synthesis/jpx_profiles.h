// The JPEG 2000 CIELAB profiles: a version-4.0 '3CLR' input profile whose lut elements turn
// the code values of JPX CIELAB samples into PCS XYZ. A 2x2x2 table mixes the channels into
// the three CIE intermediate values, type-4 parametric curves apply the CIE inverse, and a
// matrix scales by the illuminant's white and adapts it to D50.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zol/zol_video_jpx.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;

inline constexpr uint32_t kJPXMinBitDepth = 1;
inline constexpr uint32_t kJPXMaxBitDepth = 38;
inline constexpr uint32_t kJPXIlluminantD50 = 0x00443530;

// The decoding that a parameter record, or the defaults, stand for: ranges and the offsets as
// fractions of full scale.
struct JPXLabDecoding {
  double rangeL, rangeA, rangeB;
  double offsetL, offsetA, offsetB;
  uint32_t illuminant;
};

// The limits of the JPX format for explicit parameters, in 64-bit arithmetic (2^38 - 1 does not
// fit 32 bits). A zero range of any channel fails too: the curves would divide by it.
bool AreValidJPXLabParams(const uint8_t bitDepths[3], const ZOLJPXLabParams& parameters);
// The defaults: RL 100, OL 0, Ra 170, Oa 2^(na-1), Rb 200, Ob 2^(nb-2) + 2^(nb-3), D50, with the
// powers taken exactly in floating point (so depths 1 and 2 give fractional offsets rather than
// shifts by a negative count).
JPXLabDecoding DefaultJPXLabDecoding(const uint8_t bitDepths[3]);
// 'parm' when the parameters fail the check.
JPXLabDecoding JPXLabDecodingOf(const uint8_t bitDepths[3], const ZOLJPXLabParams& parameters);

// The white (Xw, 1, Zw) and the adaptation from it to D50, row by row.
struct JPXIlluminant {
  double white[3];
  double adaptation[9];
};
// False for an illuminant outside the table that is no colour temperature, and for a
// temperature whose white cannot be adapted.
bool GetJPXIlluminant(uint32_t code, JPXIlluminant* out);
// The table's name, or "%.0lfK" of the colour temperature in the low 16 bits.
void FormatJPXIlluminant(uint32_t code, char* out, size_t size);
// The white of a colour temperature on the Planckian locus, interpolated in a table of 31
// temperatures; 1515 K and below take the chromaticity of the first row.
void CCTToWhite(double kelvin, double white[3]);

// Throws 'parm' for a bit depth outside 1..38, parameters that fail the check, or an
// illuminant that GetJPXIlluminant refuses. A new profile reference.
ZOLProfile* BuildJPXLabProfile(ZOLGlobals* context, const uint8_t bitDepths[3],
                               const ZOLJPXLabParams* parameters);

}  // namespace zol
