// The list of colour engines a transform can be made by: the built-in engine first, then the
// installed colour management modules, then the directly called module when one is set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "core/root.h"

namespace zol {

inline constexpr uint32_t kDirectCMMKind = FourCC("dcmm");

struct ZOLEngineEntry {
  uint32_t kind;
  uint32_t cmmId;
  std::string nameKey;  // keyed string with its default text
};

class ZOLEngineList : public ZOLRoot {
 public:
  explicit ZOLEngineList(ZOLGlobals* context) : ZOLRoot(context) {}

  // True when an entry of that kind exists; the id becomes 0 unless an entry has both the kind
  // and the id. False, with both set to 0, otherwise.
  bool ResolveEngine(uint32_t* kind, uint32_t* cmmId) const;
  void AddDirectCMM(ZOLGlobals* context);

  std::vector<ZOLEngineEntry> entries;
};

ZOLEngineList* BuildEngineList(ZOLGlobals* context);
// The context's engine list, built on first use, holding at most one direct CMM entry.
ZOLEngineList* EnsureEngineList(ZOLGlobals* context);

}  // namespace zol
