#include "platform/file_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/exception.h"
#include "platform/utf.h"

namespace zol {
namespace {

void NormaliseSeparators(std::u16string& text) {
  std::replace(text.begin(), text.end(), kHostPathSeparator, kPathSeparator);
}

bool StatPath(const ZOLFilePath& path, struct stat* st) {
  std::string native;
  return path.NativePath(&native) && ::stat(native.c_str(), st) == 0;
}

constexpr char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - 32 : c; }

}  // namespace

bool ConvertUTF8ToWide(const char* text, std::u16string& out) {
  if (!text) return false;
  std::u16string wide = UTF8ToUTF16(std::string_view(text));
  if (wide.size() + 1 > kPathBufferSize) return false;
  out = std::move(wide);
  return true;
}

bool ConvertUTF8ToWide(const char* text, ZOLFilePath& out) {
  std::u16string wide;
  if (!ConvertUTF8ToWide(text, wide)) return false;
  NormaliseSeparators(wide);
  out = ZOLFilePath(std::move(wide));
  return true;
}

bool ConvertWideToUTF8(std::u16string_view text, std::string& out) {
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  if (UTF8LengthOf(text) + 1 > kPathBufferSize) return false;
  out = UTF16ToUTF8(text);
  return true;
}

bool ConvertWideToUTF8(const ZOLFilePath& path, std::string& out) {
  return ConvertWideToUTF8(std::u16string_view(path.Text()), out);
}

ZOLFilePath ZOLFilePath::FromANSI(const char* text) {
  if (!text) return {};
  const std::string_view narrow(text);
  // The code page is single-byte: one unit per byte.
  if (narrow.size() + 1 > kPathBufferSize) return {};
  std::u16string wide = Windows1252ToUTF16(narrow);
  NormaliseSeparators(wide);
  return ZOLFilePath(std::move(wide));
}

ZOLFilePath ZOLFilePath::FromUTF8(const char* text) {
  ZOLFilePath path;
  ConvertUTF8ToWide(text, path);
  return path;
}

ZOLFilePath ZOLFilePath::FromStringForms(const char16_t* unicode, size_t unicodeLength,
                                         const char* ascii) {
  if (unicode) {
    std::u16string text(unicode, unicodeLength);
    NormaliseSeparators(text);
    return ZOLFilePath(std::move(text));
  }
  return FromUTF8(ascii);
}

std::u16string ZOLFilePath::WithTrailingSeparator(bool trailingSeparator) const {
  std::u16string text = text_;
  if (trailingSeparator && !EndsWithSeparator() && IsDirectory()) text.push_back(kPathSeparator);
  return text;
}

ZOLFilePath::StringForms ZOLFilePath::ToStringForms(bool trailingSeparator) const {
  StringForms forms;
  forms.unicode = WithTrailingSeparator(trailingSeparator);
  ConvertWideToUTF8(std::u16string_view(forms.unicode), forms.ascii);
  return forms;
}

bool ZOLFilePath::CopyUTF8(char* out, bool trailingSeparator) const {
  if (!out) return false;
  std::memset(out, 0, kPathBufferSize);
  std::string utf8;
  const std::u16string text = WithTrailingSeparator(trailingSeparator);
  // Fitting the 260 bytes with the terminator is what the conversion checks.
  if (ConvertWideToUTF8(std::u16string_view(text), utf8)) std::memcpy(out, utf8.data(), utf8.size());
  return true;
}

std::string ZOLFilePath::ToUTF8() const {
  std::string utf8;
  ConvertWideToUTF8(*this, utf8);
  return utf8;
}

bool ZOLFilePath::NativePath(std::string* out) const {
  if (text_.empty() || text_.find(u'\0') != std::u16string::npos) return false;
  *out = UTF16ToUTF8(text_);
  return true;
}

void ZOLFilePath::CopyTo(ZOLFilePath& out) const {
  if (&out != this) out.text_ = text_;
}

void ZOLFilePath::AppendComponent(const char16_t* name) {
  if (!name) return;
  AppendComponent(std::u16string_view(name));
}

void ZOLFilePath::AppendComponent(std::u16string_view name) {
  if (!text_.empty()) {
    const bool pathEnds = EndsWithSeparator();
    const bool nameStarts = !name.empty() && name.front() == kPathSeparator;
    if (!pathEnds && !nameStarts) {
      text_.push_back(kPathSeparator);
    } else if (pathEnds && nameStarts) {
      text_.pop_back();
    }
  }
  text_.append(name);
}

void ZOLFilePath::AppendComponentUTF8(const char* name) {
  ZOLFilePath converted;
  if (!ConvertUTF8ToWide(name, converted) || converted.IsEmpty()) Throw(kErrParm);
  AppendComponent(std::u16string_view(converted.text_));
}

bool ZOLFilePath::AppendFolder(const char* name, bool create) {
  ZOLFilePath converted;
  if (!ConvertUTF8ToWide(name, converted) || converted.IsEmpty()) return false;
  ZOLFilePath joined(text_);
  joined.AppendComponent(std::u16string_view(converted.text_));
  if (!joined.IsDirectory()) {
    if (!create) return false;
    std::string native;
    if (!joined.NativePath(&native)) return false;
    // Another process may make the same folder at the same moment: that counts as made.
    if (::mkdir(native.c_str(), 0777) != 0 && !(errno == EEXIST && joined.IsDirectory())) return false;
  }
  text_ = std::move(joined.text_);
  return true;
}

bool ZOLFilePath::IsDirectory() const {
  struct stat st;
  return StatPath(*this, &st) && S_ISDIR(st.st_mode);
}

bool ZOLFilePath::RemoveFile() const {
  std::string native;
  return NativePath(&native) && ::unlink(native.c_str()) == 0;
}

void ZOLFilePath::GetFolder(ZOLFilePath& out) const {
  if (IsDirectory()) {
    CopyTo(out);
    return;
  }
  const size_t slash = text_.rfind(kPathSeparator);
  if (slash == std::u16string::npos) return;
  out.text_ = text_.substr(0, slash + 1);
}

void ZOLFilePath::GetFileName(ZOLFilePath& out) const {
  if (IsDirectory()) {
    out.text_.clear();
    return;
  }
  const size_t slash = text_.rfind(kPathSeparator);
  out.text_ = slash == std::u16string::npos ? text_ : text_.substr(slash + 1);
}

void ZOLFilePath::GetStem(ZOLFilePath& out) const {
  ZOLFilePath name;
  GetFileName(name);
  const size_t dot = name.text_.rfind(u'.');
  if (dot != std::u16string::npos) name.text_.resize(dot);
  out.text_ = std::move(name.text_);
}

bool ZOLFilePath::HasExtension(const char* upperExtension) const {
  if (!upperExtension) return false;
  const size_t dot = text_.rfind(u'.');
  if (dot == std::u16string::npos) return false;
  const std::u16string wanted = UTF8ToUTF16(upperExtension);
  const size_t length = text_.size() - dot - 1;
  if (length != wanted.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (AsciiUpper(text_[dot + 1 + i]) != wanted[i]) return false;
  }
  return true;
}

void ZOLFilePath::GetFileDate(ZOLDateTime* out) const {
  uint64_t fileTime = 0, size = 0;
  if (!GetFileTimeAndSize(&fileTime, &size)) {
    *out = ZOLDateTime{};
    return;
  }
  ConvertFileTimeToDate(fileTime, out);
}

bool ZOLFilePath::GetFileTimeAndSize(uint64_t* fileTime, uint64_t* size) const {
  struct stat st;
  if (!StatPath(*this, &st)) return false;
  *fileTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Folders report no size, as the system's find data does.
  *size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  return true;
}

}  // namespace zol
