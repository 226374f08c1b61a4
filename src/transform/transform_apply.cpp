// Bringing any pair of buffers to a transform's native application: planar channels are
// gathered and scattered, unaligned buffers copied and foreign packings converted tile by tile
// through 8192-byte stack buffers, so that the native application only ever sees aligned,
// packed buffers of its own packings. Nothing on this path allocates from the heap.
#include "core/globals.h"
#include "kernels/encoding_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/memory_kernels.h"
#include "kernels/packing_table.h"
#include "transform/transform.h"

namespace zol {

namespace {

// The native application may run deep kernels; this much stack must remain for it.
constexpr uint64_t kNativeStackNeed = 18432;

using Descriptor = ZOLBufferDescriptor;

int32_t BytesPerPixel(uint32_t packing) { return GetPackingBytesPerPixel(packing); }

uint8_t* Address(const Descriptor& d) {
  return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(d.channel[0].address));
}

// The packed descriptor of a stack tile that stands for the tile `from`.
void PackedTile(Descriptor* tile, uint32_t packing, const Descriptor& from, void* pixels) {
  tile->packing = packing;
  tile->colorSpace = 0;
  tile->channelCount = 0;
  tile->bytesPerChannel = 0;
  tile->flags = 0;
  tile->originRow = from.originRow;
  tile->originColumn = from.originColumn;
  tile->channel[0] = {reinterpret_cast<uint64_t>(pixels), 0, 0, 0, 0};
}

// Walks the region in tiles of at most bufferSize bytes of the tile packing: bands of whole
// rows when a row fits, else chunks of one row, so that every tile's pixels are contiguous.
// f(row, column, tile rows, tile columns). The geometry is computed in 64 bits: rows x columns
// reaches 2^32 and more.
template <class F>
void ForEachTile(uint32_t rows, uint32_t columns, int32_t bytesPerPixel, uint32_t bufferSize,
                 F&& f) {
  if (bytesPerPixel <= 0) Throw(kErrUPac);
  const uint64_t area = uint64_t(rows) * columns;
  if (area == 0) return;
  uint64_t perTile = bufferSize / uint32_t(bytesPerPixel);
  if (area < perTile) perTile = area;
  const uint64_t tileColumns = columns < perTile ? columns : perTile;
  const uint64_t fullRows = perTile / tileColumns;
  const uint64_t tileRows = rows < fullRows ? rows : fullRows;
  for (uint64_t r = 0; r < rows; r += tileRows) {
    const uint64_t h = rows - r < tileRows ? rows - r : tileRows;
    for (uint64_t c = 0; c < columns; c += tileColumns) {
      const uint64_t w = columns - c < tileColumns ? columns - c : tileColumns;
      f(uint32_t(r), uint32_t(c), uint32_t(h), uint32_t(w));
    }
  }
}

// The converter of the kernel table: 0 when the pair has no route.
uint32_t ConvertThroughTable(const void* source, void* destination, uint32_t count,
                             uint32_t sourcePacking, uint32_t destinationPacking, uint8_t dither,
                             ZOLStackGuard* applyContext) {
  return gKernelTable.Get<ConvertPixelsKernel>(slot::ConvertPixels)(
      source, destination, count, sourcePacking, destinationPacking, dither, applyContext);
}

void LoadTile(const Descriptor& layout, void* pixels, uint32_t packing, uint32_t rows,
              uint32_t columns) {
  if (!gKernelTable.Get<LoadFromLayoutKernel>(slot::LoadFromLayout)(&layout, pixels, packing, rows,
                                                                    columns))
    Throw(kErrUPac);
}

void StoreTile(const void* pixels, uint32_t packing, const Descriptor& layout, uint32_t rows,
               uint32_t columns) {
  if (!gKernelTable.Get<StoreToLayoutKernel>(slot::StoreToLayout)(pixels, packing, &layout, rows,
                                                                  columns))
    Throw(kErrUPac);
}

void ClearTile(ZOLLocalBuffer& buffer) { CallFillBytes(buffer.data, buffer.size, 0); }

void CopyTile(const void* source, void* destination, uint64_t bytes) {
  if (CallCopyChecked(source, destination, bytes, bytes) != 0) Throw(kErrParm);
}

}  // namespace

// ---- entry points --------------------------------------------------------------------------

void ZOLTransform::ConvertPacked(const void* source, void* destination, uint32_t count,
                                 uint32_t sourcePacking, uint32_t destinationPacking,
                                 uint8_t dither) {
  ZOLPooledLockGuard locked(this);
  ApplyPackedBuffers(source, destination, count, sourcePacking, destinationPacking, dither);
}

void ZOLTransform::ConvertDescriptors(const Descriptor& source, const Descriptor& destination,
                                      uint32_t rows, uint32_t columns, uint8_t dither) {
  ZOLPooledLockGuard locked(this);
  ApplySerialized(source, destination, rows, columns, dither);
}

void ZOLTransform::ApplyPackedBuffers(const void* source, void* destination, uint32_t count,
                                      uint32_t sourcePacking, uint32_t destinationPacking,
                                      uint8_t dither) {
  if (count == 0) return;
  Descriptor s{}, d{};
  s.packing = sourcePacking;
  s.channel[0].address = reinterpret_cast<uint64_t>(source);
  d.packing = destinationPacking;
  d.channel[0].address = reinterpret_cast<uint64_t>(destination);
  ApplySerialized(s, d, 1, count, dither);
}

void ZOLTransform::ApplySerialized(const Descriptor& source, const Descriptor& destination,
                                   uint32_t rows, uint32_t columns, uint8_t dither) {
  if (rows == 0 || columns == 0) return;
  // The ticket is drawn before the apply lock is taken: the engine lock is then never requested
  // while an apply lock is held, so a thread that holds the engine lock and waits for the apply
  // lock (the engine's own conversions) cannot deadlock with the host's application.
  const uint32_t ticket = DrawDitherTicket();
  const uint8_t ditherWanted = dither && !prefer8Bit_;
  if (IsThreadSafe()) {
    ApplyWithTicket(source, destination, rows, columns, ditherWanted, ticket);
    return;
  }
  std::lock_guard<std::recursive_mutex> serial(applyLock_);
  ApplyWithTicket(source, destination, rows, columns, ditherWanted, ticket);
}

void ZOLTransform::ApplyWithTicket(const Descriptor& source, const Descriptor& destination,
                                   uint32_t rows, uint32_t columns, uint8_t dither,
                                   uint32_t ticket) {
  ZOLStackGuard applyContext;
  applyContext.ditherTicket = ticket;
  applyContext.checkEnabled = 0;
  Apply(source, destination, rows, columns, dither, &applyContext);
}

uint32_t ZOLTransform::DrawDitherTicket() {
  ZOLGlobals* context = Owner();
  ZOLLockGuard lock(context->EngineLock());
  const uint32_t ticket = context->stackGuard.ditherTicket;
  if (!context->options.resetDither) context->stackGuard.ditherTicket = ticket + 1;
  return ticket;
}

void ZOLTransform::ApplyPart(ZOLTransform* part, const Descriptor& source,
                             const Descriptor& destination, uint32_t rows, uint32_t columns,
                             uint8_t dither, ZOLStackGuard* applyContext) {
  if (rows == 0 || columns == 0) return;
  if (part->IsThreadSafe()) {
    part->Apply(source, destination, rows, columns, dither, applyContext);
    return;
  }
  std::lock_guard<std::recursive_mutex> serial(part->applyLock_);
  part->Apply(source, destination, rows, columns, dither, applyContext);
}

// ---- the general application ---------------------------------------------------------------

void ZOLTransform::Apply(const Descriptor& source, const Descriptor& destination, uint32_t rows,
                         uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) {
  if (ApplyExternal(source, destination, rows, columns, dither, applyContext)) return;
  if (source.packing == 0) {
    if (ZOLBufferDescriptor::ResolvePacking(source) == packing::kNull)
      ApplyNullSource(destination, rows, columns, dither, applyContext);
    else
      ApplyPlanarSource(source, destination, rows, columns, dither, applyContext);
  } else if (destination.packing != 0) {
    ApplyPackedDescriptors(source, destination, rows, columns, dither, applyContext);
  } else {
    ApplyPlanarDestination(source, destination, rows, columns, dither, applyContext);
  }
}

void ZOLTransform::ApplyNullSource(const Descriptor& destination, uint32_t rows, uint32_t columns,
                                   uint8_t dither, ZOLStackGuard* applyContext) {
  Descriptor none{};
  none.packing = packing::kNull;
  Apply(none, destination, rows, columns, dither, applyContext);
}

void ZOLTransform::ApplyPlanarSource(const Descriptor& source, const Descriptor& destination,
                                     uint32_t rows, uint32_t columns, uint8_t dither,
                                     ZOLStackGuard* applyContext) {
  const uint32_t tilePacking = ZOLBufferDescriptor::ResolvePacking(source);
  ZOLLocalBuffer buffer(applyContext);
  // The layout loader leaves pad fields alone and a no-op may copy the tile whole: start from
  // zeros so no stale stack bytes reach the host's buffer.
  ClearTile(buffer);
  Descriptor sourceTile, destinationTile, packedTile;
  ForEachTile(rows, columns, BytesPerPixel(tilePacking), buffer.size,
              [&](uint32_t r, uint32_t c, uint32_t h, uint32_t w) {
                ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, r, c, columns);
                ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, r, c, columns);
                LoadTile(sourceTile, buffer.data, tilePacking, h, w);
                PackedTile(&packedTile, tilePacking, sourceTile, buffer.data);
                Apply(packedTile, destinationTile, h, w, dither, applyContext);
              });
}

void ZOLTransform::ApplyPlanarDestination(const Descriptor& source, const Descriptor& destination,
                                          uint32_t rows, uint32_t columns, uint8_t dither,
                                          ZOLStackGuard* applyContext) {
  const uint32_t tilePacking = ZOLBufferDescriptor::ResolvePacking(destination);
  ZOLLocalBuffer buffer(applyContext);
  Descriptor sourceTile, destinationTile, packedTile;
  ForEachTile(rows, columns, BytesPerPixel(tilePacking), buffer.size,
              [&](uint32_t r, uint32_t c, uint32_t h, uint32_t w) {
                ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, r, c, columns);
                ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, r, c, columns);
                // A mixer blends into what the destination already holds.
                if (kind_ == kMixer) LoadTile(destinationTile, buffer.data, tilePacking, h, w);
                PackedTile(&packedTile, tilePacking, destinationTile, buffer.data);
                ApplyPackedDescriptors(sourceTile, packedTile, h, w, dither, applyContext);
                StoreTile(buffer.data, tilePacking, destinationTile, h, w);
              });
}

void ZOLTransform::ApplyPackedDescriptors(const Descriptor& source, const Descriptor& destination,
                                          uint32_t rows, uint32_t columns, uint8_t dither,
                                          ZOLStackGuard* applyContext) {
  if (BytesPerPixel(source.packing) < 0 || BytesPerPixel(destination.packing) < 0) Throw(kErrUPac);
  if (!IsPackingAligned(source.channel[0].address, source.packing)) {
    ApplyUnalignedSource(source, destination, rows, columns, dither, applyContext);
  } else if (!IsPackingAligned(destination.channel[0].address, destination.packing)) {
    ApplyUnalignedDestination(source, destination, rows, columns, dither, applyContext);
  } else if (IsNOP()) {
    ApplyNOP(source, destination, uint64_t(rows) * columns, dither, applyContext);
  } else if (!IsNativeSource(source.packing)) {
    ApplyForeignSource(source, destination, rows, columns, dither, applyContext);
  } else if (!IsNativeDestination(destination.packing)) {
    ApplyForeignDestination(source, destination, rows, columns, dither, applyContext);
  } else {
    applyContext->Check(kNativeStackNeed);
    ApplyRegion(source, destination, rows, columns);
  }
}

void ZOLTransform::ApplyNOP(const Descriptor& source, const Descriptor& destination, uint64_t count,
                            uint8_t dither, ZOLStackGuard* applyContext) {
  if (kind_ == kMixer) return;
  uint8_t* out = Address(destination);
  if (kind_ == kGamutTest) {
    // Everything is in gamut.
    switch (destination.packing) {
      case packing::kG15K: {
        uint16_t* words = reinterpret_cast<uint16_t*>(out);
        for (uint64_t i = 0; i < count; ++i) words[i] = 32768;
        return;
      }
      case packing::kG8K0:
        CallFillBytes(out, count, 255);
        return;
      case packing::kG8W0:
        CallFillBytes(out, count, 0);
        return;
      default:
        Throw(kErrUPac);
    }
  }
  // The converter counts in 32 bits: a region of 2^32 pixels and more goes in runs.
  const uint64_t sourceBytes = uint64_t(BytesPerPixel(source.packing));
  const uint64_t destinationBytes = uint64_t(BytesPerPixel(destination.packing));
  const uint8_t* in = Address(source);
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = count - done < kMaxPixelsPerCall ? count - done : kMaxPixelsPerCall;
    if (!ConvertThroughTable(in ? in + done * sourceBytes : nullptr, out + done * destinationBytes,
                             uint32_t(n), source.packing, destination.packing, dither,
                             applyContext))
      Throw(kErrUPac);
    done += n;
  }
}

void ZOLTransform::ApplyUnalignedSource(const Descriptor& source, const Descriptor& destination,
                                        uint32_t rows, uint32_t columns, uint8_t dither,
                                        ZOLStackGuard* applyContext) {
  const uint32_t tilePacking = source.packing;
  const int32_t bytes = BytesPerPixel(tilePacking);
  ZOLLocalBuffer buffer(applyContext);
  Descriptor sourceTile, destinationTile, packedTile;
  ForEachTile(rows, columns, bytes, buffer.size,
              [&](uint32_t r, uint32_t c, uint32_t h, uint32_t w) {
                ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, r, c, columns);
                ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, r, c, columns);
                CopyTile(Address(sourceTile), buffer.data, uint64_t(h) * w * uint32_t(bytes));
                PackedTile(&packedTile, tilePacking, sourceTile, buffer.data);
                ApplyPackedDescriptors(packedTile, destinationTile, h, w, dither, applyContext);
              });
}

void ZOLTransform::ApplyUnalignedDestination(const Descriptor& source,
                                             const Descriptor& destination, uint32_t rows,
                                             uint32_t columns, uint8_t dither,
                                             ZOLStackGuard* applyContext) {
  const uint32_t tilePacking = destination.packing;
  const int32_t bytes = BytesPerPixel(tilePacking);
  ZOLLocalBuffer buffer(applyContext);
  // The tile is copied whole into the destination, pad fields included, and the converters
  // leave pads alone: start from zeros so no stale stack bytes reach the host's buffer.
  ClearTile(buffer);
  Descriptor sourceTile, destinationTile, packedTile;
  ForEachTile(rows, columns, bytes, buffer.size,
              [&](uint32_t r, uint32_t c, uint32_t h, uint32_t w) {
                ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, r, c, columns);
                ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, r, c, columns);
                const uint64_t tileBytes = uint64_t(h) * w * uint32_t(bytes);
                if (kind_ == kMixer) CopyTile(Address(destinationTile), buffer.data, tileBytes);
                PackedTile(&packedTile, tilePacking, destinationTile, buffer.data);
                ApplyPackedDescriptors(sourceTile, packedTile, h, w, dither, applyContext);
                CopyTile(buffer.data, Address(destinationTile), tileBytes);
              });
}

void ZOLTransform::ApplyForeignSource(const Descriptor& source, const Descriptor& destination,
                                      uint32_t rows, uint32_t columns, uint8_t dither,
                                      ZOLStackGuard* applyContext) {
  const uint32_t canonical = GetCanonicalPacking(source.packing);
  const uint32_t tilePacking = IsNativeSource(canonical) ? canonical : nativeSource_[0];
  ZOLLocalBuffer buffer(applyContext);
  Descriptor sourceTile, destinationTile, packedTile;
  ForEachTile(rows, columns, BytesPerPixel(tilePacking), buffer.size,
              [&](uint32_t r, uint32_t c, uint32_t h, uint32_t w) {
                ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, r, c, columns);
                ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, r, c, columns);
                if (!ConvertThroughTable(Address(sourceTile), buffer.data, h * w, source.packing,
                                         tilePacking, dither, applyContext))
                  Throw(kErrUPac);
                PackedTile(&packedTile, tilePacking, sourceTile, buffer.data);
                ApplyPackedDescriptors(packedTile, destinationTile, h, w, dither, applyContext);
              });
}

void ZOLTransform::ApplyForeignDestination(const Descriptor& source, const Descriptor& destination,
                                           uint32_t rows, uint32_t columns, uint8_t dither,
                                           ZOLStackGuard* applyContext) {
  const uint32_t tilePacking = nativeDestination_[0];
  ZOLLocalBuffer buffer(applyContext);
  Descriptor sourceTile, destinationTile, packedTile;
  ForEachTile(rows, columns, BytesPerPixel(tilePacking), buffer.size,
              [&](uint32_t r, uint32_t c, uint32_t h, uint32_t w) {
                ZOLBufferDescriptor::SetSubRegion(&sourceTile, source, r, c, columns);
                ZOLBufferDescriptor::SetSubRegion(&destinationTile, destination, r, c, columns);
                if (kind_ == kMixer &&
                    !ConvertThroughTable(Address(destinationTile), buffer.data, h * w,
                                         destination.packing, tilePacking, dither, applyContext))
                  Throw(kErrUPac);
                PackedTile(&packedTile, tilePacking, destinationTile, buffer.data);
                ApplyPackedDescriptors(sourceTile, packedTile, h, w, dither, applyContext);
                if (!ConvertThroughTable(buffer.data, Address(destinationTile), h * w, tilePacking,
                                         destination.packing, dither, applyContext))
                  Throw(kErrUPac);
              });
}

}  // namespace zol
