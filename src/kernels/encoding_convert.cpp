// The general converter between pixel packings. It never changes the colour: it only moves
// between encodings of one colour model. An exact pair goes through its direct converter;
// any other pair goes through the canonical form of one of the two packings, in place in the
// destination when the intermediate has the destination's pixel size, else through a stack
// buffer.
#include <array>
#include "core/exception.h"
#include "kernels/encoding_direct_kernels.h"
#include "kernels/encoding_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"

namespace zol {

namespace {

using CopyCheckedKernel = uint32_t(const void* source, void* destination, uint64_t size,
                                   uint64_t count);
using CopyInvertedKernel = void(const uint8_t* source, uint8_t* destination, uint64_t count);

enum class Via : uint8_t {
  Slot,         // a converter slot
  SlotDither,   // a dithered slot and the plain slot after it
  Func,         // a converter without a slot
  FuncDither,   // a dithered and a plain converter without slots
  Invert,       // every byte inverted, through the inverted-copy slot
  Copy,         // bytes copied unchanged, through the checked-copy slot
};

struct DirectPair {
  uint32_t source = 0;
  uint32_t destination = 0;
  Via via = Via::Func;
  int slot = 0;
  uint32_t bytesPerPixel = 0;  // of the inverted or copied pixels
  ConvertKernel* plain = nullptr;
  DitherKernel* dither = nullptr;
};

// Room for the direct pairs; the table of this engine holds 111 of them.
constexpr size_t kDirectPairCapacity = 128;

class DirectPairTable {
 public:
  DirectPairTable() {
    using namespace packing;
    // 15-bit to 8-bit, dithered or plain.
    Dither(kG15K, kG8K0, 104);
    Dither(kG15K, kPrgb, 106);
    Dither(k2CLR, k2clr, 108);
    Dither(kPRGB, kPrgb, 110);
    Dither(kPABC, kPabc, 110);
    Dither(kABCD, k4clr, 112);
    Dither(kABCD, kAbcd, 112);
    Dither(kCMYK, kCmyk8, 112);
    for (uint32_t n = 5; n <= 15; ++n) Dither(NClr15(n), NClr8(n), int(104 + 2 * n));
    Dither(kPLAB, kPlab, 136);
    // Float to 8-bit.
    Dither(kFRGB, kPrgb, slot::ConvertFRGBToPrgbDithered);
    Dither(kFRGB, kPabc, slot::ConvertFRGBToPrgbDithered);
    Add({kGfk0, kG8K0, Via::FuncDither, 0, 0, FloatGrayToGray8, DitherFloatGrayToGray8});
    // 8-bit to 15-bit expansion.
    Func(kG8K0, kG15K, direct::Gray8ToGray15);
    Func(kG8K0, kPRGB, direct::Gray8ToRGB15);
    Func(kPlab, kPLAB, direct::Lab8ToLab15);
    Func(kAbcd, kABCD, direct::Expand8To15xN(4));
    Func(kCmyk8, kCMYK, direct::Expand8To15xN(4));
    Slot(kPrgb, kPRGB, slot::ConvertPrgbToPRGB);
    Slot(kPabc, kPABC, slot::ConvertPrgbToPRGB);
    for (uint32_t n = 5; n <= 15; ++n) Func(NClr8(n), NClr15(n), direct::Expand8To15xN(n));
    // 15-bit and 16-bit repacking.
    Func(kG15K, kPRGB, direct::Gray15ToRGB15);
    Func(k3CLR, kPRGB, direct::Unpadded15ToPadded15);
    Func(k3CLR, kPABC, direct::Unpadded15ToPadded15);
    Func(kPABC, k3CLR, direct::Padded15ToUnpadded15);
    Func(kXRGB, kPRGB, direct::Wide16ToRGB15);
    Func(kXRGB, kPABC, direct::Wide16ToRGB15);
    Func(kPRGB, kXRGB, direct::RGB15ToWide16);
    // 8-bit repacking.
    Func(kRgb, kPrgb, direct::Unpadded8ToPadded8);
    Func(kAbc, kPabc, direct::Unpadded8ToPadded8);
    Func(k3clr, kPabc, direct::Unpadded8ToPadded8);
    Func(kLab, kPlab, direct::Unpadded8ToPadded8);
    Func(kPrgb, kRgb, direct::Padded8ToUnpadded8);
    Func(kPabc, kAbc, direct::Padded8ToUnpadded8);
    Func(kPabc, k3clr, direct::Padded8ToUnpadded8);
    Func(kPlab, kLab, direct::Padded8ToUnpadded8);
    Func(kG8K0, kPrgb, direct::Gray8ToRGB8);
    // Polarity and copies.
    Add({kG8K0, kG8W0, Via::Invert, 0, 1});
    Add({kG8W0, kG8K0, Via::Invert, 0, 1});
    Add({kCmyk8, kCmyw, Via::Invert, 0, 4});
    Add({kCmyw, kCmyk8, Via::Invert, 0, 4});
    Add({kABCD, k4CLR, Via::Copy, 0, 8});
    Add({k4CLR, kABCD, Via::Copy, 0, 8});
    Add({k4CLR, kCMYK, Via::Copy, 0, 8});
    // Float conversions.
    Slot(kFRGB, kPRGB, slot::ConvertFRGBToPRGB);
    Slot(kFRGB, kPABC, slot::ConvertFRGBToPRGB);
    Slot(kPrgb, kFRGB, slot::ConvertPrgbToFRGB);
    Slot(kPRGB, kFRGB, slot::ConvertPRGBToFRGB);
    Func(kGfk0, kG15K, direct::FloatGrayToGray15);
    Func(kG15K, kGfk0, direct::Gray15ToFloatGray);
    Func(kG8K0, kGfk0, direct::Gray8ToFloatGray);
    Func(kFXYZ, kPXYZ, direct::FloatXYZToXYZ15);
    Func(kPXYZ, kFXYZ, direct::XYZ15ToFloatXYZ);
    // External-engine records, both directions.
    Both(kCS01, kG15K, direct::GrayRecordToGray15, direct::Gray15ToGrayRecord);
    Both(kCS02, kPRGB, direct::RGBRecordToRGB15, direct::RGB15ToRGBRecord);
    Both(kCS03, kCMYK, direct::CMYKRecordToCMYK15, direct::CMYK15ToCMYKRecord);
    Both(kCS04, kPLAB, direct::LabRecordToLab15, direct::Lab15ToLabRecord);
    Both(kCS05, kPLAB, direct::LegacyLabRecordToLab15, direct::Lab15ToLegacyLabRecord);
    Both(kCS06, kPXYZ, direct::XYZRecordToXYZ15, direct::XYZ15ToXYZRecord);
    Both(kCS07, kPABC, direct::RGBRecordToRGB15, direct::RGB15ToRGBRecord);
    Both(kCS08, kABCD, direct::FourRecordToFour15, direct::Four15ToFourRecord);
    for (uint32_t n = 5; n <= 15; ++n)
      Both(ExternalNClr(n), NClr8(n), direct::NRecordToN8(n), direct::N8ToNRecord(n));
  }

  const DirectPair* Find(uint32_t source, uint32_t destination) const {
    for (size_t i = 0; i < size_; ++i)
      if (pairs_[i].destination == destination && pairs_[i].source == source) return &pairs_[i];
    return nullptr;
  }
  size_t size() const { return size_; }

 private:
  void Add(const DirectPair& p) {
    if (size_ < pairs_.size()) pairs_[size_++] = p;
  }
  void Dither(uint32_t s, uint32_t d, int ditherSlot) { Add({s, d, Via::SlotDither, ditherSlot}); }
  void Slot(uint32_t s, uint32_t d, int slotNumber) { Add({s, d, Via::Slot, slotNumber}); }
  void Func(uint32_t s, uint32_t d, ConvertKernel* f) { Add({s, d, Via::Func, 0, 0, f}); }
  void Both(uint32_t record, uint32_t engine, ConvertKernel* from, ConvertKernel* to) {
    Func(record, engine, from);
    Func(engine, record, to);
  }

  std::array<DirectPair, kDirectPairCapacity> pairs_{};
  size_t size_ = 0;
};

const DirectPairTable& DirectPairs() {
  static const DirectPairTable table;
  return table;
}

void CheckedCopy(const void* source, void* destination, uint64_t bytes) {
  if (gKernelTable.Get<CopyCheckedKernel>(slot::CopyChecked)(source, destination, bytes, bytes))
    Throw(kErrParm);
}

}  // namespace

uint32_t DirectPairCount() { return uint32_t(DirectPairs().size()); }

bool ConvertDirectPair(const void* source, void* destination, uint32_t count,
                       uint32_t sourcePacking, uint32_t destinationPacking, bool dither,
                       ZOLStackGuard* guard) {
  const DirectPair* p = DirectPairs().Find(sourcePacking, destinationPacking);
  if (!p) return false;
  switch (p->via) {
    case Via::Slot:
      gKernelTable.Get<ConvertKernel>(p->slot)(source, destination, count);
      break;
    case Via::SlotDither:
      if (dither)
        gKernelTable.Get<DitherKernel>(p->slot)(source, destination, count, DitherSeed(guard));
      else
        gKernelTable.Get<ConvertKernel>(p->slot + 1)(source, destination, count);
      break;
    case Via::Func:
      p->plain(source, destination, count);
      break;
    case Via::FuncDither:
      if (dither)
        p->dither(source, destination, count, DitherSeed(guard));
      else
        p->plain(source, destination, count);
      break;
    case Via::Invert:
      gKernelTable.Get<CopyInvertedKernel>(slot::CopyInverted)(
          static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination),
          uint64_t(p->bytesPerPixel) * count);
      break;
    case Via::Copy:
      // In place the bytes are already where they belong.
      if (source != destination) CheckedCopy(source, destination, uint64_t(p->bytesPerPixel) * count);
      break;
  }
  return true;
}

bool ConvertThroughBuffer(const void* source, void* destination, uint32_t count,
                          uint32_t sourcePacking, uint32_t intermediatePacking,
                          uint32_t destinationPacking, uint32_t dither, ZOLStackGuard* guard) {
  const int32_t sourceSize = GetPackingBytesPerPixel(sourcePacking);
  const int32_t middleSize = GetPackingBytesPerPixel(intermediatePacking);
  const int32_t destinationSize = GetPackingBytesPerPixel(destinationPacking);
  // An intermediate without pixels would give no chunk; such a route does not exist.
  if (middleSize <= 0 || sourceSize < 0 || destinationSize < 0) return false;
  ZOLStackBuffer buffer(guard);  // checks the stack when the guard's check is on
  const uint32_t chunk = buffer.size / uint32_t(middleSize);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (uint32_t remaining = count; remaining;) {
    const uint32_t n = remaining < chunk ? remaining : chunk;
    if (!ConvertPixels(s, buffer.data, n, sourcePacking, intermediatePacking, dither, guard))
      return false;
    if (!ConvertPixels(buffer.data, d, n, intermediatePacking, destinationPacking, dither, guard))
      return false;
    s += size_t(n) * uint32_t(sourceSize);
    d += size_t(n) * uint32_t(destinationSize);
    remaining -= n;
  }
  return true;
}

uint32_t ConvertPixels(const void* source, void* destination, uint32_t count,
                       uint32_t sourcePacking, uint32_t destinationPacking, uint32_t dither,
                       ZOLStackGuard* guard) {
  if (sourcePacking == destinationPacking) {
    if (source == destination) return 1;
    const int32_t size = GetPackingBytesPerPixel(sourcePacking);
    if (size <= 0) return 0;  // 'null', or a code without a size: nothing to copy
    const uint64_t bytes = SamePackingCopyBytes(size, count);
    if (bytes == 0) return 0;
    CheckedCopy(source, destination, bytes);
    return 1;
  }
  if (ConvertDirectPair(source, destination, count, sourcePacking, destinationPacking,
                        dither != 0, guard))
    return 1;
  // Only one intermediate is tried: the source's canonical form, or else the destination's.
  uint32_t middle = GetCanonicalPacking(sourcePacking);
  if (middle == sourcePacking) {
    middle = GetCanonicalPacking(destinationPacking);
    if (middle == sourcePacking || middle == destinationPacking) return 0;
  }
  if (GetPackingBytesPerPixel(middle) == GetPackingBytesPerPixel(destinationPacking)) {
    if (!ConvertPixels(source, destination, count, sourcePacking, middle, dither, guard)) return 0;
    return ConvertPixels(destination, destination, count, middle, destinationPacking, dither, guard);
  }
  return ConvertThroughBuffer(source, destination, count, sourcePacking, middle,
                              destinationPacking, dither, guard)
             ? 1
             : 0;
}

}  // namespace zol
