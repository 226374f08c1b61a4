// "MakeCalCSA": a profile from the host's parsed PostScript CIE-based colour space, following
// the calling pattern of the calibrated makers (synthesis/maker_procs.h). The record is copied
// whole before the engine lock is taken; the worker reads, and the profile's tags sample, the
// copy.
#pragma once
#include <cstdint>

#include "zol/zol_csa.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLString;

uint32_t MakeCalCSA(ZOLGlobals* context, ZOLProfile** out, const ::ZOLCSADescriptor* record,
                    uint32_t intent, ZOLString* description);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeCalCSA(zol::ZOLProfile** out, const ZOLCSADescriptor* record, uint32_t intent,
                        zol::ZOLString* description);
}  // extern "C"
