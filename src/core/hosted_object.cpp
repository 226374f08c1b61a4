#include "core/hosted_object.h"
#include <cstring>
#include "core/exception.h"
#include "core/host_error.h"

namespace zol {

void* ZOLHostedObject::operator new(size_t size) {
  void* block = HostProc<YUXMemAllocProc>(gHostTables.memory, memory::Alloc)(size);
  if (!block) throw ZOLBadAlloc();
  return block;
}

void ZOLHostedObject::operator delete(void* block) noexcept {
  if (block) HostProc<YUXMemFreeProc>(gHostTables.memory, memory::Free)(block);
}

extern "C" void DeleteHostedObject(void* object) {
  delete static_cast<ZOLHostedObject*>(object);
}

void* WrapHostedObject(ZOLHostedObject* object, const char* implName, const char* ifaceName) {
  try {
    YUXStringAtom iface(ifaceName);
    YUXStringAtom impl(implName);
    void* instance = nullptr;
    const YUXErrorHandle err = HostProc<YUXNewFullContainerV5Proc>(
        gHostTables.container, container::NewFullContainer)(&instance, object, impl.atom(),
                                                            &DeleteHostedObject, iface.atom(), 0,
                                                            0, 0);
    if (err) ThrowHostError(err);
    object->containerInstance = instance;
    return instance;
  } catch (...) {
    // Not owned by a container: the object would leak.
    delete object;
    throw;
  }
}

void* FindHostedObject(void* instance, const char* implName) {
  YUXStringAtom impl(implName);
  // Fast path: the host lays a primary instance out as {implementation-name text, 8 bytes,
  // object} and keeps one text per atom name.
  if (instance) {
    const uint8_t* primary = static_cast<const uint8_t*>(instance) + PrimaryInstanceOffset();
    const char* text;
    std::memcpy(&text, primary, sizeof text);
    if (text == impl.text()) {
      void* object;
      std::memcpy(&object, primary + 16, sizeof object);
      return object;
    }
  }
  return GetHostInstance(instance, impl.atom());
}

}  // namespace zol
