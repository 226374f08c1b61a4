// The profile database: one entry per installed profile file (found in the user's folders, the
// shared profile folders and the system colour directory) and per built-in profile, holding the
// facts that lists and lookups need without opening the profile again. Entries are sorted by
// description (the host's collation) and later entries of an equal description are marked
// duplicate. The facts of the files are cached in a per-user cache file, trusted while the
// signature of the folder contents (file count and a CRC over paths and dates) is unchanged.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/md5.h"
#include "core/root.h"
#include "platform/date_time.h"
#include "platform/file_path.h"
#include "zol/zol_database.h"

namespace zol {

class ZOLFile;
class ZOLGlobals;
class ZOLProfile;
class ZOLString;

inline constexpr uint32_t kScanTextBufferSize = 24576;
inline constexpr uint32_t kLargeProfileWithoutID = 8192;

// The facts of one profile file, as read from the profile or from the cache file.
struct ZOLProfileScanRecord {
  ZOLFilePath path;
  ZOLDateTime fileDate;
  uint32_t recommended;
  uint32_t motionPicture;
  uint32_t privateTag;  // 'MS00' or 'desx'
  uint32_t headerSize;
  uint32_t version;
  uint32_t deviceClass;
  uint32_t colorSpace;
  uint32_t pcs;
  uint32_t technology;
  ZOLDateTime profileDate;
  uint32_t platform;
  uint32_t inputCapable;
  uint32_t outputCapable;
  uint32_t sceneReferred;
  uint32_t always1;
  uint32_t hasStoredID;
  uint8_t profileID[16];
  uint32_t descSize;
  uint32_t descOffset;  // always 0
  uint32_t dscmSize;
  uint32_t dscmOffset;  // always descSize
  uint8_t text[kScanTextBufferSize];
};

// The descriptions already decoded during one build, by the bytes they were decoded from.
// Copies of a profile carry the same 'desc' and 'dscm' bytes, and decoding them (the ASCII
// approximation, the code-page tables) costs far more than copying the forms of the string it
// gave; each entry still gets a string of its own. Remembering is best effort: without memory
// the memo decodes.
class ZOLDescriptionMemo {
 public:
  ZOLDescriptionMemo() = default;
  ~ZOLDescriptionMemo();
  ZOLDescriptionMemo(const ZOLDescriptionMemo&) = delete;
  ZOLDescriptionMemo& operator=(const ZOLDescriptionMemo&) = delete;

  // A new reference to a new string equal to what DecodeProfileDescriptionPair answers for
  // these texts (sizes already checked against the record's buffer); throws what it throws.
  ZOLString* Decode(ZOLGlobals* context, const uint8_t* text, uint32_t descSize,
                    uint32_t dscmSize, uint32_t platform);

 private:
  struct Item {
    std::string bytes;  // desc then dscm
    uint32_t descSize;
    uint32_t platform;
    ZOLString* decoded;  // one reference
  };
  std::unordered_map<uint64_t, std::vector<Item>> items_;
};

struct ZOLDatabaseEntry {
  ZOLGlobals* context;
  uint32_t builtInCode;  // 0 for a file
  ZOLFilePath* path;     // owned; null for built-ins
  ZOLDateTime fileDate;
  uint8_t recommended;
  uint8_t motionPicture;
  uint8_t privateTag;
  uint32_t deviceClass;
  uint32_t colorSpace;
  uint32_t pcs;
  uint32_t technology;
  ZOLDateTime profileDate;
  uint8_t inputCapable;
  uint8_t outputCapable;
  uint8_t sceneReferred;
  uint8_t always1;
  ZOLString* description;  // referenced
  uint8_t profileID[16];
  uint8_t idTrusted;
  uint8_t duplicate;

  // Both fill a zeroed entry; a failure leaves it zeroed and passes on. 'uPro' for a file
  // profile of a major version outside 'minV'..'maxV' or of version 3. A memo, when given,
  // decodes the record's description (see ZOLDescriptionMemo).
  void InitFromScan(ZOLGlobals* ctx, const ZOLProfileScanRecord& record,
                    ZOLDescriptionMemo* memo = nullptr);
  void InitBuiltIn(ZOLGlobals* ctx, uint32_t code, uint8_t listed, uint8_t motionPictureFlag = 0);
  void Clear() noexcept;
  // 'gen ' for a selector outside the table.
  bool MatchesSelector(uint32_t selector, bool impp) const;
};

// a before b: negative; may throw what the host's collation reports.
int CompareDatabaseEntries(const ZOLDatabaseEntry& a, const ZOLDatabaseEntry& b, bool collate);
// Two paths in the order of their UTF-8 bytes (unsigned), a proper prefix first.
int ComparePathsAsUTF8(const std::u16string& a, const std::u16string& b);

// One profile file found by the folder scan.
using ZOLProfileFolderCallback = std::function<void(
    const ZOLFilePath& path, const ZOLDateTime& date, uint8_t recommended, uint8_t motionPicture)>;

// The fixed folder sequence: user folders, shared Recommended and Profiles folders, the
// motion-picture folder, the system colour directory. Each folder is walked once (compared by
// resolved path), recursively; shortcuts to files are not taken.
void ScanProfileFolders(ZOLGlobals* context, const ZOLProfileFolderCallback& callback);
bool IsProfileFile(const ZOLFilePath& path, uint32_t fileType);
void ClearProfileID(uint8_t id[16]);

bool GetMotionPictureProfilesFolder(ZOLFilePath* out);
// The system colour directory through the colour service's GetColorDirectoryW; false without
// the service or its entry point. With create, a missing directory is made.
bool GetWindowsColorDirectory(ZOLGlobals* context, ZOLFilePath* out, bool create);
bool GetLocalColorFolder(ZOLFilePath* out);

// The user folders of the context and their CRC (over the joined UTF-8 paths).
void SetDatabaseUserFolders(ZOLGlobals* context, ZOLString* const* folders, uint32_t count);

// The cache file's place: the local colour folder + "BNZOLCache11[_CRC_COUNT].lst".
std::string FormatUserCacheFileName(uint32_t crc, uint32_t count);
bool GetDatabaseCachePath(ZOLGlobals* context, ZOLFilePath* out);

// The facts of a profile file; throws what opening or reading the profile throws, 'bPro' for
// description tags that do not fit the record.
void LoadProfileScanRecord(ZOLProfileScanRecord& out, ZOLGlobals* context, const ZOLFilePath& path,
                           const ZOLDateTime& fileDate, uint8_t recommended, uint8_t motionPicture);
// The cache file read whole into memory, so that its records cost no system call each. Reads
// past the end are 'eof ', as the file's own reads are.
class ZOLCacheReader {
 public:
  ZOLCacheReader() = default;
  explicit ZOLCacheReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The rest of the open file from its current position.
  void Load(ZOLFile& file);
  // n bytes at the position, which moves past them.
  const uint8_t* Take(uint64_t n);
  void Read(void* out, uint64_t n);
  uint64_t Position() const { return at_; }
  void Seek(uint64_t at) { at_ = at; }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t at_ = 0;
};

// One record of an open cache file: true with a record, false for a 'null' record or a record
// skipped for its description sizes. 'io  ' for a bad tag or a record whose fields overrun its
// stated length (nothing outside the record is read), 'gen ' for a zero ID while computed IDs
// are asked for; file errors pass on.
bool ReadCacheRecord(ZOLProfileScanRecord& out, ZOLGlobals* context, ZOLCacheReader& file);
// Writes a full record ('null' for a path too long for the record's 16-bit length).
void WriteCacheRecord(const ZOLProfileScanRecord& record, ZOLFile& file);
void WriteNullCacheRecord(ZOLFile& file);
inline constexpr uint32_t kCacheHeaderSize = 20;
void WriteCacheHeader(ZOLFile& file, uint32_t fileCount, uint32_t crc);

class ZOLDatabase : public ZOLRoot {
 public:
  // Built from the cache or by a scan; deleted when that fails.
  static ZOLDatabase* Create(ZOLGlobals* context, ZOLBuildProgressProc progress, void* clientData);
  ~ZOLDatabase() override;

  // Rebuilds only when the folder signature changed.
  void Refresh(ZOLBuildProgressProc progress, void* clientData);

  uint32_t FileCount() const { return fileCount_; }
  uint32_t Signature() const { return signature_; }
  uint32_t EntryCount() const { return entryCount_; }
  const ZOLDatabaseEntry& Entry(uint32_t index) const { return entries_[index]; }
  bool AllEntriesHaveIDs() const;

  // Lookups: the first match in database order among the entries of the lookup's tiers;
  // -1 when none matches.
  int64_t FindIndexByDescription(const ZOLString& description);
  int64_t FindIndexByID(const uint8_t id[16]);
  ZOLProfile* ProfileFromEntry(uint32_t index);
  ZOLProfile* FindByDescription(const ZOLString& description);
  ZOLProfile* FindByID(const uint8_t id[16]);

  // Internal steps, reachable for tests.
  void ComputeFolderSignature();
  void Build(ZOLBuildProgressProc progress, void* clientData);
  void LoadOrScan(ZOLBuildProgressProc progress, void* clientData);
  // The two sorts of a build and the duplicate marks between them.
  void SortEntries();
  // Adds the record's entry; during a build, through the build's description memo.
  void AppendEntry(const ZOLProfileScanRecord& record);
  void ClearEntries() noexcept;

  // What the last signature walk found, in walk order: a cache record counts only when it
  // names the file at its own place in this walk.
  struct WalkedFile {
    std::u16string path;
    ZOLDateTime date;
  };
  const std::vector<WalkedFile>& Walked() const { return walked_; }

 private:
  explicit ZOLDatabase(ZOLGlobals* context);
  void ReadCache(ZOLCacheReader& file);
  void Scan(ZOLBuildProgressProc progress, void* clientData, ZOLFile* cache);
  void DropIndexes() noexcept;
  void BuildIndexes();

  uint32_t fileCount_ = 0;
  uint32_t signature_ = 0;
  uint32_t entryCount_ = 0;
  uint32_t capacity_ = 0;
  ZOLDatabaseEntry* entries_ = nullptr;
  std::vector<WalkedFile> walked_;
  ZOLDescriptionMemo* memo_ = nullptr;  // the running build's

  // Lookup indexes, made on the first lookup after a build.
  bool indexed_ = false;
  std::vector<uint32_t> byDescription_;                    // non-duplicates, by exact description
  std::vector<std::pair<std::string, uint32_t>> byASCII_;  // non-duplicates
  std::vector<std::pair<std::u16string, uint32_t>> bySkeleton_;  // non-duplicates
  std::vector<uint32_t> byID_;  // all entries, by ID then database order
};

// The context's database, built without progress on first use.
ZOLDatabase* GetDatabase(ZOLGlobals* context);
// Creates or refreshes; a failed refresh drops the database and passes the failure on.
void BuildOrRefreshDatabase(ZOLGlobals* context, ZOLBuildProgressProc progress, void* clientData);

// Test hook: how many profile files the scans of this process have opened.
uint64_t DatabaseProfileReads();

}  // namespace zol
