// Output operations: pack count working pixels into the destination encoding. Values are
// clamped to 0..1 (NaN to 0) and rounded half up in single precision. The padded three-channel
// 15-bit and 16-bit forms expand a run-length-compressed strip while they pack it.
#include <bit>
#include <cstring>
#include "core/float_mode.h"
#include "kernels/kernel_math.h"
#include "kernels/pipeline_kernels.h"

namespace zol::portable {

namespace {

template <class T>
inline void Store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof(T));  // destination buffers need not be aligned to their sample size
}

// The scale makes 1.0 a full 32768, not 32767. Adding 0.5 before the truncating cast gives
// 32768.5, which is cut to 32768 and still fits in 16 bits; 0.5 gives 16384.
inline uint16_t To15(float x) {
  return static_cast<uint16_t>(kmath::Clamp01(x) * 32768.0f + 0.5f);
}
inline uint16_t To16(float x) {
  return static_cast<uint16_t>(kmath::Clamp01(x) * 65535.0f + 0.5f);
}
// On this scale 1.0 is 65792, more than 16 bits hold, so the value is rounded in 32 bits and then
// capped: 0.5 gives 32896, while 1.0 gives 65792 and is stored as 65535. Without the cap the
// narrowing cast would wrap 65792 to 256.
inline uint16_t ToLabAB16(float x) {
  const uint32_t v = static_cast<uint32_t>(kmath::Clamp01(x) * 65792.0f + 0.5f);
  return static_cast<uint16_t>(v > 65535 ? 65535 : v);
}

// Packs one pixel: kChannels samples at element kFirst of a kElems-element destination pixel.
// Elements before kFirst (the pad) and from kFirst + kChannels up to kZeroTo are written as 0;
// later elements are left as they were.
template <uint32_t kChannels, uint32_t kElems, uint32_t kFirst, uint32_t kZeroTo, class T,
          class Conv>
inline void PackPixel(unsigned char* d, const float* s, Conv conv) {
  for (uint32_t e = 0; e < kFirst; ++e) Store<T>(d + e * sizeof(T), T(0));
  for (uint32_t k = 0; k < kChannels; ++k) Store<T>(d + (kFirst + k) * sizeof(T), conv(k, s[k]));
  // With one channel at element 0 and kZeroTo 4, elements 1 to 3 become 0; in an 8-element pixel,
  // elements 4 to 7 keep their old contents.
  for (uint32_t e = kFirst + kChannels; e < kZeroTo; ++e) Store<T>(d + e * sizeof(T), T(0));
}

// Takes one strip pixel per destination pixel and ignores kept and runs, so the strip has to hold
// count separate pixels. stride counts floats between strip pixels, while the destination advances
// by kElems whole elements, including any left unwritten.
template <uint32_t kChannels, uint32_t kElems, uint32_t kFirst, uint32_t kZeroTo, class T,
          class Conv>
void Pack(void* destination, const ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
          Conv conv) {
  const float* data = strip->samples->data();
  auto* d = static_cast<unsigned char*>(destination);
  for (uint32_t p = 0; p < count; ++p, d += kElems * sizeof(T))
    PackPixel<kChannels, kElems, kFirst, kZeroTo, T>(d, data + size_t(p) * stride, conv);
}

// Padded three-channel 16-bit words with run expansion: kept pixel i is packed once and its
// destination pixel repeated runs[i] more times.
template <class Conv>
void PackPadded3Expanding(void* destination, const ZOLStripBuffers* strip, uint32_t count,
                          uint32_t stride, Conv conv) {
  // Equal counts mean that no pixel was collapsed, so runs need not be read.
  if (strip->kept == count) {
    Pack<3, 4, 1, 4, uint16_t>(destination, strip, count, stride, conv);
    return;
  }
  const float* data = strip->samples->data();
  auto* d = static_cast<unsigned char*>(destination);
  // The loop is bounded by kept, not by count, so kept plus the sum of runs[0..kept-1] has to
  // equal count. With count 5, kept 2 and runs 3 and 0, it writes 4 + 1 pixels, which is 40 bytes.
  for (uint32_t i = 0; i < strip->kept; ++i) {
    PackPixel<3, 4, 1, 4, uint16_t>(d, data + size_t(i) * stride, conv);
    // Repeats are copied from the packed pixel, so a run is converted once. d has already moved
    // past that pixel, so source and destination of the 8-byte copies never overlap.
    unsigned char* first = d;
    d += 8;
    for (uint32_t r = 0; r < strip->runs[i]; ++r, d += 8) std::memcpy(d, first, 8);
  }
}

inline uint16_t Conv15(uint32_t, float x) { return To15(x); }
inline uint16_t Conv16(uint32_t, float x) { return To16(x); }

template <uint32_t kChannels>
void Out15Bit(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
              const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  Pack<kChannels, kChannels, 0, kChannels, uint16_t>(destination, strip, count, stride, Conv15);
}

// Three channels take four words, a zero pad and then the samples, and this is the one 15-bit form
// here that expands runs.
void Out15Bit3(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
               const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  PackPadded3Expanding(destination, strip, count, stride, Conv15);
}

}  // namespace

// Indexed by channel count minus one.
OutputOpFn* const kOut15Bit[15] = {
    Out15Bit<1>, Out15Bit<2>,  Out15Bit3,    Out15Bit<4>,  Out15Bit<5>,
    Out15Bit<6>, Out15Bit<7>,  Out15Bit<8>,  Out15Bit<9>,  Out15Bit<10>,
    Out15Bit<11>, Out15Bit<12>, Out15Bit<13>, Out15Bit<14>, Out15Bit<15>};

void OpOut15BitInverted4(void* destination, ZOLStripBuffers* strip, uint32_t count,
                         uint32_t stride, const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  // To15 never exceeds 32768, so the subtraction can't go negative: 0 gives 32768, 0.25 gives
  // 24576 and 1 gives 0.
  Pack<4, 4, 0, 4, uint16_t>(destination, strip, count, stride, [](uint32_t, float x) {
    return static_cast<uint16_t>(32768 - To15(x));
  });
}

void OpOut16BitPadded3(void* destination, ZOLStripBuffers* strip, uint32_t count,
                       uint32_t stride, const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  PackPadded3Expanding(destination, strip, count, stride, Conv16);
}

void OpOutFloat1(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                 const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  Pack<1, 1, 0, 1, uint32_t>(destination, strip, count, stride,
                             [](uint32_t, float x) { return std::bit_cast<uint32_t>(x); });
}

void OpOutFloatPadded3(void* destination, ZOLStripBuffers* strip, uint32_t count,
                       uint32_t stride, const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  Pack<3, 4, 1, 4, uint32_t>(destination, strip, count, stride,
                             [](uint32_t, float x) { return std::bit_cast<uint32_t>(x); });
}

void OpOutFloatXYZ(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                   const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  // Leaves the working scale without clamping: 1.0 becomes about 1.99997 and 0.5 about 0.99998.
  Pack<3, 4, 1, 4, float>(destination, strip, count, stride,
                          [](uint32_t, float x) { return x * kXYZMax; });
}

void OpOut16BitWide1(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                     const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  Pack<1, 8, 0, 4, uint16_t>(destination, strip, count, stride, Conv16);
}

void OpOut16BitWide3(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                     const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  Pack<3, 8, 0, 4, uint16_t>(destination, strip, count, stride, Conv16);
}

void OpOut16BitWide4(void* destination, ZOLStripBuffers* strip, uint32_t count, uint32_t stride,
                     const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  Pack<4, 8, 0, 4, uint16_t>(destination, strip, count, stride, Conv16);
}

void OpOut16BitWideLab(void* destination, ZOLStripBuffers* strip, uint32_t count,
                       uint32_t stride, const ZOLPixelOp*) {
  ZOLFloatModeGuard guard;
  // Channel 0 uses the 65535 scale and the other two the 65792 scale, so 0.5 is stored as 32768 in
  // the first and as 32896 in the others.
  Pack<3, 8, 0, 4, uint16_t>(destination, strip, count, stride, [](uint32_t k, float x) {
    return k == 0 ? To16(x) : ToLabAB16(x);
  });
}

}  // namespace zol::portable
