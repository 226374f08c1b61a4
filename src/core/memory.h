// Small memory services shared across the engine: temporary buffers, the stack check with its
// stack work area, and memory reservations announced to the host.
#pragma once
#include <cstdint>
#include "core/exception.h"

namespace zol {

class ZOLGlobals;

// {dither ticket; check enabled; stack base; stack size}. A copy on the stack is the apply
// context that carries the dither seed down the pixel path.
struct ZOLStackGuard {
  uint32_t ditherTicket = 1;
  uint8_t checkEnabled = 0;
  uint64_t stackBase = 0;
  uint32_t stackSize = 0;

  // Throws 'stkF' when fewer than need bytes (14944 when need is 0) of stack remain.
  void Check(uint64_t need) const;
};

inline constexpr uint64_t kDefaultStackNeed = 14944;

// A temporary byte buffer: up to 256 bytes inline, larger sizes from the context's allocator.
class ZOLTempBuffer {
 public:
  ZOLTempBuffer(ZOLGlobals* context, uint64_t size);
  ~ZOLTempBuffer();
  ZOLTempBuffer& operator=(const ZOLTempBuffer& other);
  ZOLTempBuffer(const ZOLTempBuffer&) = delete;

  uint8_t* data() const { return data_; }
  uint64_t size() const { return size_; }
  bool OnHeap() const { return onHeap_; }

 private:
  void ReleaseHeap() noexcept;
  uint8_t* data_;
  ZOLGlobals* context_;
  bool onHeap_;
  uint64_t size_;
  uint8_t inline_[256];
};

// An 8192-byte 16-byte-aligned work area placed on the caller's stack.
class ZOLStackBuffer {
 public:
  static constexpr uint32_t kSize = 8192;
  explicit ZOLStackBuffer(const ZOLStackGuard* guard = nullptr);
  ZOLStackBuffer(const ZOLStackBuffer&) = delete;
  ZOLStackBuffer& operator=(const ZOLStackBuffer&) = delete;

  uint8_t* data;
  uint32_t size;

 private:
  uint8_t area_[kSize + 15];
};

class ZOLLocalBuffer {
 public:
  explicit ZOLLocalBuffer(const ZOLStackGuard* guard = nullptr)
      : inner_(guard), data(inner_.data), size(inner_.size) {}

 private:
  ZOLStackBuffer inner_;

 public:
  uint8_t* data;
  uint32_t size;
};

// Memory announced to the host's reserve procedure and not yet given back.
class ZOLMemoryReservation {
 public:
  explicit ZOLMemoryReservation(ZOLGlobals* context) : context_(context), reserved_(0) {}
  void Reserve(uint32_t amount);
  bool Release(uint32_t amount);
  void ReleaseAll();
  uint32_t Reserved() const { return reserved_; }

 private:
  ZOLGlobals* context_;
  uint32_t reserved_;
};

// Settles a reservation to the memory that an external engine really committed.
class ZOLCommitTracker {
 public:
  ZOLCommitTracker(ZOLMemoryReservation* reservation, uint32_t amount);
  void Settle();

 private:
  ZOLMemoryReservation* reservation_;
  uint32_t amount_;
  uint64_t baseline_;
};

}  // namespace zol
