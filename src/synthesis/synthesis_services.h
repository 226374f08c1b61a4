// What the profile model needs of profile synthesis and analysis: the video profiles of the
// built-in catalogue (src/synthesis/video_profiles.cpp) and the likeness and capability tests
// whose answers profiles cache.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// The built-in video RGB profile for one of the nine video codes (one new reference); 'parm'
// for any other code.
ZOLProfile* MakeVideoProfile(ZOLGlobals* context, uint32_t code);

bool IsLikeColorMatchRGB(ZOLProfile* profile);
bool IsLikeSRGB(ZOLProfile* profile);
bool CanSimulatePaperWhite(ZOLProfile* profile);
bool CanSimulateBlackInk(ZOLProfile* profile);
bool IsValidMonitorProfile(ZOLProfile* profile);

}  // namespace zol
