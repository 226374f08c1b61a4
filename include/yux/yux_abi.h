// The calling conventions of the host's interface-binding framework as the engine uses them:
// the lookup function, the base procedures and the procedures of the host interfaces that the
// engine binds by name. Shared by the engine and by the stand-in host in host/.
#pragma once
#include <cstdint>

extern "C" {

// (interface name, method name, procedure type name) -> procedure, or null.
typedef void* (*YUXProcLookup)(const char* iface, const char* method, const char* procType);

typedef uint64_t YUXErrorHandle;  // 0 is success
typedef uint64_t YUXStringAtomHandle;

// Base procedures of interface "YUX".
typedef uint32_t (*YUXRegisterProcAddressProc)(const char* iface, const char* method,
                                               const char* procType, void* proc);
typedef void (*YUXReportErrorProc)(const char* text);
typedef void (*YUXUnregisterInterfaceProc)(const char* iface);
typedef const uint32_t* (*YUXGetUnregisterCountAddrProc)();
typedef uint32_t (*YUXIsMultiThreadedProc)();

// Container interface.
typedef void (*YUXObjectDeleter)(void* object);
typedef YUXErrorHandle (*YUXNewFullContainerV5Proc)(void** outInstance, void* object,
                                                    YUXStringAtomHandle implName,
                                                    YUXObjectDeleter deleter,
                                                    YUXStringAtomHandle ifaceName, uint64_t,
                                                    uint64_t, uint64_t);
typedef YUXErrorHandle (*YUXNGetInstanceProc)(void** outObject, void* instance,
                                              YUXStringAtomHandle implName);
typedef int32_t (*YUXGetOffsetToPrimaryInstProc)();
typedef void (*YUXReleaseContainerProc)(void* instance);

// Error interface.
typedef YUXErrorHandle (*YUXNewErrorProc)(const char* message, const char* component, uint32_t id,
                                          uint64_t, uint64_t);
typedef YUXErrorHandle (*YUXGetCoreErrorProc)(uint32_t code);
typedef YUXErrorHandle (*YUXErrorAddRefProcV2)(YUXErrorHandle error);
typedef void (*YUXErrorReleaseProc)(YUXErrorHandle error);
typedef YUXStringAtomHandle (*YUXErrorGetMessageProc)(YUXErrorHandle error);
typedef YUXStringAtomHandle (*YUXErrorGetComponentProc)(YUXErrorHandle error);
typedef uint32_t (*YUXErrorGetIDProc)(YUXErrorHandle error);

// String-atom interface.
typedef YUXStringAtomHandle (*YUXNewStringAtomProc)(const char* text);
typedef void (*YUXDeleteStringAtomProc)(YUXStringAtomHandle atom);
typedef const char* (*YUXGetCStringProc)(YUXStringAtomHandle atom);
typedef void (*YUXAddRefStringAtomProc)(YUXStringAtomHandle atom);

// Memory interface.
typedef void* (*YUXMemAllocProc)(uint64_t size);
typedef void* (*YUXMemReallocProc)(void* block, uint64_t size);
typedef void (*YUXMemFreeProc)(void* block);
typedef uint64_t (*YUXMemGetBlockSizeProc)(void* block);

// Cache interface (only the client-purge procedures are called).
typedef void (*YUXCachePurgeProc)();
typedef void (*YUXCacheAddRemoveClientPurgeProcV2)(YUXCachePurgeProc purge, uint32_t flag);

}  // extern "C"
