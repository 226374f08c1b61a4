// The two code tables of the built-in catalogue that the colour environment offers. They stand
// alone, without the rest of the engine, so that zolhost lists the codes through the same
// enumerating functions.
#include "core/exception.h"
#include "profile/builtin_profiles.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kListedCodes[] = {
    FourCC("LD50"), FourCC("sRGB"), FourCC("aRGB"), FourCC("QZ98"), FourCC("cmat"),
    FourCC("GG18"), FourCC("GG22"), FourCC("DG10"), FourCC("DG15"), FourCC("DG20"),
    FourCC("DG25"), FourCC("DG30"), FourCC("mbt5"), FourCC("mbt9"),
};
constexpr uint32_t kUnlistedCodes[] = {
    FourCC("sGra"), FourCC("rRGB"), FourCC("esRG"), FourCC("sYC8"), FourCC("esY8"),
};

}  // namespace

uint32_t CountListedBuiltInProfiles() { return sizeof kListedCodes / sizeof kListedCodes[0]; }

uint32_t GetListedBuiltInProfileCode(uint32_t index) {
  if (index >= CountListedBuiltInProfiles()) Throw(kErrParm);
  return kListedCodes[index];
}

uint32_t CountUnlistedBuiltInProfiles() {
  return sizeof kUnlistedCodes / sizeof kUnlistedCodes[0];
}

uint32_t GetUnlistedBuiltInProfileCode(uint32_t index) {
  if (index >= CountUnlistedBuiltInProfiles()) Throw(kErrParm);
  return kUnlistedCodes[index];
}

}  // namespace zol
