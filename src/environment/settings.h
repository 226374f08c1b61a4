// Settings objects and settings files. A settings object is a small table of typed entries keyed
// by four-character codes (profiles, strings, numbers, and raw bytes of any other type), held by
// the host as a handle and stored in a colour-settings (.CSF, kind 'QzCs') or proof-setup (.PSF,
// kind 'QzPs') file.
//
// File format T, the one written, is laid out like an ICC profile, big-endian throughout:
//   0 file size | 4 zero | 8 version 0x0002xxxx | 12..23 zero | 24 date (six u16, local time)
//   | 36 kind | 40..127 zero | 128 tag count n | 132 n x (key, offset, size) | tag blocks
// Each tag block is {type u32, 0 u32, size - 8 bytes of payload}, zero-padded to a multiple of
// 4 that size does not count. Format F, read only: 'QzCs', 1, n, then n x {key, type, length,
// length bytes}.
//
// Every offset, size and count a file claims is checked against the real size of the opened
// file in 64-bit arithmetic before anything is read or allocated for it, so a small file never
// makes the loader allocate more than its own size.
#pragma once
#include <cstdint>

#include "core/pooled.h"
#include "platform/date_time.h"
#include "platform/file_path.h"
#include "zol/fourcc.h"

namespace zol {

class ZOLFile;
class ZOLProfile;
class ZOLString;

inline constexpr uint32_t kSettingsHeaderSize = 128;
inline constexpr uint32_t kSettingsTableStart = 132;
inline constexpr uint32_t kSettingsTagEntrySize = 12;
inline constexpr uint32_t kSettingsTagBlockHeader = 8;  // type and a zero word
inline constexpr uint32_t kSettingsVersion = 0x00020000;
inline constexpr uint32_t kFlatSettingsMaxEntries = 32768;

struct ZOLSettingsEntry {
  uint32_t key;
  // 'prof' (value: a referenced ZOLProfile or null), 'stri' (a referenced ZOLString or null),
  // 'ui32' (the number), any other code (an owned block from AllocBuffer, or null when empty).
  uint32_t type;
  uint64_t value;
  uint32_t size;  // bytes of a raw block; recomputed for the other types when saving
  uint8_t persistent;
};

// One tag of a parsed file: offset and size cover its block from the type field on.
struct ZOLSettingsTag {
  uint32_t key;
  uint32_t offset;
  uint32_t size;
};

// The directory of a settings file: kind, date and tag table, every tag inside the file.
class ZOLSettingsContainer {
 public:
  explicit ZOLSettingsContainer(ZOLGlobals* context) : context_(context) {}
  ~ZOLSettingsContainer();
  ZOLSettingsContainer(const ZOLSettingsContainer&) = delete;
  ZOLSettingsContainer& operator=(const ZOLSettingsContainer&) = delete;

  // Reads the header and the tag table of an open file of fileSize bytes: 'iSet' for a bad
  // structure, 'vSet' for a format T version other than 2.x, 'eof ' for a short read.
  void Parse(ZOLFile& file, uint64_t fileSize);

  ZOLGlobals* Context() const { return context_; }
  uint32_t kind = FourCC("QzCs");
  ZOLDateTime date{};
  uint32_t tagCount = 0;
  ZOLSettingsTag* tags = nullptr;  // from AllocBuffer

 private:
  void AllocateTags(uint32_t n);

  ZOLGlobals* context_;
};

class ZOLSettings : public ZOLPooled {
 public:
  // A new empty object of kind 'QzCs' or 'QzPs' ('parm' otherwise), one reference for the caller.
  static ZOLSettings* Create(ZOLGlobals* context, uint32_t kind);
  ~ZOLSettings() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;

  uint32_t Kind() const { return kind_; }
  uint32_t Count() const { return count_; }
  const ZOLSettingsEntry& EntryAt(uint32_t index) const { return entries_[index]; }

  // Takes over the entry's value: replaces the entry of the same key (releasing its old value)
  // or appends it. On failure the new value is released and the error passes on.
  void SetEntry(const ZOLSettingsEntry& entry);
  bool FindEntry(uint32_t key, ZOLSettingsEntry* out) const;

  // New references (null for an empty value); *missing when the key is absent or of a type
  // that does not give the answer.
  ZOLProfile* GetProfile(uint32_t key, bool* missing);
  ZOLString* GetString(uint32_t key, bool* missing);
  uint32_t GetUnsigned32(uint32_t key, bool* missing);
  void SetProfile(uint32_t key, ZOLProfile* profile);
  void SetString(uint32_t key, ZOLString* string);
  void SetUnsigned32(uint32_t key, uint32_t value);

  // Adds and replaces entries from a file. A failure leaves the entries set before it.
  void Load(const ZOLFilePath& path);
  // Sorts the entries into the save order and writes the persistent ones to a new file that
  // replaces path; the old file stays whole when anything fails.
  void Save(const ZOLFilePath& path);

  // Releases a profile or string reference or frees a raw block.
  static void ReleaseEntry(ZOLGlobals* context, ZOLSettingsEntry& entry) noexcept;

 private:
  ZOLSettings(ZOLGlobals* context, uint32_t kind);
  void Grow();

  uint32_t kind_;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  ZOLSettingsEntry* entries_ = nullptr;
};

// The save order: key class ('name' 1, 'desc' 2, others 3), type class ('stri' 1, 'ui32' 2,
// 'prof' 3, others 4), then the key as a signed 32-bit number.
int CompareSettingsEntries(const ZOLSettingsEntry& a, const ZOLSettingsEntry& b);

// The type field of tag index.
uint32_t ReadSettingsTagType(const ZOLSettingsContainer& container, ZOLFile& file, uint32_t index);
// The string of a 'stri' or 'colm' tag (new reference), or null for an empty payload; 'iSet'
// for a malformed payload or another type.
ZOLString* ReadSettingsString(const ZOLSettingsContainer& container, ZOLFile& file,
                              uint32_t index);
// The 'name' entry of a settings file (new reference), or null when it has none; the file's
// date and kind through the outputs (kind may be null).
ZOLString* ReadSettingsHeaderAndName(ZOLGlobals* context, const ZOLFilePath& path,
                                     ZOLDateTime* date, uint32_t* kind);
// 'QzCs', 'QzPs' or 0.
uint32_t SettingsFileTypeCode(uint32_t kind);
// Units including the terminator; 0 for null.
uint64_t CountUTF16Units(const char16_t* text);

}  // namespace zol
