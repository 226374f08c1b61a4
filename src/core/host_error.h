// Owners of the host framework's reference-counted objects: host errors carried through the
// engine as exceptions, and string atoms.
#pragma once
#include <cstdint>
#include <exception>
#include "yux/yux_abi.h"

namespace YUX_T_MT {

// Carries one reference to a host error handle (0 for an empty error).
class CYUXError : public std::exception {
 public:
  CYUXError() noexcept : handle_(0) {}
  CYUXError(const char* message, const char* component, uint32_t id);
  explicit CYUXError(uint32_t coreCode);
  // Takes the handle without a new reference.
  static CYUXError Adopt(YUXErrorHandle handle) noexcept;
  CYUXError(const CYUXError& other) noexcept;
  CYUXError& operator=(const CYUXError& other) noexcept;
  ~CYUXError() override;

  const char* what() const noexcept override;
  // The component text ("" for an empty error) and id (0 for an empty error).
  const char* component() const noexcept;
  uint32_t id() const noexcept;
  bool matches(const char* component, uint32_t id) const noexcept;

  YUXErrorHandle handle() const noexcept { return handle_; }
  // A holder takes a new error by exchanging handles with a temporary, whose destructor then
  // releases what the holder held before.
  void Swap(CYUXError& other) noexcept {
    YUXErrorHandle h = handle_;
    handle_ = other.handle_;
    other.handle_ = h;
  }

 private:
  YUXErrorHandle handle_;
};

// The framework's own start-up exception; its text is not owned.
class TOQException : public std::exception {
 public:
  explicit TOQException(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace YUX_T_MT

namespace zol {

// One reference to a host string atom and the atom's C text.
class YUXStringAtom {
 public:
  YUXStringAtom() noexcept : atom_(0), text_(nullptr) {}
  // Makes an atom of the text; a refused atom throws the standard allocation failure.
  explicit YUXStringAtom(const char* text);
  // Adopts an atom, taking a reference unless told not to.
  YUXStringAtom(YUXStringAtomHandle atom, bool withoutReference);
  YUXStringAtom(const YUXStringAtom& other) noexcept;
  YUXStringAtom& operator=(const YUXStringAtom&) = delete;
  ~YUXStringAtom();

  YUXStringAtomHandle atom() const noexcept { return atom_; }
  const char* text() const noexcept { return text_; }

 private:
  YUXStringAtomHandle atom_;
  const char* text_;
};

}  // namespace zol
