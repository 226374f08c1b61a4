// The ICC copies of the colour directory's device-model profiles (".cdmp"), kept in the local
// Profiles folder so that the database can list them like any profile file: made when missing,
// kept while newer than their device model, made again after it changed, and removed with it.
#pragma once
#include "platform/file_path.h"

namespace zol {

class ZOLGlobals;

// The local colour folder + "Profiles", made when missing; false when it cannot be.
bool GetLocalProfilesFolder(ZOLFilePath* out);

// The copy of a device model in the local Profiles folder: an existing entry named like its
// stem + ".icc" in any letter case (the names of the original file system match case-blind),
// else the folder + stem + ".icc".
ZOLFilePath DeviceModelCopyPath(const ZOLFilePath& localFolder, const ZOLFilePath& deviceModel);

// Brings the copies in step with the device models of colour directory W. True, with the local
// Profiles folder in *localFolder, when both folders exist (the caller then walks it).
// Only the engine's own copies (those carrying 'desx') are removed; another profile placed in
// the folder stays. A copy replaces the old one only when written whole; a failed conversion
// or write leaves the old copy as it was. Resource failures pass on; others are silent.
bool SynchroniseDeviceModelCopies(ZOLGlobals* context, const ZOLFilePath& colorDirectory,
                                  ZOLFilePath* localFolder);

}  // namespace zol
