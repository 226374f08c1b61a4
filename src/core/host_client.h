// The client of the host's interface-binding framework: binds the host's base procedures and
// interface tables through the one lookup function the host passes, registers the engine's
// procedure tables, forwards error texts and disarms the host's release procedures at unload.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/host_error.h"
#include "yux/yux_abi.h"

namespace zol {

// A (method, procedure type) pair of a host interface.
struct YUXProcPair {
  const char* method;
  const char* procType;
};

// A (method, procedure type, procedure) triple that the engine registers.
struct YUXProcTriple {
  const char* method;
  const char* procType;
  void* proc;
};

// Indices into the bound host interface tables.
namespace container {
enum : int { NewFullContainer = 0, NGetInstance = 12, GetOffsetToPrimaryInstance = 15, Release = 4, kCount = 16 };
}
namespace error {
enum : int { NewError = 0, GetCoreError = 1, AddRef = 2, Release = 3, GetErrorMessage = 4,
             GetComponent = 5, GetID = 6, GetErrorInfo = 7, kCount = 8 };
}
namespace stringatom {
enum : int { NewStringAtom = 0, DeleteStringAtom = 1, GetCString = 2, AddRef = 3, kCount = 4 };
}
namespace memory {
enum : int { Alloc = 0, Realloc = 1, Free = 2, GetBlockSize = 3, kCount = 4 };
}
namespace cache {
enum : int { AddClientPurge = 16, RemoveClientPurge = 17, kCount = 24 };
}

// The bound tables; entries are only read once the client is bound.
struct YUXHostTables {
  void* container[container::kCount];
  void* error[error::kCount];
  void* stringatom[stringatom::kCount];
  void* memory[memory::kCount];
  void* cache[cache::kCount];
};
extern YUXHostTables gHostTables;

template <class Fn>
inline Fn HostProc(void* const* table, int index) {
  return reinterpret_cast<Fn>(table[index]);
}

uint32_t BindHostFramework(YUXProcLookup lookup);
void UnbindHostFramework();
void ResetHostProcs();
bool IsHostFrameworkBound();

void* LookupHostProc(const char* iface, const char* method, const char* procType);
bool BindProcTable(const YUXProcPair* pairs, uint64_t count, const char* iface, void** table);
void** GetContainerInterface();
void** GetErrorInterface();
void** GetStringInterface();
void** GetMemoryInterface();
void** GetCacheInterface();

bool RegisterProcTable(const YUXProcTriple* triples, uint64_t count, const char* iface);
void ReportHostError(const char* text);
[[noreturn]] void ThrowHostError(YUXErrorHandle handle);
[[noreturn]] void ThrowMissingInterface();
void* GetHostInstance(void* instance, YUXStringAtomHandle implName);
int32_t PrimaryInstanceOffset();

// The engine's empty functions, at which the host's release procedures are pointed at detach.
void DoNothingRelease(uint64_t) noexcept;
void DoNothingFree(void*) noexcept;
uint64_t DoNothingAddRef(uint64_t handle) noexcept;

// The held core errors 0 and 1 while bound.
YUX_T_MT::CYUXError& CoreError(int which);

// Members of the lazy-termination list: brought up at binding, taken down at unbinding.
namespace lazy {
bool InitializeList();   // true when every member initialised
void TerminateAll();
void ResetAll();
uint64_t Count();
}  // namespace lazy

}  // namespace zol
