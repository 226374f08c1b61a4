// The frame of a method that answers a new object through its out pointer: the context is
// validated (outside the lock), then check() refuses what it must by throwing, then make() runs
// under the engine lock and the object it answers is stored (it too may refuse by throwing).
// A ZOLException stores null and answers its code; anything else answers 'gen ' and leaves the
// out pointer as it was.
#pragma once
#include <cstdint>

#include "core/exception.h"
#include "core/globals.h"
#include "core/root.h"

namespace zol {

template <class Out, class Check, class Make>
uint32_t MakeUnderLock(ZOLGlobals* context, Out** out, Check&& check, Make&& make) noexcept {
  try {
    ValidateGlobals(context);
    check();
    ZOLLockGuard lock(context->EngineLock());
    *out = make();
    return kOK;
  } catch (const ZOLException& e) {
    *out = nullptr;
    return e.code;
  } catch (...) {
    return kErrGen;
  }
}

}  // namespace zol
