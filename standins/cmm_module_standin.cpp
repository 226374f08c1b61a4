// Stand-in for a colour management module listed in the registry: it describes itself through
// CMGetInfo and a string resource. The description comes from ZOL_STANDIN_DESCRIPTION (bytes in
// the Windows-1252 code page); ZOL_STANDIN_VARIANT_NO_INFO leaves CMGetInfo out.
#include <cstring>

#include "standin_engine.h"

#ifndef ZOL_STANDIN_DESCRIPTION
#define ZOL_STANDIN_DESCRIPTION "Stand-in Colour Module"
#endif

namespace {
constexpr uint32_t kDescriptionResource = 101;
}

ZOL_STANDIN_EXPORT_STATISTICS

#ifndef ZOL_STANDIN_VARIANT_NO_INFO
ZOL_STANDIN_EXPORT uint32_t CMGetInfo(uint32_t what) {
  return what == kCMMDescription ? kDescriptionResource : 0;
}
#endif

ZOL_STANDIN_EXPORT int32_t ZOLModuleLoadString(uint32_t id, char* buffer, int32_t size) {
  if (id != kDescriptionResource || !buffer || size <= 0) return 0;
  const char* text = ZOL_STANDIN_DESCRIPTION;
  size_t n = std::strlen(text);
  if (n > size_t(size - 1)) n = size_t(size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return int32_t(n);
}
