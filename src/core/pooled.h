// Reference-counted, lockable, purgeable objects: everything the host holds as a handle other
// than the context. Every pooled object is linked into the context's list of all pooled objects
// and optionally into a per-kind list through which factories find an equal object to reuse.
#pragma once
#include <cstdint>
#include "core/root.h"

namespace zol {

class ZOLPooled : public ZOLRoot {
 public:
  // kindList: a list head in the context, or null.
  ZOLPooled(ZOLGlobals* context, ZOLPooled** kindList);
  ~ZOLPooled() override;

  // Drop the references this object holds to other pooled objects.
  virtual void ReleaseReferences() {}
  // Bytes that a purge would free; only the low 32 bits are used.
  virtual uint64_t PurgeableSize() { return 0; }
  // Make purged data resident again.
  virtual void Reload() {}
  // Free or unmap the purgeable data.
  virtual void Purge() {}

  void AddRef() { ++refCount_; }
  ZOLPooled* Retain() {
    AddRef();
    return this;
  }
  void Release();
  void Lock();
  void Unlock();
  bool IsResident() const { return lockCount_ > 0 || stamp_ != 0; }

  uint32_t RefCount() const { return refCount_; }
  uint32_t LockCount() const { return lockCount_; }
  uint64_t PurgeStamp() const { return stamp_; }
  ZOLPooled* NextOfKind() const { return nextOfKind_; }
  ZOLPooled* NextPooled() const { return next_; }

  // Purges the queued object with the oldest stamp; answers what it reports after the purge,
  // 0 when nothing is queued.
  static uint32_t PurgeOldest(ZOLGlobals* context);
  // The running total of the purgeable sizes of the queued objects.
  static uint64_t QueuedPurgeableSize(ZOLGlobals* context);
  static void ReleaseAllReferences(ZOLGlobals* context);

 private:
  void Enqueue(uint32_t size);
  void Dequeue();

  ZOLPooled** kindList_;
  ZOLPooled* nextOfKind_;
  ZOLPooled* prevOfKind_ = nullptr;
  ZOLPooled* next_;
  ZOLPooled* prev_ = nullptr;
  uint32_t lockCount_ = 0;
  uint32_t refCount_ = 1;
  uint64_t stamp_ = 0;
  // Purge queue, ordered by stamp (oldest at the head), with the size recorded when queued.
  ZOLPooled* queueNext_ = nullptr;
  ZOLPooled* queuePrev_ = nullptr;
  uint32_t queuedSize_ = 0;
};

// Holders that own one reference; construction adopts the reference it is given.
template <class T>
class ZOLRef {
 public:
  explicit ZOLRef(T* p = nullptr) : p_(p) {}
  ~ZOLRef() { Reset(nullptr); }
  ZOLRef(ZOLRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ZOLRef& operator=(ZOLRef&& o) noexcept {
    if (this != &o) {
      Reset(o.p_);
      o.p_ = nullptr;
    }
    return *this;
  }
  ZOLRef(const ZOLRef&) = delete;
  ZOLRef& operator=(const ZOLRef&) = delete;

  void Reset(T* p) {
    T* old = p_;
    p_ = p;
    if (old) old->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference on.
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_;
};

// Owns one lock; the destructor unlocks.
class ZOLPooledLockGuard {
 public:
  explicit ZOLPooledLockGuard(ZOLPooled* p) : p_(p) { p_->Lock(); }
  ~ZOLPooledLockGuard() noexcept(false) { p_->Unlock(); }
  ZOLPooledLockGuard(const ZOLPooledLockGuard&) = delete;
  ZOLPooledLockGuard& operator=(const ZOLPooledLockGuard&) = delete;

 private:
  ZOLPooled* p_;
};

// Implementation of the interface method: purges queued objects, oldest first, until at least
// limit bytes (any amount when limit is 0) are freed.
uint32_t PurgeCaches(ZOLGlobals* context, uint32_t limit, uint32_t* outTotal);

}  // namespace zol
