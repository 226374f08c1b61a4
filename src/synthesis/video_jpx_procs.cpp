#include "synthesis/video_jpx_procs.h"

#include "core/exception.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/startup.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "synthesis/film_profiles.h"
#include "synthesis/jpx_profiles.h"
#include "zol/fourcc.h"

namespace zol {

uint32_t MakeDPX(ZOLGlobals* context, ZOLProfile** out, uint32_t code) {
  if (!out) return kErrParm;
  return MakeUnderLock(context, out, [] {}, [&] { return FindDPXProfile(context, code); });
}

uint32_t ProfileFromJPXLabParams(ZOLGlobals* context, ZOLProfile** out,
                                 const uint8_t* bitDepths, const ZOLJPXLabParams* parameters) {
  if (!out || !bitDepths) return kErrParm;
  return MakeUnderLock(context, out, [] {}, [&] {
    *out = nullptr;
    return BuildJPXLabProfile(context, bitDepths, parameters);
  });
}

uint32_t ProfileFromJPXJabParams(ZOLGlobals* context, ZOLProfile** out, const void* record,
                                 const void*) {
  if (!out || !record) return kErrParm;
  return MakeUnderLock(context, out, [] {}, [&] {
    *out = nullptr;
    ZOLProfile* lab = MakeBuiltInProfile(context, FourCC("LD50"));
    if (!lab) Throw(kErrUPrC);
    return lab;
  });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeDPX(ZOLProfile** out, uint32_t code) {
  return Frame([&] { return MakeDPX(GlobalEngine(), out, code); });
}
uint32_t ZOL_ProfileFromJPXLabParams(ZOLProfile** out, const uint8_t* bitDepths,
                                     const ZOLJPXLabParams* parameters) {
  return Frame([&] { return ProfileFromJPXLabParams(GlobalEngine(), out, bitDepths, parameters); });
}
uint32_t ZOL_ProfileFromJPXJabParams(ZOLProfile** out, const void* record, const void* reserved) {
  return Frame([&] { return ProfileFromJPXJabParams(GlobalEngine(), out, record, reserved); });
}

}  // extern "C"
