// The frame shared by the procedures of "ZOLInterface2".
#pragma once
#include <cstdint>
#include <utility>

namespace zol {

// Runs body(data); a standard exception is reported to the host by its text, anything else as
// "unknown YUX error" after clearing the floating-point status; either answers 'gen '.
uint32_t ProcedureFrame(uint32_t (*body)(void*), void* data) noexcept;

template <class F>
uint32_t Frame(F&& f) noexcept {
  return ProcedureFrame([](void* p) -> uint32_t { return (*static_cast<F*>(p))(); },
                        const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace zol
