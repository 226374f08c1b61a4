// Stand-in for the optimized transforms until they are built. They replace this file.
#include "core/exception.h"
#include "optimized/optimized_services.h"

namespace zol {

ZOLTransform* MakeOptimizedTransform(ZOLTransform*, uint8_t) { Throw(kErrNImp); }

}  // namespace zol
