// A linear version of an RGB profile: its primaries, white and media white with gammas of 1
// and no black, described as the source "(linear)".
#include <cstring>

#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "synthesis/calibrated_makers.h"
#include "synthesis/model_extraction.h"
#include "zol/fourcc.h"

namespace zol {

ZOLProfile* BuildLinearRGBProfile(ZOLGlobals* context, ZOLProfile* source,
                                  const ZOLString* description) {
  ZOLCalRGB record;
  ExtractCalRGBParams(source, &record);
  for (double& g : record.gamma) g = 1.0;
  for (double& b : record.black) b = 0.0;

  ZOLStringRef made;
  if (!description) {
    ZOLStringRef sourceDescription(source->GetDescription());
    if (!sourceDescription.get()) Throw(kErrBPro);
    constexpr size_t kKept = 240;
    static constexpr char kSuffix[] = " (linear)";
    char text[256] = {};
    if (const char* ascii = sourceDescription->ASCII()) std::strncat(text, ascii, kKept);
    std::strncat(text, kSuffix, sizeof text - std::strlen(text) - 1);
    made.Reset(CreateString(context, text, nullptr));
    description = made.get();
  }
  ZOLProfileRef linear(BuildCalRGBProfile(context, record, 1, description, nullptr));
  if (!source->IsSceneReferred()) return linear.Detach();
  // A scene-referred source stays scene-referred: 'ciis' says "focal plane colorimetry
  // estimates".
  const uint8_t ciis[12] = {'s', 'i', 'g', ' ', 0, 0, 0, 0, 'f', 'p', 'c', 'e'};
  return linear->AddTag(FourCC("ciis"), sizeof ciis, ciis);
}

}  // namespace zol
