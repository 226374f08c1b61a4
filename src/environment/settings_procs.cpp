/*
 * Turns calls on settings and preset lists into status codes, so that errors thrown in the engine
 * do not reach a caller of the C interface. A call enters through an extern "C" wrapper, which
 * adds the global engine as context, and goes on to the zol function of the same purpose. That
 * function refuses null required pointers, then hands a lambda to OnObject, or to RunLocked where
 * there is no object to validate yet. Work on an existing object runs under the context's one
 * engine lock, which settings and preset lists share. Results are published only on success, and a
 * failed call that got past the pointer checks leaves its outputs null, zero or empty.
 */
#include "environment/settings_procs.h"

#include <cstring>

#include "core/exception.h"
#include "core/folders.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/startup.h"
#include "core/string.h"
#include "environment/preset_list.h"
#include "environment/settings.h"
#include "profile/profile.h"

namespace zol {
namespace {

// Validate the object, lock, work; on any failure onError clears the outputs.
template <class T, class Work, class OnError>
uint32_t OnObject(ZOLGlobals* context, T* handle, Work&& work, OnError&& onError) noexcept {
  // GuardStatus turns what the lambda throws into the returned status, so validation, locking and
  // work all belong inside it. The function is noexcept: an exception escaping from onError would
  // end the process.
  const uint32_t status = GuardStatus([&] {
    T* object = ValidatedHandle<T>(handle, context);
    // The lock belongs to the context and not to the object, so it can still be released after
    // work has dropped the object's last reference. It is held until the lambda ends, by return or
    // by throw.
    ZOLLockGuard lock(context->EngineLock());
    work(object);
  });
  // Runs after the lock is released, and also when validation failed before work began. An onError
  // may therefore touch the caller's outputs but not the object.
  if (status != kOK) onError();
  return status;
}

// For calls with no output to clear: onError is empty and the status is the whole answer.
template <class Work>
uint32_t OnSettings(ZOLGlobals* context, ZOLSettings* settings, Work&& work) noexcept {
  return OnObject(context, settings, work, [] {});
}

// The preset-list twin of OnSettings. A caller with outputs, such as PresetListItemFileAndNameU,
// has to keep them clear on failure itself.
template <class Work>
uint32_t OnPresets(ZOLGlobals* context, ZOLPresetList* list, Work&& work) noexcept {
  return OnObject(context, list, work, [] {});
}

// Validates the string handle as well as converting it, so it must be called inside guarded work,
// where a bad handle becomes a status.
ZOLFilePath StringPath(ZOLGlobals* context, ZOLString* path) {
  return ZOLFilePath::FromString(ValidatedHandle<ZOLString>(path, context));
}

// Bounds check shared by the item calls. With a count of 3, indices 0 to 2 pass and 3 throws
// kErrParm; an empty list refuses every index. The result refers to the list's entry, so use it
// only while the engine lock is held.
const ZOLPresetEntry& EntryOf(const ZOLPresetList* list, uint32_t index) {
  if (index >= list->Count()) Throw(kErrParm);
  return list->EntryAt(index);
}

}  // namespace

uint32_t MakeSettings(ZOLGlobals* context, ZOLSettings** out, uint32_t kind) {
  if (!out) return kErrParm;
  *out = nullptr;
  // Create fills a local first, and *out is set only once the status is kOK, so a failure leaves
  // the null written above.
  ZOLSettings* made = nullptr;
  const uint32_t status = RunLocked(context, [&] { made = ZOLSettings::Create(context, kind); });
  if (status == kOK) *out = made;
  return status;
}

uint32_t ReferenceSettings(ZOLGlobals* context, ZOLSettings* settings) {
  return OnSettings(context, settings, [](ZOLSettings* s) { s->AddRef(); });
}

// The caller must not use the handle after giving up its last reference.
uint32_t UnReferenceSettings(ZOLGlobals* context, ZOLSettings* settings) {
  return OnSettings(context, settings, [](ZOLSettings* s) { s->Release(); });
}

uint32_t GetSettingsProfile(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                            ZOLProfile** out) {
  if (!out) return kErrParm;
  *out = nullptr;
  return OnObject(
      context, settings,
      [&](ZOLSettings* s) {
        // The flag tells an absent key from a stored value that is itself null, which the returned
        // pointer alone could not do.
        bool missing = false;
        ZOLProfile* profile = s->GetProfile(key, &missing);
        if (missing) Throw(kErrMKey);
        *out = profile;
      },
      [&] { *out = nullptr; });
}

uint32_t SetSettingsProfile(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                            ZOLProfile* profile) {
  return OnSettings(context, settings, [&](ZOLSettings* s) {
    // Null skips validation and goes to SetProfile as it is. Any other handle is checked before
    // the settings are touched, so a bad one changes nothing.
    if (profile) ValidatedHandle<ZOLProfile>(profile, context);
    s->SetProfile(key, profile);
  });
}

// Same scheme as GetSettingsProfile: an absent key gives kErrMKey and a null *out.
uint32_t GetSettingsString(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                           ZOLString** out) {
  if (!out) return kErrParm;
  *out = nullptr;
  return OnObject(
      context, settings,
      [&](ZOLSettings* s) {
        bool missing = false;
        ZOLString* string = s->GetString(key, &missing);
        if (missing) Throw(kErrMKey);
        *out = string;
      },
      [&] { *out = nullptr; });
}

uint32_t SetSettingsString(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                           ZOLString* string) {
  return OnSettings(context, settings, [&](ZOLSettings* s) {
    // As for profiles, null passes through and any other handle is validated before SetString
    // runs.
    if (string) ValidatedHandle<ZOLString>(string, context);
    s->SetString(key, string);
  });
}

// Only the status separates a stored 0 from a failure: a key holding 0 gives kOK and 0, an absent
// key gives kErrMKey and also 0.
uint32_t GetSettingsUnsigned32(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                               uint32_t* out) {
  if (!out) return kErrParm;
  *out = 0;
  return OnObject(
      context, settings,
      [&](ZOLSettings* s) {
        bool missing = false;
        const uint32_t value = s->GetUnsigned32(key, &missing);
        if (missing) Throw(kErrMKey);
        *out = value;
      },
      [&] { *out = 0; });
}

uint32_t SetSettingsUnsigned32(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                               uint32_t value) {
  return OnSettings(context, settings, [&](ZOLSettings* s) { s->SetUnsigned32(key, value); });
}

// The path is converted inside the guarded work, so a failing conversion comes back as a status
// too.
uint32_t LoadSettings(ZOLGlobals* context, ZOLSettings* settings, const char* path) {
  if (!path) return kErrParm;
  return OnSettings(context, settings,
                    [&](ZOLSettings* s) { s->Load(ZOLFilePath::FromANSI(path)); });
}

uint32_t LoadSettingsU(ZOLGlobals* context, ZOLSettings* settings, ZOLString* path) {
  if (!path) return kErrParm;
  // Two handles are validated here: the settings before the lock is taken, the path string after
  // it, within StringPath.
  return OnSettings(context, settings,
                    [&](ZOLSettings* s) { s->Load(StringPath(context, path)); });
}

uint32_t SaveSettings(ZOLGlobals* context, ZOLSettings* settings, const char* path) {
  if (!path) return kErrParm;
  return OnSettings(context, settings,
                    [&](ZOLSettings* s) { s->Save(ZOLFilePath::FromANSI(path)); });
}

// Counterpart of LoadSettingsU, with the same order of checks.
uint32_t SaveSettingsU(ZOLGlobals* context, ZOLSettings* settings, ZOLString* path) {
  if (!path) return kErrParm;
  return OnSettings(context, settings,
                    [&](ZOLSettings* s) { s->Save(StringPath(context, path)); });
}

uint32_t MakePresetList(ZOLGlobals* context, ZOLPresetList** out, uint32_t kind) {
  if (!out) return kErrParm;
  *out = nullptr;
  ZOLPresetList* made = nullptr;
  // No object exists yet to validate, so this goes through RunLocked and not OnPresets.
  const uint32_t status = RunLocked(context, [&] { made = ZOLPresetList::Create(context, kind); });
  if (status == kOK) *out = made;
  return status;
}

uint32_t ReferencePresetList(ZOLGlobals* context, ZOLPresetList* list) {
  return OnPresets(context, list, [](ZOLPresetList* l) { l->AddRef(); });
}

uint32_t UnReferencePresetList(ZOLGlobals* context, ZOLPresetList* list) {
  return OnPresets(context, list, [](ZOLPresetList* l) { l->Release(); });
}

// *count is not preset. The work writes it on success and the error handler sets 0, so it is
// defined on either way out.
uint32_t PresetListCount(ZOLGlobals* context, ZOLPresetList* list, uint32_t* count) {
  if (!count) return kErrParm;
  return OnObject(
      context, list, [&](ZOLPresetList* l) { *count = l->Count(); }, [&] { *count = 0; });
}

// The buffer must hold kPathBufferSize bytes whatever the path's length, because all of them are
// zeroed on success and on failure alike.
uint32_t PresetListItemFile(ZOLGlobals* context, ZOLPresetList* list, uint32_t index,
                            char* path) {
  if (!path) return kErrParm;
  return OnObject(
      context, list,
      [&](ZOLPresetList* l) {
        // Comes before the index check, and the error handler repeats it for failures that happen
        // earlier, such as a bad list handle.
        std::memset(path, 0, kPathBufferSize);
        const ZOLFilePath& file = *EntryOf(l, index).path;
        std::string utf8;
        // Cut to the buffer, the path would name another file; empty, the host's current folder.
        if (!ConvertWideToUTF8(file, utf8)) Throw(kErrStrO);
        file.CopyUTF8(path, false);
      },
      [&] { std::memset(path, 0, kPathBufferSize); });
}

uint32_t PresetListItemFileAndNameU(ZOLGlobals* context, ZOLPresetList* list, uint32_t index,
                                    ZOLString** path, ZOLString** name) {
  // Either output may be null when the caller does not want it, but asking for neither is refused.
  if (!path && !name) return kErrParm;
  if (path) *path = nullptr;
  if (name) *name = nullptr;
  // The holders own the new strings until both exist. If loading the name throws after the path
  // string was made, that string is released with its holder and the caller receives neither.
  ZOLStringRef madePath, madeName;
  const uint32_t status = OnPresets(context, list, [&](ZOLPresetList* l) {
    const ZOLFilePath& file = *EntryOf(l, index).path;
    if (path) madePath.Reset(file.ToString(context, false));
    if (name) {
      // LoadPresetName also fills in a date, which is dropped here.
      ZOLDateTime date{};
      madeName.Reset(LoadPresetName(context, file, &date, nullptr));
    }
  });
  if (status != kOK) return status;
  // Nothing can fail from here on, so the two outputs are set together. Detach passes each
  // reference to the caller, and the holder no longer releases it.
  if (path) *path = madePath.Detach();
  if (name) *name = madeName.Detach();
  return kOK;
}

// Needs no preset list: the name is read straight from the file at path. A null path returns
// before *out is written.
uint32_t PresetFileToName(ZOLGlobals* context, const char* path, ZOLString** out) {
  if (!out || !path) return kErrParm;
  *out = nullptr;
  ZOLString* made = nullptr;
  const uint32_t status = RunLocked(context, [&] {
    ZOLDateTime date{};
    made = LoadPresetName(context, ZOLFilePath::FromANSI(path), &date, nullptr);
  });
  if (status == kOK) *out = made;
  return status;
}

uint32_t PresetDirectory(ZOLGlobals* context, char* path, uint32_t kind) {
  // Translates the preset kind to a folder code: 'QzCs' becomes 'cSet' and 'QzPs' becomes 'proo'.
  // Any other kind becomes 0xFFFFFFFF, which leaves the refusal to FindDirectory.
  const uint32_t code = kind == FourCC("QzCs")   ? FourCC("cSet")
                        : kind == FourCC("QzPs") ? FourCC("proo")
                                                 : 0xFFFFFFFFu;
  return FindDirectory(context, path, code, 1);
}

}  // namespace zol

using namespace zol;

extern "C" {

// Like the wrappers below, fetches GlobalEngine() inside the frame, so that call is covered by it
// too. The types need no zol:: because of the using directive above.
uint32_t ZOL_MakeSettings(ZOLSettings** out, uint32_t kind) {
  return Frame([&] { return MakeSettings(GlobalEngine(), out, kind); });
}
uint32_t ZOL_ReferenceSettings(ZOLSettings* settings) {
  return Frame([&] { return ReferenceSettings(GlobalEngine(), settings); });
}
uint32_t ZOL_UnReferenceSettings(ZOLSettings* settings) {
  return Frame([&] { return UnReferenceSettings(GlobalEngine(), settings); });
}
uint32_t ZOL_GetSettingsProfile(ZOLSettings* settings, uint32_t key, ZOLProfile** out) {
  return Frame([&] { return GetSettingsProfile(GlobalEngine(), settings, key, out); });
}
uint32_t ZOL_SetSettingsProfile(ZOLSettings* settings, uint32_t key, ZOLProfile* profile) {
  return Frame([&] { return SetSettingsProfile(GlobalEngine(), settings, key, profile); });
}
uint32_t ZOL_GetSettingsString(ZOLSettings* settings, uint32_t key, ZOLString** out) {
  return Frame([&] { return GetSettingsString(GlobalEngine(), settings, key, out); });
}
uint32_t ZOL_SetSettingsString(ZOLSettings* settings, uint32_t key, ZOLString* string) {
  return Frame([&] { return SetSettingsString(GlobalEngine(), settings, key, string); });
}
uint32_t ZOL_GetSettingsUnsigned32(ZOLSettings* settings, uint32_t key, uint32_t* out) {
  return Frame([&] { return GetSettingsUnsigned32(GlobalEngine(), settings, key, out); });
}
uint32_t ZOL_SetSettingsUnsigned32(ZOLSettings* settings, uint32_t key, uint32_t value) {
  return Frame([&] { return SetSettingsUnsigned32(GlobalEngine(), settings, key, value); });
}
uint32_t ZOL_LoadSettings(ZOLSettings* settings, const char* path) {
  return Frame([&] { return LoadSettings(GlobalEngine(), settings, path); });
}
uint32_t ZOL_LoadSettingsU(ZOLSettings* settings, ZOLString* path) {
  return Frame([&] { return LoadSettingsU(GlobalEngine(), settings, path); });
}
uint32_t ZOL_SaveSettings(ZOLSettings* settings, const char* path) {
  return Frame([&] { return SaveSettings(GlobalEngine(), settings, path); });
}
uint32_t ZOL_SaveSettingsU(ZOLSettings* settings, ZOLString* path) {
  return Frame([&] { return SaveSettingsU(GlobalEngine(), settings, path); });
}
uint32_t ZOL_MakePresetList(ZOLPresetList** out, uint32_t kind) {
  return Frame([&] { return MakePresetList(GlobalEngine(), out, kind); });
}
uint32_t ZOL_ReferencePresetList(ZOLPresetList* list) {
  return Frame([&] { return ReferencePresetList(GlobalEngine(), list); });
}
uint32_t ZOL_UnReferencePresetList(ZOLPresetList* list) {
  return Frame([&] { return UnReferencePresetList(GlobalEngine(), list); });
}
uint32_t ZOL_PresetListCount(ZOLPresetList* list, uint32_t* count) {
  return Frame([&] { return PresetListCount(GlobalEngine(), list, count); });
}
uint32_t ZOL_PresetListItemFile(ZOLPresetList* list, uint32_t index, char* path) {
  return Frame([&] { return PresetListItemFile(GlobalEngine(), list, index, path); });
}
// Passes both output pointers on unchecked; the rule that one of them may be null is kept in the
// inner function.
uint32_t ZOL_PresetListItemFileAndNameU(ZOLPresetList* list, uint32_t index, ZOLString** path,
                                        ZOLString** name) {
  return Frame(
      [&] { return PresetListItemFileAndNameU(GlobalEngine(), list, index, path, name); });
}
uint32_t ZOL_PresetFileToName(const char* path, ZOLString** out) {
  return Frame([&] { return PresetFileToName(GlobalEngine(), path, out); });
}
// No frame of its own: FindDirectory is the implementation.
uint32_t ZOL_PresetDirectory(char* path, uint32_t kind) {
  return PresetDirectory(GlobalEngine(), path, kind);
}

}  // extern "C"
