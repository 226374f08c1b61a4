#include "core/host_error.h"
#include <cstring>
#include "core/exception.h"
#include "core/host_client.h"

namespace YUX_T_MT {

using namespace zol;

namespace {
void** Errors() { return gHostTables.error; }
}  // namespace

CYUXError::CYUXError(const char* message, const char* component, uint32_t id)
    : handle_(HostProc<YUXNewErrorProc>(Errors(), error::NewError)(message, component, id, 0, 0)) {}

CYUXError::CYUXError(uint32_t coreCode)
    : handle_(HostProc<YUXGetCoreErrorProc>(Errors(), error::GetCoreError)(coreCode)) {}

CYUXError CYUXError::Adopt(YUXErrorHandle handle) noexcept {
  CYUXError e;
  e.handle_ = handle;
  return e;
}

CYUXError::CYUXError(const CYUXError& other) noexcept
    : std::exception(other),
      handle_(HostProc<YUXErrorAddRefProcV2>(Errors(), error::AddRef)(other.handle_)) {}

CYUXError& CYUXError::operator=(const CYUXError& other) noexcept {
  if (this != &other) {
    CYUXError copy(other);
    Swap(copy);
  }
  return *this;
}

CYUXError::~CYUXError() { HostProc<YUXErrorReleaseProc>(Errors(), error::Release)(handle_); }

const char* CYUXError::what() const noexcept {
  if (!handle_) return "Invalid CYUXError";
  // The error keeps owning its message atom, so the text stays valid while this object lives.
  try {
    YUXStringAtomHandle atom =
        HostProc<YUXErrorGetMessageProc>(Errors(), error::GetErrorMessage)(handle_);
    YUXStringAtom held(atom, false);
    return held.text() ? held.text() : "";
  } catch (...) {
    return "";
  }
}

const char* CYUXError::component() const noexcept {
  if (!handle_) return "";
  try {
    YUXStringAtomHandle atom =
        HostProc<YUXErrorGetComponentProc>(Errors(), error::GetComponent)(handle_);
    YUXStringAtom held(atom, false);
    return held.text() ? held.text() : "";
  } catch (...) {
    return "";
  }
}

uint32_t CYUXError::id() const noexcept {
  if (!handle_) return 0;
  return HostProc<YUXErrorGetIDProc>(Errors(), error::GetID)(handle_);
}

bool CYUXError::matches(const char* comp, uint32_t wanted) const noexcept {
  if (std::strcmp(component(), comp) != 0) return false;
  return id() == wanted;
}

}  // namespace YUX_T_MT

namespace zol {

namespace {
void** Strings() { return gHostTables.stringatom; }
}  // namespace

YUXStringAtom::YUXStringAtom(const char* text)
    : atom_(HostProc<YUXNewStringAtomProc>(Strings(), stringatom::NewStringAtom)(text)),
      text_(nullptr) {
  if (!atom_) throw ZOLBadAlloc();
  text_ = HostProc<YUXGetCStringProc>(Strings(), stringatom::GetCString)(atom_);
}

YUXStringAtom::YUXStringAtom(YUXStringAtomHandle atom, bool withoutReference)
    : atom_(atom), text_(nullptr) {
  if (!atom_) return;
  if (!withoutReference) HostProc<YUXAddRefStringAtomProc>(Strings(), stringatom::AddRef)(atom_);
  text_ = HostProc<YUXGetCStringProc>(Strings(), stringatom::GetCString)(atom_);
}

YUXStringAtom::YUXStringAtom(const YUXStringAtom& other) noexcept
    : atom_(other.atom_), text_(other.text_) {
  if (atom_) HostProc<YUXAddRefStringAtomProc>(Strings(), stringatom::AddRef)(atom_);
}

YUXStringAtom::~YUXStringAtom() {
  if (atom_) HostProc<YUXDeleteStringAtomProc>(Strings(), stringatom::DeleteStringAtom)(atom_);
}

}  // namespace zol
