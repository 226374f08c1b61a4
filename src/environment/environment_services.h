// The colour environment's profile lookups that the profile model and the procedure table
// reach: by built-in code, and by description in the profile database.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLString;

// Implementation of the interface method: *out = a new reference to the profile of the code;
// 'wCMY', 'wGry' and 'wRGB' give 'parm', a code without a profile 'uPrC' (out = null).
uint32_t ProfileFromCode(ZOLGlobals* context, ZOLProfile** out, uint32_t code);

// *out = a new reference to the database profile whose description matches; 'misP' when none
// does (src/environment/database/).
uint32_t ProfileFromDescription(ZOLGlobals* context, ZOLProfile** out, ZOLString* description);

}  // namespace zol

extern "C" {
uint32_t ZOL_ProfileFromCode(zol::ZOLProfile** out, uint32_t code);
}  // extern "C"
