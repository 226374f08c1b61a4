// The procedures of "ZOLInterface2" that read simple models back out of profiles and compare
// and query profiles.
#pragma once
#include <cstdint>

#include "zol/zol_synthesis.h"

namespace zol {
class ZOLProfile;
}

extern "C" {
uint32_t ZOL_ExtractCalGray(zol::ZOLProfile* profile, ZOLCalGray* out, uint32_t* exact);
uint32_t ZOL_ExtractCalBlack(zol::ZOLProfile* profile, ZOLCalBlack* out, uint32_t* exact);
uint32_t ZOL_ExtractCalRGB(zol::ZOLProfile* profile, ZOLCalRGB* out, uint32_t* exact);
uint32_t ZOL_ExtractCalLab(zol::ZOLProfile* profile, ZOLCalLab* out, uint32_t* exact);
uint32_t ZOL_ExtractSimpleRGB(zol::ZOLProfile* profile, ZOLSimpleRGB* out, uint32_t* exact);
uint32_t ZOL_ExtractGamma(zol::ZOLProfile* profile, double* gamma, int32_t fitCurve);
uint32_t ZOL_ProfilesEquivalent(zol::ZOLProfile* a, zol::ZOLProfile* b, uint32_t* answer);
uint32_t ZOL_ProfilesMatch(zol::ZOLProfile* a, zol::ZOLProfile* b, uint32_t* answer);
uint32_t ZOL_QueryProfile(zol::ZOLProfile* profile, uint32_t query, uint32_t* answer);
}  // extern "C"
