// The catalogue of ICC profiles built into the engine, each named by a four-character code.
// Every built-in profile is a memory profile over read-only bytes stored in the engine, parsed
// like any other profile and, while anyone holds it, shared as one object: a second request
// while the first profile is referenced answers the same object.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLProfile;

// A new reference to the built-in profile of the code, or null for a code without one. The
// nine video codes are made by the video profile maker.
ZOLProfile* MakeBuiltInProfile(ZOLGlobals* context, uint32_t code);

// Loaders of single built-in profiles; each answers a new reference.
ZOLProfile* MakeBuiltInLabD50Profile(ZOLGlobals* context, uint8_t lut16);
ZOLProfile* MakeBuiltInPCSXYZProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInFlatXYZProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInAppleRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInQuenzRGB1998Profile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInColorMatchRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInMbt5Profile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInMbt9Profile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInLinearROMMRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInSRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInSGrayProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInROMMRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInESRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInScRGBProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInSYCC8Profile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInESYCC8Profile(ZOLGlobals* context);
// The second "e-sYCC 8-bit" profile, without a code, which the bit-depth converter loads.
ZOLProfile* MakeBuiltInESYCC8ConverterProfile(ZOLGlobals* context);
// "sYCC 16-bit", without a code, which the bit-depth converter loads.
ZOLProfile* MakeBuiltInSYCC16Profile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInDeuteranopiaProfile(ZOLGlobals* context);
ZOLProfile* MakeBuiltInProtanopiaProfile(ZOLGlobals* context);

// The codes that the colour environment offers in its lists (14) and those it knows without
// listing them (5), in catalogue order. An index at or above the count gives 'parm'.
uint32_t CountListedBuiltInProfiles();
uint32_t GetListedBuiltInProfileCode(uint32_t index);
uint32_t CountUnlistedBuiltInProfiles();
uint32_t GetUnlistedBuiltInProfileCode(uint32_t index);

}  // namespace zol
