/*
 * Lists the engines and selects the current one. The functions taking a context do their work
 * through RunLocked and return a status, clearing the caller's outputs when a query fails; the
 * exported ones supply the global engine inside Frame. The list is obtained through
 * EnsureEngineList on each query.
 */
#include "transform/procs/engine_procs.h"

#include "core/globals.h"
#include "core/interface2.h"
#include "core/options.h"
#include "core/startup.h"
#include "core/string.h"
#include "transform/composite/wrapper_transform.h"
#include "transform/engine_list.h"

namespace zol {

uint32_t EngineCount(ZOLGlobals* context, uint32_t* count) {
  if (!count) return kErrParm;
  const uint32_t status = RunLocked(context, [&] { *count = EnsureEngineList(context)->count; });
  // A caller that ignores the status sees an empty list and not a stale number.
  if (status != 0) *count = 0;
  return status;
}

uint32_t EngineInfo(ZOLGlobals* context, uint32_t index, ZOLString** name, uint32_t* kind,
                    uint32_t* cmmId) {
  const uint32_t status = RunLocked(context, [&] {
    const ZOLEngineListEntry* entry = EnsureEngineList(context)->EntryAt(index);
    if (kind) *kind = entry->kind;
    if (cmmId) *cmmId = entry->cmmId;
    // The caller receives a reference of its own, to be released by the caller. It is taken last,
    // after the plain numbers.
    if (name) *name = static_cast<ZOLString*>(entry->name->Retain());
  });
  if (status != 0) {
    if (name) *name = nullptr;
    if (kind) *kind = 0;
    if (cmmId) *cmmId = 0;
  }
  return status;
}

uint32_t SetEngine(ZOLGlobals* context, uint32_t kind, uint32_t cmmId,
                   ZOLEngineProgressProc progress, void* clientData) {
  // SetOption reports by return value, other failures arrive through the status of RunLocked, so
  // two codes are kept; the latter wins. The wrappers are refreshed only after both options were
  // accepted.
  uint32_t result = 0;
  const uint32_t status = RunLocked(context, [&] {
    result = SetOption(context, FourCC("CMS "), kind);
    if (result == 0) result = SetOption(context, FourCC("CMM "), cmmId);
    if (result == 0) RefreshWrappers(context, progress, clientData);
  });
  return status ? status : result;
}

}  // namespace zol

using namespace zol;

extern "C" uint32_t ZOL_EngineCount(uint32_t* count) {
  return Frame([&] { return EngineCount(GlobalEngine(), count); });
}

extern "C" uint32_t ZOL_EngineInfo(uint32_t index, ZOLString** name, uint32_t* kind,
                                   uint32_t* cmmId) {
  return Frame([&] { return EngineInfo(GlobalEngine(), index, name, kind, cmmId); });
}

extern "C" uint32_t ZOL_SetEngine(uint32_t kind, uint32_t cmmId, ZOLEngineProgressProc progress,
                                  void* clientData) {
  return Frame([&] { return SetEngine(GlobalEngine(), kind, cmmId, progress, clientData); });
}
