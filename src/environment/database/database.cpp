/*
 * Keeps a sorted table of the colour profiles found in the profile folders plus the built-in ones,
 * and finds profiles in it by description or by 16-byte ID. A folder walk counts the files and
 * forms a signature; Build sizes the table from that count, so the walk has to come first. Entries
 * are then filled from scan records, built-ins are appended, and SortEntries orders the table and
 * marks repeated descriptions. Lookup indexes hold entry numbers, are built at the first lookup
 * and are dropped whenever the entries are cleared. Refresh repeats the walk and rebuilds only
 * when the count or signature differs.
 */
#include "environment/database/database.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/crc32.h"
#include "core/exception.h"
#include "core/folders.h"
#include "core/globals.h"
#include "core/md5.h"
#include "core/string.h"
#include "core/string_compare.h"
#include "environment/database/device_model_copies.h"
#include "environment/guarded_sort.h"
#include "platform/folder.h"
#include "platform/shell_folders.h"
#include "platform/utf.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "profile/text_tags.h"
#include "transform/external/external_abi.h"
#include "transform/external/mscms_binding.h"
#include "zol/fourcc.h"

namespace zol {

namespace {

// Room that Build reserves beyond the file count. Built-ins are appended without a capacity check,
// so the listed and unlisted ones together must not exceed these 19 slots.
constexpr uint32_t kBuiltInSlots = 14 + 5;

// Counts calls of LoadProfileScanRecord across all contexts. It is raised before the profile is
// opened, so failed reads count too.
std::atomic<uint64_t> gProfileReads{0};

std::string FullUTF8(const ZOLFilePath& path) { return UTF16ToUTF8(path.Text()); }

// The folder as the system resolves it (links followed), so that one folder reached by two
// names is walked once; false when it does not exist.
bool ResolveFolder(const ZOLFilePath& folder, ZOLFilePath* out) {
  std::string native;
  if (!folder.NativePath(&native)) return false;
  // Given a null buffer, realpath allocates the result itself with malloc, hence the free below.
  // It fails for a path that does not exist.
  char* resolved = ::realpath(native.c_str(), nullptr);
  if (!resolved) return false;
  *out = ZOLFilePath(UTF8ToUTF16(resolved));
  std::free(resolved);
  return out->IsDirectory();
}

void WalkProfileFolder(const ZOLProfileFolderCallback& callback, ZOLPathList& visited,
                       const ZOLFilePath& folder, uint8_t recommended, uint8_t motionPicture) {
  ZOLFilePath resolved;
  if (!ResolveFolder(folder, &resolved)) return;
  // A folder already walked ends the recursion here, which also stops links that lead back to a
  // parent. The first walk to reach a folder decides the flags its files get.
  if (visited.AddUnique(resolved)) return;
  ZOLFolderIterator it(resolved);
  ZOLFilePath entry, target;
  uint8_t isShortcut = 0, isFolder = 0;
  uint32_t fileType = 0;
  ZOLDateTime date{};
  while (it.Next(entry, target, isShortcut, isFolder, fileType, &date)) {
    if (isFolder) {
      // Follows target rather than entry, so a shortcut to a folder is walked like the folder
      // itself. Subfolders inherit both flags from the folder the walk began in.
      WalkProfileFolder(callback, visited, target, recommended, motionPicture);
      continue;
    }
    if (isShortcut) continue;  // a shortcut to a profile file is not taken
    if (!IsProfileFile(target, fileType)) continue;
    callback(target, date, recommended, motionPicture);
  }
}

int Sign(int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

uint64_t DatabaseProfileReads() { return gProfileReads.load(); }

bool IsProfileFile(const ZOLFilePath& path, uint32_t fileType) {
  // Either sign is enough: a matching file type without a known extension, or one of the
  // extensions whatever the type.
  return fileType == FourCC("prof") || path.HasExtension("ICM") || path.HasExtension("ICC") ||
         path.HasExtension("PF");
}

void ClearProfileID(uint8_t id[16]) { std::memset(id, 0, 16); }

bool GetMotionPictureProfilesFolder(ZOLFilePath* out) {
  ZOLFilePath path;
  if (!GetColorFolder(&path, false, false)) return false;
  if (!path.AppendFolder("MPProfiles", false)) return false;
  *out = path;
  return true;
}

bool GetWindowsColorDirectory(ZOLGlobals* context, ZOLFilePath* out, bool create) {
  // A successful acquire is paired with one release on both the normal and the throwing path; the
  // function pointer obtained below is used only between the two.
  if (!AcquireMscms(context)) return false;
  bool found = false;
  try {
    const auto getDirectory = MscmsProc<ZOLGetColorDirectoryWFn>(context, kGetColorDirectoryW);
    char16_t buffer[kPathBufferSize] = {};
    // The system call takes the buffer size in bytes, not in characters, and writes to the
    // variable.
    uint32_t size = sizeof buffer;
    if (getDirectory && getDirectory(nullptr, buffer, &size)) {
      // Forces a terminator into the last unit, so that building the string below cannot run past
      // the buffer.
      buffer[kPathBufferSize - 1] = 0;
      ZOLFilePath path{std::u16string(buffer)};
      std::string native;
      if (!path.IsEmpty() && path.NativePath(&native)) {
        // A directory that is named but missing counts as found only if the caller allows it to be
        // made and that succeeds; otherwise out stays untouched.
        found = path.IsDirectory() || (create && MakeFolders(native));
        if (found) *out = path;
      }
    }
  } catch (...) {
    ReleaseMscms(context);
    throw;
  }
  ReleaseMscms(context);
  return found;
}

bool GetLocalColorFolder(ZOLFilePath* out) {
  ZOLFilePath path;
  if (!GetShellFolder(kFolderLocalAppData, true, &path)) return false;
  if (!path.AppendFolder("Quenz", true) || !path.AppendFolder("Color", true)) return false;
  *out = path;
  return true;
}

void ScanProfileFolders(ZOLGlobals* context, const ZOLProfileFolderCallback& callback) {
  // One visited list serves all the walks below, so their order matters: a folder reachable from
  // several roots is reported once, with the flags of the earliest. User folders come first and
  // therefore keep recommended = 1 even when they lie inside a later root.
  ZOLPathList visited(context);
  for (const ZOLFilePath& folder : context->userProfileFolders)
    WalkProfileFolder(callback, visited, folder, 1, 0);
  ZOLFilePath folder;
  if (GetProfilesFolder(&folder, true, false, false))
    WalkProfileFolder(callback, visited, folder, 1, 0);
  if (GetProfilesFolder(&folder, false, false, false))
    WalkProfileFolder(callback, visited, folder, 0, 0);
  if (GetMotionPictureProfilesFolder(&folder)) WalkProfileFolder(callback, visited, folder, 0, 1);
  if (GetWindowsColorDirectory(context, &folder, false)) {
    WalkProfileFolder(callback, visited, folder, 0, 0);
    // The ICC copies of the directory's device-model profiles, brought in step first.
    ZOLFilePath copies;
    if (SynchroniseDeviceModelCopies(context, folder, &copies))
      WalkProfileFolder(callback, visited, copies, 0, 0);
  }
}

void SetDatabaseUserFolders(ZOLGlobals* context, ZOLString* const* folders, uint32_t count) {
  context->ClearUserProfileFolders();
  ZOLCrc32 crc;
  for (uint32_t i = 0; i < count; ++i) {
    // A null element skips the handle check but still adds a path, so the list ends up with count
    // elements.
    const ZOLString* s = folders[i] ? ValidatedHandle<ZOLString>(folders[i], context) : nullptr;
    context->userProfileFolders.push_back(ZOLFilePath::FromString(s));
    const std::string utf8 = FullUTF8(context->userProfileFolders.back());
    // The checksum runs over the paths in the order given, so the same folders in another order
    // generally give another signature.
    crc.Update(utf8.data(), int64_t(utf8.size()));
  }
  context->userFolderSignature = crc.Value();
}

// ---- entries ------------------------------------------------------------------------------

ZOLDescriptionMemo::~ZOLDescriptionMemo() {
  // Gives back the one reference the memo took on each remembered string; strings handed to
  // callers have references of their own.
  for (auto& [hash, items] : items_)
    for (Item& item : items) item.decoded->Release();
}

ZOLString* ZOLDescriptionMemo::Decode(ZOLGlobals* context, const uint8_t* text, uint32_t descSize,
                                      uint32_t dscmSize, uint32_t platform) {
  const std::string_view bytes(reinterpret_cast<const char*>(text), size_t(descSize) + dscmSize);
  // The hash only selects a bucket; a hit still needs equal bytes, split and platform. The split
  // matters because 60 + 40 and 50 + 50 bytes are both 100 bytes of text but divide into different
  // tags.
  const uint64_t hash = std::hash<std::string_view>()(bytes) ^ (uint64_t(platform) << 1) ^
                        (uint64_t(descSize) << 33);
  const auto found = items_.find(hash);
  if (found != items_.end()) {
    for (const Item& item : found->second)
      if (item.descSize == descSize && item.platform == platform && item.bytes == bytes)
        return CreateStringCopy(context, *item.decoded);
  }
  ZOLString* decoded = DecodeProfileDescriptionPair(
      context, text, dscmSize ? text + descSize : nullptr, descSize, dscmSize, platform);
  try {
    std::vector<Item>& items = items_[hash];
    items.push_back(Item{std::string(bytes), descSize, platform, decoded});
    // Taken last, once the item is stored: the creator's reference goes to the caller and this one
    // belongs to the memo. If storing fails, no extra reference is left behind.
    decoded->AddRef();
  } catch (const std::bad_alloc&) {
    // Not remembered; the decoded string serves all the same.
  }
  return decoded;
}

void ZOLDatabaseEntry::InitFromScan(ZOLGlobals* ctx, const ZOLProfileScanRecord& r,
                                    ZOLDescriptionMemo* memo) {
  // All that can throw comes before the fields are set, so a failed call leaves a zeroed entry
  // that owns nothing.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  const uint32_t major = r.version >> 24;
  // The major version is the top byte: 0x04200000 >> 24 is 4. Major 3 is refused even when the
  // options allow 2 to 4.
  if (major < ctx->options.minVersion || major > ctx->options.maxVersion || major == 3)
    Throw(kErrUPro);
  // Written as a subtraction because descSize + dscmSize could wrap in 32 bits. The middle test
  // guarantees that the subtraction itself does not go below zero.
  if (r.descSize == 0 || r.descSize > kScanTextBufferSize ||
      r.dscmSize > kScanTextBufferSize - r.descSize)
    Throw(kErrBPro);
  ZOLString* text =
      memo ? memo->Decode(ctx, r.text, r.descSize, r.dscmSize, r.platform)
           : DecodeProfileDescriptionPair(ctx, r.text, r.dscmSize ? r.text + r.descSize : nullptr,
                                          r.descSize, r.dscmSize, r.platform);
  ZOLFilePath* path = nullptr;
  try {
    // The description is already owned at this point, so a failed path allocation has to release
    // it before throwing.
    path = new ZOLFilePath(r.path);
  } catch (const std::bad_alloc&) {
    text->Release();
    Throw(kErrMemF);
  }
  context = ctx;
  builtInCode = 0;
  this->path = path;
  fileDate = r.fileDate;
  recommended = r.recommended != 0;
  motionPicture = r.motionPicture != 0;
  privateTag = r.privateTag != 0;
  deviceClass = r.deviceClass;
  colorSpace = r.colorSpace;
  pcs = r.pcs;
  technology = r.technology;
  profileDate = r.profileDate;
  inputCapable = r.inputCapable != 0;
  outputCapable = r.outputCapable != 0;
  sceneReferred = r.sceneReferred != 0;
  always1 = r.always1 != 0;
  description = text;
  std::memcpy(profileID, r.profileID, 16);
  // Matches the rule in LoadProfileScanRecord: a large profile without a stored ID may have been
  // left with an all-zero one. FindIndexByID tries such entries only after the trusted ones.
  idTrusted = r.hasStoredID != 0 || r.headerSize <= kLargeProfileWithoutID;
  duplicate = 0;
}

void ZOLDatabaseEntry::InitBuiltIn(ZOLGlobals* ctx, uint32_t code, uint8_t listed,
                                   uint8_t motionPictureFlag) {
  // Zeroed before anything can throw, because the handler calls Clear(), which releases whatever
  // description and path it finds.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  try {
    ZOLProfileRef profile(MakeBuiltInProfile(ctx, code));
    if (!profile) Throw(kErrUPrC);
    context = ctx;
    builtInCode = code;
    recommended = listed;
    motionPicture = motionPictureFlag;
    privateTag = profile->FindTagEntry(FourCC("MS00")) != nullptr;
    const ZOLProfileHeader& h = profile->Header();
    deviceClass = h.deviceClass;
    colorSpace = h.colorSpace;
    pcs = h.pcs;
    technology = profile->GetTechnology();
    inputCapable = profile->IsInputCapable();
    outputCapable = profile->IsOutputCapable();
    sceneReferred = profile->IsSceneReferred();
    always1 = 1;
    std::memcpy(profileID, profile->GetProfileID(), 16);
    idTrusted = 1;
    // Set last, so a throw from any earlier step leaves a null description for Clear() to skip. A
    // built-in entry never gets a path.
    description = profile->GetDescription();
  } catch (...) {
    Clear();
    throw;
  }
}

void ZOLDatabaseEntry::Clear() noexcept {
  if (description) description->Release();
  delete path;
  // Zeroing removes both owned pointers, so clearing an entry twice does no harm.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
}

namespace {

// The entry order; compareDescriptions() decides the second rule.
template <class DescriptionOrder>
int CompareEntriesBy(const ZOLDatabaseEntry& a, const ZOLDatabaseEntry& b,
                     DescriptionOrder&& compareDescriptions) {
  // Outranks everything else: entries with the private tag follow all those without it, whatever
  // their descriptions.
  if (a.privateTag != b.privateTag) return a.privateTag ? 1 : -1;
  if (const int names = Sign(compareDescriptions())) return names;
  const bool aBuiltIn = a.builtInCode != 0, bBuiltIn = b.builtInCode != 0;
  if (aBuiltIn != bBuiltIn) return aBuiltIn ? -1 : 1;
  // Two built-ins with the same private flag and description count as equal; the dates and paths
  // below apply to files only.
  if (aBuiltIn) return 0;
  // Negated so that the later date comes first; the file date decides only between equal profile
  // dates.
  if (const int d = -CompareDateTime(&a.profileDate, &b.profileDate)) return d;
  if (const int d = -CompareDateTime(&a.fileDate, &b.fileDate)) return d;
  if (a.recommended != b.recommended) return a.recommended ? -1 : 1;
  // The paths' UTF-8 bytes as unsigned bytes, a proper prefix first.
  static const std::u16string kNone;
  return ComparePathsAsUTF8(a.path ? a.path->Text() : kNone, b.path ? b.path->Text() : kNone);
}

}  // namespace

int CompareDatabaseEntries(const ZOLDatabaseEntry& a, const ZOLDatabaseEntry& b, bool collate) {
  // Dereferences both descriptions, so each entry must have been initialised and not cleared
  // since.
  return CompareEntriesBy(a, b, [&] {
    return collate ? a.description->Compare(*b.description)
                   : a.description->CompareExact(*b.description);
  });
}

namespace {

// UTF-8 byte order is code point order. UTF-16 units keep that order but for surrogates, which
// stand for code points above every unit from U+E000: those are moved below them. The keys
// are a permutation of the 16-bit values.
inline uint16_t PathUnitKey(char16_t u) {
  // Surrogates 0xD800 to 0xDFFF move to 0xF800 to 0xFFFF, and 0xE000 to 0xFFFF move down to 0xD800
  // to 0xF7FF. U+FF00 (key 0xF700) thus sorts before U+1F600, whose first unit 0xD83D has key
  // 0xF83D.
  if (u >= 0xD800 && u < 0xE000) return uint16_t(u + 0x2000);
  if (u >= 0xE000) return uint16_t(u - 0x800);
  return uint16_t(u);
}

}  // namespace

int ComparePathsAsUTF8(const std::u16string& a, const std::u16string& b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  // Paths of one folder share long beginnings: equal units are passed four at a time.
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint64_t wa, wb;
    std::memcpy(&wa, a.data() + i, sizeof wa);
    std::memcpy(&wb, b.data() + i, sizeof wb);
    // The words are tested for equality only. Their numeric order would depend on the machine's
    // byte order, so the loop below looks for the differing unit, starting at this block.
    if (wa != wb) break;
  }
  for (; i < n; ++i)
    if (a[i] != b[i]) return PathUnitKey(a[i]) < PathUnitKey(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// ---- the database -------------------------------------------------------------------------

ZOLDatabase::ZOLDatabase(ZOLGlobals* context) : ZOLRoot(context) {}

ZOLDatabase::~ZOLDatabase() { ClearEntries(); }

ZOLDatabase* ZOLDatabase::Create(ZOLGlobals* context, ZOLBuildProgressProc progress,
                                 void* clientData) {
  auto* db = new (&context->MemoryProcs()) ZOLDatabase(context);
  try {
    // Sets fileCount_, from which Build sizes the table. A throw from either step deletes the
    // object, and its destructor frees whatever entries were made.
    db->ComputeFolderSignature();
    db->Build(progress, clientData);
  } catch (...) {
    delete db;
    throw;
  }
  return db;
}

void ZOLDatabase::Refresh(ZOLBuildProgressProc progress, void* clientData) {
  const uint32_t oldCount = fileCount_, oldSignature = signature_;
  ComputeFolderSignature();
  // The signature covers each file's path and date but not its contents, so a file changed without
  // a new date does not cause a rebuild.
  if (fileCount_ == oldCount && signature_ == oldSignature) return;
  ClearEntries();
  Build(progress, clientData);
}

void ZOLDatabase::ComputeFolderSignature() {
  walked_.clear();
  ZOLCrc32 crc;
  uint32_t count = 0;
  // Path and date enter the checksum in walk order. The two flags are left out, so a change of
  // flags alone does not alter the signature.
  ScanProfileFolders(Owner(),
                     [&](const ZOLFilePath& path, const ZOLDateTime& date, uint8_t, uint8_t) {
                       ++count;
                       const std::string utf8 = FullUTF8(path);
                       crc.Update(utf8.data(), int64_t(utf8.size()));
                       crc.Update(&date, sizeof date);
                       walked_.push_back(WalkedFile{path.Text(), date});
                     });
  fileCount_ = count;
  signature_ = crc.Value();
}

void ZOLDatabase::ClearEntries() noexcept {
  // The indexes go first because they hold numbers of entries that are about to disappear.
  DropIndexes();
  // Each entry's string and path must be released before the table is freed, since the table holds
  // the only pointers to them.
  for (uint32_t i = 0; i < entryCount_; ++i) entries_[i].Clear();
  entryCount_ = 0;
  if (entries_) Owner()->FreeBuffer(entries_);
  entries_ = nullptr;
  capacity_ = 0;
}

void ZOLDatabase::AppendEntry(const ZOLProfileScanRecord& record) {
  // Records beyond the counted files are dropped without an error; this also keeps the slots
  // reserved for built-ins free.
  if (entryCount_ >= fileCount_ || entryCount_ >= capacity_) return;
  // The count is raised only after this returns, so an entry that throws is not counted and its
  // slot is used by the next record.
  entries_[entryCount_].InitFromScan(Owner(), record, memo_);
  ++entryCount_;
}

void ZOLDatabase::Build(ZOLBuildProgressProc progress, void* clientData) {
  ClearEntries();
  // Added in 64 bits: a file count near the 32-bit limit plus 19 would wrap to a tiny table. Such
  // a total is refused instead.
  const uint64_t capacity = uint64_t(fileCount_) + kBuiltInSlots;
  if (capacity > 0xFFFFFFFFull) Throw(kErrParm);
  const uint64_t bytes = capacity * sizeof(ZOLDatabaseEntry);
  entries_ = static_cast<ZOLDatabaseEntry*>(Owner()->AllocBuffer(bytes));
  std::memset(static_cast<void*>(entries_), 0, bytes);
  capacity_ = uint32_t(capacity);
  {
    ZOLDescriptionMemo memo;
    memo_ = &memo;
    // The memo is local to this block, so memo_ must be reset even when loading throws, or a later
    // AppendEntry would use a destroyed object.
    struct Forget {
      ZOLDescriptionMemo*& memo;
      ~Forget() { memo = nullptr; }
    } forget{memo_};
    LoadOrScan(progress, clientData);
  }
  // Built-ins are simply put behind the files; their final places come from SortEntries.
  auto appendBuiltIn = [&](uint32_t code, uint8_t listed) {
    entries_[entryCount_].InitBuiltIn(Owner(), code, listed);
    ++entryCount_;
  };
  for (uint32_t i = 0; i < CountListedBuiltInProfiles(); ++i)
    appendBuiltIn(GetListedBuiltInProfileCode(i), 1);
  for (uint32_t i = 0; i < CountUnlistedBuiltInProfiles(); ++i)
    appendBuiltIn(GetUnlistedBuiltInProfileCode(i), 0);
  // One entry or none needs no order, and no entry can be a duplicate.
  if (entryCount_ < 2) return;
  SortEntries();
}

namespace {

// Ranks of the entries' descriptions in one order: equal ranks for descriptions the order holds
// equal. Identical descriptions (profiles copied under one name are common) are ranked once:
// the distinct ones are sorted, so that the entry sort compares two numbers instead of two
// texts.
template <class KeyOrder>
std::vector<uint32_t> RankDescriptions(ZOLGlobals* context,
                                       const std::vector<ZOLStringSortKey>& groupKeys,
                                       const std::vector<uint32_t>& group, KeyOrder&& order) {
  const uint32_t groups = uint32_t(groupKeys.size());
  std::vector<uint32_t> sorted(groups), rankOfGroup(groups), rank(group.size());
  for (uint32_t g = 0; g < groups; ++g) sorted[g] = g;
  GuardedSort(context, sorted.data(), groups, [&](uint32_t a, uint32_t b) {
    return order(groupKeys[a], groupKeys[b]);
  });
  // Example: groups 0, 1, 2 hold B, A and an A that compares equal to it. Sorted they are 1, 2, 0,
  // so the ranks are B = 1 and 0 for both A's; entries in groups 0, 1, 0, 2 then get ranks 1, 0,
  // 1, 0.
  uint32_t r = 0;
  for (uint32_t i = 0; i < groups; ++i) {
    if (i > 0 && order(groupKeys[sorted[i - 1]], groupKeys[sorted[i]]) != 0) ++r;
    rankOfGroup[sorted[i]] = r;
  }
  for (size_t i = 0; i < group.size(); ++i) rank[i] = rankOfGroup[group[i]];
  return rank;
}

// The forms of a description that the orders read, for grouping identical descriptions.
struct DescriptionForms {
  // Pointers borrowed from the entry's string, null for a form it lacks. They stay valid only
  // while that description lives.
  const char* ascii;
  const char16_t* unicode;
  const char16_t* localized;
  bool operator==(const DescriptionForms& o) const {
    // A missing form equals only a missing form, so null and an empty text are kept apart.
    auto same16 = [](const char16_t* a, const char16_t* b) {
      return a == b || (a && b && std::u16string_view(a) == std::u16string_view(b));
    };
    return same16(unicode, o.unicode) && same16(localized, o.localized) &&
           (ascii == o.ascii || (ascii && o.ascii && std::string_view(ascii) == std::string_view(o.ascii)));
  }
  uint64_t Hash() const {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the three forms, each ended by its presence
    auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const char16_t* t : {unicode, localized}) {
      if (t)
        for (; *t; ++t) mix(uint16_t(*t));
      // The end mark lies above every 16-bit unit, so it cannot be mistaken for text. It separates
      // the forms and tells an absent form from an empty one.
      mix(t ? 0x10001 : 0x10000);
    }
    if (ascii)
      for (const char* a = ascii; *a; ++a) mix(uint8_t(*a));
    mix(ascii ? 0x10001 : 0x10000);
    return h;
  }
};

// An entry's place in the order but for the path, as words compared in turn: the private tag
// and the description's rank; then, for files only, the later profile date and the later file
// date first, recommended first. Built-ins come first and are equal from the rank on. Entries
// with equal words are ordered by their paths.
struct EntryOrderKey {
  uint64_t words[6];
  uint32_t index;
};

EntryOrderKey MakeEntryOrderKey(const ZOLDatabaseEntry& e, uint32_t rank, uint32_t index) {
  EntryOrderKey k{};
  k.index = index;
  // The tag sits above the 32-bit rank, so it decides first: tagged with rank 5 gives 0x100000005,
  // which is more than any untagged value.
  k.words[0] = uint64_t(e.privateTag ? 1 : 0) << 32 | rank;
  // The remaining words stay zero, and words[1] = 0 places a built-in before files of the same
  // rank, which get 1.
  if (e.builtInCode) return k;
  auto pack = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return uint64_t(a) << 48 | uint64_t(b) << 32 | uint64_t(c) << 16 | d;
  };
  const ZOLDateTime& p = e.profileDate;
  const ZOLDateTime& f = e.fileDate;
  k.words[1] = 1;
  k.words[2] = ~pack(p.year, p.month, p.day, p.hour);  // complemented: later first
  // Each date part takes 16 bits with the year on top, so a plain number comparison is a date
  // comparison. The two dates may share words[3] because the words are compared in turn: profile
  // minute and second are still settled before the file's year.
  k.words[3] = ~pack(p.minute, p.second, f.year, f.month);
  k.words[4] = ~pack(f.day, f.hour, f.minute, f.second);
  k.words[5] = e.recommended ? 0 : 1;
  return k;
}

}  // namespace

void ZOLDatabase::SortEntries() {
  // Both sorts order entry numbers, then the entries are moved once. Without a host collation
  // the descriptions are decoded once into keys and ranked, so that most comparisons are of
  // numbers; the host's collation is asked pair by pair, as it may answer anything.
  try {
    // Groups of identical descriptions (all forms equal); only the first of each is decoded
    // into a sort key. A hash that meets a different description starts another group: groups
    // only spare work, and equal descriptions in two groups still get one rank.
    std::vector<uint32_t> group(entryCount_);
    std::vector<DescriptionForms> groupForms;
    std::vector<ZOLStringSortKey> groupKeys;
    {
      std::unordered_map<uint64_t, uint32_t> byHash;
      byHash.reserve(entryCount_);
      for (uint32_t i = 0; i < entryCount_; ++i) {
        const ZOLString& d = *entries_[i].description;
        const DescriptionForms forms{d.ASCII(), d.Unicode(), d.Localized()};
        // A hash seen before adds nothing and yields the stored group number; the full comparison
        // below then decides whether the description really belongs to that group.
        const auto [it, added] = byHash.emplace(forms.Hash(), uint32_t(groupForms.size()));
        if (!added && groupForms[it->second] == forms) {
          group[i] = it->second;
          continue;
        }
        // From here on the hash leads to the newest group with it, so later entries are compared
        // with that one only.
        if (!added) it->second = uint32_t(groupForms.size());
        group[i] = uint32_t(groupForms.size());
        groupForms.push_back(forms);
        // Both lists grow together, so one group number indexes the forms and the sort key alike.
        groupKeys.push_back(MakeStringSortKey(d));
      }
    }
    // The entries stay where they are until the final copy, so the numbers in order and in the
    // keys remain valid through both sorts.
    const ZOLDatabaseEntry* entries = entries_;
    static const std::u16string kNone;
    auto byKey = [&](const EntryOrderKey& a, const EntryOrderKey& b) {
      for (int w = 0; w < 6; ++w)
        if (a.words[w] != b.words[w]) return a.words[w] < b.words[w] ? -1 : 1;
      const ZOLFilePath* pa = entries[a.index].path;
      const ZOLFilePath* pb = entries[b.index].path;
      // A missing path counts as empty, so built-ins whose words are equal compare as equal.
      return ComparePathsAsUTF8(pa ? pa->Text() : kNone, pb ? pb->Text() : kNone);
    };
    auto sortByRank = [&](const std::vector<uint32_t>& rank, std::vector<uint32_t>& order) {
      std::vector<EntryOrderKey> items;
      items.reserve(entryCount_);
      // rank is indexed by entry number, not by position in order.
      for (uint32_t i : order) items.push_back(MakeEntryOrderKey(entries[i], rank[i], i));
      GuardedSort(Owner(), items.data(), entryCount_, byKey);
      for (uint32_t i = 0; i < entryCount_; ++i) order[i] = items[i].index;
    };
    std::vector<uint32_t> order(entryCount_);
    for (uint32_t i = 0; i < entryCount_; ++i) order[i] = i;
    // The exact order comes first because it brings equal descriptions with the same private flag
    // next to each other, so that looking at neighbours is enough to find duplicates.
    const std::vector<uint32_t> exactRank =
        RankDescriptions(Owner(), groupKeys, group, CompareStringSortKeysExact);
    sortByRank(exactRank, order);
    // Equal exact ranks are equal descriptions; other neighbours are asked.
    for (uint32_t i = 1; i < entryCount_; ++i) {
      const uint32_t a = order[i - 1], b = order[i];
      // Three such neighbours end up with marks 0, 1, 1. The unmarked one is the entry the order
      // prefers: a built-in before a file, later dates before earlier ones.
      if (exactRank[a] == exactRank[b] || entries_[b].description->Equals(*entries_[a].description))
        entries_[b].duplicate = 1;
    }
    // The duplicate marks are stored in the entries, so this second sort may reorder the numbers
    // freely without losing them.
    if (Owner()->compareStrings_) {
      GuardedSort(Owner(), order.data(), entryCount_, [&](uint32_t a, uint32_t b) {
        return CompareEntriesBy(entries[a], entries[b], [&] {
          return entries[a].description->Compare(*entries[b].description);
        });
      });
    } else {
      sortByRank(RankDescriptions(Owner(), groupKeys, group, CompareStringSortKeys), order);
    }
    // The copies carry the description and path pointers without new references. Since order names
    // each entry exactly once, copying them back neither loses nor doubles an owner; the copy is
    // complete before the table is overwritten.
    std::vector<ZOLDatabaseEntry> sorted;
    sorted.reserve(entryCount_);
    for (uint32_t i = 0; i < entryCount_; ++i) sorted.push_back(entries_[order[i]]);
    std::memcpy(static_cast<void*>(entries_), sorted.data(),
                sizeof(ZOLDatabaseEntry) * entryCount_);
  } catch (const std::bad_alloc&) {
    Throw(kErrMemF);
  }
}

bool ZOLDatabase::AllEntriesHaveIDs() const {
  // An empty table answers true; a large profile whose ID was not computed makes the answer false.
  for (uint32_t i = 0; i < entryCount_; ++i)
    if (IsNullProfileID(entries_[i].profileID)) return false;
  return true;
}

// ---- lookups ------------------------------------------------------------------------------

namespace {

// Characters that a byte of the Mac Roman or Windows-1252 table can stand for: below 0x80 the
// character itself, above it any high byte. Equal skeletons are necessary for a match.
std::u16string SkeletonOfUnicode(const char16_t* u) {
  std::u16string s;
  // Example: a Unicode text ending in U+00E9 and a Mac Roman text ending in byte 0x8E both end in
  // 0x80 here, so they meet in the index although their codes differ.
  for (; *u; ++u) s.push_back(*u < 0x80 ? *u : char16_t(0x80));
  return s;
}

std::u16string SkeletonOfBytes(const char* b) {
  std::u16string s;
  for (; *b; ++b) s.push_back(uint8_t(*b) < 0x80 ? char16_t(uint8_t(*b)) : char16_t(0x80));
  return s;
}

}  // namespace

void ZOLDatabase::DropIndexes() noexcept {
  indexed_ = false;
  byDescription_.clear();
  byASCII_.clear();
  bySkeleton_.clear();
  byID_.clear();
}

void ZOLDatabase::BuildIndexes() {
  DropIndexes();
  try {
    for (uint32_t i = 0; i < entryCount_; ++i) {
      // Duplicates are included here but in none of the text indexes: copies with one description
      // may have different IDs, and FindIndexByID chooses among them itself.
      byID_.push_back(i);
      const ZOLDatabaseEntry& e = entries_[i];
      if (e.duplicate) continue;
      byDescription_.push_back(i);
      if (e.description->HasASCII()) byASCII_.emplace_back(e.description->ASCII(), i);
      if (e.description->HasUnicode())
        bySkeleton_.emplace_back(SkeletonOfUnicode(e.description->Unicode()), i);
    }
  } catch (const std::bad_alloc&) {
    DropIndexes();
    Throw(kErrMemF);
  }
  // Ties keep database order, so the first of a range is the first match.
  std::sort(byDescription_.begin(), byDescription_.end(), [&](uint32_t a, uint32_t b) {
    const int32_t c = entries_[a].description->CompareExact(*entries_[b].description);
    return c != 0 ? c < 0 : a < b;
  });
  // Pairs compare by text and then by entry number, so equal texts stay in database order here
  // too.
  std::sort(byASCII_.begin(), byASCII_.end());
  std::sort(bySkeleton_.begin(), bySkeleton_.end());
  std::sort(byID_.begin(), byID_.end(), [&](uint32_t a, uint32_t b) {
    const int c = std::memcmp(entries_[a].profileID, entries_[b].profileID, 16);
    return c != 0 ? c < 0 : a < b;
  });
  // Set only when all four lists are sorted; after a failed allocation it stays false and the next
  // lookup builds them again.
  indexed_ = true;
}

int64_t ZOLDatabase::FindIndexByDescription(const ZOLString& description) {
  if (!indexed_) BuildIndexes();
  // 1. Exactly equal.
  const auto exact = std::lower_bound(byDescription_.begin(), byDescription_.end(), &description,
                                      [&](uint32_t i, const ZOLString* d) {
                                        // Must use the same comparison that sorted byDescription_,
                                        // or the binary search could miss entries that are there.
                                        return entries_[i].description->CompareExact(*d) < 0;
                                      });
  // The search only finds the first entry not less than the description, which may be a different
  // text, so equality still has to be tested.
  if (exact != byDescription_.end() && entries_[*exact].description->Equals(description))
    return *exact;
  // 2. A Unicode form asks for that text only.
  if (description.HasUnicode()) return -1;
  if (!description.HasASCII()) return -1;
  // 3. Byte-equal ASCII forms.
  const std::string ascii = description.ASCII();
  // Number 0 makes the probe sort at or before every pair with this text, so the search lands on
  // the lowest matching entry.
  const auto a = std::lower_bound(byASCII_.begin(), byASCII_.end(),
                                  std::pair<std::string, uint32_t>(ascii, 0));
  if (a != byASCII_.end() && a->first == ascii) return a->second;
  // 4. The entry's Unicode text read back through the 8-bit tables.
  const std::u16string skeleton = SkeletonOfBytes(description.ASCII());
  // A skeleton match is only a candidate, since different high bytes look alike. Every entry with
  // this skeleton is checked until one really matches, in database order.
  for (auto s = std::lower_bound(bySkeleton_.begin(), bySkeleton_.end(),
                                 std::pair<std::u16string, uint32_t>(skeleton, 0));
       s != bySkeleton_.end() && s->first == skeleton; ++s)
    if (entries_[s->second].description->UnicodeMatchesASCII(description)) return s->second;
  return -1;
}

int64_t ZOLDatabase::FindIndexByID(const uint8_t id[16]) {
  if (!indexed_) BuildIndexes();
  const auto first = std::lower_bound(
      byID_.begin(), byID_.end(), id,
      [&](uint32_t i, const uint8_t* v) { return std::memcmp(entries_[i].profileID, v, 16) < 0; });
  // The entries with this ID form one run, kept in database order; an empty run falls through to
  // -1.
  auto last = first;
  while (last != byID_.end() && std::memcmp(entries_[*last].profileID, id, 16) == 0) ++last;
  // Trusted IDs of distinct profiles first, then any trusted ID, then distinct, then any.
  for (int pass = 0; pass < 4; ++pass) {
    // Example: entry 2 is distinct but untrusted, and entry 5 is trusted but a duplicate. Pass 0
    // rejects both and pass 1 takes 5, so trust outweighs being distinct. Pass 3 accepts anything,
    // so a run that is not empty always gives an answer.
    for (auto it = first; it != last; ++it) {
      const ZOLDatabaseEntry& e = entries_[*it];
      if (pass < 2 && !e.idTrusted) continue;
      if ((pass == 0 || pass == 2) && e.duplicate) continue;
      return *it;
    }
  }
  return -1;
}

ZOLProfile* ZOLDatabase::ProfileFromEntry(uint32_t index) {
  // The index is not checked, so it must be below entryCount_. An entry holds only a summary; the
  // profile is made again from its built-in code or its path.
  const ZOLDatabaseEntry& e = entries_[index];
  if (e.builtInCode) {
    ZOLProfile* p = MakeBuiltInProfile(Owner(), e.builtInCode);
    if (!p) Throw(kErrMisP);
    return p;
  }
  if (!e.path) Throw(kErrMisP);
  return MakeFileProfile(Owner(), *e.path);
}

ZOLProfile* ZOLDatabase::FindByDescription(const ZOLString& description) {
  const int64_t i = FindIndexByDescription(description);
  return i < 0 ? nullptr : ProfileFromEntry(uint32_t(i));
}

ZOLProfile* ZOLDatabase::FindByID(const uint8_t id[16]) {
  const int64_t i = FindIndexByID(id);
  return i < 0 ? nullptr : ProfileFromEntry(uint32_t(i));
}

ZOLDatabase* GetDatabase(ZOLGlobals* context) {
  // Builds at first use only. An existing database is returned without looking at the folders
  // again; BuildOrRefreshDatabase does that.
  if (!context->database) context->database = ZOLDatabase::Create(context, nullptr, nullptr);
  return static_cast<ZOLDatabase*>(context->database);
}

void BuildOrRefreshDatabase(ZOLGlobals* context, ZOLBuildProgressProc progress, void* clientData) {
  if (!context->database) {
    context->database = ZOLDatabase::Create(context, progress, clientData);
    return;
  }
  try {
    static_cast<ZOLDatabase*>(context->database)->Refresh(progress, clientData);
  } catch (...) {
    // A failed rebuild leaves the new signature beside an incomplete table. If the database were
    // kept, the next Refresh could find the signature unchanged and go on using that table, so it
    // is dropped and later built afresh.
    context->DropDatabase();
    throw;
  }
}

// ---- reading a profile file ---------------------------------------------------------------

void LoadProfileScanRecord(ZOLProfileScanRecord& out, ZOLGlobals* context, const ZOLFilePath& path,
                           const ZOLDateTime& fileDate, uint8_t recommended,
                           uint8_t motionPicture) {
  // A throw further down leaves the record partly filled, so its contents count only after a
  // normal return.
  out.path = path;
  out.fileDate = fileDate;
  out.recommended = recommended;
  out.motionPicture = motionPicture;
  gProfileReads.fetch_add(1);
  ZOLProfileRef profile(MakeFileProfile(context, path));
  const ZOLProfileHeader& h = profile->Header();
  out.headerSize = h.size;
  out.version = h.version;
  out.deviceClass = h.deviceClass;
  out.colorSpace = h.colorSpace;
  out.pcs = h.pcs;
  out.platform = h.platform;
  profile->GetDate(&out.profileDate);
  out.privateTag = profile->FindTagEntry(FourCC("MS00")) || profile->FindTagEntry(FourCC("desx"));
  const uint32_t d = profile->FindTagSize(FourCC("desc"));
  // The description is required, and its size is checked before anything is read into the fixed
  // buffer. A zero size or offset is treated as a missing tag.
  if (d == 0 || d > kScanTextBufferSize) Throw(kErrBPro);
  const uint32_t descAt = profile->FindTagOffset(FourCC("desc"));
  if (descAt == 0) Throw(kErrBPro);
  profile->Read(descAt, d, out.text);
  const uint32_t m = profile->FindTagSize(FourCC("dscm"));
  // The subtraction cannot wrap because d has just been limited to the buffer size; adding the two
  // sizes could. A zero m is allowed, since this tag is optional.
  if (m > kScanTextBufferSize - d) Throw(kErrBPro);
  if (m > 0) {
    const uint32_t dscmAt = profile->FindTagOffset(FourCC("dscm"));
    if (dscmAt == 0) Throw(kErrBPro);
    // Placed directly behind the first tag, so text holds d + m bytes without a gap;
    // ZOLDescriptionMemo::Decode reads both as one range.
    profile->Read(dscmAt, m, out.text + d);
  }
  out.descSize = d;
  out.descOffset = 0;
  out.dscmSize = m;
  out.dscmOffset = d;
  out.technology = profile->GetTechnology();
  out.inputCapable = profile->IsInputCapable();
  out.outputCapable = profile->IsOutputCapable();
  out.sceneReferred = profile->IsSceneReferred();
  out.always1 = 1;
  // Decides the ID below: a stored one is taken at any size, and a missing one is computed for
  // small profiles or on request. Otherwise the ID is zeroed, which the lookups and
  // AllEntriesHaveIDs see as having none.
  out.hasStoredID = profile->HasStoredProfileID();
  // The MD5 of a large profile is costly: only with a stored ID or when asked for.
  if (!out.hasStoredID && h.size > kLargeProfileWithoutID && !context->computeProfileIDs)
    ClearProfileID(out.profileID);
  else
    std::memcpy(out.profileID, profile->GetProfileID(), 16);
}

}  // namespace zol
