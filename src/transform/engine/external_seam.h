// The transform an external colour engine makes from profiles. Until external engines are
// built the maker raises 'uCMS' (engine/external_pending.cpp), and every request falls back to
// the built-in engine.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLProfile;

ZOLTransform* MakeExternalTransform(ZOLProfile* source, ZOLProfile* destination,
                                    uint32_t intentWord, uint32_t engineKind, uint32_t cmmID);

}  // namespace zol
