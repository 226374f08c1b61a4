#include "platform/gdi.h"

#include <string>

#include "platform/module.h"

namespace zol {

ZOLGdiLibrary::ZOLGdiLibrary() {
  char folder[260];
  const uint32_t length = GetSystemDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return;
  const std::string path = std::string(folder) + "/gdi32.dll";
  module_ = LoadModule(path.c_str());
  if (!module_) return;
  createDC = reinterpret_cast<ZOLCreateDCWFn>(ModuleSymbol(module_, "CreateDCW"));
  getICMProfile = reinterpret_cast<ZOLGetICMProfileWFn>(ModuleSymbol(module_, "GetICMProfileW"));
  deleteDC = reinterpret_cast<ZOLDeleteDCFn>(ModuleSymbol(module_, "DeleteDC"));
}

ZOLGdiLibrary::~ZOLGdiLibrary() {
  if (module_) FreeModule(module_);
}

}  // namespace zol
