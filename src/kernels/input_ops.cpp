// Input operations: unpack count source pixels of one encoding into working floats, one working
// pixel per source pixel. Channels the encoding lacks are 0. The padded three-channel 8-bit and
// 15-bit forms can collapse runs of identical pixels while they unpack.
#include <bit>
#include <cstring>
#include "core/float_mode.h"
#include "kernels/kernel_math.h"
#include "kernels/memory_kernels.h"
#include "kernels/pipeline_kernels.h"

namespace zol::portable {

namespace {

template <class T>
inline T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));  // source buffers need not be aligned to their sample size
  return v;
}

inline bool SameBits3(const float* a, const float* b) { return std::memcmp(a, b, 12) == 0; }

// Channels beyond the unpacked ones: at stride 4 each pixel is written whole, at other strides
// the block is cleared first.
inline void ClearIfWide(float* data, uint32_t count, uint32_t stride) {
  if (stride != 4) CallFillBytes(data, uint64_t(count) * stride * sizeof(float), 0);
}

template <uint32_t kChannels>
inline void PadTo4(float* d, uint32_t stride) {
  if (stride == 4)
    for (uint32_t k = kChannels; k < 4; ++k) d[k] = 0.0f;
}

// Generic unpacking: kChannels samples of type T per pixel starting at element kFirst of a
// kElems-element source pixel, each converted by conv(channel, sample).
template <uint32_t kChannels, uint32_t kElems, uint32_t kFirst, class T, class Conv>
void Unpack(const void* source, float* data, uint32_t count, uint32_t stride, Conv conv) {
  ClearIfWide(data, count, stride);
  const auto* s = static_cast<const unsigned char*>(source);
  for (uint32_t p = 0; p < count; ++p, s += kElems * sizeof(T)) {
    float* d = data + size_t(p) * stride;
    for (uint32_t k = 0; k < kChannels; ++k) d[k] = conv(k, Load<T>(s + (kFirst + k) * sizeof(T)));
    PadTo4<kChannels>(d, stride);
  }
}

// The padded three-channel forms: unpack(p, out) gives pixel p's three working values. With
// runs, a pixel equal in all three values to the current one extends its run (up to 255
// further pixels), which is exactly what the separate compression pass would make.
template <class UnpackPixel>
void UnpackPadded3(float* data, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                   uint8_t runFlag, UnpackPixel unpack) {
  if (runFlag && count >= 2 && stride == 4) {
    float current[3];
    unpack(0, current);
    uint32_t run = 0, kept = 0;
    auto emit = [&] {
      float* d = data + size_t(kept) * 4;
      d[0] = current[0], d[1] = current[1], d[2] = current[2], d[3] = 0.0f;
      strip->runs[kept++] = static_cast<uint8_t>(run);
    };
    for (uint32_t j = 1; j < count; ++j) {
      float next[3];
      unpack(j, next);
      if (run < 255 && SameBits3(next, current)) {
        ++run;
        continue;
      }
      emit();
      std::memcpy(current, next, sizeof current);
      run = 0;
    }
    emit();
    strip->kept = kept;
    return;
  }
  ClearIfWide(data, count, stride);
  for (uint32_t p = 0; p < count; ++p) {
    float* d = data + size_t(p) * stride;
    unpack(p, d);
    if (stride == 4) d[3] = 0.0f;
  }
  strip->kept = runFlag ? count : 0;
}

inline float From15(uint16_t v) { return float(v > 32768 ? 32768 : v) * kInv32768; }

template <uint32_t kChannels>
void In8Bit(const uint8_t* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
            const ZOLPixelOp* op, uint8_t) {
  const auto& tables = op->params.inputTables.table;
  Unpack<kChannels, kChannels, 0, uint8_t>(source, strip->samples->data(), count, stride,
                                           [&](uint32_t k, uint8_t v) { return tables[k][v]; });
}

void In8Bit3(const uint8_t* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
             const ZOLPixelOp* op, uint8_t runFlag) {
  const float* const* t = op->params.inputTables.table;
  UnpackPadded3(strip->samples->data(), strip, count, stride, runFlag,
                [&](uint32_t p, float* out) {
                  const uint8_t* s = source + size_t(p) * 4;
                  out[0] = t[0][s[1]], out[1] = t[1][s[2]], out[2] = t[2][s[3]];
                });
}

template <uint32_t kChannels>
void In15Bit(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
             uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<kChannels, kChannels, 0, uint16_t>(source, strip->samples->data(), count, stride,
                                            [](uint32_t, uint16_t v) { return From15(v); });
}

void In15Bit3(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
              uint8_t runFlag) {
  ZOLFloatModeGuard guard;
  const auto* s = static_cast<const unsigned char*>(source);
  UnpackPadded3(strip->samples->data(), strip, count, stride, runFlag,
                [&](uint32_t p, float* out) {
                  const unsigned char* px = s + size_t(p) * 8;
                  for (int k = 0; k < 3; ++k) out[k] = From15(Load<uint16_t>(px + 2 + 2 * k));
                });
}

}  // namespace

InputOp8Fn* const kIn8Bit[15] = {In8Bit<1>,  In8Bit<2>,  In8Bit3,     In8Bit<4>,  In8Bit<5>,
                                 In8Bit<6>,  In8Bit<7>,  In8Bit<8>,   In8Bit<9>,  In8Bit<10>,
                                 In8Bit<11>, In8Bit<12>, In8Bit<13>,  In8Bit<14>, In8Bit<15>};

InputOpFn* const kIn15Bit[15] = {In15Bit<1>,  In15Bit<2>,  In15Bit3,    In15Bit<4>,  In15Bit<5>,
                                 In15Bit<6>,  In15Bit<7>,  In15Bit<8>,  In15Bit<9>,  In15Bit<10>,
                                 In15Bit<11>, In15Bit<12>, In15Bit<13>, In15Bit<14>, In15Bit<15>};

void OpIn15BitInverted4(const void* source, ZOLStripBuffers* strip, uint32_t count,
                        uint32_t stride, uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<4, 4, 0, uint16_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint16_t v) {
                              return float(32768 - (v > 32768 ? 32768 : v)) * kInv32768;
                            });
}

void OpIn16BitPadded3(const void* source, ZOLStripBuffers* strip, uint32_t count,
                      uint32_t stride, uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 4, 1, uint16_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint16_t v) { return float(v) * kInv65535; });
}

namespace {
// Function objects, not functions: Unpack gets a type it can inline instead of a pointer that
// it would call for every sample.
constexpr auto Clamp01 = [](uint32_t, float x) { return kmath::Clamp01(x); };
constexpr auto XYZClamp = [](uint32_t, float x) {
  return kmath::Clamp(x, 0.0f, kXYZMax) * kXYZToWorking;
};
constexpr auto XYZ = [](uint32_t, float x) { return x * kXYZToWorking; };
}  // namespace

void OpInFloat1Clamp(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                     uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<1, 1, 0, float>(source, strip->samples->data(), count, stride, Clamp01);
}

void OpInFloatPadded3Clamp(const void* source, ZOLStripBuffers* strip, uint32_t count,
                           uint32_t stride, uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 4, 1, float>(source, strip->samples->data(), count, stride, Clamp01);
}

void OpInFloatXYZClamp(const void* source, ZOLStripBuffers* strip, uint32_t count,
                       uint32_t stride, uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 4, 1, float>(source, strip->samples->data(), count, stride, XYZClamp);
}

// The plain float forms copy bit patterns, so they load the words as integers.
void OpInFloat1(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<1, 1, 0, uint32_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint32_t w) { return std::bit_cast<float>(w); });
}

void OpInFloatPadded3(const void* source, ZOLStripBuffers* strip, uint32_t count,
                      uint32_t stride, uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 4, 1, uint32_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint32_t w) { return std::bit_cast<float>(w); });
}

void OpInFloatXYZ(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                  uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 4, 1, float>(source, strip->samples->data(), count, stride, XYZ);
}

void OpIn16BitWide1(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                    uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<1, 8, 0, uint16_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint16_t v) { return float(v) * kInv65535; });
}

void OpIn16BitWide3(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                    uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 8, 0, uint16_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint16_t v) { return float(v) * kInv65535; });
}

void OpIn16BitWide4(const void* source, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                    uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<4, 8, 0, uint16_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t, uint16_t v) { return float(v) * kInv65535; });
}

void OpIn16BitWideLab(const void* source, ZOLStripBuffers* strip, uint32_t count,
                      uint32_t stride, uint8_t) {
  ZOLFloatModeGuard guard;
  Unpack<3, 8, 0, uint16_t>(source, strip->samples->data(), count, stride,
                            [](uint32_t k, uint16_t v) {
                              return float(v) * (k == 0 ? kInv65535 : kInv65792);
                            });
}

}  // namespace zol::portable
