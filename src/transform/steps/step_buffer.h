// A block of engine memory owned by a step: freed with the step, and also when the step's
// constructor throws after the block was made, so a failed construction leaks nothing.
#pragma once
#include <cstdint>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"

namespace zol {

template <class T>
class ZOLStepBuffer {
 public:
  explicit ZOLStepBuffer(ZOLGlobals* context) : context_(context) {}
  ~ZOLStepBuffer() { Free(); }
  ZOLStepBuffer(const ZOLStepBuffer&) = delete;
  ZOLStepBuffer& operator=(const ZOLStepBuffer&) = delete;

  // count elements, zero-filled; a byte size beyond 32 bits is bad profile data.
  void Allocate(uint64_t count) {
    if (count > UINT32_MAX / sizeof(T)) Throw(kErrBPro);
    T* block = static_cast<T*>(context_->AllocBuffer(count * sizeof(T)));
    std::memset(static_cast<void*>(block), 0, count ? count * sizeof(T) : 1);
    Free();
    data_ = block;
    count_ = count;
  }
  void Free() noexcept {
    context_->FreeBuffer(data_);
    data_ = nullptr;
    count_ = 0;
  }

  T* data() const { return data_; }
  uint64_t count() const { return count_; }
  T& operator[](uint64_t i) const { return data_[i]; }

 private:
  ZOLGlobals* context_;
  T* data_ = nullptr;
  uint64_t count_ = 0;
};

}  // namespace zol
