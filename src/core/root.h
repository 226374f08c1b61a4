// The root of every engine object: the owning context, a virtual validation, and allocation
// through the context's memory procedures with a 16-byte header that lets any code free the
// block without the context.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/exception.h"

namespace zol {

class ZOLGlobals;

struct ZOLMemoryProcs {
  void* (*alloc)(uint32_t size, void* clientData);
  void (*free)(void* block, void* clientData);
  void* clientData;
};

// Written into the owner field by the destructor: a stale handle never matches a context.
inline constexpr uint64_t kPoisonedOwner = 0xDEADBEEFull;

class ZOLRoot {
 public:
  explicit ZOLRoot(ZOLGlobals* owner);
  virtual ~ZOLRoot();
  virtual void Validate(ZOLGlobals* context);

  ZOLGlobals* Owner() const { return owner_; }

  // Allocation with the 16-byte header {free procedure, client data}.
  static void* operator new(size_t size, const ZOLMemoryProcs* procs);
  static void operator delete(void* object, const ZOLMemoryProcs* procs) noexcept;
  static void operator delete(void* object) noexcept;

  ZOLRoot(const ZOLRoot&) = delete;
  ZOLRoot& operator=(const ZOLRoot&) = delete;

 private:
  friend class ZOLGlobals;
  ZOLGlobals* owner_;
};

// Allocation header helpers, shared by objects and raw blocks that carry the header.
void* AllocWithHeader(uint64_t size, const ZOLMemoryProcs& procs);
void FreeWithHeader(void* object) noexcept;

// Handle validation. The set of live contexts and the live objects of each context are kept,
// so that a released, stale, foreign or garbage pointer is refused before anything is read
// through it.
void ValidateGlobals(ZOLGlobals* context);
void ValidateHandle(const void* object, ZOLGlobals* context);
void CheckHandle(const ZOLRoot* object, ZOLGlobals* expectedOwner);

// Validates a handle of an expected class: ValidateHandle, then a checked cast, so that a live
// handle of another kind (a string passed as a profile) is refused with 'gen ' instead of being
// used as the wrong class. Handles are the addresses of their ZOLRoot base.
template <class T>
T* ValidatedHandle(const void* handle, ZOLGlobals* context) {
  ValidateHandle(handle, context);
  T* typed = dynamic_cast<T*>(const_cast<ZOLRoot*>(static_cast<const ZOLRoot*>(handle)));
  if (!typed) Throw(kErrGen);
  return typed;
}

}  // namespace zol
