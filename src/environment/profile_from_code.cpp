// ProfileFromCode: the profile of a four-character code. For now the codes of the built-in
// catalogue; the codes of the machine's own profiles ('mRGB', the main monitor's) come with
// the monitor profiles and answer 'uPrC' until then.
#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/startup.h"
#include "environment/environment_services.h"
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
        ZOLProfile* profile = MakeBuiltInProfile(context, code);
        if (!profile) Throw(kErrUPrC);
        return profile;
      });
}

}  // namespace zol

extern "C" uint32_t ZOL_ProfileFromCode(zol::ZOLProfile** out, uint32_t code) {
  return zol::Frame([&] { return zol::ProfileFromCode(zol::GlobalEngine(), out, code); });
}
