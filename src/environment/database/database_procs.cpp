#include "environment/database/database_procs.h"

#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/startup.h"
#include "core/string.h"
#include "environment/database/database.h"
#include "environment/database/profile_list.h"
#include "environment/environment_services.h"
#include "profile/profile.h"
#include "transform/engine_list.h"

namespace zol {

namespace {

// Validate the object, lock, work; on any failure onError clears the outputs.
template <class T, class Work, class OnError>
uint32_t OnObject(ZOLGlobals* context, T* handle, Work&& work, OnError&& onError) noexcept {
  const uint32_t status = GuardStatus([&] {
    T* object = ValidatedHandle<T>(handle, context);
    ZOLLockGuard lock(context->EngineLock());
    work(object);
  });
  if (status != kOK) onError();
  return status;
}

// Validate the context, lock, make a new object for *out; null on failure.
template <class Out, class Make>
uint32_t MakeLocked(ZOLGlobals* context, Out** out, Make&& make) noexcept {
  *out = nullptr;
  Out* made = nullptr;
  const uint32_t status = RunLocked(context, [&] { made = make(); });
  if (status == kOK) *out = made;
  return status;
}

}  // namespace

uint32_t BuildDatabase(ZOLGlobals* context, ZOLBuildProgressProc progress, void* clientData) {
  return RunLocked(context, [&] {
    BuildOrRefreshDatabase(context, progress, clientData);
    EnsureEngineList(context);
  });
}

uint32_t SetBuildDatabaseUserPrefs(ZOLGlobals* context, ZOLString* const* folders, uint32_t count) {
  if (!folders && count) return kErrParm;
  return RunLocked(context, [&] { SetDatabaseUserFolders(context, folders, count); });
}

uint32_t MakeProfileList(ZOLGlobals* context, ZOLProfileList** out, uint32_t selector) {
  if (!out) return kErrParm;
  return MakeLocked(context, out,
                    [&] { return CreateProfileList(context, GetDatabase(context), selector); });
}

uint32_t ReferenceProfileList(ZOLGlobals* context, ZOLProfileList* list) {
  return OnObject(
      context, list, [](ZOLProfileList* l) { l->AddRef(); }, [] {});
}

uint32_t UnReferenceProfileList(ZOLGlobals* context, ZOLProfileList* list) {
  return OnObject(
      context, list, [](ZOLProfileList* l) { l->Release(); }, [] {});
}

uint32_t ProfileListCount(ZOLGlobals* context, ZOLProfileList* list, uint32_t* count) {
  if (!count) return kErrParm;
  return OnObject(
      context, list, [&](ZOLProfileList* l) { *count = l->Count(); }, [&] { *count = 0; });
}

uint32_t ProfileListItemDescription(ZOLGlobals* context, ZOLProfileList* list, uint32_t index,
                                    ZOLString** out) {
  if (!out) return kErrParm;
  *out = nullptr;
  ZOLString* made = nullptr;
  const uint32_t status = OnObject(
      context, list, [&](ZOLProfileList* l) { made = l->ItemDescription(index); }, [] {});
  if (status == kOK) *out = made;
  return status;
}

uint32_t ProfileListItemCode(ZOLGlobals* context, ZOLProfileList* list, uint32_t index,
                             uint32_t* code) {
  if (!code) return kErrParm;
  return OnObject(
      context, list, [&](ZOLProfileList* l) { *code = l->ItemCode(index); }, [] {});
}

uint32_t ProfileFromDescription(ZOLGlobals* context, ZOLProfile** out, ZOLString* description) {
  if (!out || !description) {
    if (out) *out = nullptr;
    return kErrParm;
  }
  *out = nullptr;
  ZOLProfile* made = nullptr;
  const uint32_t status = OnObject(
      context, description,
      [&](ZOLString* d) {
        made = GetDatabase(context)->FindByDescription(*d);
        if (!made) Throw(kErrMisP);
      },
      [] {});
  if (status == kOK) *out = made;
  return status;
}

uint32_t OutputToInputCode(ZOLGlobals* context, uint32_t* code) {
  if (!code) return kErrParm;
  return GuardStatus([&] { ValidateGlobals(context); });
}

uint32_t ProfileFromID(ZOLGlobals* context, ZOLProfile** out, const uint8_t* id) {
  if (!out) return kErrParm;
  *out = nullptr;
  if (!id || IsNullProfileID(id)) return kErrParm;
  return MakeLocked(context, out, [&] {
    ZOLProfile* found = GetDatabase(context)->FindByID(id);
    if (!found && !GetDatabase(context)->AllEntriesHaveIDs()) {
      // Large profiles without a stored ID were entered without one: build once more with
      // computed IDs (the flag stays until the database is dropped again).
      context->DropDatabase();
      context->computeProfileIDs = 1;
      found = GetDatabase(context)->FindByID(id);
    }
    if (!found) Throw(kErrMisP);
    return found;
  });
}

uint32_t MakePrinterProfileList(ZOLGlobals* context, ZOLProfileList** out, uint32_t* defaultIndex,
                                ZOLString* printerName) {
  if (!out || !defaultIndex || !printerName) {
    if (out) *out = nullptr;
    return kErrParm;
  }
  *out = nullptr;
  ZOLProfileList* made = nullptr;
  uint32_t index = 0xFFFFFFFFu;
  const uint32_t status = OnObject(
      context, printerName,
      [&](ZOLString* name) {
        made = MakePrinterProfileListFromDatabase(context, GetDatabase(context), &index, *name);
      },
      [] {});
  if (status == kOK) {
    *out = made;
    *defaultIndex = index;
  }
  return status;
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_BuildDatabase(ZOLBuildProgressProc progress, void* clientData) {
  return Frame([&] { return BuildDatabase(GlobalEngine(), progress, clientData); });
}
uint32_t ZOL_SetBuildDatabaseUserPrefs(ZOLString* const* folders, uint32_t count) {
  return Frame([&] { return SetBuildDatabaseUserPrefs(GlobalEngine(), folders, count); });
}
uint32_t ZOL_MakeProfileList(ZOLProfileList** out, uint32_t selector) {
  return Frame([&] { return MakeProfileList(GlobalEngine(), out, selector); });
}
uint32_t ZOL_ReferenceProfileList(ZOLProfileList* list) {
  return Frame([&] { return ReferenceProfileList(GlobalEngine(), list); });
}
uint32_t ZOL_UnReferenceProfileList(ZOLProfileList* list) {
  return Frame([&] { return UnReferenceProfileList(GlobalEngine(), list); });
}
uint32_t ZOL_ProfileListCount(ZOLProfileList* list, uint32_t* count) {
  return Frame([&] { return ProfileListCount(GlobalEngine(), list, count); });
}
uint32_t ZOL_ProfileListItemDescription(ZOLProfileList* list, uint32_t index, ZOLString** out) {
  return Frame([&] { return ProfileListItemDescription(GlobalEngine(), list, index, out); });
}
uint32_t ZOL_ProfileListItemCode(ZOLProfileList* list, uint32_t index, uint32_t* code) {
  return Frame([&] { return ProfileListItemCode(GlobalEngine(), list, index, code); });
}
uint32_t ZOL_ProfileFromDescription(ZOLProfile** out, ZOLString* description) {
  return Frame([&] { return ProfileFromDescription(GlobalEngine(), out, description); });
}
uint32_t ZOL_OutputToInputCode(uint32_t* code) {
  return Frame([&] { return OutputToInputCode(GlobalEngine(), code); });
}
uint32_t ZOL_ProfileFromID(ZOLProfile** out, const uint8_t* id) {
  return Frame([&] { return ProfileFromID(GlobalEngine(), out, id); });
}
uint32_t ZOL_MakePrinterProfileList(ZOLProfileList** out, uint32_t* defaultIndex,
                                    ZOLString* printerName) {
  return Frame(
      [&] { return MakePrinterProfileList(GlobalEngine(), out, defaultIndex, printerName); });
}

}  // extern "C"
