// The binding of the system colour service ("mscms.dll" in the system folder), counted per
// context: its thirteen entry points are bound by name when it loads; any may be missing.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;

enum MscmsEntry : uint32_t {
  kOpenColorProfileW,
  kCloseColorProfile,
  kSelectCMM,
  kCreateMultiProfileTransform,
  kTranslateColors,
  kTranslateBitmapBits,
  kCheckColors,
  kDeleteColorTransform,
  kGetColorDirectoryW,
  kEnumColorProfilesA,
  kEnumColorProfilesW,
  kGetColorProfileFromHandle,
  kWcsCreateIccProfile,
  kMscmsEntryCount,
};

extern const char* const kMscmsEntryNames[kMscmsEntryCount];

// One more reference to the service, loading it on the first; false (count unchanged) when it
// does not load.
bool AcquireMscms(ZOLGlobals* context);
// One reference less; the last frees the module.
void ReleaseMscms(ZOLGlobals* context);

// The bound entry point, or null.
template <class Fn>
Fn MscmsProc(ZOLGlobals* context, MscmsEntry entry);

// The context's teardown step for the other engines: the service's references and the
// directly called module's current load.
void ReleaseExternalEngines(ZOLGlobals* context);

}  // namespace zol

#include "core/globals.h"

namespace zol {
template <class Fn>
Fn MscmsProc(ZOLGlobals* context, MscmsEntry entry) {
  return reinterpret_cast<Fn>(context->mscmsEntries[entry]);
}
}  // namespace zol
