// The grid forms: slices mapped at the first lock and validated with the block, unmapped at the
// last unlock, and one kernel call per application.
#include "core/globals.h"
#include "optimized/optimized_transforms.h"

namespace zol {

namespace {

// A freshly mapped block is checked before any kernel reads it; a block that fails gives its
// slices back, so the failed lock leaves nothing mapped.
template <class Storage, class Tables, class P>
void MapAndValidate(Storage& storage, P (&slices)[Storage::kSlices], const Tables& tables) {
  storage.Map(slices);
  try {
    ValidateTables(tables);
  } catch (...) {
    storage.Unmap(slices);
    throw;
  }
}

}  // namespace

template <class Traits>
ZOLGridForm<Traits>::ZOLGridForm(ZOLGlobals* context, uint8_t quality)
    : ZOLTransform(context, nullptr, kColorTransform, Traits::kSource, Traits::kDestination,
                   Traits::kSourceFlat, Traits::kDestinationFlat, 1),
      quality_(quality) {
  static_assert(kSlices * kSliceBytes == kStorageBytes);
  if constexpr (Traits::kFloat) {
    nativeSource_[0] = packing::kFRGB;
    nativeDestination_[0] = packing::kFRGB;
  }
}

template <class Traits>
ZOLGridForm<Traits>::~ZOLGridForm() {
  storage_.Unmap(tables_.slices);
}

template <class Traits>
void ZOLGridForm<Traits>::Reload() {
  MapAndValidate(storage_, tables_.slices, tables_);
}

template <class Traits>
void ZOLGridForm<Traits>::Purge() {
  storage_.Unmap(tables_.slices);
}

template <class Traits>
void ZOLGridForm<Traits>::ApplyNative(const void* source, void* destination, uint32_t count,
                                      uint32_t, uint32_t) {
  gKernelTable.Get<ZOLOptimizedKernelFn>(KernelSlot())(source, destination, count, &tables_);
}

template <class Traits>
void ZOLGridForm<Traits>::CompleteFill() {
  ZOLPooledLockGuard check(this);
}

template class ZOLGridForm<optimized::CMYKtoCMYK>;
template class ZOLGridForm<optimized::CMYKtoLab>;
template class ZOLGridForm<optimized::CMYKtoRGB>;
template class ZOLGridForm<optimized::CMYKtoXYZ>;
template class ZOLGridForm<optimized::LabToLab>;
template class ZOLGridForm<optimized::LabToRGB>;
template class ZOLGridForm<optimized::LabToXYZ>;
template class ZOLGridForm<optimized::RGBtoCMYK>;
template class ZOLGridForm<optimized::RGBtoGray>;
template class ZOLGridForm<optimized::RGBtoLab>;
template class ZOLGridForm<optimized::RGBtoXYZ>;
template class ZOLGridForm<optimized::XYZtoCMYK>;
template class ZOLGridForm<optimized::XYZtoRGB>;
template class ZOLGridForm<optimized::RGBtoRGBOverRange>;

// ---- RGB to RGB -----------------------------------------------------------------------------

ZOLOptimizedRGBtoRGB::ZOLOptimizedRGBtoRGB(ZOLGlobals* context, uint8_t quality)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kRGB, optimized::kRGB, 0, 0, 1),
      quality_(quality != 0 ? 1 : 0) {}

ZOLOptimizedRGBtoRGB::~ZOLOptimizedRGBtoRGB() {
  storage8_.Unmap(tables_.slices);
  storage15_.Unmap(wideSlices_);
}

void ZOLOptimizedRGBtoRGB::Reload() {
  storage8_.Map(tables_.slices);
  try {
    storage15_.Map(wideSlices_);
    ValidateTables(tables_);
    for (const uint16_t* p : wideSlices_)
      if (!p) Throw(kErrParm);
  } catch (...) {
    storage15_.Unmap(wideSlices_);
    storage8_.Unmap(tables_.slices);
    throw;
  }
}

void ZOLOptimizedRGBtoRGB::Purge() {
  storage8_.Unmap(tables_.slices);
  storage15_.Unmap(wideSlices_);
}

int ZOLOptimizedRGBtoRGB::KernelSlot() const {
  return quality_ ? slot::ApplyRGBtoRGBTetrahedral : slot::ApplyRGBtoRGB;
}

void ZOLOptimizedRGBtoRGB::ApplyNative(const void* source, void* destination, uint32_t count,
                                       uint32_t, uint32_t) {
  gKernelTable.Get<ZOLOptimizedKernelFn>(KernelSlot())(source, destination, count, &tables_);
}

void ZOLOptimizedRGBtoRGB::EnsureStorage() {
  storage8_.Ensure(Owner());
  storage15_.Ensure(Owner());
}

void ZOLOptimizedRGBtoRGB::CompleteFill() { ZOLPooledLockGuard check(this); }

}  // namespace zol
