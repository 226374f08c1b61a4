#include "environment/preset_list.h"

#include <cstring>
#include <new>

#include "core/exception.h"
#include "core/folders.h"
#include "core/globals.h"
#include "core/string.h"
#include "environment/guarded_sort.h"
#include "environment/settings.h"
#include "platform/folder.h"

namespace zol {
namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFull;

bool IsColorSettingsList(uint32_t kind) {
  return kind == FourCC("QzCs") || kind == FourCC("QzCR") || kind == FourCC("QzCO");
}

bool IsKnownListKind(uint32_t kind) { return IsColorSettingsList(kind) || kind == FourCC("QzPs"); }

// The folder a preset file lies in, as GetFolder gives it but without the trailing separator.
ZOLFilePath FolderOfFile(const ZOLFilePath& path) {
  ZOLFilePath folder;
  path.GetFolder(folder);
  std::u16string text = folder.Text();
  if (text.size() > 1 && text.back() == kPathSeparator) text.pop_back();
  return ZOLFilePath(std::move(text));
}

int CompareDates(const ZOLPresetEntry& a, const ZOLPresetEntry& b) {
  // The later date first.
  return -CompareDateTime(&a.date, &b.date);
}

int CompareClasses(const ZOLPresetEntry& a, const ZOLPresetEntry& b) {
  return a.locationClass < b.locationClass ? -1 : a.locationClass > b.locationClass ? 1 : 0;
}

template <class NameOrder>
int ByName(const ZOLPresetEntry& a, const ZOLPresetEntry& b, NameOrder&& names) {
  if (const int n = names(*a.name, *b.name)) return n;
  if (const int d = CompareDates(a, b)) return d;
  return CompareClasses(a, b);
}

template <class NameOrder>
int ByLocation(const ZOLPresetEntry& a, const ZOLPresetEntry& b, NameOrder&& names) {
  if (const int c = CompareClasses(a, b)) return c;
  return names(*a.name, *b.name);
}

int Exact(const ZOLString& a, const ZOLString& b) { return a.CompareExact(b); }
int Collated(const ZOLString& a, const ZOLString& b) {
  const int32_t order = a.Compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

bool IsPresetFileOfKind(const ZOLFilePath& path, uint32_t fileType, uint32_t listKind) {
  if (IsColorSettingsList(listKind)) return fileType == FourCC("QzCs") || path.HasExtension("CSF");
  if (listKind == FourCC("QzPs")) return fileType == FourCC("QzPs") || path.HasExtension("PSF");
  return false;
}

uint32_t GetPresetLocationClass(const ZOLFilePath& path) {
  const ZOLFilePath folder = FolderOfFile(path);
  ZOLFilePath recommended, user;
  if (GetPresetFolder(&recommended, FourCC("QzCR"), false, false) && folder.Equals(recommended))
    return 0;
  if (GetPresetFolder(&user, FourCC("QzCs"), false, true) && folder.Equals(user)) return 1;
  return 2;
}

ZOLString* LoadPresetName(ZOLGlobals* context, const ZOLFilePath& path, ZOLDateTime* date,
                          uint32_t* kind) {
  if (ZOLString* name = ReadSettingsHeaderAndName(context, path, date, kind)) return name;
  ZOLFilePath shown;
  if (path.HasExtension("CSF") || path.HasExtension("PSF"))
    path.GetStem(shown);
  else
    path.GetFileName(shown);
  return CreateStringFromUnicode(context, shown.Text().c_str(), nullptr);
}

int ComparePresetsByNameExact(const ZOLPresetEntry& a, const ZOLPresetEntry& b) {
  return ByName(a, b, Exact);
}
int ComparePresetsByNameCollated(const ZOLPresetEntry& a, const ZOLPresetEntry& b) {
  return ByName(a, b, Collated);
}
int ComparePresetsByLocationExact(const ZOLPresetEntry& a, const ZOLPresetEntry& b) {
  return ByLocation(a, b, Exact);
}
int ComparePresetsByLocationCollated(const ZOLPresetEntry& a, const ZOLPresetEntry& b) {
  return ByLocation(a, b, Collated);
}

ZOLPresetList::ZOLPresetList(ZOLGlobals* context, uint32_t kind)
    : ZOLPooled(context, nullptr), kind_(kind) {}

ZOLPresetList* ZOLPresetList::Create(ZOLGlobals* context, uint32_t kind) {
  if (!IsKnownListKind(kind)) Throw(kErrParm);
  ZOLRef<ZOLPresetList> list(new (&context->MemoryProcs()) ZOLPresetList(context, kind));
  list->Grow();
  list->Scan();
  list->SortAndRemoveDuplicates();
  if (kind == FourCC("QzCO")) list->RemoveRecommended();
  return list.Detach();
}

ZOLPresetList::~ZOLPresetList() {
  ReleaseReferences();
  Owner()->FreeBuffer(entries_);
}

void ZOLPresetList::Validate(ZOLGlobals* context) {
  ZOLPooled::Validate(context);
  for (uint32_t i = 0; i < count_; ++i) CheckHandle(entries_[i].name, context);
}

void ZOLPresetList::ReleaseEntry(ZOLPresetEntry& entry) noexcept {
  if (entry.name) entry.name->Release();
  entry.name = nullptr;
  delete entry.path;
  entry.path = nullptr;
}

void ZOLPresetList::ReleaseReferences() {
  for (uint32_t i = 0; i < count_; ++i) ReleaseEntry(entries_[i]);
  count_ = 0;
}

void ZOLPresetList::Grow() {
  const uint64_t capacity = capacity_ ? uint64_t(capacity_) * 2 : 16;
  const uint64_t bytes = capacity * sizeof(ZOLPresetEntry);
  if (bytes > kMax32) Throw(kErrMemF);
  auto* grown = static_cast<ZOLPresetEntry*>(Owner()->AllocBuffer(bytes));
  if (count_) std::memcpy(static_cast<void*>(grown), entries_, count_ * sizeof(ZOLPresetEntry));
  Owner()->FreeBuffer(entries_);
  entries_ = grown;
  capacity_ = uint32_t(capacity);
}

void ZOLPresetList::AppendEntry(const ZOLPresetEntry& entry) {
  if (count_ == capacity_) {
    try {
      Grow();
    } catch (...) {
      ZOLPresetEntry dropped = entry;
      ReleaseEntry(dropped);
      throw;
    }
  }
  entries_[count_++] = entry;
}

bool ZOLPresetList::LoadEntry(ZOLPresetEntry& entry, const ZOLFilePath& path, bool dropOnError) {
  try {
    uint32_t fileKind = 0;
    entry.name = LoadPresetName(Owner(), path, &entry.date, &fileKind);
    const uint32_t wanted = IsColorSettingsList(kind_) ? FourCC("QzCs") : FourCC("QzPs");
    if (fileKind != wanted) Throw(kErrISet);
    return true;
  } catch (const ZOLException& e) {
    if (dropOnError) {
      ReleaseEntry(entry);
    } else if (entry.name) {
      entry.name->Release();
      entry.name = nullptr;
    }
    if (e.code == kErrMemF) throw;
    return false;
  } catch (...) {
    ReleaseEntry(entry);
    throw;
  }
}

void ZOLPresetList::WalkFolder(ZOLPathList& visited, const ZOLFilePath& folder,
                               bool skipRecommended) {
  if (visited.AddUnique(folder)) return;
  ZOLFilePath recommended;
  const bool haveRecommended =
      skipRecommended && GetPresetFolder(&recommended, FourCC("QzCR"), false, false);
  ZOLFolderIterator it(folder);
  ZOLFilePath entryPath, target;
  uint8_t isShortcut = 0, isFolder = 0;
  uint32_t fileType = 0;
  while (it.Next(entryPath, target, isShortcut, isFolder, fileType, nullptr)) {
    if (isFolder) {
      if (haveRecommended && target.Equals(recommended)) continue;
      WalkFolder(visited, target, false);
      continue;
    }
    if (!IsPresetFileOfKind(target, fileType, kind_)) continue;
    ZOLPresetEntry entry{nullptr, nullptr, ZOLDateTime{}, GetPresetLocationClass(target), 0};
    if (!LoadEntry(entry, target, true) || !entry.name) continue;
    try {
      entry.path = new ZOLFilePath(target);
    } catch (const std::bad_alloc&) {
      ReleaseEntry(entry);
      Throw(kErrMemF);
    }
    AppendEntry(entry);
  }
}

void ZOLPresetList::Scan() {
  ZOLPathList visited(Owner());
  auto walk = [&](uint32_t folderKind, bool perUser, bool skipRecommended) {
    ZOLFilePath folder;
    if (GetPresetFolder(&folder, folderKind, false, perUser))
      WalkFolder(visited, folder, skipRecommended);
  };
  switch (kind_) {
    case FourCC("QzCR"):
      walk(FourCC("QzCR"), false, false);
      walk(FourCC("QzCs"), true, false);
      break;
    case FourCC("QzCO"): walk(FourCC("QzCs"), false, true); break;
    default:
      walk(kind_, true, false);
      walk(kind_, false, false);
      break;
  }
}

void ZOLPresetList::Sort(bool nameFirst, bool collate) {
  if (nameFirst)
    GuardedSort(Owner(), entries_, count_,
                collate ? ComparePresetsByNameCollated : ComparePresetsByNameExact);
  else
    GuardedSort(Owner(), entries_, count_,
                collate ? ComparePresetsByLocationCollated : ComparePresetsByLocationExact);
}

template <class Test>
void ZOLPresetList::RemoveWhere(Test&& test) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    if (test(entries_[i]))
      ReleaseEntry(entries_[i]);
    else
      entries_[kept++] = entries_[i];
  }
  count_ = kept;
}

void ZOLPresetList::SortAndRemoveDuplicates() {
  Sort(true, false);
  // Sorted by name, then newest first, then by location: the first of each name survives.
  for (uint32_t i = 0; i < count_; ++i)
    entries_[i].duplicate = i > 0 && entries_[i].name->Equals(*entries_[i - 1].name);
  RemoveWhere([](const ZOLPresetEntry& e) { return e.duplicate != 0; });
  Sort(false, true);
}

void ZOLPresetList::RemoveRecommended() {
  ZOLRef<ZOLPresetList> recommended(ZOLPresetList::Create(Owner(), FourCC("QzCR")));
  if (recommended->Count() == 0) return;
  RemoveWhere([&](const ZOLPresetEntry& e) {
    for (uint32_t k = 0; k < recommended->Count(); ++k)
      if (e.name->Equals(*recommended->EntryAt(k).name)) return true;
    return false;
  });
}

}  // namespace zol
