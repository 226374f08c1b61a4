// Stand-ins for the transform engine's services until that engine is built: each answers
// 'nImp', so every profile fact that needs a transform reports that code instead of a value.
// The transform engine replaces this file.
#include "core/exception.h"
#include "transform/transform_services.h"

namespace zol {

ZOLTransform* BuildColorTransform(ZOLProfile*, ZOLProfile*, uint32_t,
                                  const ZOLTransformBuildOptions&, uint32_t, uint32_t,
                                  uint32_t) {
  Throw(kErrNImp);
}

uint16_t DetectSourceBlackPoint(ZOLProfile*, uint32_t, uint32_t, uint32_t) { Throw(kErrNImp); }

uint16_t DetectDestinationBlackPoint(ZOLProfile*, uint32_t, uint32_t, uint32_t) {
  Throw(kErrNImp);
}

bool IsGrayProfileInverted(ZOLProfile*, uint32_t, uint32_t) { Throw(kErrNImp); }

}  // namespace zol
