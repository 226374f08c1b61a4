// Engine objects handed to the host as objects of its framework (the bit-depth converter and
// the shader). They live in host containers; the engine finds an object again from its
// container instance by implementation name, and the host destroys it through the deleter the
// engine supplies.
#pragma once
#include <cstdint>
#include <new>
#include "core/float_mode.h"
#include "core/host_client.h"

namespace YUX_T_MT {

// Base of the hosted engine objects: holds the object's container instance once wrapped.
class CYUXClientBase {
 public:
  void* containerInstance = nullptr;
};

}  // namespace YUX_T_MT

namespace zol {

// A hosted object's memory comes from the host's memory interface and goes back there.
class ZOLHostedObject : public YUX_T_MT::CYUXClientBase {
 public:
  virtual ~ZOLHostedObject() = default;
  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;
};

class ZOLBitDepthConvImpl : public ZOLHostedObject {};
class ZOLShaderImpl : public ZOLHostedObject {};

inline constexpr const char* kBitDepthConverterImplName = "ZOLBitDepthConverterImpl";
inline constexpr const char* kBitDepthConverterInterfaceName = "ZOLBitDepthConverterInterface";
inline constexpr const char* kShaderImplName = "ZOLShaderImpl";
inline constexpr const char* kShaderInterfaceName = "ZOLShaderInterface";

// The deleter handed to the host: runs the object's destructor and frees it through the host.
extern "C" void DeleteHostedObject(void* object);

// Puts the object into a new host container and answers the container instance. When the host
// refuses, the object is destroyed here (nobody else owns it yet) and the host error is thrown.
void* WrapHostedObject(ZOLHostedObject* object, const char* implName, const char* ifaceName);
// The object of a container instance, by implementation name; a host error is thrown when the
// instance holds no such object.
void* FindHostedObject(void* instance, const char* implName);

// The frame of the object-interface procedures: a host error that escapes is answered with a
// new reference to its handle; anything else with a new reference to the host's core error 0.
// An empty host error is answered like anything else, so that no failure reads as success.
template <class F>
YUXErrorHandle ObjectFrame(F&& work) noexcept {
  auto addRef = HostProc<YUXErrorAddRefProcV2>(gHostTables.error, error::AddRef);
  try {
    work();
    return 0;
  } catch (const YUX_T_MT::CYUXError& e) {
    if (e.handle()) return addRef(e.handle());
  } catch (...) {
  }
  ClearFloatStatus();
  try {
    YUX_T_MT::CYUXError core(0u);
    if (core.handle()) return addRef(core.handle());
  } catch (...) {
  }
  // The core error held since binding, else a new error of the engine's own: a failure is
  // never answered with 0.
  if (CoreError(0).handle()) return addRef(CoreError(0).handle());
  if (!gHostTables.error[error::NewError]) return 0;  // never bound: there is no host to answer
  try {
    YUX_T_MT::CYUXError own("unknown YUX error", "ZOL", 0);
    return addRef(own.handle());
  } catch (...) {
    return 0;
  }
}

inline void* WrapBitDepthConverter(ZOLBitDepthConvImpl* object) {
  return WrapHostedObject(object, kBitDepthConverterImplName, kBitDepthConverterInterfaceName);
}
inline void* WrapShader(ZOLShaderImpl* object) {
  return WrapHostedObject(object, kShaderImplName, kShaderInterfaceName);
}

}  // namespace zol
