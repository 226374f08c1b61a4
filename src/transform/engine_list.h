// The list of colour engines a transform can be made by: the built-in engine first, then the
// system colour service's default module and the registered colour management modules sorted
// by description, then the directly called module when one is set. Built on first use and kept
// in the context.
#pragma once
#include <cstdint>
#include "core/root.h"
#include "core/string.h"

namespace zol {

inline constexpr uint32_t kICMKind = FourCC("icm2");
inline constexpr uint32_t kDirectCMMKind = FourCC("dcmm");

// The registry key that lists the colour management modules, under HKEY_LOCAL_MACHINE.
inline constexpr char kICMatchersKey[] =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ICM\\ICMatchers";
inline constexpr char kICMatchersKeyOld[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ICM\\ICMatchers";

class ZOLEngineListEntry : public ZOLRoot {
 public:
  // A new entry holding another reference to the name.
  static ZOLEngineListEntry* Create(ZOLGlobals* context, uint32_t kind, uint32_t cmmId,
                                    ZOLString* name);
  ~ZOLEngineListEntry() override;  // destroys the entries after it

  uint32_t kind;
  uint32_t cmmId;
  ZOLString* name;
  ZOLEngineListEntry* next = nullptr;

 private:
  ZOLEngineListEntry(ZOLGlobals* context, uint32_t kind, uint32_t cmmId, ZOLString* name);
};

class ZOLEngineList : public ZOLRoot {
 public:
  explicit ZOLEngineList(ZOLGlobals* context) : ZOLRoot(context) {}
  ~ZOLEngineList() override;

  void Append(ZOLEngineListEntry* entry);
  // Sorted by name after the first `fixed` entries; an equal name goes before the older entry.
  void InsertSorted(ZOLEngineListEntry* entry, uint32_t fixed);
  // 'parm' at or beyond the count.
  ZOLEngineListEntry* EntryAt(uint32_t index) const;
  // True when an entry of that kind exists; the id becomes 0 unless an entry has both the kind
  // and the id. False, with both set to 0, otherwise.
  bool ResolveEngine(uint32_t* kind, uint32_t* cmmId) const;
  void AddDirectCMM(ZOLGlobals* context);

  uint32_t count = 0;
  ZOLEngineListEntry* first = nullptr;
};

ZOLEngineList* BuildEngineList(ZOLGlobals* context);
// The module path held by a registry value of the module list (its type and the bytes read),
// or null when it holds none: not a string, not terminated within the bytes, not absolute.
const char* RegisteredModulePath(uint32_t type, const uint8_t* data, uint32_t size);
// The default module of the system colour service and the registered modules, when the
// service loads.
void AddICMEngines(ZOLGlobals* context, ZOLEngineList* list);
// The context's engine list, built on first use, holding at most one direct CMM entry.
ZOLEngineList* EnsureEngineList(ZOLGlobals* context);
// The engine of a new transform: for a non-zero kind the list is ensured and resolves kind and
// id; kind 0 has CMM id 0.
void ResolveEngineChoice(ZOLGlobals* context, uint32_t* kind, uint32_t* cmmId);

}  // namespace zol
