// A read-only big-endian byte stream over the data of one tag. Reads never leave the tag's
// declared range: one that would gives 'bPro', so a truncated tag reads as bad profile data.
// The stream holds no reference: its user keeps the profile alive.
#pragma once
#include <cstdint>

#include "core/stream.h"

namespace zol {

class ZOLProfile;

class ZOLProfileTagStream : public ZOLStream {
 public:
  ZOLProfileTagStream(ZOLProfile* profile, uint64_t tagOffset, uint64_t tagSize)
      : profile_(profile), tagOffset_(tagOffset), tagSize_(tagSize) {
    swap = 1;
  }

  void Read(uint64_t count, uint8_t* destination) override;

  uint64_t TagSize() const { return tagSize_; }
  uint64_t Remaining() const { return tagSize_ - position; }

 private:
  ZOLProfile* profile_;
  uint64_t tagOffset_;
  uint64_t tagSize_;
};

}  // namespace zol
