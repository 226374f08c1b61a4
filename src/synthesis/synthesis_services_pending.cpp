// Stand-in for the video profiles of the built-in catalogue until they are built: 'nImp'.
#include "core/exception.h"
#include "synthesis/synthesis_services.h"

namespace zol {

ZOLProfile* MakeVideoProfile(ZOLGlobals*, uint32_t) { Throw(kErrNImp); }

}  // namespace zol
