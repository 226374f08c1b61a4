#include "environment/database/device_model_copies.h"

#include <string>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/memory.h"
#include "environment/database/database.h"
#include "environment/device_model.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "profile/profile.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameNameCaseBlind(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

std::u16string FileNameOf(const ZOLFilePath& path) {
  ZOLFilePath name;
  path.GetFileName(name);
  return name.Text();
}

std::u16string StemOf(const ZOLFilePath& path) {
  ZOLFilePath stem;
  path.GetStem(stem);
  return stem.Text();
}

// The files (not folders) of one folder, not recursive, with their dates.
struct FolderFile {
  ZOLFilePath path;
  ZOLDateTime date;
};

std::vector<FolderFile> FilesOf(const ZOLFilePath& folder, const char* upperExtension) {
  std::vector<FolderFile> files;
  ZOLFolderIterator it(folder);
  ZOLFilePath entry, target;
  uint8_t isShortcut = 0, isFolder = 0;
  uint32_t fileType = 0;
  ZOLDateTime date{};
  while (it.Next(entry, target, isShortcut, isFolder, fileType, &date))
    if (!isFolder && entry.HasExtension(upperExtension)) files.push_back({entry, date});
  return files;
}

// The copies the conversion makes keep the service's description under 'desx'; a file that
// is no readable profile is not one of them.
bool IsEngineCopy(ZOLGlobals* context, const ZOLFilePath& path) {
  try {
    ZOLProfileRef profile(MakeFileProfile(context, path));
    return profile->FindTagEntry(FourCC(kDeviceModelDescriptionTag)) != nullptr;
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    return false;
  }
}

// The copy's place among the folder's ICC files: the entry named like stem + ".icc" in any
// case, else folder + stem + ".icc".
ZOLFilePath CopyPathAmong(const ZOLFilePath& localFolder, const std::vector<FolderFile>& copies,
                          const ZOLFilePath& deviceModel) {
  const std::u16string wanted = StemOf(deviceModel) + u".icc";
  for (const FolderFile& copy : copies)
    if (SameNameCaseBlind(FileNameOf(copy.path), wanted)) return copy.path;
  ZOLFilePath path(localFolder);
  path.AppendComponent(std::u16string_view(wanted));
  return path;
}

// 6a: a copy whose device model has gone (or can no longer be read) goes too.
void RemoveOrphanedCopies(ZOLGlobals* context, const std::vector<FolderFile>& copies,
                          const std::vector<FolderFile>& models) {
  for (const FolderFile& copy : copies) {
    const std::u16string stem = StemOf(copy.path);
    bool kept = false;
    for (const FolderFile& model : models)
      if (SameNameCaseBlind(StemOf(model.path), stem) && CanOpenForRead(model.path)) {
        kept = true;
        break;
      }
    if (!kept && IsEngineCopy(context, copy.path)) copy.path.RemoveFile();
  }
}

// The profile's bytes into a new file that replaces the copy only once written whole.
void WriteCopy(ZOLGlobals* context, ZOLProfile* profile, const ZOLFilePath& copyPath) {
  const uint32_t size = profile->ProfileSize();
  ZOLTempBuffer bytes(context, size);
  profile->Read(0, size, bytes.data());
  ZOLFile file;
  try {
    file.CreateForWrite(copyPath, FourCC("????"), FourCC("ZOL "));
    file.Write(bytes.data(), size);
    file.Close();
  } catch (const ZOLException& e) {
    file.Discard();
    if (IsResourceFailure(e.code)) throw;
  }
}

// 6b: a missing copy, or one not newer than its device model, is made (again).
void RefreshCopy(ZOLGlobals* context, const ZOLFilePath& localFolder,
                 const std::vector<FolderFile>& copies, const FolderFile& model) {
  const ZOLFilePath copyPath = CopyPathAmong(localFolder, copies, model.path);
  if (CanOpenForRead(copyPath)) {
    ZOLDateTime copyDate{};
    copyPath.GetFileDate(&copyDate);
    if (CompareDateTime(&model.date, &copyDate) == -1) return;
  }
  ZOLProfile* converted = nullptr;
  if (!ConvertWcsProfileToIcc(context, model.path, &converted)) return;
  ZOLProfileRef profile(converted);
  WriteCopy(context, profile.get(), copyPath);
}

}  // namespace

bool GetLocalProfilesFolder(ZOLFilePath* out) {
  ZOLFilePath path;
  if (!GetLocalColorFolder(&path) || !path.AppendFolder("Profiles", true)) return false;
  *out = path;
  return true;
}

ZOLFilePath DeviceModelCopyPath(const ZOLFilePath& localFolder, const ZOLFilePath& deviceModel) {
  return CopyPathAmong(localFolder, FilesOf(localFolder, "ICC"), deviceModel);
}

bool SynchroniseDeviceModelCopies(ZOLGlobals* context, const ZOLFilePath& colorDirectory,
                                  ZOLFilePath* localFolder) {
  if (!IsWindowsVersionAtLeast(6, 0, 0)) return false;
  if (!colorDirectory.IsDirectory() || !GetLocalProfilesFolder(localFolder)) return false;
  const std::vector<FolderFile> models = FilesOf(colorDirectory, "CDMP");
  RemoveOrphanedCopies(context, FilesOf(*localFolder, "ICC"), models);
  // Listed once more, after the removals: the copies that a refresh may replace.
  const std::vector<FolderFile> copies = FilesOf(*localFolder, "ICC");
  for (const FolderFile& model : models) RefreshCopy(context, *localFolder, copies, model);
  return true;
}

}  // namespace zol
