// The system's graphics library ("gdi32.dll" in the system folder), loaded for the moment of a
// call: printer device contexts and their colour profiles. Without the library there are no
// device contexts.
#pragma once
#include "transform/external/external_abi.h"

namespace zol {

class ZOLGdiLibrary {
 public:
  ZOLGdiLibrary();
  ~ZOLGdiLibrary();
  ZOLGdiLibrary(const ZOLGdiLibrary&) = delete;
  ZOLGdiLibrary& operator=(const ZOLGdiLibrary&) = delete;

  bool Loaded() const { return createDC && getICMProfile && deleteDC; }

  ZOLCreateDCWFn createDC = nullptr;
  ZOLGetICMProfileWFn getICMProfile = nullptr;
  ZOLDeleteDCFn deleteDC = nullptr;

 private:
  void* module_ = nullptr;
};

}  // namespace zol
