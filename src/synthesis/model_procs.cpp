#include "synthesis/model_procs.h"

#include "core/interface2.h"
#include "core/startup.h"
#include "synthesis/model_extraction.h"
#include "synthesis/profile_comparison.h"

using namespace zol;

extern "C" {

uint32_t ZOL_ExtractCalGray(ZOLProfile* profile, ZOLCalGray* out, uint32_t* exact) {
  return Frame([&] { return ExtractCalGray(GlobalEngine(), profile, out, exact); });
}
uint32_t ZOL_ExtractCalBlack(ZOLProfile* profile, ZOLCalBlack* out, uint32_t* exact) {
  return Frame([&] { return ExtractCalBlack(GlobalEngine(), profile, out, exact); });
}
uint32_t ZOL_ExtractCalRGB(ZOLProfile* profile, ZOLCalRGB* out, uint32_t* exact) {
  return Frame([&] { return ExtractCalRGB(GlobalEngine(), profile, out, exact); });
}
uint32_t ZOL_ExtractCalLab(ZOLProfile* profile, ZOLCalLab* out, uint32_t* exact) {
  return Frame([&] { return ExtractCalLab(GlobalEngine(), profile, out, exact); });
}
uint32_t ZOL_ExtractSimpleRGB(ZOLProfile* profile, ZOLSimpleRGB* out, uint32_t* exact) {
  return Frame([&] { return ExtractSimpleRGB(GlobalEngine(), profile, out, exact); });
}
uint32_t ZOL_ExtractGamma(ZOLProfile* profile, double* gamma, int32_t fitCurve) {
  return Frame([&] { return ExtractGamma(GlobalEngine(), profile, gamma, fitCurve); });
}
uint32_t ZOL_ProfilesEquivalent(ZOLProfile* a, ZOLProfile* b, uint32_t* answer) {
  return Frame([&] { return ProfilesEquivalent(GlobalEngine(), a, b, answer); });
}
uint32_t ZOL_ProfilesMatch(ZOLProfile* a, ZOLProfile* b, uint32_t* answer) {
  return Frame([&] { return ProfilesMatch(GlobalEngine(), a, b, answer); });
}
uint32_t ZOL_QueryProfile(ZOLProfile* profile, uint32_t query, uint32_t* answer) {
  return Frame([&] { return QueryProfile(GlobalEngine(), profile, query, answer); });
}

}  // extern "C"
