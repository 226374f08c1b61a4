// The engine choice methods of "ZOLInterface2": the colour engines this machine offers and the
// one that makes new transforms.
#pragma once
#include <cstdint>

namespace zol {
class ZOLString;
}

extern "C" {

// Called before each rebuild of a cached transform when the engine changes: done of total;
// answering 0 stops with 'abrt'.
typedef uint32_t (*ZOLEngineProgressProc)(uint32_t done, uint32_t total, void* clientData);

typedef uint32_t (*ZOL_EngineCountProc2)(uint32_t* count);
// Each output is optional; name receives a new reference.
typedef uint32_t (*ZOL_EngineInfoProc2)(uint32_t index, zol::ZOLString** name, uint32_t* kind,
                                        uint32_t* cmmId);
typedef uint32_t (*ZOL_SetEngineProc2)(uint32_t kind, uint32_t cmmId,
                                       ZOLEngineProgressProc progress, void* clientData);

}  // extern "C"
