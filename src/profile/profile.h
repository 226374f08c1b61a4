// ICC profile objects: the decoded header and sorted tag table of one profile, lazily filled
// caches, and the four byte-access operations through which everything else reads the profile.
// Profiles over copied or wrapped memory, over an open file, and edited copies (a base profile
// with one byte range replaced) are the three kinds; factories reuse an open profile of the same
// identity instead of making a duplicate.
//
// A loaded profile never changes: an edit makes a new profile, so every cached answer stays
// valid for the profile's whole life. Every operation runs under the engine lock.
#pragma once
#include <cstdint>

#include "core/pooled.h"
#include "platform/date_time.h"
#include "platform/file.h"
#include "platform/file_path.h"
#include "zol/zol_profile.h"
#include "zol/zol_synthesis.h"

namespace zol {

class ZOLScratch;
class ZOLString;

inline constexpr uint32_t kProfileHeaderSize = 128;
inline constexpr uint32_t kTagTableStart = 132;  // after the header and the tag count
inline constexpr uint32_t kTagEntrySize = 12;
inline constexpr uint32_t kMaxTagCount = 4096;
// Passed as the size to the memory factories: only the header's size field bounds the bytes.
inline constexpr uint32_t kUnboundedProfileSize = 0xFFFFFFFFu;

// One entry of a loaded profile's tag table, in host order. Type and CRC are filled together on
// first use; a CRC of 0 marks both as not yet computed (a computed CRC is never 0).
struct ZOLProfileTagEntry {
  uint32_t signature;
  uint32_t offset;
  uint32_t size;
  uint32_t type;
  uint32_t crc;
};

// Converts a header in place between file order and host order (its own inverse): the six u32
// at 0..20, the six u16 of the date at 24..34 and the twelve u32 at 36..80; the profile ID and
// reserved bytes stay as they are.
void SwapProfileHeader(uint8_t header[kProfileHeaderSize]);

// The comparator of the tag-table sort: signatures compared as signed 32-bit numbers.
int CompareTagSignatures(const ZOLProfileTagEntry* a, const ZOLProfileTagEntry* b);

// Computes the ICC profile ID of a profile held in memory and writes it into bytes 84..99.
// 'parm' when size is below the header size.
void WriteProfileID(uint8_t* bytes, uint32_t size);

class ZOLProfile : public ZOLPooled {
 public:
  ~ZOLProfile() override;

  // ---- byte access (offsets from the start of the profile) ----
  // Copies [offset, offset + size) into dst.
  virtual void Read(uint32_t offset, uint64_t size, uint8_t* dst);
  // The bytes of the range, valid until the matching UnlockData with the same arguments.
  virtual const uint8_t* LockData(uint32_t offset, uint64_t size);
  virtual void UnlockData(uint32_t offset, uint64_t size, const uint8_t* data);
  // False except for a file profile, which copies its path into out.
  virtual bool GetFilePath(ZOLFilePath& out);

  // ---- header and tag table ----
  const ZOLProfileHeader& Header() const { return header_; }
  uint32_t ProfileSize() const { return header_.size; }
  uint32_t TagCount() const { return tagCount_; }
  const ZOLProfileTagEntry* TagTable() const { return tags_; }
  // Channels of the header's colour space; 'bPro' for a colour space without a known count.
  uint32_t GetChannelCount();

  // ---- tag access ----
  // The first entry with the signature in table order, or null.
  const ZOLProfileTagEntry* FindTagEntry(uint32_t signature) const;
  uint32_t FindTagOffset(uint32_t signature) const;  // 0 when absent
  uint32_t FindTagSize(uint32_t signature) const;    // 0 when absent
  uint32_t GetTagType(uint32_t signature);           // 0 when absent
  uint32_t GetTagCRC(uint32_t signature);            // 0 when absent, never 0 when present
  void ComputeTagTypeAndCRC(uint32_t signature);
  // Whether another signature's data overlaps this tag's data (its size raised to 4).
  bool IsTagDataShared(uint32_t signature) const;
  // The one XYZ number of an XYZ tag; false when absent, 'bPro' when shorter than 20 bytes.
  bool ReadXYZTag(uint32_t signature, int32_t out[3]);
  uint32_t GetTechnology();
  void GetMediaWhitePoint(int32_t out[3]);
  void GetDate(ZOLDateTime* out);

  // ---- identity ----
  // The ID of the given header (file order) followed by this profile's bytes 128 to its end.
  void ComputeProfileID(const uint8_t header[kProfileHeaderSize], uint8_t out[16]);
  void ComputeOwnProfileID();
  bool HasStoredProfileID() const;
  const uint8_t* GetProfileID();
  bool GetOriginalProfileID(uint8_t out[16]);
  uint32_t GetFingerprint();
  bool Equals(ZOLProfile* other);
  bool FindCachedMatch(uint32_t key, uint32_t* result);
  void CacheMatch(uint32_t key, bool result);
  const uint8_t* StoredProfileID() const { return storedID_; }

  // ---- edits: each answers a profile with one new reference; this profile is untouched ----
  ZOLProfile* AddTag(uint32_t signature, uint32_t size, const uint8_t* data);
  // An absent signature answers this profile, retained: it already lacks the tag.
  ZOLProfile* RemoveTag(uint32_t signature);
  ZOLProfile* EditIntent(uint32_t intent);
  // 'parm' when the new header changes the size, the magic or the reserved bytes.
  ZOLProfile* EditHeader(const ZOLProfileHeader* header);
  ZOLProfile* EditTag(uint32_t signature, uint32_t size, const uint8_t* data);

  // ---- text tags ----
  // The profile's description from 'desc' and 'dscm'; 'bPro' when it has neither, 'bDes' when
  // the one it has cannot be read or gives an empty text.
  ZOLString* GetDescription();
  // The text of 'cprt'; 'bPro' when absent or shorter than 9 bytes.
  ZOLString* GetCopyright();
  // The text of any text tag, or null when it is absent, too short or unreadable; resource
  // failures pass on.
  ZOLString* ReadTextTag(uint32_t signature);

  // ---- facts about the profile, answered on demand ----
  // The 'clrt' table when it matches the colour space; false leaves out untouched.
  bool ReadColorantTable(ZOLProfileColorants* out);
  // The colorant table, else names and Lab values made from the colour space.
  void GetColorants(ZOLProfileColorants* out);
  bool IsInputCapable();
  bool IsOutputCapable();
  bool IsMatrixTRCRGB();
  bool IsTRCGray();
  bool IsNColor();
  bool IsFlatXYZ();
  bool IsSceneReferred();
  // 'mwpy' when the media white point's Y is above 1.0, else 0.
  uint32_t GetOverRangeCode();
  bool IsZeroWhite();
  bool IsGrayInverted(uint32_t intent, uint32_t option);
  // Black L* in 15-bit form (32768 = 100) of the profile as a transform's source or destination.
  uint16_t GetSourceBlackPoint(uint32_t intentWord, uint32_t firstOption, uint32_t secondOption);
  uint16_t GetDestinationBlackPoint(uint32_t intentWord, uint32_t firstOption,
                                    uint32_t secondOption);
  bool IsColorMatchRGBLike();
  bool IsSRGBLike();
  bool CanSimulatePaperWhite();
  bool CanSimulateInkBlack();
  bool IsValidMonitorProfile();

  // ---- cached facts, filled by the queries that answer them ----
  // Tri-states: 0 not yet answered, 1 yes, 2 no.
  struct BlackPointCache {
    uint8_t valid = 0;
    uint16_t blackL = 0;  // 15-bit, 32768 = L* 100
    uint32_t firstOption = 0;
    uint32_t secondOption = 0;
    uint32_t intent = 0;
  };
  uint32_t zeroIsWhite = 0;
  uint32_t grayInverted = 0;
  uint32_t grayInvertedIntent = 0;
  uint32_t grayInvertedOption = 0;
  BlackPointCache sourceBlackPoint;
  BlackPointCache destinationBlackPoint;
  // The model of the last CalRGB, CalGray or CalLab extraction (kind 0 none, 1 CalRGB,
  // 2 CalGray, 3 CalLab) and its exactness answer.
  uint32_t simpleModelKind = 0;
  uint8_t simpleModelResult = 1;
  union SimpleModel {
    ZOLCalRGB rgb;
    ZOLCalGray gray;
    ZOLCalLab lab;
  } simpleModel{};
  uint32_t likeColorMatchRGB = 0;
  uint32_t likeSRGB = 0;
  uint32_t canSimulatePaperWhite = 0;
  uint32_t canSimulateInkBlack = 0;
  uint32_t validMonitorProfile = 0;

 protected:
  ZOLProfile(ZOLGlobals* context, ZOLPooled** kindList);

  // Reads and validates header and tag table through Read; called once by the factories.
  void Load();

 private:
  // Lays out and loads the rebuilt copy of an addition, removal or replacement.
  ZOLProfile* Rebuild(int removeIndex, uint32_t addSignature, uint32_t addSize,
                      const uint8_t* addData, bool add);

  uint8_t computedID_[16] = {};
  ZOLProfileHeader header_;
  uint32_t channelCount_ = 0;
  uint32_t tagCount_ = 0;
  ZOLProfileTagEntry* tags_ = nullptr;
  uint32_t fingerprint_ = 0;
  uint32_t matchKeys_[3] = {};
  uint8_t matchResults_[3] = {};
  uint8_t storedID_[16] = {};
};

using ZOLProfileRef = ZOLRef<ZOLProfile>;

class ZOLMemoryProfile : public ZOLProfile {
 public:
  // copy set: the bytes go into scratch storage of the profile's own; clear: the caller's bytes
  // are used in place and must outlive the profile.
  static ZOLProfile* FindOrCreate(ZOLGlobals* context, const uint8_t* data, uint32_t size,
                                  bool copy);
  ~ZOLMemoryProfile() override;

  void Read(uint32_t offset, uint64_t size, uint8_t* dst) override;
  const uint8_t* LockData(uint32_t offset, uint64_t size) override;
  void UnlockData(uint32_t offset, uint64_t size, const uint8_t* data) override;

  uint32_t Key() const { return key_; }
  bool WrapsCallerBytes() const { return wraps_; }
  ZOLScratch* Scratch() const { return scratch_; }

 private:
  explicit ZOLMemoryProfile(ZOLGlobals* context);
  void CheckRange(uint32_t offset, uint64_t size) const;
  bool HoldsBytes(const uint8_t* data, uint32_t size);

  uint32_t key_ = 0;
  bool wraps_ = false;
  const uint8_t* wrapped_ = nullptr;  // the caller's bytes, when wrapped
  ZOLScratch* scratch_ = nullptr;
};

class ZOLFileProfile : public ZOLProfile {
 public:
  // 'misP' when the file cannot be opened; 'bPro' when the header claims more bytes than the
  // file holds.
  static ZOLProfile* FindOrCreate(ZOLGlobals* context, const ZOLFilePath& path);
  ~ZOLFileProfile() override;

  void Read(uint32_t offset, uint64_t size, uint8_t* dst) override;
  bool GetFilePath(ZOLFilePath& out) override;

  const ZOLFilePath& Path() const { return path_; }

 private:
  explicit ZOLFileProfile(ZOLGlobals* context);

  ZOLFilePath path_;
  ZOLFile file_;
  uint64_t fileSize_ = 0;
};

class ZOLDeltaProfile : public ZOLProfile {
 public:
  static ZOLProfile* FindOrCreate(ZOLGlobals* context, ZOLProfile* base, uint32_t offset,
                                  uint32_t length, const uint8_t* bytes);
  ~ZOLDeltaProfile() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;
  void Read(uint32_t offset, uint64_t size, uint8_t* dst) override;
  const uint8_t* LockData(uint32_t offset, uint64_t size) override;
  void UnlockData(uint32_t offset, uint64_t size, const uint8_t* data) override;

  ZOLProfile* Base() const { return base_; }
  uint32_t ReplacedOffset() const { return offset_; }
  uint32_t ReplacedLength() const { return length_; }

 private:
  explicit ZOLDeltaProfile(ZOLGlobals* context);
  bool ServedByBase(uint32_t offset, uint64_t size) const;

  ZOLProfile* base_ = nullptr;
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  uint8_t* bytes_ = nullptr;
};

// Scoped lock of a byte range of a profile.
class ZOLProfileDataLock {
 public:
  ZOLProfileDataLock(ZOLProfile* profile, uint32_t offset, uint32_t size)
      : profile_(profile), offset_(offset), size_(size), data_(profile->LockData(offset, size)) {}
  ~ZOLProfileDataLock() { profile_->UnlockData(offset_, size_, data_); }
  ZOLProfileDataLock(const ZOLProfileDataLock&) = delete;
  ZOLProfileDataLock& operator=(const ZOLProfileDataLock&) = delete;

  const uint8_t* Data() const { return data_; }
  uint32_t Size() const { return size_; }

 private:
  ZOLProfile* profile_;
  uint32_t offset_;
  uint32_t size_;
  const uint8_t* data_;
};

// Factories; each answers a profile with one new reference for the caller.
ZOLProfile* MakeMemoryProfileCopy(ZOLGlobals* context, const uint8_t* data, uint32_t size);
ZOLProfile* MakeMemoryProfileWrap(ZOLGlobals* context, const uint8_t* data, uint32_t size);
ZOLProfile* MakeFileProfile(ZOLGlobals* context, const ZOLFilePath& path);
ZOLProfile* MakeMemoryProfileFromFile(ZOLGlobals* context, const ZOLFilePath& path);
ZOLProfile* MakeDeltaProfile(ZOLGlobals* context, ZOLProfile* base, uint32_t offset,
                             uint32_t length, const uint8_t* bytes);

}  // namespace zol
