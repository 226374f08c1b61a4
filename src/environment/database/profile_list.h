// Profile lists handed to the host: snapshots of database entries (their descriptions and
// built-in codes) picked by a four-character selector or by a printer's profiles.
#pragma once
#include <cstdint>

#include "core/pooled.h"

namespace zol {

class ZOLDatabase;
class ZOLString;

struct ZOLProfileListItem {
  ZOLString* description;  // referenced
  uint32_t code;           // built-in code, 0 for a file profile
};

class ZOLProfileList : public ZOLPooled {
 public:
  // An empty list with one reference for the caller.
  static ZOLProfileList* Create(ZOLGlobals* context);
  ~ZOLProfileList() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;

  uint32_t Count() const { return count_; }
  const ZOLProfileListItem& Item(uint32_t index) const { return items_[index]; }
  // 'parm' for an index past the end.
  uint32_t ItemCode(uint32_t index) const;
  ZOLString* ItemDescription(uint32_t index) const;  // a new reference

  // Room for exactly n items ('parm' when the array would pass 32 bits of bytes).
  void Reserve(uint32_t n);
  // Adds a reference to the description; the room must have been reserved.
  void Append(ZOLString* description, uint32_t code);
  ZOLProfileListItem* Items() { return items_; }

 private:
  explicit ZOLProfileList(ZOLGlobals* context);
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  ZOLProfileListItem* items_ = nullptr;
};

// The entries matching the selector, in database order; 'gen ' for an unknown selector.
ZOLProfileList* CreateProfileList(ZOLGlobals* context, ZOLDatabase* database, uint32_t selector);
// The printer's profiles known to the colour service, sorted by description, and the index of
// its default profile (0xFFFFFFFF when none).
ZOLProfileList* MakePrinterProfileListFromDatabase(ZOLGlobals* context, ZOLDatabase* database,
                                                   uint32_t* defaultIndex,
                                                   const ZOLString& printerName);

}  // namespace zol
