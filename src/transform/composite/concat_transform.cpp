#include "transform/composite/concat_transform.h"

#include "core/globals.h"
#include "kernels/packing_table.h"
#include "transform/composite/composite_optimizer.h"
#include "transform/special/nop_transform.h"

namespace zol {

namespace {

void PackedTile(ZOLBufferDescriptor* tile, uint32_t packing, const ZOLBufferDescriptor& from,
                void* pixels) {
  *tile = ZOLBufferDescriptor{};
  tile->packing = packing;
  tile->originRow = from.originRow;
  tile->originColumn = from.originColumn;
  tile->channel[0].address = reinterpret_cast<uint64_t>(pixels);
}

}  // namespace

ZOLTransform* ZOLConcatTransform::Create(ZOLTransform* a, ZOLTransform* b) {
  if (a->Kind() == kMixer || a->DestinationSpace() != b->SourceSpace() ||
      a->DestinationFlat() != b->SourceFlat())
    Throw(kErrBCat);
  if (a->IsNOP() && a->Kind() != kGamutTest) {
    b->AddRef();
    return b;
  }
  ZOLGlobals* context = a->Owner();
  if (!b->IsNOP()) return new (&context->MemoryProcs()) ZOLConcatTransform(a, b);
  if (b->Kind() == kColorTransform) {
    a->AddRef();
    return a;
  }
  return ZOLNOPTransform::Create(context, b->Kind(), a->SourceSpace(), a->SourceFlat());
}

ZOLTransform* ZOLTransform::Concat(ZOLTransform* a, ZOLTransform* b) {
  return ZOLConcatTransform::Create(a, b);
}

ZOLConcatTransform::ZOLConcatTransform(ZOLTransform* first, ZOLTransform* second)
    : ZOLTransform(first->Owner(), nullptr, second->Kind(), first->SourceSpace(),
                   second->DestinationSpace(), first->SourceFlat(), second->DestinationFlat(),
                   first->Prefers8Bit() || second->Prefers8Bit()),
      first_(first),
      second_(second) {
  for (int i = 0; i < kNativeSourceCount; ++i) nativeSource_[i] = first->NativeSourcePacking(i);
  for (int i = 0; i < kNativeDestinationCount; ++i)
    nativeDestination_[i] = second->NativeDestinationPacking(i);
  first_->AddRef();
  second_->AddRef();
}

ZOLConcatTransform::~ZOLConcatTransform() { ReleaseReferences(); }

void ZOLConcatTransform::Validate(ZOLGlobals* context) {
  CheckHandle(first_, context);
  CheckHandle(second_, context);
}

void ZOLConcatTransform::ReleaseReferences() {
  ZOLTransform* first = first_;
  ZOLTransform* second = second_;
  first_ = nullptr;
  second_ = nullptr;
  if (first) first->Release();
  if (second) second->Release();
}

void ZOLConcatTransform::Reload() {
  first_->Lock();
  try {
    second_->Lock();
  } catch (...) {
    first_->Unlock();
    throw;
  }
}

void ZOLConcatTransform::Purge() {
  first_->Unlock();
  second_->Unlock();
}

uint32_t ZOLConcatTransform::GetInputChannels() { return first_->GetInputChannels(); }

bool ZOLConcatTransform::IsSampleable() {
  return first_->IsSampleable() && second_->IsSampleable();
}

bool ZOLConcatTransform::IsOverRange() { return first_->IsOverRange() || second_->IsOverRange(); }

bool ZOLConcatTransform::CanOptimize() {
  return (first_->IsSampleable() && CompositeOptimizer().canOptimize(this)) ||
         first_->CanOptimize() || second_->CanOptimize();
}

ZOLTransform* ZOLConcatTransform::Optimize(uint8_t quality) {
  if (!CanOptimize()) {
    AddRef();
    return this;
  }
  const ZOLCompositeOptimizer& optimizer = CompositeOptimizer();
  const bool firstOver = first_->IsOverRange();
  const bool secondOver = second_->IsOverRange();
  // The whole chain as one fast form.
  if (first_->IsSampleable() && optimizer.canOptimize(this) && !firstOver && !secondOver)
    return optimizer.makeOptimized(this, quality);
  constexpr uint32_t kRGB = FourCC("RGB ");
  if (firstOver && !secondOver && first_->SourceSpace() == kRGB &&
      first_->DestinationSpace() == kRGB && second_->SourceSpace() == kRGB &&
      second_->DestinationSpace() == kRGB)
    return optimizer.makeOverRangeConcat(Owner(), first_, second_, quality);
  // Each part in its own fast form.
  ZOLTransformRef a(first_->Optimize(quality));
  ZOLTransformRef b(second_->Optimize(quality));
  return Create(a.get(), b.get());
}

bool ZOLConcatTransform::HasPurgeableData() {
  return first_->HasPurgeableData() || second_->HasPurgeableData();
}

bool ZOLConcatTransform::IsThreadSafe() {
  return first_->IsThreadSafe() && second_->IsThreadSafe();
}

void ZOLConcatTransform::Apply(const ZOLBufferDescriptor& source,
                               const ZOLBufferDescriptor& destination, uint32_t rows,
                               uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) {
  applyContext->Check(0);
  const uint32_t between = first_->NativeDestinationPacking(0);
  const int32_t betweenBytes = GetPackingBytesPerPixel(between);
  const bool inPlace = destination.packing != 0 && betweenBytes > 0 &&
                       betweenBytes == GetPackingBytesPerPixel(destination.packing) &&
                       second_->Kind() != kMixer;
  if (!inPlace) {
    ApplyTiled(source, destination, rows, columns, dither, applyContext);
    return;
  }
  // The first part's output fits the destination pixel for pixel: the second part converts it
  // there in place.
  ZOLBufferDescriptor middle = destination;
  middle.packing = between;
  ApplyPart(first_, source, middle, rows, columns, dither, applyContext);
  ApplyPart(second_, middle, destination, rows, columns, dither, applyContext);
}

void ZOLConcatTransform::ApplyTiled(const ZOLBufferDescriptor& source,
                                    const ZOLBufferDescriptor& destination, uint32_t rows,
                                    uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) {
  const uint32_t between = first_->NativeDestinationPacking(0);
  const int32_t bytes = GetPackingBytesPerPixel(between);
  if (bytes <= 0) Throw(kErrUPac);
  const uint64_t area = uint64_t(rows) * columns;
  if (area == 0) return;
  ZOLLocalBuffer buffer(applyContext);
  uint64_t perTile = buffer.size / uint32_t(bytes);
  if (area < perTile) perTile = area;
  const uint64_t tileColumns = columns < perTile ? columns : perTile;
  const uint64_t fullRows = perTile / tileColumns;
  const uint64_t tileRows = rows < fullRows ? rows : fullRows;
  ZOLBufferDescriptor sourceTile, destinationTile, middle;
  for (uint64_t r = 0; r < rows; r += tileRows) {
    const uint32_t h = uint32_t(rows - r < tileRows ? rows - r : tileRows);
    for (uint64_t c = 0; c < columns; c += tileColumns) {
      const uint32_t w = uint32_t(columns - c < tileColumns ? columns - c : tileColumns);
      ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, uint32_t(r), uint32_t(c), columns);
      ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, uint32_t(r), uint32_t(c),
                                        columns);
      PackedTile(&middle, between, destinationTile, buffer.data);
      ApplyPart(first_, sourceTile, middle, h, w, dither, applyContext);
      ApplyPart(second_, middle, destinationTile, h, w, dither, applyContext);
    }
  }
}

}  // namespace zol
