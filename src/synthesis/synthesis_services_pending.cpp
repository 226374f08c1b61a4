// Stand-ins for the services of profile synthesis and analysis until that subsystem is built:
// each answers 'nImp'. The subsystem replaces this file.
#include "core/exception.h"
#include "synthesis/synthesis_services.h"

namespace zol {

ZOLProfile* MakeVideoProfile(ZOLGlobals*, uint32_t) { Throw(kErrNImp); }
bool IsLikeColorMatchRGB(ZOLProfile*) { Throw(kErrNImp); }
bool IsLikeSRGB(ZOLProfile*) { Throw(kErrNImp); }
bool CanSimulatePaperWhite(ZOLProfile*) { Throw(kErrNImp); }
bool CanSimulateBlackInk(ZOLProfile*) { Throw(kErrNImp); }
bool IsValidMonitorProfile(ZOLProfile*) { Throw(kErrNImp); }

}  // namespace zol
