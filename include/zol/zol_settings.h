// Procedure types of the settings and preset methods of "ZOLInterface2". Settings objects and
// preset lists are handles that the host releases with UnReferenceSettings and
// UnReferencePresetList. Narrow paths are in the ANSI code page; path buffers are 260 bytes
// of UTF-8.
#pragma once
#include <cstdint>
#include "zol/zol.h"

namespace zol {
class ZOLProfile;
class ZOLSettings;
class ZOLPresetList;
}  // namespace zol

extern "C" {

typedef uint32_t (*ZOL_MakeSettingsProc2)(zol::ZOLSettings** out, uint32_t kind);
typedef uint32_t (*ZOL_ReferenceSettingsProc2)(zol::ZOLSettings* settings);
typedef uint32_t (*ZOL_UnReferenceSettingsProc2)(zol::ZOLSettings* settings);
typedef uint32_t (*ZOL_GetSettingsProfileProc2)(zol::ZOLSettings* settings, uint32_t key,
                                                zol::ZOLProfile** out);
typedef uint32_t (*ZOL_SetSettingsProfileProc2)(zol::ZOLSettings* settings, uint32_t key,
                                                zol::ZOLProfile* profile);
typedef uint32_t (*ZOL_GetSettingsStringProc2)(zol::ZOLSettings* settings, uint32_t key,
                                               zol::ZOLString** out);
typedef uint32_t (*ZOL_SetSettingsStringProc2)(zol::ZOLSettings* settings, uint32_t key,
                                               zol::ZOLString* string);
typedef uint32_t (*ZOL_GetSettingsUnsigned32Proc2)(zol::ZOLSettings* settings, uint32_t key,
                                                   uint32_t* out);
typedef uint32_t (*ZOL_SetSettingsUnsigned32Proc2)(zol::ZOLSettings* settings, uint32_t key,
                                                   uint32_t value);
typedef uint32_t (*ZOL_LoadSettingsProc2)(zol::ZOLSettings* settings, const char* path);
typedef uint32_t (*ZOL_SaveSettingsProc2)(zol::ZOLSettings* settings, const char* path);
typedef uint32_t (*ZOL_LoadSettingsUProc)(zol::ZOLSettings* settings, zol::ZOLString* path);
typedef uint32_t (*ZOL_SaveSettingsUProc)(zol::ZOLSettings* settings, zol::ZOLString* path);

typedef uint32_t (*ZOL_MakePresetListProc2)(zol::ZOLPresetList** out, uint32_t kind);
typedef uint32_t (*ZOL_ReferencePresetListProc2)(zol::ZOLPresetList* list);
typedef uint32_t (*ZOL_UnReferencePresetListProc2)(zol::ZOLPresetList* list);
typedef uint32_t (*ZOL_PresetListCountProc2)(zol::ZOLPresetList* list, uint32_t* count);
// path: 260 bytes; a path that does not fit is 'strO' and leaves the buffer zeroed.
typedef uint32_t (*ZOL_PresetListItemFileProc2)(zol::ZOLPresetList* list, uint32_t index,
                                                char* path);
typedef uint32_t (*ZOL_PresetListItemFileAndNameUProc)(zol::ZOLPresetList* list, uint32_t index,
                                                       zol::ZOLString** path,
                                                       zol::ZOLString** name);
typedef uint32_t (*ZOL_PresetFileToNameProc2)(const char* path, zol::ZOLString** out);
// path: 260 bytes that receive the folder with a trailing separator; the folder is made.
typedef uint32_t (*ZOL_PresetDirectoryProc2)(char* path, uint32_t kind);

}  // extern "C"
