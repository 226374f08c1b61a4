// The working buffer of the float pipeline: float samples pixel after pixel, each pixel padded
// to a multiple of four floats, held inside the object (it never allocates). A strip holds at
// most 4096 bytes of samples for up to four channels and 16384 bytes for more.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zol {

class ZOLFloatSampleBlock {
 public:
  static constexpr size_t kStorageBytes = 16384;

  // channels must be 1..128; requested is the number of pixels the caller means to run.
  ZOLFloatSampleBlock(uint32_t channels, int32_t requested);
  ZOLFloatSampleBlock(const ZOLFloatSampleBlock&) = delete;
  ZOLFloatSampleBlock& operator=(const ZOLFloatSampleBlock&) = delete;

  float* data() const { return data_; }
  int32_t capacity() const { return capacity_; }
  uint32_t stride() const { return stride_; }

  float& At(uint32_t pixel, uint32_t channel) { return data_[size_t(pixel) * stride_ + channel]; }
  float At(uint32_t pixel, uint32_t channel) const {
    return data_[size_t(pixel) * stride_ + channel];
  }

  // The getters do not clamp: out-of-range samples give out-of-range integers.
  int64_t Get8(uint32_t pixel, uint32_t channel) const;
  int64_t Get16(uint32_t pixel, uint32_t channel) const;
  int64_t Get15(uint32_t pixel, uint32_t channel) const;
  double GetDouble(uint32_t pixel, uint32_t channel) const;
  int32_t GetFixed20(uint32_t pixel, uint32_t channel) const;
  void Set8(uint32_t pixel, uint32_t channel, uint8_t v);
  void Set16(uint32_t pixel, uint32_t channel, uint16_t v);
  void Set15(uint32_t pixel, uint32_t channel, uint16_t v);
  void SetDouble(uint32_t pixel, uint32_t channel, double v);

 private:
  float* data_;
  int32_t capacity_;
  uint32_t stride_;
  alignas(8) unsigned char storage_[kStorageBytes + 31];
};

}  // namespace zol
