// The calibrated profile makers: each turns one calibrated model record into a new version-2.1
// memory profile, filling a profile writer tag by tag. They run under the engine lock of the
// calling method and answer a new profile reference; failures are thrown as ZOLExceptions.
#pragma once
#include <cstdint>

#include "platform/date_time.h"
#include "zol/zol_synthesis.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLString;

// The D50 white of the profile connection space.
inline constexpr double kPCSWhiteD50[3] = {0.964202880859375, 1.0, 0.82489013671875};

// A null date means now. A description string, when given, names the profile (it must have an
// ASCII form: 'bDes'); otherwise each maker writes its default text.
ZOLProfile* BuildCalGrayProfile(ZOLGlobals* context, const ZOLCalGray& record, uint32_t intent,
                                const ZOLString* description, const ZOLDateTime* date);
ZOLProfile* BuildCalBlackProfile(ZOLGlobals* context, const ZOLCalBlack& record,
                                 uint32_t intent, const ZOLString* description,
                                 const ZOLDateTime* date);
ZOLProfile* BuildCalRGBProfile(ZOLGlobals* context, const ZOLCalRGB& record, uint32_t intent,
                               const ZOLString* description, const ZOLDateTime* date);
ZOLProfile* BuildSimpleRGBProfile(ZOLGlobals* context, const ZOLSimpleRGB& record,
                                  uint32_t intent, const ZOLString* description,
                                  const ZOLDateTime* date);
ZOLProfile* BuildCalLabProfile(ZOLGlobals* context, const ZOLCalLab& record, uint32_t intent,
                               const ZOLString* description);
ZOLProfile* BuildCalCMYKProfile(ZOLGlobals* context, const ZOLCalCMYK& record,
                                uint32_t intent, const ZOLString* description);
// Samples the host's callbacks while the profile is serialized.
ZOLProfile* BuildCallbackCMYKProfile(ZOLGlobals* context, const ZOLCallbackCMYK& record,
                                     uint32_t intent, const ZOLString* description);

// The source's CalRGB model with gammas of 1 and no black, described by the given string or by
// the source's description followed by " (linear)"; a scene-referred source gives a
// scene-referred result.
ZOLProfile* BuildLinearRGBProfile(ZOLGlobals* context, ZOLProfile* source,
                                  const ZOLString* description);

}  // namespace zol
