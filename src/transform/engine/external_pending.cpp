// Stand-in until external colour engines exist: no external engine can make a transform, so
// the builder uses the built-in engine instead.
#include "core/exception.h"
#include "transform/engine/external_seam.h"

namespace zol {

ZOLTransform* MakeExternalTransform(ZOLProfile*, ZOLProfile*, uint32_t, uint32_t, uint32_t) {
  Throw(kErrUCMS);
}

}  // namespace zol
