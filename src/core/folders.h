// The engine's own folders: the vendor folder "Quenz" and its "Color" folder below the user's
// application-data folder or the shared common-files folder, and the folder codes of
// FindDirectory.
#pragma once
#include <cstdint>
#include "platform/file_path.h"

namespace zol {

class ZOLGlobals;
class ZOLString;

bool GetVendorFolder(ZOLFilePath* out, bool create, bool perUser);
bool GetColorFolder(ZOLFilePath* out, bool create, bool perUser);

// Folders of the colour environment that the folder codes reach.
bool GetProfilesFolder(ZOLFilePath* out, bool recommended, bool create, bool perUser);
bool GetPresetFolder(ZOLFilePath* out, uint32_t kind, bool create, bool perUser);
bool GetSystemProfilesFolder(ZOLGlobals* context, ZOLFilePath* out, bool create);

// The folder of a FindDirectory code; throws 'parm' for an unknown code and 'fnf ' when the
// folder is missing and not made.
ZOLFilePath FolderForCode(ZOLGlobals* context, uint32_t code, bool create);

uint32_t FindDirectory(ZOLGlobals* context, char* out, uint32_t code, uint32_t create);
// As FindDirectory, answering a new string (owned by the caller) whose Unicode form is the path
// with a trailing separator and whose ASCII form is its UTF-8 text.
uint32_t FindDirectoryU(ZOLGlobals* context, ZOLString** out, uint32_t code, uint32_t create);

}  // namespace zol
