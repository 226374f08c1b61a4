// Stand-in for the optimization choice until it is built. It replaces this file.
#include "core/exception.h"
#include "optimized/optimized_services.h"

namespace zol {

ZOLTransform* MakeOptimizedTransform(ZOLTransform*, uint8_t) { Throw(kErrNImp); }

bool CanOptimizeTransform(ZOLTransform*) { return false; }

ZOLTransform* MakeOptimizedRGBtoRGBOverRangeConcat(ZOLGlobals*, ZOLTransform*, ZOLTransform*,
                                                   uint8_t) {
  Throw(kErrNImp);
}

}  // namespace zol
