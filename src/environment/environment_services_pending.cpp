// Stand-in for the profile database's lookup by description until the colour environment is
// built: it answers 'nImp' after the checks of the method. The colour environment replaces
// this file.
#include "core/exception.h"
#include "environment/environment_services.h"

namespace zol {

uint32_t ProfileFromDescription(ZOLGlobals*, ZOLProfile** out, ZOLString*) {
  if (!out) return kErrParm;
  *out = nullptr;
  return kErrNImp;
}

}  // namespace zol
