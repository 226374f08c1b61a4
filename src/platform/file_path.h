// Paths of the file layer: UTF-16 text with '/' as the one separator. Paths reach the engine
// as UTF-8 (host strings, cache records, registry values) and leave it the same way, through
// buffers of 260 units or bytes including the terminator: a text that does not fit does not
// convert. Names handed in by a host may use '\' as well; it becomes '/' at those edges.
// Inside the engine a path has no length limit, and the POSIX calls get its full UTF-8 text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace zol {

class ZOLGlobals;
class ZOLString;

inline constexpr char16_t kPathSeparator = u'/';
inline constexpr char16_t kHostPathSeparator = u'\\';
// Units (UTF-16) or bytes (UTF-8) of a boundary path buffer, terminator included.
inline constexpr size_t kPathBufferSize = 260;

class ZOLFilePath {
 public:
  ZOLFilePath() = default;
  explicit ZOLFilePath(std::u16string text) : text_(std::move(text)) {}

  const std::u16string& Text() const { return text_; }
  size_t Length() const { return text_.size(); }

  // Conversions in (each empty when the text does not fit 260 units; null gives empty).
  static ZOLFilePath FromANSI(const char* text);
  static ZOLFilePath FromUTF8(const char* text);
  // The two forms an engine string may hold: its Unicode form (null when it has none) is
  // taken as it is; otherwise its ASCII form (null when none) is read as UTF-8.
  static ZOLFilePath FromStringForms(const char16_t* unicode, size_t unicodeLength,
                                     const char* ascii);

  // Conversions out. The trailing-separator flag gives an existing directory one trailing '/'.
  struct StringForms {
    std::u16string unicode;
    std::string ascii;  // the UTF-8 text; empty when it does not fit 260 bytes
  };
  StringForms ToStringForms(bool trailingSeparator) const;
  // The path of an engine string (FromStringForms over its forms); empty for null or a string
  // with neither form.
  static ZOLFilePath FromString(const ZOLString* string);
  // A new string (one reference for the caller) whose Unicode form is the path and whose ASCII
  // form is its UTF-8 text (empty when that does not fit 260 bytes).
  ZOLString* ToString(ZOLGlobals* context, bool trailingSeparator) const;
  // Clears the 260 bytes and copies the UTF-8 text when it fits (else the buffer stays empty);
  // false only for a null buffer.
  bool CopyUTF8(char* out, bool trailingSeparator) const;
  // The UTF-8 text through a 260-byte buffer: empty when it does not fit.
  std::string ToUTF8() const;
  // The full UTF-8 text for system calls; false for a text that cannot name a file (an
  // embedded NUL) or an empty path.
  bool NativePath(std::string* out) const;

  bool IsEmpty() const { return text_.empty(); }
  bool Equals(const ZOLFilePath& other) const { return text_ == other.text_; }
  void CopyTo(ZOLFilePath& out) const;

  // Joins with exactly one separator between path and name; an empty path becomes the name.
  // A null name changes nothing.
  void AppendComponent(const char16_t* name);
  void AppendComponent(std::u16string_view name);
  // Throws 'parm' for a name that does not convert (longer than 260 units) or is empty, so
  // that a bad name never leaves the path naming the parent folder.
  void AppendComponentUTF8(const char* name);
  // path + name when that is an existing directory or, with create, could be made one; the
  // path is unchanged and the answer false otherwise (also for a name that does not convert).
  bool AppendFolder(const char* name, bool create);

  bool IsDirectory() const;
  bool RemoveFile() const;
  // An existing directory: the path itself; otherwise the text up to and including the last
  // separator (out unchanged when there is none).
  void GetFolder(ZOLFilePath& out) const;
  // An existing directory: empty; otherwise the text after the last separator.
  void GetFileName(ZOLFilePath& out) const;
  void GetStem(ZOLFilePath& out) const;
  // The text after the last '.', upper-cased (ASCII letters only), equals upperExtension.
  bool HasExtension(const char* upperExtension) const;
  // UTC last-write date of what is at the path; all zeros when nothing is there. The path
  // is a name, never a pattern.
  void GetFileDate(ZOLDateTime* out) const;
  // Last-write time (Windows file time) and size; false when nothing is at the path.
  bool GetFileTimeAndSize(uint64_t* fileTime, uint64_t* size) const;

 private:
  bool EndsWithSeparator() const { return !text_.empty() && text_.back() == kPathSeparator; }
  std::u16string WithTrailingSeparator(bool trailingSeparator) const;

  std::u16string text_;
};

// UTF-8 text (up to its NUL) into 260 units; false, out unchanged, when it does not fit.
// Ill-formed UTF-8 converts (U+FFFD) rather than failing.
bool ConvertUTF8ToWide(const char* text, std::u16string& out);
// As above for a path: host separators become '/'.
bool ConvertUTF8ToWide(const char* text, ZOLFilePath& out);
// Wide text (up to a NUL, if any) into 260 bytes; false, out unchanged, when it does not fit.
bool ConvertWideToUTF8(std::u16string_view text, std::string& out);
bool ConvertWideToUTF8(const ZOLFilePath& path, std::string& out);

}  // namespace zol
