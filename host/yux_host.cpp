/*
 * Serves an engine the procedures it asks its host for by name, and records what the engine does
 * with them. The engine starts from Lookup; its T_Lookup searches kServed, then the procedures
 * registered earlier. The T_ functions that touch state take the host lock and forward to the
 * single Host, whose tables hold memory blocks, string atoms, errors and containers. Errors and
 * containers hold references on atoms, so destroying one gives atoms back too. Counters, reports
 * and failure switches let a caller watch the engine and provoke its error paths.
 */
#include "yux_host.h"
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace yuxhost {

namespace {

Host& H() { return Host::Instance(); }

// The host serves any engine thread: one lock around every procedure it serves. Recursive,
// because dropping a container calls the engine's deleter, which frees through the host.
std::recursive_mutex& HostMutex() {
  static std::recursive_mutex m;
  return m;
}
// Holds the lock for the life of the named object, so in "Guard g; return H().DoX();" the result
// is computed before the lock is dropped, and an exception releases it too.
struct Guard {
  std::lock_guard<std::recursive_mutex> hold{HostMutex()};
};

extern "C" {
// Base procedures.
uint32_t T_Register(const char* i, const char* m, const char* t, void* p) {
  Guard g;
  return H().DoRegister(i, m, t, p);
}
void T_Report(const char* text) { Guard g; H().DoReport(text); }
void T_Unregister(const char*) {}
const uint32_t* T_CounterAddr() { Guard g; return H().CounterAddress(); }
uint32_t T_IsMultiThreaded() { return 1; }
// Memory.
void* T_Alloc(uint64_t size) { Guard g; return H().DoAlloc(size); }
// Returns null without touching the block, so the caller still owns the old one and has to grow it
// through Alloc, a copy and Free.
void* T_Realloc(void*, uint64_t) { return nullptr; }
void T_Free(void* block) { Guard g; H().DoFree(block); }
uint64_t T_BlockSize(void*) { return 0; }
// Errors.
YUXErrorHandle T_NewError(const char* m, const char* c, uint32_t id, uint64_t, uint64_t) {
  // The two trailing 64-bit arguments are part of the procedure's signature and are dropped here.
  Guard g;
  return H().DoNewError(m, c, id);
}
YUXErrorHandle T_GetCoreError(uint32_t code) { Guard g; return H().DoGetCoreError(code); }
YUXErrorHandle T_ErrorAddRef(YUXErrorHandle e) { Guard g; return H().DoErrorAddRef(e); }
void T_ErrorRelease(YUXErrorHandle e) { Guard g; H().DoErrorRelease(e); }
YUXStringAtomHandle T_ErrorMessage(YUXErrorHandle e) { Guard g; return H().DoErrorMessageAtom(e); }
YUXStringAtomHandle T_ErrorComponent(YUXErrorHandle e) { Guard g; return H().DoErrorComponentAtom(e); }
uint32_t T_ErrorId(YUXErrorHandle e) { Guard g; return H().DoErrorId(e); }
uint64_t T_ErrorInfo() { return 0; }
// String atoms.
YUXStringAtomHandle T_NewAtom(const char* text) { Guard g; return H().DoNewAtom(text); }
void T_DeleteAtom(YUXStringAtomHandle a) { Guard g; H().DoDeleteAtom(a); }
const char* T_AtomText(YUXStringAtomHandle a) { Guard g; return H().DoAtomText(a); }
void T_AtomAddRef(YUXStringAtomHandle a) { Guard g; H().DoAtomAddRef(a); }
// Containers.
YUXErrorHandle T_NewFullContainer(void** out, void* object, YUXStringAtomHandle impl,
                                  YUXObjectDeleter deleter, YUXStringAtomHandle iface, uint64_t,
                                  uint64_t, uint64_t) {
  Guard g;
  return H().DoNewFullContainer(out, object, impl, deleter, iface);
}
YUXErrorHandle T_NGetInstance(void** out, void* instance, YUXStringAtomHandle impl) {
  Guard g;
  return H().DoNGetInstance(out, instance, impl);
}
int32_t T_PrimaryOffset() { return Host::kPrimaryInstanceOffset; }
void T_ContainerRelease(void* instance) { Guard g; H().DestroyContainer(instance); }
// Procedures the engine binds but never calls.
uint64_t T_Unused() { return 0; }
void T_ClientPurge(void (*)(), uint32_t) {}

// The lock covers the whole search, so a registration from another thread cannot change the list
// while it is being read.
void* T_Lookup(const char* iface, const char* method, const char* type) {
  Guard g;
  return H().DoLookup(iface, method, type);
}
}  // extern "C"

// One row of the lookup table. All three strings have to match exactly: asking for
// "NewFullContainer" with a type other than "YUXNewFullContainerV5Proc" does not find the served
// procedure.
struct Served {
  const char* iface;
  const char* method;
  const char* type;
  void* proc;
};

// The cast drops the signature, so the compiler cannot check that P fits the procedure type named
// by T; keep the two in step by hand.
#define SV(I, M, T, P) {I, M, T, reinterpret_cast<void*>(&P)}

// A row here takes precedence over a procedure registered under the same three names, because
// DoLookup searches this table first.
const Served kServed[] = {
    SV("YUX", "YUXRegisterProcAddress", "YUXRegisterProcAddress", T_Register),
    SV("YUX", "YUXReportError", "YUXReportError", T_Report),
    SV("YUX", "YUXUnregisterInterface", "YUXUnregisterInterface", T_Unregister),
    SV("YUX", "YUXGetUnregisterCountAddr", "YUXGetUnregisterCountAddr", T_CounterAddr),
    SV("YUX", "YUXIsMultiThreaded", "YUXIsMultiThreaded", T_IsMultiThreaded),
    SV("YUXContainerInterface", "NewFullContainer", "YUXNewFullContainerV5Proc", T_NewFullContainer),
    SV("YUXContainerInterface", "NewContainer", "YUXNewContainerV2Proc", T_Unused),
    SV("YUXContainerInterface", "CloneContainer", "YUXCloneContainerProc", T_Unused),
    SV("YUXContainerInterface", "AddRef", "YUXAddRefContainerV2Proc", T_Unused),
    SV("YUXContainerInterface", "Release", "YUXReleaseContainerProc", T_ContainerRelease),
    SV("YUXContainerInterface", "DecrementWithoutDelete", "YUXDecrementWithoutDeleteProc", T_Unused),
    SV("YUXContainerInterface", "DeleteUnownedContainer", "YUXDeleteUnownedContainerProc", T_Unused),
    SV("YUXContainerInterface", "RegisterInterface", "YUXRegisterInterfaceV2Proc", T_Unused),
    SV("YUXContainerInterface", "RegisterInstance", "YUXRegisterInstanceV2Proc", T_Unused),
    SV("YUXContainerInterface", "GetMethod", "YUXGetMethodV3Proc", T_Unused),
    SV("YUXContainerInterface", "GetParentMethod", "YUXGetParentMethodV2Proc", T_Unused),
    SV("YUXContainerInterface", "GetInstance", "YUXGetInstanceProc", T_Unused),
    SV("YUXContainerInterface", "NGetInstance", "YUXNGetInstanceProc", T_NGetInstance),
    SV("YUXContainerInterface", "GetSignature", "YUXGetSignatureProc", T_Unused),
    SV("YUXContainerInterface", "DebugGetRefCountAddr", "YUXGetRefCountAddrProc", T_Unused),
    SV("YUXContainerInterface", "GetOffsetToPrimaryInstance", "YUXGetOffsetToPrimaryInstProc", T_PrimaryOffset),
    SV("YUXErrorInterface", "NewError", "YUXNewErrorProc", T_NewError),
    SV("YUXErrorInterface", "GetCoreError", "YUXGetCoreErrorProc", T_GetCoreError),
    SV("YUXErrorInterface", "AddRef", "YUXErrorAddRefProcV2", T_ErrorAddRef),
    SV("YUXErrorInterface", "Release", "YUXErrorReleaseProc", T_ErrorRelease),
    SV("YUXErrorInterface", "GetErrorMessage", "YUXErrorGetMessageProc", T_ErrorMessage),
    SV("YUXErrorInterface", "GetComponent", "YUXErrorGetComponentProc", T_ErrorComponent),
    SV("YUXErrorInterface", "GetID", "YUXErrorGetIDProc", T_ErrorId),
    SV("YUXErrorInterface", "GetErrorInfo", "YUXGetErrorInfoProc", T_ErrorInfo),
    SV("YUXStringInterface", "NewStringAtom", "YUXNewStringAtomProc", T_NewAtom),
    SV("YUXStringInterface", "DeleteStringAtom", "YUXDeleteStringAtomProc", T_DeleteAtom),
    SV("YUXStringInterface", "GetCString", "YUXGetCStringProc", T_AtomText),
    SV("YUXStringInterface", "AddRef", "YUXAddRefStringAtomProc", T_AtomAddRef),
    SV("YUXMemoryInterface", "Alloc", "YUXMemAllocProc", T_Alloc),
    SV("YUXMemoryInterface", "Realloc", "YUXMemReallocProc", T_Realloc),
    SV("YUXMemoryInterface", "Free", "YUXMemFreeProc", T_Free),
    SV("YUXMemoryInterface", "GetBlockSize", "YUXMemGetBlockSizeProc", T_BlockSize),
    SV("YUXCacheInterface", "NewCacheID", "YUXCacheNewCacheIDProc", T_Unused),
    SV("YUXCacheInterface", "AddRef", "YUXCacheAddRefProc", T_Unused),
    SV("YUXCacheInterface", "Release", "YUXCacheReleaseProc", T_Unused),
    SV("YUXCacheInterface", "Attach", "YUXCacheAttachProcV2", T_Unused),
    SV("YUXCacheInterface", "Add", "YUXCacheAddProc", T_Unused),
    SV("YUXCacheInterface", "UpdateCost", "YUXCacheUpdateCostProc", T_Unused),
    SV("YUXCacheInterface", "ReturnCost", "YUXCacheReturnCostProc", T_Unused),
    SV("YUXCacheInterface", "MarkNoPurge", "YUXCacheMarkNoPurgeProcV2", T_Unused),
    SV("YUXCacheInterface", "MarkPurge", "YUXCacheMarkPurgeProc", T_Unused),
    SV("YUXCacheInterface", "GetCacheTime", "YUXCacheGetCacheTimeProc", T_Unused),
    SV("YUXCacheInterface", "CurrentCacheSize", "YUXCurrentCacheSizeProc", T_Unused),
    SV("YUXCacheInterface", "NewCachePurge", "YUXCacheNewCachePurgeProc", T_Unused),
    SV("YUXCacheInterface", "PurgeNextBlock", "YUXCachePurgeNextBlockProc", T_Unused),
    SV("YUXCacheInterface", "DeleteCachePurge", "YUXCacheDeleteCachePurgeProc", T_Unused),
    SV("YUXCacheInterface", "PurgeAll", "YUXCachePurgeAllProc", T_Unused),
    SV("YUXCacheInterface", "PurgeAllStaticCaches", "YUXCachePurgeAllStaticCachesProc", T_Unused),
    SV("YUXCacheInterface", "AddClientPurge", "YUXCacheAddRemoveClientPurgeProcV2", T_ClientPurge),
    SV("YUXCacheInterface", "RemoveClientPurge", "YUXCacheAddRemoveClientPurgeProcV2", T_ClientPurge),
    SV("YUXCacheInterface", "NewCacheSet", "YUXCacheNewCacheSetProc", T_Unused),
    SV("YUXCacheInterface", "AddRefCacheSet", "YUXCacheAddRefCacheSetProc", T_Unused),
    SV("YUXCacheInterface", "DeleteCacheSet", "YUXCacheDeleteCacheSetProc", T_Unused),
    SV("YUXCacheInterface", "SearchForID", "YUXCacheSearchForIDProc", T_Unused),
    SV("YUXCacheInterface", "RemoveID", "YUXCacheRemoveIDProc", T_Unused),
    SV("YUXCacheInterface", "RemoveIDs", "YUXCacheRemoveIDsProc", T_Unused),
};

}  // namespace

// Created on first use. The served procedures get no context argument, so they reach their state
// through this one object.
Host& Host::Instance() {
  static Host host;
  return host;
}

// Returns the host to its initial state. Container records are deleted without running their
// deleters, and handles or blocks obtained earlier must not be used afterwards. It takes no lock,
// so no engine thread may be calling the host meanwhile.
void Host::Reset() {
  for (auto& [block, size] : blocks_) std::free(block);
  for (Container* c : containers_) delete c;
  *this = Host();
}

YUXProcLookup Host::Lookup() const { return &T_Lookup; }

// Tries refusals, then the served table, then registrations, and gives null if none of them
// settles the name.
void* Host::DoLookup(const char* iface, const char* method, const char* type) {
  ++lookupCalls_;
  // Counted before any check, so LookupCallsFor includes lookups that were refused or found
  // nothing.
  ++lookupCallsByIface_[iface ? iface : ""];
  if (!iface || !method || !type) return nullptr;
  // Refusals come first so that they hide served and registered procedures alike; the method "*"
  // refuses the whole interface.
  if (refused_.count({iface, "*"}) || refused_.count({iface, method})) return nullptr;
  for (const Served& s : kServed) {
    if (!std::strcmp(s.iface, iface) && !std::strcmp(s.method, method) &&
        !std::strcmp(s.type, type))
      return s.proc;
  }
  return FindProc(iface, method, type);
}

// Uses find rather than operator[], which would add an entry and is not available on a const map.
uint64_t Host::LookupCallsFor(const std::string& iface) const {
  auto it = lookupCallsByIface_.find(iface);
  return it == lookupCallsByIface_.end() ? 0 : it->second;
}

uint32_t Host::DoRegister(const char* iface, const char* method, const char* type, void* proc) {
  // The position counts from 1, and 0 turns refusal off. With 3, two registrations are recorded
  // and the next is refused; as a refused one is not recorded, the count stays at 2 and later
  // attempts are refused too.
  if (refuseRegistrationAt_ && registrations_.size() + 1 == refuseRegistrationAt_) return 0;
  registrations_.push_back({iface, method, type, proc});
  return 1;
}

std::vector<Registration> Host::RegistrationsOf(const std::string& iface) const {
  std::vector<Registration> out;
  for (const auto& r : registrations_)
    if (r.iface == iface) out.push_back(r);
  return out;
}

void* Host::FindProc(const std::string& iface, const std::string& method,
                     const std::string& type) const {
  // The latest registration wins, as a re-registration replaces the procedure.
  for (auto it = registrations_.rbegin(); it != registrations_.rend(); ++it)
    if (it->iface == iface && it->method == method && it->procType == type) return it->proc;
  return nullptr;
}

// Affects later lookups only; a pointer the engine has already fetched keeps working.
void Host::Refuse(const std::string& iface, const std::string& method) {
  refused_.insert({iface, method});
}

// Lets "after" allocations through, then fails the rest. With 2, the first two succeed and lower
// the counter to 0, where it stays, so the third and later ones fail until this is called again.
void Host::FailAllocations(AllocFailure how, uint64_t after) {
  allocFailure_ = how;
  allocsBeforeFailure_ = after;
}

// Makes both DoNewFullContainer and DoNGetInstance return an error with this component and id. An
// empty component turns the failure off.
void Host::FailContainers(const std::string& component, uint32_t id) {
  containerFailComponent_ = component;
  containerFailId_ = id;
}

void* Host::DoAlloc(uint64_t size) {
  if (allocFailure_ != AllocFailure::None) {
    if (allocsBeforeFailure_ == 0) {
      // Leaves through T_Alloc, whose guard unlocks the host during unwinding.
      if (allocFailure_ == AllocFailure::Throw) throw std::bad_alloc();
      return nullptr;
    }
    --allocsBeforeFailure_;
  }
  // malloc(0) may return null, which would look like a failure, so one byte is requested; the
  // recorded size remains 0.
  void* block = std::malloc(size ? size : 1);
  if (!block) return nullptr;
  blocks_[block] = size;
  ++totalAllocations_;
  return block;
}

void Host::DoFree(void* block) {
  if (!block) return;
  auto it = blocks_.find(block);
  // A second free of the same block also ends here, because the first one erased its entry. The
  // block is reported and not passed to std::free.
  if (it == blocks_.end()) {
    // A block the host never handed out: a real host would corrupt its heap here.
    reports_.push_back("host: free of an unknown block");
    return;
  }
  blocks_.erase(it);
  std::free(block);
}

// Sums the sizes asked for, so a live block of size 0 adds nothing.
uint64_t Host::LiveBytes() const {
  uint64_t n = 0;
  for (const auto& [b, size] : blocks_) n += size;
  return n;
}

// Creates an error with one reference, owned by the caller, and one reference on each of its two
// text atoms, which DoErrorRelease gives back when a non-core error dies.
YUXErrorHandle Host::MakeError(const std::string& message, const std::string& component,
                               uint32_t id, bool core) {
  const YUXErrorHandle h = nextError_++;
  errors_[h] = {DoNewAtom(message.c_str()), DoNewAtom(component.c_str()), id, 1, core};
  return h;
}

YUXErrorHandle Host::DoNewError(const char* m, const char* c, uint32_t id) {
  return MakeError(m ? m : "", c ? c : "", id, false);
}

// Creates the error for a code once and returns the same handle from then on, without adding a
// reference for the caller.
YUXErrorHandle Host::CoreErrorHandle(uint32_t code) {
  auto it = coreErrors_.find(code);
  if (it != coreErrors_.end()) return it->second;
  const YUXErrorHandle h = MakeError("core error " + std::to_string(code), "YUX", code, true);
  // Drops the reference MakeError counted, since nobody holds it yet; refs then shows just those
  // handed out by DoGetCoreError and DoErrorAddRef.
  errors_[h].refs = 0;
  coreErrors_[code] = h;
  return h;
}

YUXErrorHandle Host::DoGetCoreError(uint32_t code) {
  const YUXErrorHandle h = CoreErrorHandle(code);
  ++errors_[h].refs;
  return h;
}

// Null is counted and answered with 0. An unknown handle comes back unchanged and nothing is
// counted for it.
YUXErrorHandle Host::DoErrorAddRef(YUXErrorHandle e) {
  if (!e) {
    ++nullErrorAddRefs_;
    return 0;
  }
  auto it = errors_.find(e);
  if (it != errors_.end()) ++it->second.refs;
  return e;
}

void Host::DoErrorRelease(YUXErrorHandle e) {
  if (!e) {
    ++nullErrorReleases_;
    return;
  }
  auto it = errors_.find(e);
  // An idle core error stays in the table with 0 references, so the count is tested as well;
  // decrementing it would wrap the unsigned value.
  if (it == errors_.end() || it->second.refs == 0) {
    reports_.push_back("host: release of a dead error");
    return;
  }
  // Core errors keep their entry and atoms at 0 references, because coreErrors_ still points to
  // the handle and will hand it out again.
  if (--it->second.refs == 0 && !it->second.core) {
    DoDeleteAtom(it->second.message);
    DoDeleteAtom(it->second.component);
    errors_.erase(it);
  }
}

void Host::ReleaseError(YUXErrorHandle e) { DoErrorRelease(e); }

// Adds no reference to the atom: a caller that needs it after the error is released has to add its
// own.
YUXStringAtomHandle Host::DoErrorMessageAtom(YUXErrorHandle e) const {
  auto it = errors_.find(e);
  return it == errors_.end() ? 0 : it->second.message;
}

YUXStringAtomHandle Host::DoErrorComponentAtom(YUXErrorHandle e) const {
  auto it = errors_.find(e);
  return it == errors_.end() ? 0 : it->second.component;
}

// Returns a copy, which stays valid after the error and its atom are gone.
std::string Host::ErrorMessage(YUXErrorHandle e) const {
  const char* t = DoAtomText(DoErrorMessageAtom(e));
  return t ? t : "";
}

std::string Host::ErrorComponent(YUXErrorHandle e) const {
  const char* t = DoAtomText(DoErrorComponentAtom(e));
  return t ? t : "";
}

uint32_t Host::ErrorId(YUXErrorHandle e) const {
  auto it = errors_.find(e);
  return it == errors_.end() ? 0 : it->second.id;
}

// Gives 0 both for a handle that is gone and for a core error nobody holds.
uint32_t Host::ErrorRefCount(YUXErrorHandle e) const {
  auto it = errors_.find(e);
  return it == errors_.end() ? 0 : it->second.refs;
}

// Counts errors rather than references, and leaves out core errors that are idle at 0.
uint64_t Host::LiveErrors() const {
  uint64_t n = 0;
  for (const auto& [h, e] : errors_) n += e.refs > 0;
  return n;
}

// Equal texts share one atom: two calls with "abc" return the same handle with 2 references, and
// it takes two deletes to remove it. Null text is treated as empty.
YUXStringAtomHandle Host::DoNewAtom(const char* text) {
  const std::string t = text ? text : "";
  auto found = atomByText_.find(t);
  if (found != atomByText_.end()) {
    ++atoms_[found->second].refs;
    return found->second;
  }
  const YUXStringAtomHandle a = nextAtom_++;
  atoms_[a] = {t, 1};
  atomByText_[t] = a;
  return a;
}

// Drops one reference; the atom goes away with the last one.
void Host::DoDeleteAtom(YUXStringAtomHandle a) {
  auto it = atoms_.find(a);
  if (it == atoms_.end()) {
    reports_.push_back("host: delete of a dead atom");
    return;
  }
  if (--it->second.refs == 0) {
    // The text index goes first, as its key is read from the entry that the next line destroys.
    atomByText_.erase(it->second.text);
    atoms_.erase(it);
  }
}

// The pointer leads into the host's own copy of the text, so it is valid only while the atom
// lives. Unknown atoms give null.
const char* Host::DoAtomText(YUXStringAtomHandle a) const {
  auto it = atoms_.find(a);
  return it == atoms_.end() ? nullptr : it->second.text.c_str();
}

void Host::DoAtomAddRef(YUXStringAtomHandle a) {
  auto it = atoms_.find(a);
  if (it != atoms_.end()) ++it->second.refs;
}

uint64_t Host::LiveAtoms() const {
  // The host's own core errors keep their text atoms for the life of the host; only the
  // references beyond those count.
  std::map<YUXStringAtomHandle, uint32_t> refs;
  // Works on a copy of the counts. If core errors 1 and 2 both hold "YUX" and the engine holds it
  // once more, 3 - 2 leaves 1 and the atom counts as live; without the engine's reference it does
  // not.
  for (const auto& [h, a] : atoms_) refs[h] = a.refs;
  for (const auto& [code, h] : coreErrors_) {
    const Error& e = errors_.at(h);
    --refs[e.message];
    --refs[e.component];
  }
  uint64_t n = 0;
  for (const auto& [h, r] : refs) n += r > 0;
  return n;
}

// Wraps an engine object in a new record and returns the record's address through out. Returning 0
// means success; on an injected failure out is not written and the object stays with the caller.
YUXErrorHandle Host::DoNewFullContainer(void** out, void* object, YUXStringAtomHandle impl,
                                        YUXObjectDeleter deleter, YUXStringAtomHandle iface) {
  if (!containerFailComponent_.empty())
    return DoNewError("container refused", containerFailComponent_.c_str(), containerFailId_);
  auto* c = new Container{};
  c->implText = DoAtomText(impl);
  c->object = object;
  c->deleter = deleter;
  c->implAtom = impl;
  c->ifaceAtom = iface;
  // The container keeps its own reference on both atoms, so the engine may delete its handles
  // right away; DestroyContainer gives these back.
  DoAtomAddRef(impl);
  DoAtomAddRef(iface);
  containers_.insert(c);
  *out = c;
  return 0;
}

// Gives back the wrapped object if the instance is a live container made with the same impl atom.
// Comparing handles is enough, since equal texts share one atom.
YUXErrorHandle Host::DoNGetInstance(void** out, void* instance, YUXStringAtomHandle impl) {
  if (!containerFailComponent_.empty())
    return DoNewError("instance refused", containerFailComponent_.c_str(), containerFailId_);
  auto* c = static_cast<Container*>(instance);
  // Membership is tested first, so a stale pointer is never dereferenced to read implAtom.
  if (!containers_.count(c) || c->implAtom != impl)
    return DoNewError("No such instance", "YUX", 2);
  *out = c->object;
  return 0;
}

// Destroys the container on its first release, as no reference count is kept for containers.
void Host::DestroyContainer(void* instance) {
  auto* c = static_cast<Container*>(instance);
  // Erasing before the deleter runs makes a repeated or nested release of the same instance, or
  // one of null, return without effect.
  if (!containers_.erase(c)) return;
  // The deleter may call back into the host, for instance to free the object's memory; the record
  // and its atoms are still intact at this point.
  if (c->deleter) c->deleter(c->object);
  DoDeleteAtom(c->implAtom);
  DoDeleteAtom(c->ifaceAtom);
  delete c;
}

}  // namespace yuxhost
