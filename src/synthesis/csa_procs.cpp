#include "synthesis/csa_procs.h"

#include <cstring>

#include "core/interface2.h"
#include "core/startup.h"
#include "profile/profile.h"
#include "synthesis/csa_profiles.h"
#include "synthesis/maker_procs.h"

namespace zol {

uint32_t MakeCalCSA(ZOLGlobals* context, ZOLProfile** out, const CSARecord* record,
                    uint32_t intent, ZOLString* description) {
  if (!out) return kErrParm;
  // Lives for the whole call: the tone-curve and table tags evaluate it while serializing.
  CSARecord copy;
  std::memset(&copy, 0, sizeof copy);
  return RunProfileMaker(
      context, out, record, description, [&] { std::memcpy(&copy, record, sizeof copy); },
      [&](const ZOLString* d) {
        return BuildCalCSAProfile(context, copy, MakerIntent(intent), d);
      });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeCalCSA(ZOLProfile** out, const ::ZOLCSADescriptor* record, uint32_t intent,
                        ZOLString* description) {
  return Frame([&] { return MakeCalCSA(GlobalEngine(), out, record, intent, description); });
}

}  // extern "C"
