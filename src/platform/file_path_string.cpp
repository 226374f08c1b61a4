// The path layer's conversions to and from engine strings.
#include <string>

#include "core/string.h"
#include "platform/file_path.h"

namespace zol {

ZOLFilePath ZOLFilePath::FromString(const ZOLString* string) {
  if (!string) return {};
  const char16_t* unicode = string->Unicode();
  const size_t length = unicode ? std::char_traits<char16_t>::length(unicode) : 0;
  return FromStringForms(unicode, length, string->ASCII());
}

ZOLString* ZOLFilePath::ToString(ZOLGlobals* context, bool trailingSeparator) const {
  const StringForms forms = ToStringForms(trailingSeparator);
  return CreateString(context, forms.ascii.c_str(), forms.unicode.c_str());
}

}  // namespace zol
