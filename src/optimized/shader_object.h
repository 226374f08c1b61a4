// The GPU shader of one transform in one shading language, as the host holds it in a container
// of its framework: the function name fixed at construction, one reference to the transform, and
// one data block per parameter index into which the parameter's texels or matrix floats are
// written and from which the host may copy them. Every method works under the engine lock and
// reports its failures as host errors that name the method and carry the four-character code.
#pragma once
#include <cstdint>

#include "core/hosted_object.h"
#include "zol/zol.h"

namespace zol {

class ZOLGlobals;
class ZOLString;
class ZOLTransform;
struct ZOLShaderParameter;

class ZOLShader final : public ZOLShaderImpl {
 public:
  static constexpr uint32_t kParameterBlocks = 16;
  static constexpr uint32_t kFunctionNameBytes = 68;

  // Fails with the host error "ZOLShader::ZOLShader": the transform does not validate, an option
  // value is refused, or the transform's class has no shader in the language ('parm'). The
  // transform is retained only once everything else has succeeded.
  ZOLShader(ZOLGlobals* context, uint32_t language, ZOLTransform* transform,
            const ZOLOptionList* options);
  // Never throws: a host's deleter cannot take an exception.
  ~ZOLShader() override;

  uint32_t Family();
  // Both strings are new references for the caller; on failure neither is left behind.
  void Strings(ZOLString** name, ZOLString** source, uint32_t* count);
  uint32_t NumParameters();
  // Points the record's data at the block of the index and has the transform fill both. The block
  // stays at its address until the shader goes; every later call for the index rewrites it.
  void ParameterData(uint32_t index, ZOLShaderParameter* record);
  // The size of the parameter's data as the transform lays it out now, and with a destination a
  // copy of that many bytes of the block (made, cleared, when the index has none yet).
  void CopyData(uint32_t index, void* destination, uint32_t* size);

  uint32_t Id() const { return id_; }
  const char* FunctionName() const { return functionName_; }

 private:
  // The block of the index, made on first use. It is sized for the largest layout the index can
  // take: the option bytes that choose a layout belong to the transform, so another shader of it
  // may switch this one to a larger layout after the block was made.
  void* GetParameterBuffer(uint32_t index);
  template <class F>
  auto Run(const char* method, F&& work) -> decltype(work());

  ZOLGlobals* context_;
  ZOLTransform* transform_ = nullptr;
  uint32_t language_ = 0xFFFFFFFFu;
  void* blocks_[kParameterBlocks] = {};
  uint32_t blockBytes_[kParameterBlocks] = {};
  uint32_t id_;
  char functionName_[kFunctionNameBytes] = {};
};

// The next shader id of the process: 1 for the first, wrapping to 0 after the largest value.
uint32_t NextShaderId();

}  // namespace zol
