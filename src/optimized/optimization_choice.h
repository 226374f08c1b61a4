// The two tests of the optimization choice that sample the transform, for the choice itself and
// its tests. The choice's entry points are in optimized_services.h.
#pragma once

namespace zol {

class ZOLTransform;

// Whether a Lab to flat XYZ transform equals the closed CIE formula of ZOLStandardLabToXYZ
// within 10 units (of 1/32768) on a 16^3 grid of 8-bit Lab. Locks the transform for the test.
bool IsStandardLabToXYZ(ZOLTransform* t);

// For a CMYK to XYZ transform: whether an ink alone or two inks overprinted at full strength
// (no black) land outside the Lab range (L* 0..100, a* and b* -128..128) that the CMYK to XYZ
// fast form stores. False for any other pair of spaces.
bool ProbeInksOutsideLab(ZOLTransform* t);

}  // namespace zol
