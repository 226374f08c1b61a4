// ProfileFromCode: the profile of a four-character code: the main monitor's for 'mRGB', else
// the built-in catalogue's.
#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/startup.h"
#include "environment/environment_services.h"
#include "environment/monitor_profiles.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {

uint32_t ProfileFromCode(ZOLGlobals* context, ZOLProfile** out, uint32_t code) {
  if (!out) return kErrParm;
  return MakeUnderLock(
      context, out, [] {},
      [&] {
        // The working-space placeholders name no profile of their own.
        if (code == FourCC("wCMY") || code == FourCC("wGry") || code == FourCC("wRGB"))
          Throw(kErrParm);
        if (code == FourCC("mRGB")) {
          ZOLProfile* monitor = nullptr;
          if (const uint32_t status = MainMonitorProfile(context, &monitor)) Throw(status);
          return monitor;
        }
        ZOLProfile* profile = MakeBuiltInProfile(context, code);
        if (!profile) Throw(kErrUPrC);
        return profile;
      });
}

}  // namespace zol

extern "C" uint32_t ZOL_ProfileFromCode(zol::ZOLProfile** out, uint32_t code) {
  return zol::Frame([&] { return zol::ProfileFromCode(zol::GlobalEngine(), out, code); });
}
