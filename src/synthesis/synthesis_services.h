// What the profile model needs of profile synthesis and analysis: the video profiles of the
// built-in catalogue and the likeness and capability tests whose answers profiles cache. Until
// that subsystem is built they throw 'nImp' (src/synthesis/synthesis_services_pending.cpp).
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// The built-in video YCbCr profile for one of the nine video codes (one new reference).
ZOLProfile* MakeVideoProfile(ZOLGlobals* context, uint32_t code);

bool IsLikeColorMatchRGB(ZOLProfile* profile);
bool IsLikeSRGB(ZOLProfile* profile);
bool CanSimulatePaperWhite(ZOLProfile* profile);
bool CanSimulateBlackInk(ZOLProfile* profile);
bool IsValidMonitorProfile(ZOLProfile* profile);

}  // namespace zol
