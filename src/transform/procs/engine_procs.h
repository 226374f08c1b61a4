// The implementation functions of EngineCount, EngineInfo and SetEngine.
#pragma once
#include <cstdint>

#include "zol/zol_engines.h"

namespace zol {

class ZOLGlobals;
class ZOLString;

uint32_t EngineCount(ZOLGlobals* context, uint32_t* count);
uint32_t EngineInfo(ZOLGlobals* context, uint32_t index, ZOLString** name, uint32_t* kind,
                    uint32_t* cmmId);
// Sets 'CMS ' (refused with 'uCMS' for a kind the list does not hold) and then 'CMM ', then
// rebuilds the cached wrappers made for another engine ('abrt' when the progress procedure
// asks to stop).
uint32_t SetEngine(ZOLGlobals* context, uint32_t kind, uint32_t cmmId,
                   ZOLEngineProgressProc progress, void* clientData);

}  // namespace zol

extern "C" {
uint32_t ZOL_EngineCount(uint32_t* count);
uint32_t ZOL_EngineInfo(uint32_t index, zol::ZOLString** name, uint32_t* kind, uint32_t* cmmId);
uint32_t ZOL_SetEngine(uint32_t kind, uint32_t cmmId, ZOLEngineProgressProc progress,
                       void* clientData);
}  // extern "C"
