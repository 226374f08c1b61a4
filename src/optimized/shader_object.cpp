#include "optimized/shader_object.h"

#include <atomic>
#include <cstring>

#include "core/checked_copy.h"
#include "core/exception.h"
#include "core/globals.h"
#include "core/host_error.h"
#include "core/options.h"
#include "core/string.h"
#include "transform/transform.h"
#include "zol/zol_shader.h"

namespace zol {

namespace {

std::atomic<uint32_t> gShaderIds{0};

// The host error of a failed method: its name, the engine's component, the code ('gen ' for a
// failure that is not the engine's own).
[[noreturn]] void ThrowShaderError(const char* method, uint32_t code) {
  throw YUX_T_MT::CYUXError(method, "ZOL", code);
}

}  // namespace

uint32_t NextShaderId() { return gShaderIds.fetch_add(1, std::memory_order_relaxed) + 1; }

ZOLShader::ZOLShader(ZOLGlobals* context, uint32_t language, ZOLTransform* transform,
                     const ZOLOptionList* options)
    : context_(context), id_(NextShaderId()) {
  containerInstance = nullptr;
  try {
    ZOLTransform* checked = ValidatedHandle<ZOLTransform>(transform, context);
    ZOLLockGuard lock(context->EngineLock());
    // The call's options choose the layouts of this shader only through the name call; the
    // context's own options stay as they are.
    ZOLOptions copy = context->options;
    copy.Apply(context, options);
    checked->GetShaderFunctionName(language, id_, functionName_, copy.ghqo, copy.gftf);
    functionName_[kFunctionNameBytes - 1] = 0;
    checked->Retain();
    transform_ = checked;
    language_ = language;
  } catch (const ZOLException& e) {
    ThrowShaderError("ZOLShader::ZOLShader", e.code);
  } catch (...) {
    ThrowShaderError("ZOLShader::ZOLShader", kErrGen);
  }
}

ZOLShader::~ZOLShader() {
  if (!transform_) return;
  // A context that was terminated, or a transform that is gone, leaves nothing here that may be
  // touched: the blocks and the reference went, or go, with the context.
  try {
    ValidateHandle(transform_, context_);
  } catch (...) {
    return;
  }
  try {
    ZOLLockGuard lock(context_->EngineLock());
    for (void*& block : blocks_) {
      context_->FreeBuffer(block);
      block = nullptr;
    }
    ZOLTransform* held = transform_;
    transform_ = nullptr;
    held->Release();
  } catch (...) {
  }
}

template <class F>
auto ZOLShader::Run(const char* method, F&& work) -> decltype(work()) {
  try {
    ValidateHandle(transform_, context_);
    ZOLLockGuard lock(context_->EngineLock());
    return work();
  } catch (const ZOLException& e) {
    ThrowShaderError(method, e.code);
  } catch (...) {
    ThrowShaderError(method, kErrGen);
  }
}

uint32_t ZOLShader::Family() {
  return Run("ZOLShader::Family", [&] { return transform_->GetShaderFamily(); });
}

void ZOLShader::Strings(ZOLString** name, ZOLString** source, uint32_t* count) {
  Run("ZOLShader::Strings", [&] {
    if (!name || !source || !count) Throw(kErrParm);
    transform_->GetShaderStrings(language_, functionName_, source, count);
    try {
      *name = CreateString(context_, functionName_, nullptr);
    } catch (...) {
      if (*source) (*source)->Release();
      *source = nullptr;
      throw;
    }
  });
}

uint32_t ZOLShader::NumParameters() {
  return Run("ZOLShader::NumParameters",
             [&] { return transform_->GetShaderNumParameters(language_); });
}

void* ZOLShader::GetParameterBuffer(uint32_t index) {
  if (index >= kParameterBlocks) Throw(kErrParm);
  if (!blocks_[index]) {
    const uint32_t bytes = transform_->GetShaderParameterLargestSize(language_, index);
    void* block = context_->AllocBuffer(bytes);
    // Texels that no lookup reaches, and a copy made before the first fill, read zeros rather
    // than whatever the heap held.
    std::memset(block, 0, bytes);
    blocks_[index] = block;
    blockBytes_[index] = bytes;
  }
  return blocks_[index];
}

void ZOLShader::ParameterData(uint32_t index, ZOLShaderParameter* record) {
  Run("ZOLShader::ParameterData", [&] {
    if (!record) Throw(kErrParm);
    void* block = GetParameterBuffer(index);
    if (transform_->GetShaderParameterDataSize(language_, index) > blockBytes_[index])
      Throw(kErrParm);
    record->data = block;
    transform_->GetShaderParameter(language_, functionName_, index, record);
  });
}

void ZOLShader::CopyData(uint32_t index, void* destination, uint32_t* size) {
  // Raised before the method's own handling: the procedure answers it as any engine failure.
  if (!destination && !size) Throw(kErrParm);
  Run("ZOLShader::CopyData", [&] {
    const uint32_t bytes = transform_->GetShaderParameterDataSize(language_, index);
    if (size) *size = bytes;
    if (!destination) return;
    const void* block = GetParameterBuffer(index);
    if (bytes > blockBytes_[index]) Throw(kErrParm);
    CheckedCopy(block, destination, bytes, bytes);
  });
}

}  // namespace zol
