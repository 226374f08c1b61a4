// Procedure types of the application registry of "ZOLInterface2": applications that share one
// colour workflow through a per-user file. An application is a handle that the host releases
// with UnRegisterApplication. Paths are UTF-8 (the 260-byte buffers) or engine strings; the
// path of SetColorWorkflow is in the ANSI code page.
#pragma once
#include <cstddef>
#include <cstdint>
#include "zol/zol.h"

namespace zol {
class ZOLApplication;
}  // namespace zol

extern "C" {

// The applications that take part, newest first. Entries past count are zero.
struct ZOLApplicationEntry {
  char name[64];
  char workflowPath[260];
};
struct ZOLApplicationList {
  uint32_t count;  // at most 16
  ZOLApplicationEntry entries[16];
};

typedef uint32_t (*ZOL_RegisterApplicationProc)(zol::ZOLApplication** out, const char* name,
                                                uint32_t kind);
typedef uint32_t (*ZOL_UnRegisterApplicationProc)(zol::ZOLApplication* application);
typedef uint32_t (*ZOL_ApplicationCountProc)(zol::ZOLApplication* application, uint32_t* count);
typedef uint32_t (*ZOL_GetApplicationsProc)(zol::ZOLApplication* application,
                                            ZOLApplicationList* out);
typedef uint32_t (*ZOL_GetCentralConfigStateProc)(zol::ZOLApplication* application,
                                                  uint32_t* state);
// path: 260 bytes.
typedef uint32_t (*ZOL_GetColorWorkflowProc)(zol::ZOLApplication* application, char* path,
                                             uint32_t* state1, uint32_t* state2,
                                             uint32_t* changed);
typedef uint32_t (*ZOL_GetColorWorkflowUProc)(zol::ZOLApplication* application,
                                              zol::ZOLString** path, uint32_t* state1,
                                              uint32_t* state2, uint32_t* changed);
typedef uint32_t (*ZOL_SetColorWorkflowProc)(zol::ZOLApplication* application, const char* path,
                                             uint32_t state1, uint32_t state2);
typedef uint32_t (*ZOL_SetColorWorkflowUProc)(zol::ZOLApplication* application,
                                              zol::ZOLString* path, uint32_t state1,
                                              uint32_t state2);

}  // extern "C"

static_assert(sizeof(ZOLApplicationEntry) == 324);
static_assert(offsetof(ZOLApplicationEntry, workflowPath) == 64);
static_assert(sizeof(ZOLApplicationList) == 5188);
static_assert(offsetof(ZOLApplicationList, entries) == 4);
