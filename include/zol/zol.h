// The engine's boundary with its host: the exported functions, the callback block, the option
// list and the opaque handle types.
#pragma once
#include <cstddef>
#include <cstdint>
#include "yux/yux_abi.h"
#include "zol/fourcc.h"
#include "zol/zol_status.h"

namespace zol {
class ZOLGlobals;
class ZOLString;
}  // namespace zol

extern "C" {

// The block through which the host supplies memory and other services. Every procedure is
// optional; see the engine documentation for what a null procedure means.
struct ZOLCallbacks {
  uint32_t version;  // 1, 2 or 3 (80, 88 or 136 bytes)
  uint32_t padding;
  void* (*alloc)(uint32_t size, void* clientData);
  void (*free)(void* block, void* clientData);
  void* clientData;
  uint32_t (*lookupString)(zol::ZOLString** out, const char* key, uint32_t flag);
  uint32_t (*compareStrings)(zol::ZOLString* a, zol::ZOLString* b, int32_t* order);
  uint32_t (*scratchCreate)(uint64_t* outHandle, uint64_t size, uint64_t blockSizeHint,
                            uint32_t* blockSize);
  void (*scratchDispose)(uint64_t handle);
  uint32_t (*scratchLock)(uint64_t handle, uint64_t offset, uint64_t length, uint8_t writable,
                          void** outAddress);
  void (*scratchUnlock)(uint64_t handle, uint64_t offset, uint64_t length, uint8_t writable,
                        void* address);
  uint32_t (*reserve)(uint32_t delta);  // from version 2
  uint8_t unused[48];                   // version 3; not read by the engine
};

// {count, (code, value) pairs}.
struct ZOLOptionPair {
  uint32_t code;
  uint32_t value;
};
struct ZOLOptionList {
  uint32_t count;
  ZOLOptionPair pairs[1];  // count pairs follow
};

uint32_t ZOLGetVersion();
uint32_t ZOLHasFeature(uint32_t feature);
uint32_t ZOLInitDelayed(YUXProcLookup lookup);
uint32_t ZOLInitialize(YUXProcLookup lookup, zol::ZOLGlobals** engine);
uint32_t ZOLInitializeEx(YUXProcLookup lookup, zol::ZOLGlobals** engine,
                         const ZOLOptionList* options);
void ZOLTerminate();

typedef uint32_t (*ZOLGetVersionFn)();
typedef uint32_t (*ZOLHasFeatureFn)(uint32_t);
typedef uint32_t (*ZOLInitDelayedFn)(YUXProcLookup);
typedef uint32_t (*ZOLInitializeFn)(YUXProcLookup, zol::ZOLGlobals**);
typedef uint32_t (*ZOLInitializeExFn)(YUXProcLookup, zol::ZOLGlobals**, const ZOLOptionList*);
typedef void (*ZOLTerminateFn)();

// Procedure types of the start-up methods of "ZOLInterface2".
typedef uint32_t (*ZOL_DefaultCallbacksProc2)(ZOLCallbacks* block, uint32_t version);
typedef uint32_t (*ZOL_InitializeProc2)(const ZOLCallbacks* callbacks);
typedef uint32_t (*ZOL_InitializeExProc2)(const ZOLCallbacks* callbacks,
                                          const ZOLOptionList* options);
typedef uint32_t (*ZOL_TerminateProc2)();
typedef uint32_t (*ZOL_GetZOLGlobalsProc2)(zol::ZOLGlobals** out);
typedef uint32_t (*ZOL_GetOptionProc2)(uint32_t code, uint32_t* out);
typedef uint32_t (*ZOL_SetOptionProc2)(uint32_t code, uint32_t value);
typedef uint32_t (*ZOL_PurgeCachesProc2)(uint32_t limit, uint32_t* outTotal);
// out: 260 bytes that receive the folder's UTF-8 path with a trailing separator.
typedef uint32_t (*ZOL_FindDirectoryProc2)(char* out, uint32_t folderCode, uint32_t create);
typedef uint32_t (*ZOL_FindDirectoryUProc)(zol::ZOLString** out, uint32_t folderCode, uint32_t create);
typedef uint32_t (*ZOL_SetPathToDirectCallExternalCMMProc2)(zol::ZOLString* path);
typedef uint32_t (*ZOL_GetDirectExternalCMMPathProc2)(zol::ZOLString** out);

}  // extern "C"

static_assert(sizeof(ZOLCallbacks) == 136);
static_assert(offsetof(ZOLCallbacks, alloc) == 8);
static_assert(offsetof(ZOLCallbacks, free) == 16);
static_assert(offsetof(ZOLCallbacks, clientData) == 24);
static_assert(offsetof(ZOLCallbacks, lookupString) == 32);
static_assert(offsetof(ZOLCallbacks, compareStrings) == 40);
static_assert(offsetof(ZOLCallbacks, scratchCreate) == 48);
static_assert(offsetof(ZOLCallbacks, scratchDispose) == 56);
static_assert(offsetof(ZOLCallbacks, scratchLock) == 64);
static_assert(offsetof(ZOLCallbacks, scratchUnlock) == 72);
static_assert(offsetof(ZOLCallbacks, reserve) == 80);
static_assert(offsetof(ZOLCallbacks, unused) == 88);
static_assert(sizeof(ZOLOptionPair) == 8);
static_assert(offsetof(ZOLOptionList, pairs) == 4);
