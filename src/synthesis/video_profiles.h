// The video RGB profiles of the built-in catalogue: three standards (SDTV NTSC, SDTV PAL, HDTV
// Rec. 709) in three code ranges (64-940, full, 16-235), each a version-4.2 input profile whose
// lut elements decode the range and the Rec. 709 transfer function and apply the standard's
// primaries. Dates are fixed and the ID is computed, so a code always gives the same bytes.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;

struct VideoRange {
  double black;  // B: the code of black as a fraction of full scale
  double white;  // W: the code of white
};

struct VideoStandard {
  // RGB to XYZ, adapted to D50: rows X, Y, Z; columns R, G, B.
  double matrix[3][3];
};

struct VideoCode {
  uint32_t code;
  const char* description;
  const VideoStandard* standard;
  const VideoRange* range;
};

// The table entry of one of the nine video codes; null for any other code.
const VideoCode* FindVideoCode(uint32_t code);

// The seven parameters (g, a, b, c, d, e, f) of the 'para' type-4 functions: decode maps the
// code value to linear light, encode maps it back.
void VideoDecodeParameters(const VideoRange& range, double out[7]);
void VideoEncodeParameters(const VideoRange& range, double out[7]);

}  // namespace zol
