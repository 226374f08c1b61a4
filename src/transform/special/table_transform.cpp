#include "transform/special/table_transform.h"

#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/scratch.h"
#include "kernels/encoding_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"

namespace zol {

namespace {
constexpr uint32_t kXYZ = FourCC("XYZ ");

// a + ((b - a) x f) / 32768 rounded, for one 16-bit word.
uint16_t Between(uint16_t a, uint16_t b, uint64_t f) {
  return uint16_t(int64_t(a) + (((int64_t(b) - int64_t(a)) * int64_t(f) + 16384) >> 15));
}
}  // namespace

ZOLTableTransform::ZOLTableTransform(ZOLGlobals* context, uint32_t destinationSpace,
                                     uint32_t entries, uint8_t interpolate)
    : ZOLTransform(context, nullptr, kColorTransform, FourCC("GRAY"), destinationSpace, 0,
                   destinationSpace == kXYZ ? 1 : 0, 0),
      interpolate_(interpolate != 0 || entries == 1 ? 1 : 0),
      entries_(entries) {
  // 8-bit gray indexes a 256-entry table directly.
  if (entries == 256) {
    nativeSource_[0] = packing::kG8K0;
    nativeSource_[1] = packing::kG15K;
  }
}

ZOLTableTransform::~ZOLTableTransform() {
  if (store_) {
    Purge();
    delete store_;
  }
}

ZOLTableTransform* ZOLTableTransform::Create(ZOLGlobals* context, uint32_t destinationSpace,
                                             uint32_t entries, uint32_t dataPacking,
                                             const void* data, uint8_t interpolate) {
  ZOLRef<ZOLTableTransform> t(new (&context->MemoryProcs())
                                  ZOLTableTransform(context, destinationSpace, entries,
                                                    interpolate));
  const uint32_t packing = t->NativeDestinationPacking(0);
  const int32_t bytes = GetPackingBytesPerPixel(packing);
  if (bytes <= 0) Throw(kErrUPac);
  const uint64_t size = uint64_t(bytes) * entries;
  if (size > 0xFFFFFFFFull) Throw(kErrParm);
  t->store_ = ZOLScratch::Create(context, size, size, false);
  if (!t->store_) Throw(kErrMemF);
  t->tableSize_ = size;
  {
    ZOLScratchMapping mapping(t->store_, 0, size, true);
    ZOLStackGuard seed;
    seed.ditherTicket = context->stackGuard.ditherTicket;
    if (!gKernelTable.Get<ConvertPixelsKernel>(slot::ConvertPixels)(
            data, mapping.Pointer(), entries, dataPacking, packing, 0, &seed))
      Throw(kErrUPac);
  }
  return t.Detach();
}

void ZOLTableTransform::Reload() {
  if (store_ && !table_) table_ = static_cast<const uint8_t*>(store_->Map(0, tableSize_, false));
}

void ZOLTableTransform::Purge() {
  if (!table_) return;
  store_->Unmap(0, tableSize_, false, const_cast<uint8_t*>(table_));
  table_ = nullptr;
}

void ZOLTableTransform::ApplyPacked(const void* source, void* destination, uint32_t count,
                                    uint32_t sourcePacking, uint32_t destinationPacking) {
  if (!table_) Throw(kErrGen);
  const uint64_t n = entries_;
  const size_t width = destinationPacking == packing::kG15K ? 1 : 4;  // 16-bit words per entry
  const uint16_t* table = reinterpret_cast<const uint16_t*>(table_);
  uint16_t* out = static_cast<uint16_t*>(destination);
  auto put = [&](uint32_t i, uint64_t e) {
    std::memcpy(out + width * i, table + width * e, width * 2);
  };
  if (n == 1) {
    for (uint32_t i = 0; i < count; ++i) put(i, 0);
    return;
  }
  if (sourcePacking == packing::kG8K0) {
    const uint8_t* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < count; ++i) put(i, in[i]);
    return;
  }
  const uint16_t* in = static_cast<const uint16_t*>(source);
  if (!interpolate_) {
    // 64 bits: 32767 x n passes 32 bits for tables of more than 131073 entries.
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t v = in[i] < 32767 ? in[i] : 32767;
      put(i, (v * n) >> 15);
    }
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t v = in[i] < 32768 ? in[i] : 32768;
    const uint64_t p = v * n, e = p >> 15, f = p & 32767;
    // Entry e sits at input e / n: past the last entry there is nothing to interpolate
    // toward, so the last interval and 1.0 itself take the last entry.
    if (e >= n - 1) {
      put(i, n - 1);
    } else if (f == 0) {
      put(i, e);
    } else {
      const uint16_t* a = table + width * e;
      for (size_t w = 0; w < width; ++w) out[width * i + w] = Between(a[w], a[width + w], f);
    }
  }
}

}  // namespace zol
