/*
 * Loads the system colour service once per context and shares it by count. The first AcquireMscms
 * fills the entry table that MscmsProc reads; the last ReleaseMscms empties it and frees the
 * module, so each successful acquire needs one release. A successful load also registers
 * ReleaseExternalEngines as the context's teardown.
 */
#include "transform/external/mscms_binding.h"

#include "core/safe_str.h"
#include "platform/module.h"
#include "transform/external/direct_cmm.h"

namespace zol {

namespace {
constexpr uint32_t kSystemPathBuffer = 260;
}

// The order must match MscmsEntry: the loop in AcquireMscms binds each name to the slot of its
// index.
const char* const kMscmsEntryNames[kMscmsEntryCount] = {
    "OpenColorProfileW",  "CloseColorProfile",   "SelectCMM",
    "CreateMultiProfileTransform", "TranslateColors", "TranslateBitmapBits",
    "CheckColors",        "DeleteColorTransform", "GetColorDirectoryW",
    "EnumColorProfilesA", "EnumColorProfilesW",  "GetColorProfileFromHandle",
    "WcsCreateIccProfile",
};

bool AcquireMscms(ZOLGlobals* context) {
  if (context->mscmsRefCount != 0) {
    ++context->mscmsRefCount;
    return true;
  }
  char path[kSystemPathBuffer];
  // A folder that fills the buffer (or more) is no folder: the call then wrote nothing usable.
  const uint32_t length = GetSystemDirectoryA(path, kSystemPathBuffer);
  if (length == 0 || length >= kSystemPathBuffer) return false;
  if (SafeStrCat(path, kSystemPathBuffer, "/mscms.dll") != 0) return false;
  void* module = LoadModule(path);
  if (!module) return false;
  context->mscmsModule = module;
  context->mscmsRefCount = 1;
  for (uint32_t i = 0; i < kMscmsEntryCount; ++i)
    context->mscmsEntries[i] = ModuleSymbol(module, kMscmsEntryNames[i]);
  context->releaseExternalEngines = &ReleaseExternalEngines;
  return true;
}

void ReleaseMscms(ZOLGlobals* context) {
  if (context->mscmsRefCount == 0) return;
  if (--context->mscmsRefCount != 0) return;
  void* module = context->mscmsModule;
  context->mscmsModule = nullptr;
  // Cleared so that MscmsProc returns null instead of an address in the freed module.
  for (void*& entry : context->mscmsEntries) entry = nullptr;
  FreeModule(module);
}

// Drops the remaining references whoever holds them, so no service handle may be used afterwards.
void ReleaseExternalEngines(ZOLGlobals* context) {
  while (context->mscmsRefCount != 0) ReleaseMscms(context);
  UnloadDirectCMMModule(context);
}

}  // namespace zol
