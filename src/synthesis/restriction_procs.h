// The restriction procedures of "ZOLInterface2".
#pragma once
#include <cstdint>

#include "zol/zol_restriction.h"

extern "C" {
uint32_t ZOL_RestrictV2Profile(zol::ZOLProfile* profile, zol::ZOLProfile** out,
                               uint32_t* unchanged, const ZOLOptionList* options);
uint32_t ZOL_RestrictJPEG2000(zol::ZOLProfile* profile, zol::ZOLProfile** out,
                              uint32_t* unchanged, const ZOLOptionList* options);
}  // extern "C"
