#include "transform/engine_list.h"
#include "core/globals.h"

namespace zol {

bool ZOLEngineList::ResolveEngine(uint32_t* kind, uint32_t* cmmId) const {
  bool kindFound = false, idFound = false;
  for (const auto& e : entries) {
    if (e.kind != *kind) continue;
    kindFound = true;
    if (e.cmmId == *cmmId) idFound = true;
  }
  if (!kindFound) {
    *kind = 0;
    *cmmId = 0;
    return false;
  }
  if (!idFound) *cmmId = 0;
  return true;
}

void ZOLEngineList::AddDirectCMM(ZOLGlobals* context) {
  if (!context->directCMMEnabled) return;
  entries.push_back({kDirectCMMKind, 0, "$$$/ZOL/DirectCMM=Direct CMM"});
}

ZOLEngineList* BuildEngineList(ZOLGlobals* context) {
  auto* list = new (&context->MemoryProcs()) ZOLEngineList(context);
  try {
    list->entries.push_back({0, 0, "$$$/ZOL/QuenzZOL=Quenz (ZOL)"});
    // Installed colour management modules join the list through the colour system binding,
    // which this build does not have.
    list->AddDirectCMM(context);
  } catch (...) {
    delete list;
    throw;
  }
  return list;
}

ZOLEngineList* EnsureEngineList(ZOLGlobals* context) {
  if (!context->engineList) {
    ZOLEngineList* list = BuildEngineList(context);
    context->engineList = list;
    if (context->directCMMEnabled) context->directCMMListed = 1;
  } else if (context->directCMMEnabled && !context->directCMMListed) {
    context->directCMMListed = 1;
    static_cast<ZOLEngineList*>(context->engineList)->AddDirectCMM(context);
  }
  return static_cast<ZOLEngineList*>(context->engineList);
}

}  // namespace zol
