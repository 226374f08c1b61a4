// Scoped floating-point mode for kernels and evaluators: flush-to-zero with rounding to
// nearest, so that results do not depend on the mode a host thread happens to run in.
#pragma once
#include <cstdint>

namespace zol {

class ZOLFloatModeGuard {
 public:
  ZOLFloatModeGuard() noexcept;
  ~ZOLFloatModeGuard() noexcept;
  ZOLFloatModeGuard(const ZOLFloatModeGuard&) = delete;
  ZOLFloatModeGuard& operator=(const ZOLFloatModeGuard&) = delete;

 private:
  uint32_t saved_;
  bool changed_;
};

// Clears the exception status flags of the calling thread's SSE unit.
void ClearFloatStatus() noexcept;

}  // namespace zol
