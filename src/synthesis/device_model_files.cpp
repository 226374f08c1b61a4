#include "synthesis/device_model_files.h"

#include "core/exception.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/startup.h"
#include "environment/device_model.h"
#include "profile/profile.h"

namespace zol {

ZOLProfile* ConvertCDMPProfile(ZOLGlobals* context, const ZOLFilePath& path) {
  ZOLProfile* converted = nullptr;
  if (!ConvertWcsProfileToIcc(context, path, &converted)) Throw(kErrUPro);
  return converted;
}

uint32_t MakeCDMP(ZOLGlobals* context, ZOLProfile** out, const char* path) {
  if (!out) return kErrParm;
  return MakeUnderLock(
      context, out, [] {},
      [&] { return ConvertCDMPProfile(context, ZOLFilePath::FromANSI(path)); });
}

}  // namespace zol

extern "C" uint32_t ZOL_MakeCDMP(zol::ZOLProfile** out, const char* path) {
  return zol::Frame([&] { return zol::MakeCDMP(zol::GlobalEngine(), out, path); });
}
