#include "core/pooled.h"
#include "core/globals.h"

namespace zol {

ZOLPooled::ZOLPooled(ZOLGlobals* context, ZOLPooled** kindList)
    : ZOLRoot(context), kindList_(kindList), nextOfKind_(nullptr), next_(context->allPooled) {
  if (kindList_) {
    nextOfKind_ = *kindList_;
    if (nextOfKind_) nextOfKind_->prevOfKind_ = this;
    *kindList_ = this;
  }
  if (next_) next_->prev_ = this;
  context->allPooled = this;
}

ZOLPooled::~ZOLPooled() {
  ZOLGlobals* context = Owner();
  if (stamp_) Dequeue();
  if (kindList_) {
    if (prevOfKind_)
      prevOfKind_->nextOfKind_ = nextOfKind_;
    else
      *kindList_ = nextOfKind_;
    if (nextOfKind_) nextOfKind_->prevOfKind_ = prevOfKind_;
  }
  if (prev_)
    prev_->next_ = next_;
  else
    context->allPooled = next_;
  if (next_) next_->prev_ = prev_;
}

void ZOLPooled::Release() {
  if (refCount_ > 0 && --refCount_ == 0) delete this;
}

void ZOLPooled::Enqueue(uint32_t size) {
  ZOLGlobals* context = Owner();
  stamp_ = ++context->purgeClock;
  queuedSize_ = size;
  queuePrev_ = context->purgeQueueTail;
  queueNext_ = nullptr;
  if (queuePrev_)
    queuePrev_->queueNext_ = this;
  else
    context->purgeQueueHead = this;
  context->purgeQueueTail = this;
  context->queuedPurgeTotal += size;
}

void ZOLPooled::Dequeue() {
  ZOLGlobals* context = Owner();
  if (queuePrev_)
    queuePrev_->queueNext_ = queueNext_;
  else
    context->purgeQueueHead = queueNext_;
  if (queueNext_)
    queueNext_->queuePrev_ = queuePrev_;
  else
    context->purgeQueueTail = queuePrev_;
  queueNext_ = queuePrev_ = nullptr;
  context->queuedPurgeTotal -= queuedSize_;
  queuedSize_ = 0;
  stamp_ = 0;
}

void ZOLPooled::Lock() {
  if (lockCount_ == 0) {
    if (stamp_)
      Dequeue();  // still resident: off the queue without a reload
    else
      Reload();  // a failure passes on before the count is raised
  }
  ++lockCount_;
}

void ZOLPooled::Unlock() {
  if (lockCount_ == 0) Throw(kErrGen);
  if (--lockCount_ > 0) return;
  ZOLGlobals* context = Owner();
  const uint32_t size = uint32_t(PurgeableSize());
  const uint32_t budget = context->options.purgeBudget;
  if (size > 0 && size <= budget) {
    Enqueue(size);
    // Oldest first until the queue fits the budget. Each purge takes one object off the queue
    // and its queued size off the running total, so the loop ends even when a purge frees
    // nothing, and the total never wraps.
    while (context->queuedPurgeTotal > budget && context->purgeQueueHead) PurgeOldest(context);
  } else {
    Purge();
  }
}

uint32_t ZOLPooled::PurgeOldest(ZOLGlobals* context) {
  ZOLPooled* oldest = context->purgeQueueHead;
  if (!oldest) return 0;
  oldest->Dequeue();
  oldest->Purge();
  // What the object reports after the purge: a purged transform still reports the size of its
  // block.
  return uint32_t(oldest->PurgeableSize());
}

uint64_t ZOLPooled::QueuedPurgeableSize(ZOLGlobals* context) { return context->queuedPurgeTotal; }

void ZOLPooled::ReleaseAllReferences(ZOLGlobals* context) {
  for (ZOLPooled* p = context->allPooled; p; p = p->next_) p->ReleaseReferences();
}

uint32_t PurgeCaches(ZOLGlobals* context, uint32_t limit, uint32_t* outTotal) {
  uint64_t total = 0;
  const uint32_t status = RunLocked(context, [&] {
    const uint64_t bound = limit ? limit : 0xFFFFFFFFu;
    while (total < bound) {
      const uint32_t n = ZOLPooled::PurgeOldest(context);
      if (n == 0) break;
      total += n;
    }
  });
  if (outTotal) *outTotal = status ? 0 : uint32_t(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total);
  return status;
}

}  // namespace zol
