// The application-registry methods of "ZOLInterface2". Each checks its required outputs first
// ('parm', nothing validated or locked), then validates its handles and works under the engine
// lock; outputs are cleared on failure.
#pragma once
#include <cstdint>
#include "zol/zol_workflow.h"

namespace zol {

class ZOLGlobals;
class ZOLString;

uint32_t RegisterApplication(ZOLGlobals* context, ZOLApplication** out, const char* name,
                             uint32_t kind);
uint32_t UnRegisterApplication(ZOLGlobals* context, ZOLApplication* application);
uint32_t ApplicationCount(ZOLGlobals* context, ZOLApplication* application, uint32_t* count);
uint32_t GetApplications(ZOLGlobals* context, ZOLApplication* application, ZOLApplicationList* out);
uint32_t GetCentralConfigState(ZOLGlobals* context, ZOLApplication* application, uint32_t* state);
// A path that does not fit the 260 bytes is 'strO', and the application then remembers nothing
// new: the host has not been told.
uint32_t GetColorWorkflow(ZOLGlobals* context, ZOLApplication* application, char* path,
                          uint32_t* state1, uint32_t* state2, uint32_t* changed);
uint32_t GetColorWorkflowU(ZOLGlobals* context, ZOLApplication* application, ZOLString** path,
                           uint32_t* state1, uint32_t* state2, uint32_t* changed);
// path in the ANSI code page, or null for an empty path (then a state word must be set).
uint32_t SetColorWorkflow(ZOLGlobals* context, ZOLApplication* application, const char* path,
                          uint32_t state1, uint32_t state2);
uint32_t SetColorWorkflowU(ZOLGlobals* context, ZOLApplication* application, ZOLString* path,
                           uint32_t state1, uint32_t state2);

}  // namespace zol

extern "C" {
uint32_t ZOL_RegisterApplication(zol::ZOLApplication** out, const char* name, uint32_t kind);
uint32_t ZOL_UnRegisterApplication(zol::ZOLApplication* application);
uint32_t ZOL_ApplicationCount(zol::ZOLApplication* application, uint32_t* count);
uint32_t ZOL_GetApplications(zol::ZOLApplication* application, ZOLApplicationList* out);
uint32_t ZOL_GetCentralConfigState(zol::ZOLApplication* application, uint32_t* state);
uint32_t ZOL_GetColorWorkflow(zol::ZOLApplication* application, char* path, uint32_t* state1,
                              uint32_t* state2, uint32_t* changed);
uint32_t ZOL_GetColorWorkflowU(zol::ZOLApplication* application, zol::ZOLString** path,
                               uint32_t* state1, uint32_t* state2, uint32_t* changed);
uint32_t ZOL_SetColorWorkflow(zol::ZOLApplication* application, const char* path, uint32_t state1,
                              uint32_t state2);
uint32_t ZOL_SetColorWorkflowU(zol::ZOLApplication* application, zol::ZOLString* path,
                               uint32_t state1, uint32_t state2);
}  // extern "C"
