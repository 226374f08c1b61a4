#include "kernels/float_sample_block.h"

namespace zol {

ZOLFloatSampleBlock::ZOLFloatSampleBlock(uint32_t channels, int32_t requested) {
  const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_);
  data_ = reinterpret_cast<float*>((raw + 31) & ~uintptr_t(31));
  stride_ = (channels + 3) & ~3u;
  // Up to four channels only a quarter of the storage is used, which keeps such strips small
  // enough for the 256-byte run buffer of the runner.
  const uint32_t budget = channels <= 4 ? 4096 : 16384;
  const uint32_t fit = stride_ == 0 ? 0 : (budget / (stride_ * 4)) & ~31u;
  capacity_ = static_cast<int32_t>(fit);
  // A negative request would make the capacity negative; it counts as no pixels.
  if (requested < capacity_) capacity_ = requested < 0 ? 0 : requested;
}

int64_t ZOLFloatSampleBlock::Get8(uint32_t p, uint32_t c) const {
  return static_cast<int64_t>(double(At(p, c)) * 255.0 + 0.5);
}
int64_t ZOLFloatSampleBlock::Get16(uint32_t p, uint32_t c) const {
  return static_cast<int64_t>(double(At(p, c)) * 65535.0 + 0.5);
}
int64_t ZOLFloatSampleBlock::Get15(uint32_t p, uint32_t c) const {
  return static_cast<int64_t>(double(At(p, c)) * 32768.0 + 0.5);
}
double ZOLFloatSampleBlock::GetDouble(uint32_t p, uint32_t c) const { return At(p, c); }
int32_t ZOLFloatSampleBlock::GetFixed20(uint32_t p, uint32_t c) const {
  const float product = At(p, c) * 1048576.0f;  // single-precision product, then widened
  return static_cast<int32_t>(double(product) + 0.5);
}
void ZOLFloatSampleBlock::Set8(uint32_t p, uint32_t c, uint8_t v) {
  At(p, c) = static_cast<float>(double(v) / 255.0);
}
void ZOLFloatSampleBlock::Set16(uint32_t p, uint32_t c, uint16_t v) {
  At(p, c) = float(v) / 65535.0f;
}
void ZOLFloatSampleBlock::Set15(uint32_t p, uint32_t c, uint16_t v) {
  At(p, c) = static_cast<float>(double(v) * (1.0 / 32768.0));
}
void ZOLFloatSampleBlock::SetDouble(uint32_t p, uint32_t c, double v) {
  At(p, c) = static_cast<float>(v);
}

}  // namespace zol
