/*
 * Gives engine objects an owner, an allocation that carries its own means of release, and a check
 * that a handle is still usable. Construction enters an object in its owner's live set and
 * destruction takes it out; the validators consult that set before CheckHandle reads the object.
 */
#include "core/root.h"
#include <cstring>
#include <limits>
#include "core/globals.h"

namespace zol {

namespace {
constexpr uint64_t kHeaderSize = 16;
}

void* AllocWithHeader(uint64_t size, const ZOLMemoryProcs& procs) {
  // The allocation procedure takes a 32-bit count: a size that does not fit with its header is
  // refused before the host is asked, never truncated.
  if (size > std::numeric_limits<uint32_t>::max() - kHeaderSize) Throw(kErrMemF);
  // The largest size that gets here is 0xFFFFFFEF, which with the header asks for exactly
  // 0xFFFFFFFF bytes.
  void* block = procs.alloc(uint32_t(size + kHeaderSize), procs.clientData);
  if (!block) Throw(kErrMemF);
  auto* header = static_cast<uint8_t*>(block);
  // Free procedure at offset 0, client data at 8; FreeWithHeader reads them back from the same
  // places.
  std::memcpy(header, &procs.free, sizeof(procs.free));
  std::memcpy(header + 8, &procs.clientData, sizeof(procs.clientData));
  return header + kHeaderSize;
}

void FreeWithHeader(void* object) noexcept {
  if (!object) return;
  uint8_t* block = static_cast<uint8_t*>(object) - kHeaderSize;
  void (*freeProc)(void*, void*);
  void* clientData;
  std::memcpy(&freeProc, block, sizeof(freeProc));
  std::memcpy(&clientData, block + 8, sizeof(clientData));
  freeProc(block, clientData);
}

ZOLRoot::ZOLRoot(ZOLGlobals* owner) : owner_(owner) {
  // The context itself has no owner, which is why ValidateGlobals checks it against nullptr.
  if (owner_) owner_->RegisterLive(this);
}

ZOLRoot::~ZOLRoot() {
  if (owner_ && reinterpret_cast<uint64_t>(owner_) != kPoisonedOwner) owner_->UnregisterLive(this);
  owner_ = reinterpret_cast<ZOLGlobals*>(kPoisonedOwner);
}

void ZOLRoot::Validate(ZOLGlobals*) {}

void* ZOLRoot::operator new(size_t size, const ZOLMemoryProcs* procs) {
  return AllocWithHeader(size, *procs);
}

// The language calls this form when a constructor throws after the placement new above, so the
// block is not leaked.
void ZOLRoot::operator delete(void* object, const ZOLMemoryProcs*) noexcept {
  FreeWithHeader(object);
}

void ZOLRoot::operator delete(void* object) noexcept { FreeWithHeader(object); }

void ValidateGlobals(ZOLGlobals* context) {
  if (!context) Throw(kErrParm);
  // Nothing is read through a pointer that is not a live context.
  if (!ZOLGlobals::IsLiveContext(context)) Throw(kErrGen);
  CheckHandle(context, nullptr);
}

void ValidateHandle(const void* object, ZOLGlobals* context) {
  // The context comes first because the live-set lookup goes through it.
  ValidateGlobals(context);
  if (!object) Throw(kErrParm);
  const auto* root = static_cast<const ZOLRoot*>(object);
  if (!context->IsLive(root)) Throw(kErrGen);
  CheckHandle(root, context);
}

void CheckHandle(const ZOLRoot* object, ZOLGlobals* expectedOwner) {
  if (!object) Throw(kErrParm);
  if (object->Owner() != expectedOwner) Throw(kErrGen);
  const_cast<ZOLRoot*>(object)->Validate(expectedOwner);
}

}  // namespace zol
