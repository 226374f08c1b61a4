#include "core/startup.h"
#include <cstdlib>
#include <cstring>
#include "core/host_client.h"
#include "kernels/kernel_table.h"

namespace zol {

namespace {

std::atomic<ZOLGlobals*> gGlobalEngine{nullptr};

constexpr uint32_t BlockSize(uint32_t version) {
  return version == 1 ? 80 : version == 2 ? 88 : version == 3 ? 136 : 0;
}

void* HeapAlloc(uint32_t size, void*) { return std::malloc(size); }
void HeapFree(void* block, void*) { std::free(block); }

constexpr uint32_t kFeatures[] = {FourCC("dbas"), FourCC("extn"), FourCC("msim"),
                                  FourCC("mon "), FourCC("pres"), FourCC("sett"),
                                  FourCC("tran"), FourCC("xfrm")};

}  // namespace

ZOLGlobals* GlobalEngine() { return gGlobalEngine.load(std::memory_order_acquire); }
void SetGlobalEngine(ZOLGlobals* context) {
  gGlobalEngine.store(context, std::memory_order_release);
}

void* YUXAllocCallback(uint32_t size, void*) {
  void* block = HostProc<YUXMemAllocProc>(gHostTables.memory, memory::Alloc)(size);
  if (!block) throw ZOLBadAlloc();
  return block;
}

void YUXFreeCallback(void* block, void*) {
  HostProc<YUXMemFreeProc>(gHostTables.memory, memory::Free)(block);
}

uint32_t DefaultCallbacks(ZOLCallbacks* block, uint32_t version) {
  if (!block) return kErrParm;
  const uint32_t size = BlockSize(version);
  if (!size) return kErrVer;
  std::memset(block, 0, size);
  block->version = version;
  return kOK;
}

uint32_t CreateEngineContext(ZOLGlobals** out, const ZOLCallbacks* callbacks,
                             const ZOLOptionList* options) {
  if (!out) return kErrParm;
  *out = nullptr;
  ZOLCallbacks block;
  std::memset(&block, 0, sizeof block);
  block.version = 3;
  if (callbacks) {
    const uint32_t size = BlockSize(callbacks->version);
    if (!size) return kErrVer;
    std::memcpy(reinterpret_cast<uint8_t*>(&block) + 8,
                reinterpret_cast<const uint8_t*>(callbacks) + 8, size - 8);
    block.version = 3;
  }
  // The engine calls the free and scratch-lock procedures without testing them, so a block
  // that gives the allocation or scratch-create procedure without its partner is refused.
  if (block.alloc && !block.free) return kErrParm;
  if (block.scratchCreate && !block.scratchLock) return kErrParm;
  if (!block.alloc) {
    block.alloc = &HeapAlloc;
    block.free = &HeapFree;
    block.clientData = nullptr;
  }
  const ZOLMemoryProcs procs{block.alloc, block.free, block.clientData};
  ZOLGlobals* context = nullptr;
  const uint32_t status = GuardStatus([&] {
    context = new (&procs) ZOLGlobals(&block);
    context->options.Apply(context, options);
    InitKernelTableOnce();
  });
  if (status) {
    delete context;
    return status;
  }
  *out = context;
  return kOK;
}

uint32_t InitializeEx(ZOLGlobals** out, const ZOLCallbacks* callbacks,
                      const ZOLOptionList* options) {
  return CreateEngineContext(out, callbacks, options);
}

uint32_t Terminate(ZOLGlobals* context) {
  uint32_t status = GuardStatus([&] { ValidateGlobals(context); });
  if (status) return status;
  // Every teardown step runs even after one fails; the context is freed either way and the
  // first failure is the answer.
  status = context->Teardown();
  delete context;
  if (GlobalEngine() == context) SetGlobalEngine(nullptr);
  return status;
}

uint32_t ZOLInitializeCommon(YUXProcLookup lookup, ZOLGlobals** engine,
                             const ZOLOptionList* options) {
  try {
    if (!BindHostFramework(lookup)) return 0;
    if (!RegisterZOLInterface2()) return 0;
    if (!RegisterBitDepthConverterInterface()) return 0;
    if (!RegisterShaderInterface()) return 0;
    if (engine && *engine) {
      // The host hands over an engine it already has.
      SetGlobalEngine(*engine);
      return 1;
    }
    ZOLCallbacks block;
    DefaultCallbacks(&block, 3);
    block.alloc = &YUXAllocCallback;
    block.free = &YUXFreeCallback;
    block.clientData = nullptr;
    ZOLGlobals* created = nullptr;
    const uint32_t status = InitializeEx(&created, &block, options);
    if (status) {
      // A failed start leaves a running engine, and the global pointer, as they were.
      try {
        throw YUX_T_MT::TOQException("unable to init ZOL");
      } catch (const YUX_T_MT::TOQException&) {
      }
      return 0;
    }
    SetGlobalEngine(created);
    if (engine) *engine = created;
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace zol

using namespace zol;

ZOL_EXPORT uint32_t ZOLGetVersion() { return kEngineVersion; }

ZOL_EXPORT uint32_t ZOLHasFeature(uint32_t feature) {
  for (uint32_t f : kFeatures)
    if (f == feature) return 1;
  return 0;
}

ZOL_EXPORT uint32_t ZOLInitDelayed(YUXProcLookup lookup) {
  try {
    return BindHostFramework(lookup) && RegisterZOLInterface2() &&
                   RegisterBitDepthConverterInterface() && RegisterShaderInterface()
               ? 1
               : 0;
  } catch (...) {
    return 0;
  }
}

ZOL_EXPORT uint32_t ZOLInitialize(YUXProcLookup lookup, ZOLGlobals** engine) {
  return ZOLInitializeCommon(lookup, engine, nullptr);
}

ZOL_EXPORT uint32_t ZOLInitializeEx(YUXProcLookup lookup, ZOLGlobals** engine,
                                    const ZOLOptionList* options) {
  return ZOLInitializeCommon(lookup, engine, options);
}

ZOL_EXPORT void ZOLTerminate() {
  try {
    Terminate(GlobalEngine());
  } catch (...) {
  }
  SetGlobalEngine(nullptr);
  try {
    UnbindHostFramework();
  } catch (...) {
  }
}
