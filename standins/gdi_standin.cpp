// Stand-in for the system's graphics library: printer device contexts ("WINSPOOL" and a
// printer named in ZOL_PRINTERS_FILE) and their default profile, the colour directory's file
// marked "default" for the printer.
#include <cstdint>
#include <new>
#include <string>

#include "printers_file.h"

#define ZOL_GDI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct DeviceContext {
  std::u16string printer;
};

}  // namespace

ZOL_GDI_EXPORT void* CreateDCW(const char16_t* driver, const char16_t* device, const char16_t*,
                               const void*) {
  if (standin::FromUnits(driver) != u"WINSPOOL" || !device) return nullptr;
  const std::u16string printer = standin::FromUnits(device);
  for (const auto& line : standin::ReadPrinterProfiles())
    if (line.printer == printer) return new (std::nothrow) DeviceContext{printer};
  return nullptr;
}

ZOL_GDI_EXPORT int32_t GetICMProfileW(void* dc, uint32_t* size, char16_t* path) {
  if (!dc || !size) return 0;
  const auto* context = static_cast<DeviceContext*>(dc);
  std::u16string found;
  for (const auto& line : standin::ReadPrinterProfiles())
    if (line.printer == context->printer && line.isDefault) {
      found = standin::ColorDirectory() + u"/" + line.file;
      break;
    }
  if (found.empty()) {
    *size = 0;
    return 0;
  }
  const uint32_t needed = uint32_t(found.size() + 1);
  if (!path || *size < needed) {
    *size = needed;
    return 0;
  }
  for (size_t i = 0; i < found.size(); ++i) path[i] = found[i];
  path[found.size()] = 0;
  *size = needed;
  return 1;
}

ZOL_GDI_EXPORT int32_t DeleteDC(void* dc) {
  delete static_cast<DeviceContext*>(dc);
  return dc ? 1 : 0;
}
