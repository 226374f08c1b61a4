// The four-character code that a piece of engine work throws, 0 when it throws none. Any other
// exception escapes and fails the test.
#pragma once
#include <cstdint>
#include "core/exception.h"

namespace zoltest {

template <class F>
uint32_t CodeOf(F&& f) {
  try {
    f();
  } catch (const zol::ZOLException& e) {
    return e.code;
  }
  return 0;
}

}  // namespace zoltest
