// The transform that does nothing: application converts packings (a colour transform), fills the
// all-in-gamut mask (a gamut test) or writes nothing (a mixer), so its own native application is
// never reached.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLNOPTransform : public ZOLTransform {
 public:
  // space to space; a gamut test goes to 'GRAY' with a destination flag of 0. One reference.
  static ZOLNOPTransform* Create(ZOLGlobals* context, uint32_t kind, uint32_t space, uint8_t flat);

  ZOLNOPTransform(ZOLGlobals* context, uint32_t kind, uint32_t space, uint8_t flat);
  bool IsNOP() override { return true; }
};

}  // namespace zol
