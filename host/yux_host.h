// A stand-in for the host's interface-binding framework, used by the tests and by zolhost. It
// serves the lookup function, the base procedures and the memory, string-atom, error, container
// and cache interfaces; it records every procedure the engine registers, counts what is live,
// and can refuse or fail any procedure so that every failure path of the engine can be driven.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "yux/yux_abi.h"

namespace yuxhost {

struct Registration {
  std::string iface;
  std::string method;
  std::string procType;
  void* proc;
};

enum class AllocFailure { None, ReturnNull, Throw };

// One process-wide host: the procedures it serves are plain C function pointers.
class Host {
 public:
  static Host& Instance();

  // Forgets every registration, object, counter and failure setting.
  void Reset();

  YUXProcLookup Lookup() const;

  // ---- registrations
  const std::vector<Registration>& Registrations() const { return registrations_; }
  std::vector<Registration> RegistrationsOf(const std::string& iface) const;
  void* FindProc(const std::string& iface, const std::string& method,
                 const std::string& procType) const;
  template <class Fn>
  Fn Proc(const std::string& iface, const std::string& method, const std::string& procType) const {
    return reinterpret_cast<Fn>(FindProc(iface, method, procType));
  }

  // ---- failure injection
  // The lookup answers null for this (interface, method); "*" as method drops the interface.
  void Refuse(const std::string& iface, const std::string& method = "*");
  // The n-th registration from now (1-based) is refused.
  void RefuseRegistration(uint64_t n) { refuseRegistrationAt_ = registrations_.size() + n; }
  // After `after` more successful allocations, allocations fail this way.
  void FailAllocations(AllocFailure how, uint64_t after = 0);
  void SetUnregisterCounter(uint32_t value) { unregisterCounter_ = value; }
  // NewFullContainer and NGetInstance answer this error (0: succeed). The error is made anew
  // for each call; {"TOQ", 1} is the host's out-of-memory error.
  void FailContainers(const std::string& component, uint32_t id);

  // ---- accounting
  uint64_t LiveAllocations() const { return blocks_.size(); }
  uint64_t LiveBytes() const;
  uint64_t TotalAllocations() const { return totalAllocations_; }
  // Errors with references outstanding (core errors count while the engine holds them).
  uint64_t LiveErrors() const;
  uint64_t LiveAtoms() const;
  uint64_t LiveContainers() const { return containers_.size(); }
  uint64_t LookupCalls() const { return lookupCalls_; }
  uint64_t LookupCallsFor(const std::string& iface) const;
  const std::vector<std::string>& Reports() const { return reports_; }
  uint64_t ErrorReleasesOfNull() const { return nullErrorReleases_; }
  uint64_t ErrorAddRefsOfNull() const { return nullErrorAddRefs_; }

  // ---- errors, atoms and containers as the host sees them
  std::string ErrorMessage(YUXErrorHandle e) const;
  std::string ErrorComponent(YUXErrorHandle e) const;
  uint32_t ErrorId(YUXErrorHandle e) const;
  uint32_t ErrorRefCount(YUXErrorHandle e) const;
  void ReleaseError(YUXErrorHandle e);
  YUXErrorHandle CoreErrorHandle(uint32_t code);  // the handle GetCoreError gives, no reference
  // Drops a container: runs the engine's deleter of its object.
  void DestroyContainer(void* instance);

  // The procedures served (public so that the C trampolines reach them).
  uint32_t DoRegister(const char* iface, const char* method, const char* type, void* proc);
  void DoReport(const char* text) { reports_.emplace_back(text ? text : ""); }
  const uint32_t* CounterAddress() const { return &unregisterCounter_; }
  void* DoAlloc(uint64_t size);
  void DoFree(void* block);
  YUXErrorHandle DoNewError(const char* message, const char* component, uint32_t id);
  YUXErrorHandle DoGetCoreError(uint32_t code);
  YUXErrorHandle DoErrorAddRef(YUXErrorHandle e);
  void DoErrorRelease(YUXErrorHandle e);
  YUXStringAtomHandle DoErrorMessageAtom(YUXErrorHandle e) const;
  YUXStringAtomHandle DoErrorComponentAtom(YUXErrorHandle e) const;
  uint32_t DoErrorId(YUXErrorHandle e) const { return ErrorId(e); }
  YUXStringAtomHandle DoNewAtom(const char* text);
  void DoDeleteAtom(YUXStringAtomHandle a);
  const char* DoAtomText(YUXStringAtomHandle a) const;
  void DoAtomAddRef(YUXStringAtomHandle a);
  YUXErrorHandle DoNewFullContainer(void** out, void* object, YUXStringAtomHandle impl,
                                    YUXObjectDeleter deleter, YUXStringAtomHandle iface);
  YUXErrorHandle DoNGetInstance(void** out, void* instance, YUXStringAtomHandle impl);
  void* DoLookup(const char* iface, const char* method, const char* type);

  static constexpr int32_t kPrimaryInstanceOffset = 24;

 private:
  Host() = default;

  struct Error {
    YUXStringAtomHandle message;
    YUXStringAtomHandle component;
    uint32_t id;
    uint32_t refs;
    bool core;
  };
  struct Atom {
    std::string text;
    uint32_t refs;
  };
  // A container as the engine's fast path expects it: at the primary-instance offset the
  // implementation-name text, 8 bytes, then the object.
  struct Container {
    uint8_t header[kPrimaryInstanceOffset];
    const char* implText;
    uint64_t reserved;
    void* object;
    YUXObjectDeleter deleter;
    YUXStringAtomHandle implAtom;
    YUXStringAtomHandle ifaceAtom;
  };

  YUXErrorHandle MakeError(const std::string& message, const std::string& component, uint32_t id,
                           bool core);

  std::vector<Registration> registrations_;
  uint64_t refuseRegistrationAt_ = 0;
  std::set<std::pair<std::string, std::string>> refused_;
  AllocFailure allocFailure_ = AllocFailure::None;
  uint64_t allocsBeforeFailure_ = 0;
  uint32_t unregisterCounter_ = 1;
  std::map<void*, uint64_t> blocks_;
  uint64_t totalAllocations_ = 0;
  std::map<YUXErrorHandle, Error> errors_;
  std::map<uint32_t, YUXErrorHandle> coreErrors_;
  YUXErrorHandle nextError_ = 1;
  std::map<YUXStringAtomHandle, Atom> atoms_;
  std::map<std::string, YUXStringAtomHandle> atomByText_;
  YUXStringAtomHandle nextAtom_ = 1;
  std::set<Container*> containers_;
  std::string containerFailComponent_;
  uint32_t containerFailId_ = 0;
  uint64_t lookupCalls_ = 0;
  std::map<std::string, uint64_t> lookupCallsByIface_;
  std::vector<std::string> reports_;
  uint64_t nullErrorReleases_ = 0;
  uint64_t nullErrorAddRefs_ = 0;
};

}  // namespace yuxhost
