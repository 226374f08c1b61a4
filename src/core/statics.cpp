#include "core/statics.h"
#include "core/host_client.h"
#include "core/lazy_terminate.h"

namespace YUX_T_MT {

LazyTerminate::LazyTerminate(LazyTerminateList* list) : list_(list) {
  // Linked in at the head, so the list runs from the last enrolled member to the first.
  next_ = list_->head;
  if (next_) next_->prev_ = this;
  list_->head = this;
  ++list_->count;
}

LazyTerminate::~LazyTerminate() {
  if (prev_)
    prev_->next_ = next_;
  else
    list_->head = next_;
  if (next_) next_->prev_ = prev_;
  --list_->count;
}

void WrapperListTerminate::Terminate() {
  for (auto deleter : wrappers_) deleter();
  wrappers_.clear();
}

}  // namespace YUX_T_MT

namespace zol {

namespace {

using namespace YUX_T_MT;

// Everything the library sets up at load, in set-up order. Members are destroyed in reverse
// order; the destructor body first disarms the host's release procedures, so that the holders
// destroyed afterwards release nothing through a host that may already be gone.
struct ZOLStatics {
  CYUXError coreError0;
  CYUXError coreError1;
  LazyTerminateList lazyList;
  TDelVTabList<YUXDataStoreTraits::proctable_type> dataStore{&lazyList};
  TDelVTabList<YUXSizedDataStoreTraits::proctable_type> sizedDataStore{&lazyList};
  TDelVTabList<YUXDataBlockStreamTraits::proctable_type> dataBlockStream{&lazyList};
  CYUXSimpleStreamTerminate simpleStream{&lazyList};
  CYUXRewindableStreamTerminate rewindableStream{&lazyList};
  CYUXPositionableStreamTerminate positionableStream{&lazyList};
  std::mutex localTimeLock;
  std::mutex kernelTableLock;

  ZOLStatics() {
    // The error interface's AddRef and Release, and the container's Release, start as empty
    // functions so that holders destroyed before any binding call nothing.
    gHostTables.error[error::AddRef] = reinterpret_cast<void*>(&DoNothingAddRef);
    gHostTables.error[error::Release] = reinterpret_cast<void*>(&DoNothingRelease);
    gHostTables.container[container::Release] = reinterpret_cast<void*>(&DoNothingFree);
  }
  ~ZOLStatics() { ResetHostProcs(); }
};

ZOLStatics& Statics() {
  // Constructed at load by the initialiser below, before any host call.
  static ZOLStatics statics;
  return statics;
}

[[maybe_unused]] const bool gStaticsReady = (Statics(), true);

}  // namespace

std::mutex& KernelTableLock() { return Statics().kernelTableLock; }
std::mutex& LocalTimeLock() { return Statics().localTimeLock; }

YUX_T_MT::CYUXError& CoreError(int which) {
  return which == 0 ? Statics().coreError0 : Statics().coreError1;
}

}  // namespace zol

namespace YUX_T_MT {
LazyTerminateList& TheLazyTerminateList() { return zol::Statics().lazyList; }
}  // namespace YUX_T_MT
