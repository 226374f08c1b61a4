// Scratch storage: a byte range of known size reached through mappings of sub-ranges. The host's
// scratch procedures own it when the host gives them; otherwise it is one block of engine
// memory, or read-only static data. A mapping never crosses a block boundary, and copies in and
// out are cut at those boundaries, so host storage never presents more than one block at a time.
#pragma once
#include <cstdint>

#include "core/root.h"

namespace zol {

class ZOLScratch : public ZOLRoot {
 public:
  // The host's storage when its scratch procedures give some; otherwise null when hostOnly is
  // set, else engine memory.
  static ZOLScratch* Create(ZOLGlobals* context, uint64_t size, uint64_t blockSizeHint,
                            bool hostOnly);

  // The address of [offset, offset + length), which must lie within one block.
  virtual void* Map(uint64_t offset, uint64_t length, bool writable) = 0;
  virtual void Unmap(uint64_t offset, uint64_t length, bool writable, void* address);

  // Copies a range out of or into the storage, block by block. The range must lie within the
  // total size; 'gen ' when offset + length does not fit 64 bits.
  void Read(uint64_t offset, uint64_t length, void* destination);
  void Write(uint64_t offset, uint64_t length, const void* source);

  bool IsWithinOneBlock(uint64_t offset, uint64_t length) const;

  uint64_t TotalSize() const { return totalSize_; }
  uint64_t BlockSize() const { return blockSize_; }

 protected:
  // blockSize is never 0: every kind settles its block size before it gets here.
  ZOLScratch(ZOLGlobals* context, uint64_t totalSize, uint64_t blockSize);

 private:
  uint64_t totalSize_;
  uint64_t blockSize_;
};

// One block of engine memory holding the whole storage.
class ZOLMemoryScratch : public ZOLScratch {
 public:
  // 'memF' when the block cannot be had; no object is left behind then.
  static ZOLMemoryScratch* Create(ZOLGlobals* context, uint64_t size);
  ~ZOLMemoryScratch() override;
  void* Map(uint64_t offset, uint64_t length, bool writable) override;

 private:
  ZOLMemoryScratch(ZOLGlobals* context, uint64_t size);
  uint8_t* block_ = nullptr;
};

// Static or caller-owned bytes used in place. They are never written: a writable mapping is
// refused with 'parm'.
class ZOLROMScratch : public ZOLScratch {
 public:
  static ZOLROMScratch* Create(ZOLGlobals* context, uint64_t size, const void* data);
  void* Map(uint64_t offset, uint64_t length, bool writable) override;

 private:
  ZOLROMScratch(ZOLGlobals* context, uint64_t size, const void* data);
  const uint8_t* data_;
};

// Storage owned by the host through the scratch procedures of the callback block.
class ZOLClientScratch : public ZOLScratch {
 public:
  // Null when the host has no scratch procedures or gives no storage for this request; a
  // failing status of the host's create procedure is thrown; a block size of 0 from the host is
  // refused with 'scrF' (the storage is disposed of first).
  static ZOLClientScratch* Create(ZOLGlobals* context, uint64_t size, uint64_t blockSizeHint);
  ~ZOLClientScratch() override;
  void* Map(uint64_t offset, uint64_t length, bool writable) override;
  void Unmap(uint64_t offset, uint64_t length, bool writable, void* address) override;

  uint64_t Handle() const { return handle_; }

 private:
  ZOLClientScratch(ZOLGlobals* context, uint64_t size, uint32_t blockSize);
  uint64_t handle_ = 0;
};

// One mapped range; the destructor unmaps it with the same arguments.
class ZOLScratchMapping {
 public:
  ZOLScratchMapping(ZOLScratch* scratch, uint64_t offset, uint64_t length, bool writable);
  ~ZOLScratchMapping();
  ZOLScratchMapping(const ZOLScratchMapping&) = delete;
  ZOLScratchMapping& operator=(const ZOLScratchMapping&) = delete;

  void* Pointer() const { return address_; }

 private:
  ZOLScratch* scratch_;
  uint64_t offset_;
  uint64_t length_;
  bool writable_;
  void* address_;
};

}  // namespace zol
