// The two over-range forms that hold other transforms. In-range pixels pass through 8 bits and a
// fast form; runs with a channel outside 0..1 go to a float transform so that they keep their
// precision. Their buffers are taken per call: nothing of an application stays in the object.
#include <cstring>

#include "core/globals.h"
#include "kernels/encoding_kernels.h"
#include "optimized/optimized_transforms.h"

namespace zol {

namespace {

constexpr uint32_t kFloatPixelBytes = 16;  // 'fRGB': a pad float, then R, G, B
constexpr uint32_t kBytePixelBytes = 4;    // 'prgb'

// Out of range: a channel below 0 or above 1. A channel that is not a number fails both
// comparisons and so counts as in range (it takes the 8-bit path, whose conversion clamps it).
bool IsOutOfRange(const uint8_t* pixel) {
  float v[3];
  std::memcpy(v, pixel + 4, sizeof v);
  for (float x : v)
    if (x < 0.0f || x > 1.0f) return true;
  return false;
}

// The number of pixels from p on, at most limit, whose range test answers `outside`.
uint32_t RunOf(const uint8_t* p, uint32_t limit, bool outside) {
  uint32_t n = 0;
  while (n < limit && IsOutOfRange(p + uint64_t(n) * kFloatPixelBytes) == outside) ++n;
  return n;
}

// A block of the context's memory, given back on every path.
class ContextBuffer {
 public:
  ContextBuffer(ZOLGlobals* context, uint64_t size)
      : context_(context), data_(static_cast<uint8_t*>(context->AllocBuffer(size))) {}
  ~ContextBuffer() { context_->FreeBuffer(data_); }
  ContextBuffer(const ContextBuffer&) = delete;
  ContextBuffer& operator=(const ContextBuffer&) = delete;
  uint8_t* data() const { return data_; }

 private:
  ZOLGlobals* context_;
  uint8_t* data_;
};

void FloatToBytes(const void* source, void* destination, uint32_t count) {
  gKernelTable.Get<ConvertKernel>(slot::ConvertFRGBToPrgb)(source, destination, count);
}

void BytesToFloat(const void* source, void* destination, uint32_t count) {
  gKernelTable.Get<ConvertKernel>(slot::ConvertPrgbToFRGB)(source, destination, count);
}

// Adopts a new reference into `field` once it is locked; a failed lock releases it.
void HoldLocked(ZOLTransform*& field, ZOLTransform* transform) {
  try {
    transform->Lock();
  } catch (...) {
    transform->Release();
    throw;
  }
  field = transform;
}

// Unlock, release and clear, for a field that is set.
void DropHeld(ZOLTransform*& field) {
  ZOLTransform* held = field;
  if (!held) return;
  field = nullptr;
  held->Unlock();
  held->Release();
}

}  // namespace

// ---- matrix form ------------------------------------------------------------------------------

ZOLOptimizedMatrixRGBtoRGBOverRange::ZOLOptimizedMatrixRGBtoRGBOverRange(
    ZOLGlobals* context, const ZOLMatrixShaperRGBtoRGBOverRange& record)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kRGB, optimized::kRGB, 0, 0, 1),
      record_(record) {
  nativeSource_[0] = packing::kFRGB;
  nativeDestination_[0] = packing::kFRGB;
}

ZOLOptimizedMatrixRGBtoRGBOverRange::~ZOLOptimizedMatrixRGBtoRGBOverRange() {
  try {
    DropHeld(source_);
    DropHeld(inRange_);
  } catch (...) {
    // An unlock refused here has nothing left to protect: the object is going away.
  }
}

void ZOLOptimizedMatrixRGBtoRGBOverRange::ReleaseReferences() {
  DropHeld(source_);
  DropHeld(inRange_);
}

void ZOLOptimizedMatrixRGBtoRGBOverRange::HoldSource(ZOLTransform* source) {
  DropHeld(source_);
  HoldLocked(source_, source);
}

void ZOLOptimizedMatrixRGBtoRGBOverRange::HoldInRangeForm(ZOLTransform* inRange) {
  DropHeld(inRange_);
  HoldLocked(inRange_, inRange);
}

void ZOLOptimizedMatrixRGBtoRGBOverRange::ApplyNative(const void* source, void* destination,
                                                      uint32_t count, uint32_t, uint32_t) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t left = count;
  while (left > 0) {
    const uint32_t outside = RunOf(s, left, true);
    if (outside > 0) {
      source_->ApplyPacked(s, d, outside, packing::kFRGB, packing::kFRGB);
      s += uint64_t(outside) * kFloatPixelBytes;
      d += uint64_t(outside) * kFloatPixelBytes;
      left -= outside;
    }
    const uint32_t inside = RunOf(s, left, false);
    if (inside > 0) {
      const uint64_t bytes = uint64_t(inside) * kBytePixelBytes;
      if (bytes > 0xFFFFFFFFu) Throw(kErrMemF);
      ContextBuffer in(Owner(), bytes), out(Owner(), bytes);
      FloatToBytes(s, in.data(), inside);
      inRange_->ApplyPacked(in.data(), out.data(), inside, packing::kPrgb, packing::kPrgb);
      BytesToFloat(out.data(), d, inside);
      s += uint64_t(inside) * kFloatPixelBytes;
      d += uint64_t(inside) * kFloatPixelBytes;
      left -= inside;
    }
  }
}

// ---- concatenation form -------------------------------------------------------------------------

namespace {
constexpr uint32_t kConcatBufferBytes = 1024;
constexpr uint32_t kConcatInRangeRun = kConcatBufferBytes / kBytePixelBytes;  // 256 pixels
}  // namespace

ZOLOptimizedRGBtoRGBOverRangeConcat::ZOLOptimizedRGBtoRGBOverRangeConcat(ZOLGlobals* context)
    : ZOLTransform(context, nullptr, kColorTransform, optimized::kRGB, optimized::kRGB, 0, 0, 1) {
  nativeSource_[0] = packing::kFRGB;
  nativeDestination_[0] = packing::kPrgb;
}

ZOLOptimizedRGBtoRGBOverRangeConcat::~ZOLOptimizedRGBtoRGBOverRangeConcat() {
  try {
    DropHeld(concat_);
    DropHeld(fastForm_);
  } catch (...) {
    // As above: nothing is left to protect.
  }
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::ReleaseReferences() {
  DropHeld(concat_);
  DropHeld(fastForm_);
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::HoldConcatenation(ZOLTransform* concatenation) {
  DropHeld(concat_);
  HoldLocked(concat_, concatenation);
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::HoldFastForm(ZOLTransform* fastForm) {
  DropHeld(fastForm_);
  HoldLocked(fastForm_, fastForm);
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::Reload() {
  if (concat_) concat_->Lock();
  try {
    if (fastForm_) fastForm_->Lock();
  } catch (...) {
    if (concat_) concat_->Unlock();
    throw;
  }
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::Purge() {
  if (concat_) concat_->Unlock();
  if (fastForm_) fastForm_->Unlock();
}

void ZOLOptimizedRGBtoRGBOverRangeConcat::ApplyNative(const void* source, void* destination,
                                                      uint32_t count, uint32_t, uint32_t) {
  ContextBuffer buffer(Owner(), kConcatBufferBytes);
  const auto* s = static_cast<const uint8_t*>(source);
  auto* d = static_cast<uint8_t*>(destination);
  uint32_t left = count;
  while (left > 0) {
    const uint32_t outside = RunOf(s, left, true);
    if (outside > 0) {
      ZOLBufferDescriptor from{}, to{};
      from.packing = packing::kFRGB;
      from.channel[0].address = reinterpret_cast<uint64_t>(s);
      to.packing = packing::kPrgb;
      to.channel[0].address = reinterpret_cast<uint64_t>(d);
      concat_->Apply(from, to, 1, outside, 0, &Owner()->stackGuard);
      s += uint64_t(outside) * kFloatPixelBytes;
      d += uint64_t(outside) * kBytePixelBytes;
      left -= outside;
    }
    const uint32_t inside = RunOf(s, left < kConcatInRangeRun ? left : kConcatInRangeRun, false);
    if (inside > 0) {
      FloatToBytes(s, buffer.data(), inside);
      fastForm_->ApplyPacked(buffer.data(), d, inside, packing::kPrgb, packing::kPrgb);
      s += uint64_t(inside) * kFloatPixelBytes;
      d += uint64_t(inside) * kBytePixelBytes;
      left -= inside;
    }
  }
}

}  // namespace zol
