// The profile-making methods of "ZOLInterface2" for the calibrated models, and the calling
// pattern that every profile maker of profile synthesis shares:
// 1. a null result pointer answers 'parm' at once;
// 2. the context is validated, and the description string when one is passed;
// 3. a null parameter record is 'parm';
// 4. the rendering intent 4 (the header's own) becomes 1; any other is stored as given;
// 5. the worker runs under the engine lock and its profile is stored;
// 6. a ZOLException stores null and answers its code; anything else answers 'gen '.
#pragma once
#include <cstdint>

#include "core/exception.h"
#include "core/globals.h"
#include "core/making_frame.h"
#include "core/root.h"
#include "core/string.h"
#include "zol/zol_synthesis.h"

namespace zol {

class ZOLProfile;

inline constexpr uint32_t kHeaderIntent = 4;
inline constexpr uint32_t kRelativeIntent = 1;

constexpr uint32_t MakerIntent(uint32_t intent) {
  return intent == kHeaderIntent ? kRelativeIntent : intent;
}

// Steps 2 to 6 of the calling pattern around make(description), which answers a new profile;
// precheck runs after the validation and before the lock.
template <class Record, class Precheck, class Make>
uint32_t RunProfileMaker(ZOLGlobals* context, ZOLProfile** out, const Record* record,
                         ZOLString* description, Precheck&& precheck, Make&& make) noexcept {
  const ZOLString* name = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        if (description) name = ValidatedHandle<ZOLString>(description, context);
        if (!record) Throw(kErrParm);
        precheck();
      },
      [&] { return make(name); });
}

uint32_t MakeCalGray(ZOLGlobals* context, ZOLProfile** out, const ZOLCalGray* record,
                     uint32_t intent, ZOLString* description);
uint32_t MakeCalBlack(ZOLGlobals* context, ZOLProfile** out, const ZOLCalBlack* record,
                      uint32_t intent, ZOLString* description);
uint32_t MakeCalRGB(ZOLGlobals* context, ZOLProfile** out, const ZOLCalRGB* record,
                    uint32_t intent, ZOLString* description);
uint32_t MakeSimpleRGB(ZOLGlobals* context, ZOLProfile** out, const ZOLSimpleRGB* record,
                       uint32_t intent, ZOLString* description);
uint32_t MakeCalLab(ZOLGlobals* context, ZOLProfile** out, const ZOLCalLab* record,
                    uint32_t intent, ZOLString* description);
// Only flags 0 exist; any other value is 'parm'.
uint32_t MakeCalCMYK(ZOLGlobals* context, ZOLProfile** out, const ZOLCalCMYK* record,
                     uint32_t intent, ZOLString* description, uint32_t flags);
uint32_t MakeCallbackCMYK(ZOLGlobals* context, ZOLProfile** out, const ZOLCallbackCMYK* record,
                          uint32_t intent, ZOLString* description);

// The source must be an RGB profile ('uPro', raised under the lock).
uint32_t MakeLinearRGB(ZOLGlobals* context, ZOLProfile* source, ZOLProfile** out,
                       ZOLString* description);

}  // namespace zol

extern "C" {
uint32_t ZOL_MakeLinearRGB(zol::ZOLProfile* source, zol::ZOLProfile** out,
                           zol::ZOLString* description);
uint32_t ZOL_MakeCalGray(zol::ZOLProfile** out, const ZOLCalGray* record, uint32_t intent,
                         zol::ZOLString* description);
uint32_t ZOL_MakeCalBlack(zol::ZOLProfile** out, const ZOLCalBlack* record, uint32_t intent,
                          zol::ZOLString* description);
uint32_t ZOL_MakeCalRGB(zol::ZOLProfile** out, const ZOLCalRGB* record, uint32_t intent,
                        zol::ZOLString* description);
uint32_t ZOL_MakeSimpleRGB(zol::ZOLProfile** out, const ZOLSimpleRGB* record, uint32_t intent,
                           zol::ZOLString* description);
uint32_t ZOL_MakeCalLab(zol::ZOLProfile** out, const ZOLCalLab* record, uint32_t intent,
                        zol::ZOLString* description);
uint32_t ZOL_MakeCalCMYK(zol::ZOLProfile** out, const ZOLCalCMYK* record, uint32_t intent,
                         zol::ZOLString* description, uint32_t flags);
uint32_t ZOL_MakeCallbackCMYK(zol::ZOLProfile** out, const ZOLCallbackCMYK* record,
                              uint32_t intent, zol::ZOLString* description);
}  // extern "C"
