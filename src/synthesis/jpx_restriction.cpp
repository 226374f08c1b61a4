// The JPEG 2000 restriction: a JPX reader must be able to use an embedded profile in its
// restricted form, a version-2 input profile that is a matrix/TRC RGB or gray TRC profile over
// PCS XYZ. Other RGB and gray profiles are rebuilt to that form from their extracted models.
#include "core/exception.h"
#include "profile/profile.h"
#include "synthesis/model_extraction.h"
#include "synthesis/profile_comparison.h"
#include "synthesis/v2_restriction.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kScanner = FourCC("scnr");
constexpr uint32_t kRelative = 1;

bool IsJPEG2000Profile(ZOLProfile* p) {
  const ZOLProfileHeader& h = p->Header();
  return (p->IsMatrixTRCRGB() || p->IsTRCGray()) && h.pcs == FourCC("XYZ ") &&
         h.deviceClass == kScanner && (h.version >> 24) == 2;
}

bool IsJPEG2000Restrictable(ZOLProfile* p) {
  if (!IsRestrictableProfile(p)) return false;
  const uint32_t space = p->Header().colorSpace;
  return space == kGray || (space == kRGB && HasPlausibleRGBColorants(p));
}

}  // namespace

ZOLProfile* BuildJPEG2000Profile(ZOLGlobals* context, ZOLProfile* profile) {
  if (profile->Header().colorSpace == kGray) {
    ProfileGrayTRC model(context);
    if (!ExtractGrayTRC(profile, kRelative, &model)) Throw(kErrUPro);
    return BuildGrayTRCProfile(profile, model, kScanner);
  }
  ProfileMatrixTRC model(context);
  if (!ExtractMatrixTRC(profile, kRelative, &model)) Throw(kErrUPro);
  return BuildMatrixTRCProfile(profile, model, kScanner);
}

uint32_t RestrictJPEG2000(ZOLGlobals* context, ZOLProfile* profile, ZOLProfile** out,
                          uint32_t* unchanged, const ZOLOptionList* options) {
  return RunRestriction(context, profile, out, unchanged, options, IsJPEG2000Profile,
                        IsJPEG2000Restrictable, BuildJPEG2000Profile);
}

}  // namespace zol
