#include "core/statics.h"

namespace zol {

std::mutex& KernelTableLock() {
  static std::mutex lock;
  return lock;
}

std::mutex& LocalTimeLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace zol
