#include "core/keyed_string.h"

#include <cstring>

#include "core/encodings.h"
#include "core/globals.h"
#include "core/string.h"

namespace zol {

namespace {
// The flag the engine passes to the host's lookup procedure.
constexpr uint32_t kLookupFlag = 1;
}  // namespace

ZOLString* CreateStringFromKey(ZOLGlobals* context, const char* key) {
  if (!key) Throw(kErrParm);
  if (context->lookupString_) {
    ZOLString* found = nullptr;
    const uint32_t status = context->lookupString_(&found, key, kLookupFlag);
    if (status != 0) Throw(status);
    if (found) return found;
  }
  return CreateStringFromKeyDefault(context, key);
}

ZOLString* CreateStringFromKeyDefault(ZOLGlobals* context, const char* key) {
  if (!key) Throw(kErrParm);
  const char* equals = std::strchr(key, '=');
  const char* p = equals ? equals + 1 : key + std::strlen(key);
  char text[kKeyDefaultMaxBytes + 1];
  unsigned written = 0;
  while (written < kKeyDefaultMaxBytes && *p) {
    if (*p != '^') {
      text[written++] = *p++;
      continue;
    }
    switch (p[1]) {
      case '.':
        text[written++] = char(context->DecimalSeparator());
        break;
      case '^':
        text[written++] = '^';
        break;
      default:  // includes a caret at the very end
        Throw(kErrGen);
    }
    p += 2;
  }
  text[written] = 0;
  return CreateStringFromBytes(context, text, kEncodingMacRoman);
}

}  // namespace zol
