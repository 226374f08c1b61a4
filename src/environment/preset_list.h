// Preset lists: the colour-settings files ('QzCs' all, 'QzCR' the recommended ones, 'QzCO' the
// others) or proof-setup files ('QzPs') installed for all users and for the current user,
// each with the display name and date read from the file, one file per name, in the order the
// host shows them: the shared recommended presets, then the user's, then the rest, each group
// in the host's collation order.
#pragma once
#include <cstdint>

#include "core/pooled.h"
#include "platform/date_time.h"
#include "platform/file_path.h"

namespace zol {

class ZOLPathList;
class ZOLString;

struct ZOLPresetEntry {
  ZOLFilePath* path;  // owned, on the runtime heap
  ZOLString* name;    // referenced
  ZOLDateTime date;   // from the file's header; zero for the flat format
  // 0: directly in the shared Settings/Recommended folder; 1: directly in the user's Settings
  // folder; 2: elsewhere.
  uint32_t locationClass;
  uint8_t duplicate;
};

class ZOLPresetList : public ZOLPooled {
 public:
  // Scans, sorts and de-duplicates; 'parm' for a kind outside the four. One reference for the
  // caller; only 'memF' and failures of the host's collation reach the caller from the scan.
  static ZOLPresetList* Create(ZOLGlobals* context, uint32_t kind);
  ~ZOLPresetList() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;

  uint32_t Kind() const { return kind_; }
  uint32_t Count() const { return count_; }
  const ZOLPresetEntry& EntryAt(uint32_t index) const { return entries_[index]; }

  void Scan();
  void WalkFolder(ZOLPathList& visited, const ZOLFilePath& folder, bool skipRecommended);
  // Fills the entry's name, date and kind from the file; false when the file is left out.
  // With dropOnError the entry is released on failure, else only its name is cleared.
  bool LoadEntry(ZOLPresetEntry& entry, const ZOLFilePath& path, bool dropOnError);
  // Takes the entry over; on failure it is released and the error passes on.
  void AppendEntry(const ZOLPresetEntry& entry);
  // Name first (then the newest, then the lower location class) or location first (then the
  // name); exact names or the host's collation.
  void Sort(bool nameFirst, bool collate);
  void SortAndRemoveDuplicates();
  void RemoveRecommended();

  static void ReleaseEntry(ZOLPresetEntry& entry) noexcept;

 private:
  ZOLPresetList(ZOLGlobals* context, uint32_t kind);
  void Grow();
  // Removes (releasing) the entries the test picks, keeping the order of the rest.
  template <class Test>
  void RemoveWhere(Test&& test);

  uint32_t kind_;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  ZOLPresetEntry* entries_ = nullptr;
};

// Whether a file of the folder iterator's type and path belongs in a list of the kind.
bool IsPresetFileOfKind(const ZOLFilePath& path, uint32_t fileType, uint32_t listKind);
uint32_t GetPresetLocationClass(const ZOLFilePath& path);
// The display name of a settings file (new reference): its 'name' entry, else its file name
// without a CSF or PSF extension. The file's date and kind through the outputs.
ZOLString* LoadPresetName(ZOLGlobals* context, const ZOLFilePath& path, ZOLDateTime* date,
                          uint32_t* kind);

int ComparePresetsByNameExact(const ZOLPresetEntry& a, const ZOLPresetEntry& b);
int ComparePresetsByNameCollated(const ZOLPresetEntry& a, const ZOLPresetEntry& b);
int ComparePresetsByLocationExact(const ZOLPresetEntry& a, const ZOLPresetEntry& b);
int ComparePresetsByLocationCollated(const ZOLPresetEntry& a, const ZOLPresetEntry& b);

}  // namespace zol
