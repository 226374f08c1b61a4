#include "core/memory.h"
#include <cstring>
#include "core/globals.h"
#include "platform/memory_status.h"

namespace zol {

void ZOLStackGuard::Check(uint64_t need) const {
  if (!checkEnabled) return;
  // The frame address rather than a local's: under a sanitizer's fake stacks a local may not
  // live on the thread's stack.
  const uint64_t here = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  const uint64_t distance = here > stackBase ? here - stackBase : stackBase - here;
  const uint64_t required = need ? need : kDefaultStackNeed;
  if (distance >= stackSize || stackSize - distance < required) Throw(kErrStkF);
}

ZOLTempBuffer::ZOLTempBuffer(ZOLGlobals* context, uint64_t size)
    : data_(inline_), context_(context), onHeap_(false), size_(size) {
  if (size > sizeof(inline_)) {
    data_ = static_cast<uint8_t*>(context->AllocBuffer(size));
    onHeap_ = true;
  }
}

ZOLTempBuffer::~ZOLTempBuffer() { ReleaseHeap(); }

void ZOLTempBuffer::ReleaseHeap() noexcept {
  if (onHeap_) context_->FreeBuffer(data_);
  onHeap_ = false;
  data_ = inline_;
}

ZOLTempBuffer& ZOLTempBuffer::operator=(const ZOLTempBuffer& other) {
  if (this == &other) return *this;
  // The earlier block is released first; when the new one cannot be had, the buffer is left
  // empty on its inline area, so nothing is freed twice.
  ReleaseHeap();
  context_ = other.context_;
  size_ = 0;
  if (other.size_ <= sizeof(inline_)) {
    std::memcpy(inline_, other.data_, other.size_);
  } else {
    data_ = static_cast<uint8_t*>(context_->AllocBuffer(other.size_));
    onHeap_ = true;
    // A copy holds the other buffer's bytes, wherever they live.
    std::memcpy(data_, other.data_, other.size_);
  }
  size_ = other.size_;
  return *this;
}

ZOLStackBuffer::ZOLStackBuffer(const ZOLStackGuard* guard) {
  if (guard) guard->Check(0);
  const uintptr_t start = reinterpret_cast<uintptr_t>(area_);
  data = area_ + ((16 - (start & 15)) & 15);
  size = kSize;
}

void ZOLMemoryReservation::Reserve(uint32_t amount) {
  if (!context_->CallReserveProc(int32_t(amount))) Throw(kErrMemF);
  reserved_ += amount;
}

bool ZOLMemoryReservation::Release(uint32_t amount) {
  const bool answer = context_->CallReserveProc(-int32_t(amount));
  reserved_ -= amount;
  return answer;
}

void ZOLMemoryReservation::ReleaseAll() { Release(reserved_); }

ZOLCommitTracker::ZOLCommitTracker(ZOLMemoryReservation* reservation, uint32_t amount)
    : reservation_(reservation), amount_(amount), baseline_(0) {
  reservation_->Reserve(amount);
  baseline_ = CommittedMemoryBytes();
}

void ZOLCommitTracker::Settle() {
  const int64_t growth = int64_t(CommittedMemoryBytes() - baseline_);
  if (growth < 0 || growth > 3 * int64_t(amount_)) return;
  try {
    if (growth > int64_t(amount_))
      reservation_->Reserve(uint32_t(growth - amount_));
    else if (growth < int64_t(amount_))
      reservation_->Release(uint32_t(amount_ - growth));
  } catch (...) {
    // Settling is advisory: a refused top-up changes nothing.
  }
}

}  // namespace zol
