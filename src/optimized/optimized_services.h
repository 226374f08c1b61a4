// What the transform engine needs of the optimized transforms: the fast form of a transform.
// Until the optimized transforms are built it throws 'nImp'
// (src/optimized/optimized_services_pending.cpp); no transform asks for it yet, since none
// answers CanOptimize.
#pragma once
#include <cstdint>

namespace zol {

class ZOLTransform;

// A new reference: a fast form of the transform, or the transform itself.
ZOLTransform* MakeOptimizedTransform(ZOLTransform* source, uint8_t quality);

}  // namespace zol
