/*
 * Provides byte storage behind one mapping interface, whether the bytes sit with the host, in
 * engine memory or in read-only data. ZOLScratch::Create asks the host first and falls back to
 * engine memory. Read and Write cut a range at block boundaries and reach each piece through a
 * ZOLScratchMapping, which calls the storage's own Map and later its Unmap. Each kind of storage
 * therefore only has to supply an address for a range inside one block.
 */
#include "core/scratch.h"

#include <limits>

#include "core/checked_copy.h"
#include "core/globals.h"

namespace zol {
namespace {

// Memory and static storage are one block. An empty one still gets a block size that covers
// every offset, so that no block computation ever divides by 0.
uint64_t WholeStorageBlock(uint64_t size) {
  return size ? size : std::numeric_limits<uint64_t>::max();
}

}  // namespace

// ---- ZOLScratch -------------------------------------------------------------------------

ZOLScratch::ZOLScratch(ZOLGlobals* context, uint64_t totalSize, uint64_t blockSize)
    : ZOLRoot(context), totalSize_(totalSize), blockSize_(blockSize) {}

ZOLScratch* ZOLScratch::Create(ZOLGlobals* context, uint64_t size, uint64_t blockSizeHint,
                               bool hostOnly) {
  // Only a null answer falls through to engine memory; a host error is thrown out of Create.
  if (ZOLScratch* host = ZOLClientScratch::Create(context, size, blockSizeHint)) return host;
  if (hostOnly) return nullptr;
  return ZOLMemoryScratch::Create(context, size);
}

// Nothing to undo by default: memory and static storage hand out plain pointers into their block.
void ZOLScratch::Unmap(uint64_t, uint64_t, bool, void*) {}

bool ZOLScratch::IsWithinOneBlock(uint64_t offset, uint64_t length) const {
  if (length == 0) return true;  // nothing to map, so nothing can cross a boundary
  // Keeps offset + length - 1, the last byte, from wrapping. With blocks of 100, offset 90 and
  // length 10 end at byte 99 and fit; length 11 reaches byte 100 and does not.
  if (offset > std::numeric_limits<uint64_t>::max() - (length - 1)) return false;
  return offset / blockSize_ == (offset + length - 1) / blockSize_;
}

void ZOLScratch::Read(uint64_t offset, uint64_t length, void* destination) {
  if (offset > std::numeric_limits<uint64_t>::max() - length) Throw(kErrGen);
  auto* out = static_cast<uint8_t*>(destination);
  while (length > 0) {
    // Bytes left in the current block. With blocks of 100, offset 250 and length 200 copy 50, then
    // 100, then 50 bytes.
    const uint64_t room = blockSize_ - offset % blockSize_;
    const uint64_t chunk = room < length ? room : length;
    {
      // The inner scope unmaps this block before the next one is mapped.
      ZOLScratchMapping mapping(this, offset, chunk, false);
      CheckedCopy(mapping.Pointer(), out, chunk, chunk);
    }
    offset += chunk;
    out += chunk;
    length -= chunk;
  }
}

void ZOLScratch::Write(uint64_t offset, uint64_t length, const void* source) {
  if (offset > std::numeric_limits<uint64_t>::max() - length) Throw(kErrGen);
  auto* in = static_cast<const uint8_t*>(source);
  while (length > 0) {
    const uint64_t room = blockSize_ - offset % blockSize_;
    const uint64_t chunk = room < length ? room : length;
    {
      // Cut as in Read but mapped writable, so read-only storage refuses at the first chunk,
      // before a byte is copied.
      ZOLScratchMapping mapping(this, offset, chunk, true);
      CheckedCopy(in, mapping.Pointer(), chunk, chunk);
    }
    offset += chunk;
    in += chunk;
    length -= chunk;
  }
}

// ---- ZOLMemoryScratch -------------------------------------------------------------------

ZOLMemoryScratch::ZOLMemoryScratch(ZOLGlobals* context, uint64_t size)
    : ZOLScratch(context, size, WholeStorageBlock(size)) {}

ZOLMemoryScratch* ZOLMemoryScratch::Create(ZOLGlobals* context, uint64_t size) {
  auto* scratch = new (&context->MemoryProcs()) ZOLMemoryScratch(context, size);
  try {
    scratch->block_ = static_cast<uint8_t*>(context->AllocBuffer(size));
  } catch (...) {
    // block_ is still null here, so the destructor skips FreeBuffer and only the object goes.
    delete scratch;
    throw;
  }
  return scratch;
}

ZOLMemoryScratch::~ZOLMemoryScratch() {
  if (block_) Owner()->FreeBuffer(block_);
}

void* ZOLMemoryScratch::Map(uint64_t offset, uint64_t, bool) { return block_ + offset; }

// ---- ZOLROMScratch ----------------------------------------------------------------------

ZOLROMScratch::ZOLROMScratch(ZOLGlobals* context, uint64_t size, const void* data)
    : ZOLScratch(context, size, WholeStorageBlock(size)),
      data_(static_cast<const uint8_t*>(data)) {}

// The data is not copied, so it must outlive the scratch object.
ZOLROMScratch* ZOLROMScratch::Create(ZOLGlobals* context, uint64_t size, const void* data) {
  return new (&context->MemoryProcs()) ZOLROMScratch(context, size, data);
}

void* ZOLROMScratch::Map(uint64_t offset, uint64_t, bool writable) {
  // The bytes belong to the caller or to the engine's static data: handing out a writable
  // pointer would let a writer change them behind every profile that shares them.
  if (writable) Throw(kErrParm);
  // Const is cast away only to fit Map's return type; the caller must not write through the
  // pointer.
  return const_cast<uint8_t*>(data_ + offset);
}

// ---- ZOLClientScratch -------------------------------------------------------------------

ZOLClientScratch::ZOLClientScratch(ZOLGlobals* context, uint64_t size, uint32_t blockSize)
    : ZOLScratch(context, size, blockSize) {}

ZOLClientScratch* ZOLClientScratch::Create(ZOLGlobals* context, uint64_t size,
                                           uint64_t blockSizeHint) {
  if (!context->scratchCreate_) return nullptr;
  uint64_t handle = 0;
  // Preset in case the host leaves it alone: a nonzero size that fits 32 bits then counts as one
  // block.
  uint32_t block = uint32_t(size);
  const uint32_t status = context->scratchCreate_(&handle, size, blockSizeHint, &block);
  if (status) Throw(status);
  // Success with handle 0 means the host gives no storage, and lets ZOLScratch::Create fall back.
  if (handle == 0) return nullptr;
  // A host that answers a block size of 0 gives storage that cannot be cut into blocks.
  if (block == 0) {
    if (context->scratchDispose_) context->scratchDispose_(handle);
    Throw(kErrScrF);
  }
  ZOLClientScratch* scratch = nullptr;
  try {
    scratch = new (&context->MemoryProcs()) ZOLClientScratch(context, size, block);
  } catch (...) {
    // No object owns the handle yet, so it has to be disposed of here.
    if (context->scratchDispose_) context->scratchDispose_(handle);
    throw;
  }
  // From here on the destructor disposes of the handle.
  scratch->handle_ = handle;
  return scratch;
}

ZOLClientScratch::~ZOLClientScratch() {
  ZOLGlobals* context = Owner();
  if (handle_ && context->scratchDispose_) context->scratchDispose_(handle_);
}

void* ZOLClientScratch::Map(uint64_t offset, uint64_t length, bool writable) {
  void* address = nullptr;
  const uint32_t status =
      Owner()->scratchLock_(handle_, offset, length, writable ? 1 : 0, &address);
  if (status) Throw(status);
  return address;
}

void ZOLClientScratch::Unmap(uint64_t offset, uint64_t length, bool writable, void* address) {
  ZOLGlobals* context = Owner();
  // The unlock procedure is optional; without one, unmapping does nothing.
  if (context->scratchUnlock_)
    context->scratchUnlock_(handle_, offset, length, writable ? 1 : 0, address);
}

// ---- ZOLScratchMapping ------------------------------------------------------------------

ZOLScratchMapping::ZOLScratchMapping(ZOLScratch* scratch, uint64_t offset, uint64_t length,
                                     bool writable)
    : scratch_(scratch), offset_(offset), length_(length), writable_(writable), address_(nullptr) {
  // If Map throws, the constructor has not finished, so the destructor does not run and a range
  // that was never mapped is not unmapped.
  address_ = scratch_->Map(offset_, length_, writable_);
}

ZOLScratchMapping::~ZOLScratchMapping() { scratch_->Unmap(offset_, length_, writable_, address_); }

}  // namespace zol
