#include "core/host_client.h"
#include "core/exception.h"
#include "core/lazy_terminate.h"

namespace zol {

YUXHostTables gHostTables = {};

namespace {

using YUX_T_MT::CYUXError;

struct BaseProcs {
  YUXRegisterProcAddressProc registerProc = nullptr;
  YUXReportErrorProc reportError = nullptr;
  YUXUnregisterInterfaceProc unregisterInterface = nullptr;
  YUXGetUnregisterCountAddrProc getUnregisterCountAddr = nullptr;
  YUXIsMultiThreadedProc isMultiThreaded = nullptr;
};

struct ClientState {
  YUXProcLookup lookup = nullptr;
  BaseProcs base;
  const uint32_t* counter = nullptr;
  bool strict = false;
  int32_t primaryInstanceOffset = 0;
};

ClientState gClient;
uint32_t gContainerClientMarker = 13;

constexpr YUXProcPair kContainerPairs[container::kCount] = {
    {"NewFullContainer", "YUXNewFullContainerV5Proc"},
    {"NewContainer", "YUXNewContainerV2Proc"},
    {"CloneContainer", "YUXCloneContainerProc"},
    {"AddRef", "YUXAddRefContainerV2Proc"},
    {"Release", "YUXReleaseContainerProc"},
    {"DecrementWithoutDelete", "YUXDecrementWithoutDeleteProc"},
    {"DeleteUnownedContainer", "YUXDeleteUnownedContainerProc"},
    {"RegisterInterface", "YUXRegisterInterfaceV2Proc"},
    {"RegisterInstance", "YUXRegisterInstanceV2Proc"},
    {"GetMethod", "YUXGetMethodV3Proc"},
    {"GetParentMethod", "YUXGetParentMethodV2Proc"},
    {"GetInstance", "YUXGetInstanceProc"},
    {"NGetInstance", "YUXNGetInstanceProc"},
    {"GetSignature", "YUXGetSignatureProc"},
    {"DebugGetRefCountAddr", "YUXGetRefCountAddrProc"},
    {"GetOffsetToPrimaryInstance", "YUXGetOffsetToPrimaryInstProc"},
};

constexpr YUXProcPair kErrorPairs[error::kCount] = {
    {"NewError", "YUXNewErrorProc"},
    {"GetCoreError", "YUXGetCoreErrorProc"},
    {"AddRef", "YUXErrorAddRefProcV2"},
    {"Release", "YUXErrorReleaseProc"},
    {"GetErrorMessage", "YUXErrorGetMessageProc"},
    {"GetComponent", "YUXErrorGetComponentProc"},
    {"GetID", "YUXErrorGetIDProc"},
    {"GetErrorInfo", "YUXGetErrorInfoProc"},
};

constexpr YUXProcPair kStringPairs[stringatom::kCount] = {
    {"NewStringAtom", "YUXNewStringAtomProc"},
    {"DeleteStringAtom", "YUXDeleteStringAtomProc"},
    {"GetCString", "YUXGetCStringProc"},
    {"AddRef", "YUXAddRefStringAtomProc"},
};

constexpr YUXProcPair kMemoryPairs[memory::kCount] = {
    {"Alloc", "YUXMemAllocProc"},
    {"Realloc", "YUXMemReallocProc"},
    {"Free", "YUXMemFreeProc"},
    {"GetBlockSize", "YUXMemGetBlockSizeProc"},
};

constexpr YUXProcPair kCachePairs[cache::kCount] = {
    {"NewCacheID", "YUXCacheNewCacheIDProc"},
    {"AddRef", "YUXCacheAddRefProc"},
    {"Release", "YUXCacheReleaseProc"},
    {"Attach", "YUXCacheAttachProcV2"},
    {"Add", "YUXCacheAddProc"},
    {"UpdateCost", "YUXCacheUpdateCostProc"},
    {"ReturnCost", "YUXCacheReturnCostProc"},
    {"MarkNoPurge", "YUXCacheMarkNoPurgeProcV2"},
    {"MarkPurge", "YUXCacheMarkPurgeProc"},
    {"GetCacheTime", "YUXCacheGetCacheTimeProc"},
    {"CurrentCacheSize", "YUXCurrentCacheSizeProc"},
    {"NewCachePurge", "YUXCacheNewCachePurgeProc"},
    {"PurgeNextBlock", "YUXCachePurgeNextBlockProc"},
    {"DeleteCachePurge", "YUXCacheDeleteCachePurgeProc"},
    {"PurgeAll", "YUXCachePurgeAllProc"},
    {"PurgeAllStaticCaches", "YUXCachePurgeAllStaticCachesProc"},
    {"AddClientPurge", "YUXCacheAddRemoveClientPurgeProcV2"},
    {"RemoveClientPurge", "YUXCacheAddRemoveClientPurgeProcV2"},
    {"NewCacheSet", "YUXCacheNewCacheSetProc"},
    {"AddRefCacheSet", "YUXCacheAddRefCacheSetProc"},
    {"DeleteCacheSet", "YUXCacheDeleteCacheSetProc"},
    {"SearchForID", "YUXCacheSearchForIDProc"},
    {"RemoveID", "YUXCacheRemoveIDProc"},
    {"RemoveIDs", "YUXCacheRemoveIDsProc"},
};

// One bound host interface: its pairs, its table, and the host's unregister counter at the
// table's last complete binding.
struct InterfaceBinding {
  const char* name;
  const YUXProcPair* pairs;
  uint64_t count;
  void** table;
  uint32_t keptCounter = 0;
  bool everBound = false;
};

InterfaceBinding gContainer{"YUXContainerInterface", kContainerPairs, container::kCount,
                            gHostTables.container};
InterfaceBinding gError{"YUXErrorInterface", kErrorPairs, error::kCount, gHostTables.error};
InterfaceBinding gString{"YUXStringInterface", kStringPairs, stringatom::kCount,
                         gHostTables.stringatom};
InterfaceBinding gMemory{"YUXMemoryInterface", kMemoryPairs, memory::kCount, gHostTables.memory};
InterfaceBinding gCache{"YUXCacheInterface", kCachePairs, cache::kCount, gHostTables.cache};

// The engine enrols no purge clients; the list exists for the framework's protocol.
struct PurgeClient {
  virtual ~PurgeClient() = default;
  virtual void Purge() = 0;
  virtual void Reset() = 0;
  PurgeClient* next = nullptr;
};
PurgeClient* gPurgeClients = nullptr;

void PurgeAllClients() {
  for (PurgeClient* c = gPurgeClients; c; c = c->next) c->Purge();
}

void** GetInterface(InterfaceBinding& b) {
  const uint32_t now = gClient.counter ? *gClient.counter : 0;
  // A table that was never bound binds on first use, whatever the counter reads.
  if (b.everBound && now == b.keptCounter) return b.table;
  if (!BindProcTable(b.pairs, b.count, b.name, b.table)) return nullptr;
  b.keptCounter = now;
  b.everBound = true;
  return b.table;
}

void ForgetBinding() {
  gClient.lookup = nullptr;
  gClient.strict = false;
  // Core errors fetched by a failed binding go back to the host.
  CYUXError empty0, empty1;
  CoreError(0).Swap(empty0);
  CoreError(1).Swap(empty1);
}

bool BindSteps(YUXProcLookup lookup) {
  gClient.lookup = lookup;
  BaseProcs base;
  base.registerProc = reinterpret_cast<YUXRegisterProcAddressProc>(
      LookupHostProc("YUX", "YUXRegisterProcAddress", "YUXRegisterProcAddress"));
  base.reportError = reinterpret_cast<YUXReportErrorProc>(
      LookupHostProc("YUX", "YUXReportError", "YUXReportError"));
  base.unregisterInterface = reinterpret_cast<YUXUnregisterInterfaceProc>(
      LookupHostProc("YUX", "YUXUnregisterInterface", "YUXUnregisterInterface"));
  base.getUnregisterCountAddr = reinterpret_cast<YUXGetUnregisterCountAddrProc>(
      LookupHostProc("YUX", "YUXGetUnregisterCountAddr", "YUXGetUnregisterCountAddr"));
  base.isMultiThreaded = reinterpret_cast<YUXIsMultiThreadedProc>(
      LookupHostProc("YUX", "YUXIsMultiThreaded", "YUXIsMultiThreaded"));
  if (!base.registerProc || !base.reportError || !base.unregisterInterface ||
      !base.getUnregisterCountAddr || !base.isMultiThreaded)
    return false;
  gClient.base = base;
  gClient.counter = base.getUnregisterCountAddr();
  gClient.strict = false;

  // Errors are bound first: everything after may have to make a host error.
  if (!GetErrorInterface()) return false;
  {
    CYUXError core0(0u);
    CoreError(0).Swap(core0);
    CYUXError core1(1u);
    CoreError(1).Swap(core1);
  }
  if (!CoreError(0).handle()) return false;

  if (gContainerClientMarker != 13) return false;
  if (!GetContainerInterface()) ThrowMissingInterface();
  gClient.primaryInstanceOffset =
      HostProc<YUXGetOffsetToPrimaryInstProc>(gHostTables.container,
                                              container::GetOffsetToPrimaryInstance)();

  if (!GetStringInterface()) return false;
  if (!GetMemoryInterface()) ThrowMissingInterface();

  gClient.strict = true;
  if (!lazy::InitializeList()) return false;

  if (gPurgeClients) {
    if (!GetCacheInterface()) ThrowMissingInterface();
    HostProc<YUXCacheAddRemoveClientPurgeProcV2>(gHostTables.cache, cache::AddClientPurge)(
        &PurgeAllClients, 1);
  }
  return true;
}

}  // namespace

void DoNothingRelease(uint64_t) noexcept {}
void DoNothingFree(void*) noexcept {}
uint64_t DoNothingAddRef(uint64_t handle) noexcept { return handle; }

uint32_t BindHostFramework(YUXProcLookup lookup) {
  if (gClient.lookup) return 1;  // already bound: the new lookup is ignored
  if (!lookup) return 0;
  try {
    if (BindSteps(lookup)) return 1;
  } catch (...) {
    ForgetBinding();
    throw;
  }
  ForgetBinding();
  return 0;
}

bool IsHostFrameworkBound() { return gClient.lookup != nullptr; }

void UnbindHostFramework() {
  if (!gClient.lookup) return;
  if (gPurgeClients) {
    if (void** table = GetCacheInterface())
      HostProc<YUXCacheAddRemoveClientPurgeProcV2>(table, cache::RemoveClientPurge)(
          &PurgeAllClients, 1);
  }
  PurgeAllClients();
  lazy::TerminateAll();
  ForgetBinding();
}

void ResetHostProcs() {
  for (PurgeClient* c = gPurgeClients; c; c = c->next) c->Reset();
  lazy::ResetAll();
  gHostTables.container[container::Release] = reinterpret_cast<void*>(&DoNothingFree);
  gHostTables.stringatom[stringatom::DeleteStringAtom] =
      reinterpret_cast<void*>(&DoNothingRelease);
  gHostTables.error[error::AddRef] = reinterpret_cast<void*>(&DoNothingAddRef);
  gHostTables.error[error::Release] = reinterpret_cast<void*>(&DoNothingRelease);
  gHostTables.memory[memory::Free] = reinterpret_cast<void*>(&DoNothingFree);
}

void* LookupHostProc(const char* iface, const char* method, const char* procType) {
  if (!gClient.lookup) return nullptr;
  void* proc = gClient.lookup(iface, method, procType);
  if (proc) return proc;
  if (gClient.strict) throw CYUXError("", "YUX", 0);
  return nullptr;
}

bool BindProcTable(const YUXProcPair* pairs, uint64_t count, const char* iface, void** table) {
  // From the last pair to the first; the first missing procedure ends the walk.
  for (uint64_t i = count; i-- > 0;) {
    void* proc = LookupHostProc(iface, pairs[i].method, pairs[i].procType);
    if (!proc) return false;
    table[i] = proc;
  }
  return true;
}

void** GetContainerInterface() { return GetInterface(gContainer); }
void** GetErrorInterface() { return GetInterface(gError); }
void** GetStringInterface() { return GetInterface(gString); }
void** GetMemoryInterface() { return GetInterface(gMemory); }
void** GetCacheInterface() { return GetInterface(gCache); }

bool RegisterProcTable(const YUXProcTriple* triples, uint64_t count, const char* iface) {
  if (!gClient.base.registerProc) return false;
  for (uint64_t i = 0; i < count; ++i) {
    if (!gClient.base.registerProc(iface, triples[i].method, triples[i].procType,
                                   triples[i].proc))
      return false;
  }
  return true;
}

void ReportHostError(const char* text) {
  if (gClient.base.reportError) gClient.base.reportError(text);
}

void ThrowHostError(YUXErrorHandle handle) {
  CYUXError error = CYUXError::Adopt(handle);
  // The host's out-of-memory error becomes the standard allocation failure.
  if (error.matches("TOQ", 1)) throw ZOLBadAlloc();
  throw error;
}

void ThrowMissingInterface() { throw CYUXError("Missing Interface", "YUX", 0); }

void* GetHostInstance(void* instance, YUXStringAtomHandle implName) {
  void* object = nullptr;
  YUXErrorHandle err = HostProc<YUXNGetInstanceProc>(gHostTables.container,
                                                     container::NGetInstance)(&object, instance,
                                                                              implName);
  if (err) ThrowHostError(err);
  return object;
}

int32_t PrimaryInstanceOffset() { return gClient.primaryInstanceOffset; }

namespace lazy {

bool InitializeList() {
  auto& list = YUX_T_MT::TheLazyTerminateList();
  for (YUX_T_MT::LazyTerminate* m = list.head; m; m = m->next()) {
    bool ok = false;
    try {
      ok = m->Initialize();
    } catch (...) {
      ok = false;
    }
    if (!ok) {
      for (YUX_T_MT::LazyTerminate* t = list.head; t != m; t = t->next()) t->Terminate();
      return false;
    }
  }
  return true;
}

void TerminateAll() {
  for (YUX_T_MT::LazyTerminate* m = YUX_T_MT::TheLazyTerminateList().head; m; m = m->next())
    m->Terminate();
}

void ResetAll() {
  for (YUX_T_MT::LazyTerminate* m = YUX_T_MT::TheLazyTerminateList().head; m; m = m->next())
    m->Reset();
}

uint64_t Count() { return YUX_T_MT::TheLazyTerminateList().count; }

}  // namespace lazy

}  // namespace zol
