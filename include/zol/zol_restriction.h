// The procedure types of the restriction methods of "ZOLInterface2": a profile in the form a
// version-2 reader or a JPEG 2000 reader can use. Each answers the profile itself when it is
// usable unchanged (unchanged 1), else a rebuilt profile (unchanged 0), a new reference in
// either case (released with UnReferenceProfile). Either out pointer may be null; with no
// profile result the call only says whether the profile is usable or can be restricted. A
// profile that cannot be restricted answers 'uPro'.
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
}

extern "C" {

// A version-2 profile: a sampled table profile, or a gray TRC profile for gray.
typedef uint32_t (*ZOL_RestrictV2ProfileProc2)(zol::ZOLProfile* profile, zol::ZOLProfile** out,
                                               uint32_t* unchanged, const ZOLOptionList* options);
// A version-2 'scnr' matrix/TRC RGB or gray TRC profile over PCS XYZ.
typedef uint32_t (*ZOL_RestrictJPEG2000Proc2)(zol::ZOLProfile* profile, zol::ZOLProfile** out,
                                              uint32_t* unchanged, const ZOLOptionList* options);

}  // extern "C"
