#include "synthesis/restriction_procs.h"

#include "core/interface2.h"
#include "core/startup.h"
#include "synthesis/v2_restriction.h"

using namespace zol;

extern "C" {

uint32_t ZOL_RestrictV2Profile(ZOLProfile* profile, ZOLProfile** out, uint32_t* unchanged,
                               const ZOLOptionList* options) {
  return Frame([&] { return RestrictV2Profile(GlobalEngine(), profile, out, unchanged, options); });
}

uint32_t ZOL_RestrictJPEG2000(ZOLProfile* profile, ZOLProfile** out, uint32_t* unchanged,
                              const ZOLOptionList* options) {
  return Frame([&] { return RestrictJPEG2000(GlobalEngine(), profile, out, unchanged, options); });
}

}  // extern "C"
