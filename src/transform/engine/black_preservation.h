// CMYK black preservation: a CMYK to CMYK grid that keeps black-only ink black-only (and with
// 'pall' pure cyan, magenta and yellow pure) with the luminance of the source ink matched on the
// destination's own ink ramp, the rest of the grid bent smoothly toward those targets. The
// black shift also puts the neutral axis of the RGB to CMYK gray-to-K grid into black ink.
#pragma once
#include <cstdint>

namespace zol {

class ZOLProfile;
class ZOLTransform;

// Four inks as fractions 0..1 (0 no ink), in the order C, M, Y, K.
struct ZOLInks {
  float c, m, y, k;
};

// A new reference to the black-preserving engine transform built around the plain CMYK to CMYK
// transform. Failures pass on; the factory then keeps the plain transform.
ZOLTransform* BuildCMYKToCMYKBlackPreserving(ZOLTransform* plain, ZOLProfile* source,
                                             ZOLProfile* destination, uint32_t intentWord,
                                             uint16_t sourceBlackL, uint16_t destinationBlackL,
                                             uint8_t runLength, uint8_t preserveAll);

// For each of the n source steps (luminance a[i], darkest first) the 15-bit position
// (0..32768) on the m-step destination ramp b with the same luminance. The ramps are taken as
// given and rebased in place: the darkest step becomes 0 and the shift fades toward paper.
void MatchRampsByLuminance(uint32_t n, uint16_t* a, uint32_t m, uint16_t* b, uint16_t* out);

// Moves P toward the primary's target t by how close P is to the primary's plain result o.
ZOLInks PreservePrimaryShift(const ZOLInks& p, const ZOLInks& o, const ZOLInks& t);

// Moves the node's inks n toward the black target t (plain black result o) along a direction
// that trades the coloured inks for black; w (0 on the neutral axis) widens the band the shift
// keeps away from the target.
ZOLInks PreserveBlackShift(const ZOLInks& n, float w, const ZOLInks& o, const ZOLInks& t);

}  // namespace zol
