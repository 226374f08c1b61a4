// The settings and preset methods of "ZOLInterface2". Each checks its required pointers first
// ('parm', nothing validated or locked), then validates its handles and works under the engine
// lock; outputs are cleared on failure.
#pragma once
#include <cstdint>
#include "zol/zol_settings.h"

namespace zol {

// Only pointers to it appear here, so users of this header do not need its definition.
class ZOLGlobals;

// On success *out holds the new object, on failure null.
uint32_t MakeSettings(ZOLGlobals* context, ZOLSettings** out, uint32_t kind);
// Each reference added here needs its own UnReferenceSettings.
uint32_t ReferenceSettings(ZOLGlobals* context, ZOLSettings* settings);
uint32_t UnReferenceSettings(ZOLGlobals* context, ZOLSettings* settings);
// An absent key is an error of its own, kErrMKey, and not a success with a null profile.
uint32_t GetSettingsProfile(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                            ZOLProfile** out);
// A null profile is accepted and handed to the settings; any other must be a valid handle of the
// same context.
uint32_t SetSettingsProfile(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                            ZOLProfile* profile);
uint32_t GetSettingsString(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                           ZOLString** out);
// Accepts a null string on the same terms as a null profile.
uint32_t SetSettingsString(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                           ZOLString* string);
// Check the status before using *out, since 0 is both a possible stored value and the failure
// result.
uint32_t GetSettingsUnsigned32(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                               uint32_t* out);
uint32_t SetSettingsUnsigned32(ZOLGlobals* context, ZOLSettings* settings, uint32_t key,
                               uint32_t value);
uint32_t LoadSettings(ZOLGlobals* context, ZOLSettings* settings, const char* path);
// The U variants take the path as a ZOLString handle, which is validated like the settings handle,
// where the others take a char pointer.
uint32_t LoadSettingsU(ZOLGlobals* context, ZOLSettings* settings, ZOLString* path);
uint32_t SaveSettings(ZOLGlobals* context, ZOLSettings* settings, const char* path);
uint32_t SaveSettingsU(ZOLGlobals* context, ZOLSettings* settings, ZOLString* path);

// The kind is passed on to ZOLPresetList::Create unchecked.
uint32_t MakePresetList(ZOLGlobals* context, ZOLPresetList** out, uint32_t kind);
uint32_t ReferencePresetList(ZOLGlobals* context, ZOLPresetList* list);
uint32_t UnReferencePresetList(ZOLGlobals* context, ZOLPresetList* list);
// Valid indices for the item calls run from 0 to *count - 1.
uint32_t PresetListCount(ZOLGlobals* context, ZOLPresetList* list, uint32_t* count);
// A path that does not fit the 260 bytes is 'strO': a cut path would name another file.
uint32_t PresetListItemFile(ZOLGlobals* context, ZOLPresetList* list, uint32_t index, char* path);
// Pass null for the output not wanted; at least one is required. Both strings are delivered or
// neither is.
uint32_t PresetListItemFileAndNameU(ZOLGlobals* context, ZOLPresetList* list, uint32_t index,
                                    ZOLString** path, ZOLString** name);
// Works on any path, without a list.
uint32_t PresetFileToName(ZOLGlobals* context, const char* path, ZOLString** out);
// FindDirectory of the kind's per-user folder, made when missing; kinds but 'QzCs' and 'QzPs'
// are refused there ('parm').
uint32_t PresetDirectory(ZOLGlobals* context, char* path, uint32_t kind);

}  // namespace zol

extern "C" {
// The C entry points mirror the functions above without the context argument: each supplies the
// global engine itself and returns the inner function's status through Frame, except
// ZOL_PresetDirectory.
uint32_t ZOL_MakeSettings(zol::ZOLSettings** out, uint32_t kind);
uint32_t ZOL_ReferenceSettings(zol::ZOLSettings* settings);
uint32_t ZOL_UnReferenceSettings(zol::ZOLSettings* settings);
uint32_t ZOL_GetSettingsProfile(zol::ZOLSettings* settings, uint32_t key, zol::ZOLProfile** out);
uint32_t ZOL_SetSettingsProfile(zol::ZOLSettings* settings, uint32_t key, zol::ZOLProfile* profile);
uint32_t ZOL_GetSettingsString(zol::ZOLSettings* settings, uint32_t key, zol::ZOLString** out);
uint32_t ZOL_SetSettingsString(zol::ZOLSettings* settings, uint32_t key, zol::ZOLString* string);
uint32_t ZOL_GetSettingsUnsigned32(zol::ZOLSettings* settings, uint32_t key, uint32_t* out);
uint32_t ZOL_SetSettingsUnsigned32(zol::ZOLSettings* settings, uint32_t key, uint32_t value);
uint32_t ZOL_LoadSettings(zol::ZOLSettings* settings, const char* path);
uint32_t ZOL_LoadSettingsU(zol::ZOLSettings* settings, zol::ZOLString* path);
uint32_t ZOL_SaveSettings(zol::ZOLSettings* settings, const char* path);
uint32_t ZOL_SaveSettingsU(zol::ZOLSettings* settings, zol::ZOLString* path);
uint32_t ZOL_MakePresetList(zol::ZOLPresetList** out, uint32_t kind);
uint32_t ZOL_ReferencePresetList(zol::ZOLPresetList* list);
uint32_t ZOL_UnReferencePresetList(zol::ZOLPresetList* list);
uint32_t ZOL_PresetListCount(zol::ZOLPresetList* list, uint32_t* count);
// The caller's buffer must have room for the full 260 bytes, even for a short path.
uint32_t ZOL_PresetListItemFile(zol::ZOLPresetList* list, uint32_t index, char* path);
uint32_t ZOL_PresetListItemFileAndNameU(zol::ZOLPresetList* list, uint32_t index,
                                        zol::ZOLString** path, zol::ZOLString** name);
uint32_t ZOL_PresetFileToName(const char* path, zol::ZOLString** out);
// Calls PresetDirectory directly, with no Frame around it.
uint32_t ZOL_PresetDirectory(char* path, uint32_t kind);
}  // extern "C"
