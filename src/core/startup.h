// Start-up and shut-down of an engine, and the process-wide pointer to the running engine that
// every registered procedure passes to its implementation.
#pragma once
#include <atomic>
#include "core/globals.h"
#include "zol/zol.h"

#define ZOL_EXPORT extern "C" __attribute__((visibility("default")))

namespace zol {

inline constexpr uint32_t kEngineVersion = 0x00021402;

ZOLGlobals* GlobalEngine();
void SetGlobalEngine(ZOLGlobals* context);

uint32_t DefaultCallbacks(ZOLCallbacks* block, uint32_t version);
uint32_t InitializeEx(ZOLGlobals** out, const ZOLCallbacks* callbacks,
                      const ZOLOptionList* options);
uint32_t CreateEngineContext(ZOLGlobals** out, const ZOLCallbacks* callbacks,
                             const ZOLOptionList* options);
uint32_t Terminate(ZOLGlobals* context);

// The default memory procedures over the host's memory interface.
void* YUXAllocCallback(uint32_t size, void* clientData);
void YUXFreeCallback(void* block, void* clientData);

uint32_t ZOLInitializeCommon(YUXProcLookup lookup, ZOLGlobals** engine,
                             const ZOLOptionList* options);

bool RegisterZOLInterface2();
bool RegisterBitDepthConverterInterface();
bool RegisterShaderInterface();

}  // namespace zol
