// The storage of a sampled grid: one ZOLScratch cut into equal slices along the grid's first
// input channel, each slice one mapping. The owning fast form maps every slice read-only when it
// is locked and unmaps them at its last unlock, so with host storage the host sees one mapping
// per slice and application; with engine memory a mapping is pointer arithmetic.
#pragma once
#include <cstdint>

#include "core/exception.h"
#include "core/scratch.h"

namespace zol {

template <int Count, uint64_t SliceBytes>
class ZOLGridStorage {
 public:
  static constexpr int kSlices = Count;
  static constexpr uint64_t kSliceBytes = SliceBytes;
  static constexpr uint64_t kTotalBytes = uint64_t(Count) * SliceBytes;

  ZOLGridStorage() = default;
  // The owner unmaps its slices first (Unmap), so nothing is left locked in host storage.
  ~ZOLGridStorage() { delete scratch_; }
  ZOLGridStorage(const ZOLGridStorage&) = delete;
  ZOLGridStorage& operator=(const ZOLGridStorage&) = delete;

  static constexpr uint64_t SliceOffset(int i) { return uint64_t(i) * SliceBytes; }

  ZOLScratch* Scratch() const { return scratch_; }
  bool IsMapped() const { return mapped_ != 0; }

  // Creates the storage when there is none yet, with the slice size as the block-size hint.
  // Each slice is mapped as one range and a range may not cross a block of the storage, so host
  // storage whose blocks do not hold whole slices is given back and refused with 'scrF'.
  void Ensure(ZOLGlobals* context) {
    if (scratch_) return;
    ZOLScratch* s = ZOLScratch::Create(context, kTotalBytes, SliceBytes, false);
    if (!s) Throw(kErrScrF);
    for (int i = 0; i < Count; ++i) {
      if (!s->IsWithinOneBlock(SliceOffset(i), SliceBytes)) {
        delete s;
        Throw(kErrScrF);
      }
    }
    scratch_ = s;
  }

  // Maps every slice read-only into slices[]. A failure unmaps the slices already mapped before
  // it passes on: the failed lock leaves the object unlocked, and no later purge would give
  // those ranges back. Without storage nothing is mapped (the pointers stay as they are).
  template <class P>
  void Map(P (&slices)[Count]) {
    if (!scratch_ || mapped_) return;
    int i = 0;
    try {
      for (; i < Count; ++i)
        slices[i] = static_cast<P>(scratch_->Map(SliceOffset(i), SliceBytes, false));
    } catch (...) {
      while (i-- > 0) UnmapOne(i, slices[i]);
      throw;
    }
    mapped_ = 1;
  }

  // The pointers are left as they are; they are not used until the next Map.
  template <class P>
  void Unmap(P (&slices)[Count]) noexcept {
    if (!scratch_ || !mapped_) return;
    for (int i = 0; i < Count; ++i) UnmapOne(i, slices[i]);
    mapped_ = 0;
  }

 private:
  template <class P>
  void UnmapOne(int i, P pointer) noexcept {
    scratch_->Unmap(SliceOffset(i), SliceBytes, false,
                    const_cast<void*>(static_cast<const void*>(pointer)));
  }

  ZOLScratch* scratch_ = nullptr;
  uint8_t mapped_ = 0;
};

}  // namespace zol
