// The string methods of "ZOLInterface2": making, referencing and reading strings.
#include "core/string_procs.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "core/encodings.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/startup.h"
#include "core/string.h"

namespace zol {
namespace {

// The frame of the makers: a null out pointer is refused before anything else; on an engine
// failure the out pointer is cleared.
template <class Make>
uint32_t MakingFrame(ZOLGlobals* context, ZOLString** out, bool hasText, Make&& make) noexcept {
  if (!out) return kErrParm;
  return MakeUnderLock(
      context, out,
      [&] {
        if (!hasText) Throw(kErrParm);
      },
      make);
}

template <class Char>
void ClearOutputs(Char* buffer, uint32_t* needed, uint32_t size) {
  if (needed) *needed = 0;
  if (buffer && size > 0) buffer[0] = 0;
}

// The frame of the readers. A buffer that was too small keeps the terminated prefix the
// copy-out left in it and needed = size + 1; every other engine failure clears both outputs,
// so that a host never reads a stale text.
template <class Char, class Read>
uint32_t ReadingFrame(ZOLGlobals* context, ZOLString* handle, Char* buffer, uint32_t* needed,
                      uint32_t size, Read&& read) noexcept {
  try {
    ZOLString* string = ValidatedHandle<ZOLString>(handle, context);
    if (!buffer && !needed) Throw(kErrParm);
    ZOLLockGuard lock(context->EngineLock());
    read(*string);
    return kOK;
  } catch (const ZOLException& e) {
    if (e.code != kErrStrO) ClearOutputs(buffer, needed, size);
    return e.code;
  } catch (...) {
    return kErrGen;
  }
}

// The longest run of whole UTF-8 characters of text that fits size - 1 bytes, terminated.
void WriteUTF8Prefix(std::u16string_view text, char* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  // A high surrogate cut off from its partner is not a character of the prefix.
  if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.remove_suffix(1);
  const std::string utf8 = Utf16ToUtf8(text);
  size_t end = std::min<size_t>(utf8.size(), size - 1);
  if (end < utf8.size())
    while (end > 0 && (uint8_t(utf8[end]) & 0xC0) == 0x80) --end;
  std::memcpy(buffer, utf8.data(), end);
  buffer[end] = 0;
}

void CopyUTF8(const ZOLString& string, char* buffer, uint32_t* needed, uint32_t size) {
  const char16_t* text = string.Unicode();
  if (!text) Throw(kErrNoU);
  // The UTF-16 copy writes at most size units, or the text with its terminator when that is
  // less, so a temporary of that many units suffices.
  const uint64_t length = std::char_traits<char16_t>::length(text);
  const uint64_t units = std::max<uint64_t>(1, std::min<uint64_t>(size, length + 1));
  // Zeroed: a copy-out of size 0 writes nothing into it.
  std::unique_ptr<char16_t[]> copy(new char16_t[units]());
  try {
    string.CopyUnicode(copy.get(), needed, size);
  } catch (const ZOLException& e) {
    if (e.code == kErrStrO && size > 0) WriteUTF8Prefix(std::u16string_view(copy.get()), buffer, size);
    throw;
  }
  // The copy-out succeeded, so the whole text fits: it converts whole, whatever its length
  // (only paths are held to 260 bytes).
  const std::string utf8 = Utf16ToUtf8(std::u16string_view(text, length));
  if (buffer) {
    if (utf8.size() + 1 > size) Throw(kErrParm);
    std::memcpy(buffer, utf8.c_str(), utf8.size() + 1);
  }
  if (needed) *needed = uint32_t(utf8.size() + 1);
}

}  // namespace

uint32_t MakeString(ZOLGlobals* context, ZOLString** out, const char* ascii,
                    const char16_t* unicode) {
  return MakingFrame(context, out, ascii || unicode,
                     [&] { return CreateString(context, ascii, unicode); });
}

uint32_t MakeStringUTF16(ZOLGlobals* context, ZOLString** out, const char16_t* text) {
  return MakingFrame(context, out, text != nullptr,
                     [&] { return CreateString(context, nullptr, text); });
}

uint32_t MakeStringUTF8(ZOLGlobals* context, ZOLString** out, const char* text) {
  return MakingFrame(context, out, text != nullptr, [&] {
    // The whole text converts, whatever its length: only paths are held to 260 units.
    const std::u16string wide = Utf8ToUtf16(text);
    return CreateString(context, nullptr, wide.c_str());
  });
}

uint32_t ReferenceString(ZOLGlobals* context, ZOLString* string) {
  return GuardStatus([&] {
    ZOLString* s = ValidatedHandle<ZOLString>(string, context);
    ZOLLockGuard lock(context->EngineLock());
    s->AddRef();
  });
}

uint32_t UnReferenceString(ZOLGlobals* context, ZOLString* string) {
  return GuardStatus([&] {
    ZOLString* s = ValidatedHandle<ZOLString>(string, context);
    ZOLLockGuard lock(context->EngineLock());
    s->Release();
  });
}

uint32_t StringASCII(ZOLGlobals* context, ZOLString* string, char* buffer, uint32_t* needed,
                     uint32_t size) {
  return ReadingFrame(context, string, buffer, needed, size,
                      [&](const ZOLString& s) { s.CopyASCII(buffer, needed, size); });
}

uint32_t StringLocalized(ZOLGlobals* context, ZOLString* string, char16_t* buffer,
                         uint32_t* needed, uint32_t size) {
  return ReadingFrame(context, string, buffer, needed, size,
                      [&](const ZOLString& s) { s.CopyLocalized(buffer, needed, size); });
}

uint32_t StringUnicode(ZOLGlobals* context, ZOLString* string, char16_t* buffer,
                       uint32_t* needed, uint32_t size) {
  return ReadingFrame(context, string, buffer, needed, size,
                      [&](const ZOLString& s) { s.CopyUnicode(buffer, needed, size); });
}

uint32_t StringUTF8(ZOLGlobals* context, ZOLString* string, char* buffer, uint32_t* needed,
                    uint32_t size) {
  return ReadingFrame(context, string, buffer, needed, size,
                      [&](const ZOLString& s) { CopyUTF8(s, buffer, needed, size); });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeString(ZOLString** out, const char* ascii, const char16_t* unicode) {
  return Frame([&] { return MakeString(GlobalEngine(), out, ascii, unicode); });
}

uint32_t ZOL_MakeStringUTF16(ZOLString** out, const char16_t* text) {
  return Frame([&] { return MakeStringUTF16(GlobalEngine(), out, text); });
}

uint32_t ZOL_MakeStringUTF8(ZOLString** out, const char* text) {
  return Frame([&] { return MakeStringUTF8(GlobalEngine(), out, text); });
}

uint32_t ZOL_ReferenceString(ZOLString* string) {
  return Frame([&] { return ReferenceString(GlobalEngine(), string); });
}

uint32_t ZOL_UnReferenceString(ZOLString* string) {
  return Frame([&] { return UnReferenceString(GlobalEngine(), string); });
}

uint32_t ZOL_StringASCII(ZOLString* string, char* buffer, uint32_t* needed, uint32_t size) {
  return Frame([&] { return StringASCII(GlobalEngine(), string, buffer, needed, size); });
}

uint32_t ZOL_StringLocalized(ZOLString* string, char16_t* buffer, uint32_t* needed,
                             uint32_t size) {
  return Frame([&] { return StringLocalized(GlobalEngine(), string, buffer, needed, size); });
}

uint32_t ZOL_StringUnicode(ZOLString* string, char16_t* buffer, uint32_t* needed,
                           uint32_t size) {
  return Frame([&] { return StringUnicode(GlobalEngine(), string, buffer, needed, size); });
}

uint32_t ZOL_StringUTF16(ZOLString* string, char16_t* buffer, uint32_t* needed,
                         uint32_t size) {
  return Frame([&] { return StringUnicode(GlobalEngine(), string, buffer, needed, size); });
}

uint32_t ZOL_StringUTF8(ZOLString* string, char* buffer, uint32_t* needed, uint32_t size) {
  return Frame([&] { return StringUTF8(GlobalEngine(), string, buffer, needed, size); });
}

}  // extern "C"
