#include "transform/external/direct_cmm.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/globals.h"
#include "platform/module.h"
#include "profile/profile.h"
#include "transform/external/external_codes.h"
#include "transform/external/mscms_binding.h"

namespace zol {

namespace {

constexpr uint32_t kBudget = 300000;
constexpr uint32_t kBudgetInk = 700000;

ZOLDirectCMMLoad* CurrentLoad(ZOLGlobals* context) {
  return static_cast<ZOLDirectCMMLoad*>(context->directCMMLoad);
}

// Copies of the profiles' bytes on the runtime heap, freed on every path.
struct ProfileCopies {
  ZOLDirectProfileRecord records[2] = {};
  const ZOLDirectProfileRecord* pointers[2] = {};
  uint32_t count = 0;
  ~ProfileCopies() {
    for (uint32_t i = 0; i < count; ++i) std::free(const_cast<void*>(records[i].data));
  }
  void Add(ZOLProfile* profile) {
    const uint32_t size = profile->ProfileSize();
    ZOLProfileDataLock lock(profile, 0, size);
    void* copy = std::malloc(size ? size : 1);
    if (!copy) Throw(kErrMemF);
    std::memcpy(copy, lock.Data(), size);
    records[count] = {copy, size, 0};
    pointers[count] = &records[count];
    ++count;
  }
};

}  // namespace

bool LoadDirectCMMModule(ZOLGlobals* context) {
  if (CurrentLoad(context)) return true;
  // A fresh buffer: a path that does not fit the loader's 260 bytes loads nothing rather than
  // whatever an earlier conversion left.
  std::string path;
  if (!ConvertWideToUTF8(context->directCMMPath, path)) return false;
  void* module = LoadModule(path.c_str());
  if (!module) return false;
  void* block = nullptr;
  try {
    block = context->AllocBuffer(sizeof(ZOLDirectCMMLoad));
  } catch (...) {
    FreeModule(module);
    throw;
  }
  auto* load = new (block) ZOLDirectCMMLoad{
      context,
      1,
      module,
      reinterpret_cast<ZOLxCMMCreateMultiProfileTransformFn>(
          ModuleSymbol(module, "xCMMCreateMultiProfileTransform")),
      reinterpret_cast<ZOLxCMMDeleteTransformFn>(ModuleSymbol(module, "xCMMDeleteTransform")),
      reinterpret_cast<ZOLxCMMTranslateColorsFn>(ModuleSymbol(module, "xCMMTranslateColors")),
      reinterpret_cast<ZOLxCMMTranslateColorsGeneralFn>(
          ModuleSymbol(module, "xCMMTranslateColorsGeneral")),
  };
  context->directCMMLoad = load;
  context->directCMMLoaded = 1;
  context->releaseExternalEngines = &ReleaseExternalEngines;
  return true;
}

void RetainDirectCMMLoad(ZOLDirectCMMLoad* load) { ++load->references; }

void ReleaseDirectCMMLoad(ZOLDirectCMMLoad* load) {
  if (!load || --load->references != 0) return;
  void* module = load->module;
  ZOLGlobals* context = load->context;
  load->~ZOLDirectCMMLoad();
  context->FreeBuffer(load);
  FreeModule(module);
}

void UnloadDirectCMMModule(ZOLGlobals* context) {
  ZOLDirectCMMLoad* load = CurrentLoad(context);
  if (!load) return;
  context->directCMMLoad = nullptr;
  context->directCMMLoaded = 0;
  ReleaseDirectCMMLoad(load);
}

ZOLDirectCMMLoad* PrepareDirectCMM(ZOLGlobals* context) {
  if (context->directCMMReload) {
    UnloadDirectCMMModule(context);
    context->directCMMReload = 0;
  }
  if (!context->directCMMEnabled || !LoadDirectCMMModule(context)) Throw(kErrUCMS);
  ZOLDirectCMMLoad* load = CurrentLoad(context);
  if (!load->create || !load->deleteTransform || !load->translateColors || !load->translateGeneral)
    Throw(kErrUCMS);
  return load;
}

void* DirectCMMCreateTransform(ZOLDirectCMMLoad* load, ZOLProfile* source, ZOLProfile* destination,
                               uint32_t intentWord, uint32_t, ZOLMemoryReservation* reservation) {
  auto ink = [](ZOLProfile* p) {
    return p && (p->Header().colorSpace == FourCC("CMYK") ||
                 p->Header().colorSpace == FourCC("4CLR"));
  };
  const uint32_t budget = ink(source) || ink(destination) ? kBudgetInk : kBudget;
  ProfileCopies copies;
  copies.Add(source);
  if (destination) copies.Add(destination);
  // The module takes the whole intent word for every profile; the CMM id is not its business.
  const uint32_t intents[2] = {intentWord, intentWord};
  ZOLCommitTracker tracker(reservation, budget);
  void* handle = load->create(copies.pointers, copies.count, intents, copies.count, 0);
  tracker.Settle();
  if (!handle) Throw(kErrCmmE);
  return handle;
}

void DirectCMMTranslateColors(ZOLDirectCMMLoad* load, void* handle, void* buffer,
                              uint32_t sourceCode, uint32_t destinationCode, uint32_t count) {
  auto* colors = static_cast<ZOLExternalColor*>(buffer);
  const int32_t ok = load->translateColors(handle, colors, count, GetExternalColorType(sourceCode),
                                           colors, GetExternalColorType(destinationCode));
  if ((ok & 0xFF) == 0) Throw(kErrCmmE);
}

bool DirectCMMTranslateBitmap(ZOLDirectCMMLoad* load, void* handle,
                              const ZOLBufferDescriptor& source,
                              const ZOLBufferDescriptor& destination, uint32_t rows,
                              uint32_t columns) {
  const uint32_t sourceFormat = GetBitmapFormat(source);
  const uint32_t destinationFormat = GetBitmapFormat(destination);
  if (!sourceFormat || !destinationFormat) return false;
  const int32_t ok = load->translateGeneral(
      handle, reinterpret_cast<void*>(source.channel[0].address), sourceFormat, columns, rows,
      uint32_t(source.channel[0].rowStep), reinterpret_cast<void*>(destination.channel[0].address),
      destinationFormat, uint32_t(destination.channel[0].rowStep));
  return (ok & 0xFF) != 0;
}

void DirectCMMDeleteTransform(ZOLDirectCMMLoad* load, void* handle) {
  load->deleteTransform(handle);
}

}  // namespace zol
