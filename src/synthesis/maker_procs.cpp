#include "synthesis/maker_procs.h"

#include "core/interface2.h"
#include "core/startup.h"
#include "profile/profile.h"
#include "synthesis/calibrated_makers.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

void NoPrecheck() {}

}  // namespace

uint32_t MakeCalGray(ZOLGlobals* context, ZOLProfile** out, const ZOLCalGray* record,
                     uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  return RunProfileMaker(context, out, record, description, NoPrecheck, [&](const ZOLString* d) {
    return BuildCalGrayProfile(context, *record, MakerIntent(intent), d, nullptr);
  });
}

uint32_t MakeCalBlack(ZOLGlobals* context, ZOLProfile** out, const ZOLCalBlack* record,
                      uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  return RunProfileMaker(context, out, record, description, NoPrecheck, [&](const ZOLString* d) {
    return BuildCalBlackProfile(context, *record, MakerIntent(intent), d, nullptr);
  });
}

uint32_t MakeCalRGB(ZOLGlobals* context, ZOLProfile** out, const ZOLCalRGB* record,
                    uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  return RunProfileMaker(context, out, record, description, NoPrecheck, [&](const ZOLString* d) {
    return BuildCalRGBProfile(context, *record, MakerIntent(intent), d, nullptr);
  });
}

uint32_t MakeSimpleRGB(ZOLGlobals* context, ZOLProfile** out, const ZOLSimpleRGB* record,
                       uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  return RunProfileMaker(context, out, record, description, NoPrecheck, [&](const ZOLString* d) {
    return BuildSimpleRGBProfile(context, *record, MakerIntent(intent), d, nullptr);
  });
}

uint32_t MakeCalLab(ZOLGlobals* context, ZOLProfile** out, const ZOLCalLab* record,
                    uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  return RunProfileMaker(context, out, record, description, NoPrecheck, [&](const ZOLString* d) {
    return BuildCalLabProfile(context, *record, MakerIntent(intent), d);
  });
}

uint32_t MakeCalCMYK(ZOLGlobals* context, ZOLProfile** out, const ZOLCalCMYK* record,
                     uint32_t intent, ZOLString* description, uint32_t flags) {
  if (!out) return kErrParm;
  return RunProfileMaker(
      context, out, record, description,
      [&] {
        if (flags != 0) Throw(kErrParm);
      },
      [&](const ZOLString* d) {
        return BuildCalCMYKProfile(context, *record, MakerIntent(intent), d);
      });
}

uint32_t MakeCallbackCMYK(ZOLGlobals* context, ZOLProfile** out, const ZOLCallbackCMYK* record,
                          uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  return RunProfileMaker(context, out, record, description, NoPrecheck, [&](const ZOLString* d) {
    return BuildCallbackCMYKProfile(context, *record, MakerIntent(intent), d);
  });
}

uint32_t MakeLinearRGB(ZOLGlobals* context, ZOLProfile* source, ZOLProfile** out,
                       ZOLString* description) {
  if (!out) return kErrParm;
  ZOLProfile* from = nullptr;
  const ZOLString* name = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        from = ValidatedHandle<ZOLProfile>(source, context);
        if (description) name = ValidatedHandle<ZOLString>(description, context);
      },
      [&] {
        if (from->Header().colorSpace != FourCC("RGB ")) Throw(kErrUPro);
        return BuildLinearRGBProfile(context, from, name);
      });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeCalGray(ZOLProfile** out, const ZOLCalGray* record, uint32_t intent,
                         ZOLString* description) {
  return Frame([&] { return MakeCalGray(GlobalEngine(), out, record, intent, description); });
}
uint32_t ZOL_MakeCalBlack(ZOLProfile** out, const ZOLCalBlack* record, uint32_t intent,
                          ZOLString* description) {
  return Frame([&] { return MakeCalBlack(GlobalEngine(), out, record, intent, description); });
}
uint32_t ZOL_MakeCalRGB(ZOLProfile** out, const ZOLCalRGB* record, uint32_t intent,
                        ZOLString* description) {
  return Frame([&] { return MakeCalRGB(GlobalEngine(), out, record, intent, description); });
}
uint32_t ZOL_MakeSimpleRGB(ZOLProfile** out, const ZOLSimpleRGB* record, uint32_t intent,
                           ZOLString* description) {
  return Frame([&] { return MakeSimpleRGB(GlobalEngine(), out, record, intent, description); });
}
uint32_t ZOL_MakeCalLab(ZOLProfile** out, const ZOLCalLab* record, uint32_t intent,
                        ZOLString* description) {
  return Frame([&] { return MakeCalLab(GlobalEngine(), out, record, intent, description); });
}
uint32_t ZOL_MakeCalCMYK(ZOLProfile** out, const ZOLCalCMYK* record, uint32_t intent,
                         ZOLString* description, uint32_t flags) {
  return Frame(
      [&] { return MakeCalCMYK(GlobalEngine(), out, record, intent, description, flags); });
}
uint32_t ZOL_MakeCallbackCMYK(ZOLProfile** out, const ZOLCallbackCMYK* record, uint32_t intent,
                              ZOLString* description) {
  return Frame(
      [&] { return MakeCallbackCMYK(GlobalEngine(), out, record, intent, description); });
}

uint32_t ZOL_MakeLinearRGB(ZOLProfile* source, ZOLProfile** out, ZOLString* description) {
  return Frame([&] { return MakeLinearRGB(GlobalEngine(), source, out, description); });
}

}  // extern "C"
