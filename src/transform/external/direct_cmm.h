// The directly called colour management module, named by path by the host. Each load of the
// module is a counted record: the context holds the current one, every transform made through it
// holds it too, and the module is freed with the last holder. A new path makes the next creation
// load the new module while transforms of the old load keep working.
#pragma once
#include <cstdint>

#include "transform/external/external_abi.h"
#include "zol/zol_pixels.h"

namespace zol {

class ZOLGlobals;
class ZOLMemoryReservation;
class ZOLProfile;

struct ZOLDirectCMMLoad {
  ZOLGlobals* context;
  uint32_t references;
  void* module;
  ZOLxCMMCreateMultiProfileTransformFn create;
  ZOLxCMMDeleteTransformFn deleteTransform;
  ZOLxCMMTranslateColorsFn translateColors;
  ZOLxCMMTranslateColorsGeneralFn translateGeneral;
};

// Loads the module from the context's path when no load is current; false when it does not load
// (a path that is not absolute, or too long for the loader's 260 bytes, does not load).
bool LoadDirectCMMModule(ZOLGlobals* context);
// Drops the context's hold on the current load.
void UnloadDirectCMMModule(ZOLGlobals* context);
// The current load, after a requested reload, with all four functions bound; 'uCMS' otherwise.
ZOLDirectCMMLoad* PrepareDirectCMM(ZOLGlobals* context);
void RetainDirectCMMLoad(ZOLDirectCMMLoad* load);
void ReleaseDirectCMMLoad(ZOLDirectCMMLoad* load);

void* DirectCMMCreateTransform(ZOLDirectCMMLoad* load, ZOLProfile* source, ZOLProfile* destination,
                               uint32_t intentWord, uint32_t cmmId,
                               ZOLMemoryReservation* reservation);
void DirectCMMTranslateColors(ZOLDirectCMMLoad* load, void* handle, void* buffer,
                              uint32_t sourceCode, uint32_t destinationCode, uint32_t count);
bool DirectCMMTranslateBitmap(ZOLDirectCMMLoad* load, void* handle,
                              const ZOLBufferDescriptor& source,
                              const ZOLBufferDescriptor& destination, uint32_t rows,
                              uint32_t columns);
void DirectCMMDeleteTransform(ZOLDirectCMMLoad* load, void* handle);

}  // namespace zol
