// The engine's own failure: a four-character code, thrown and caught by value. It deliberately
// does not derive from std::exception: the procedure frame reports standard exceptions by their
// text and anything else as an unknown error.
#pragma once
#include <cstdint>
#include <new>
#include "zol/zol_status.h"

namespace zol {

struct ZOLException {
  uint32_t code;
  explicit constexpr ZOLException(uint32_t c) : code(c) {}
};

[[noreturn]] inline void Throw(uint32_t code) { throw ZOLException(code); }

// Resource failures pass through handlers that swallow the failures of optional work.
constexpr bool IsResourceFailure(uint32_t code) {
  return code == kErrMemF || code == kErrStkF || code == kErrScrF;
}

// The standard allocation failure, with the engine's text.
class ZOLBadAlloc : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

// Runs f and answers 0, the code of a ZOLException, or 'gen ' for anything else. This is the
// catch-all of every implementation function behind a procedure.
template <class F>
uint32_t GuardStatus(F&& f) noexcept {
  try {
    f();
    return kOK;
  } catch (const ZOLException& e) {
    return e.code;
  } catch (...) {
    return kErrGen;
  }
}

}  // namespace zol
