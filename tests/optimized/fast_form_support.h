// Test support for the fast-form classes: grids filled by hand from a known node function, the
// same block built in plain memory for the kernel to be called directly, and small float and
// byte transforms with known results for the over-range forms.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "core/globals.h"
#include "core/scratch.h"
#include "kernels/packing_table.h"
#include "optimized/optimized_transforms.h"
#include "transform/transform.h"

namespace zoltest {

using zol::FourCC;

// A node byte that depends on the slice, the position in it and nothing else, unevenly enough
// that a slice mapped at the wrong offset or in the wrong order gives other results.
inline uint8_t NodeByte(int slice, uint64_t position) {
  return uint8_t((slice * 53 + position * 29 + (position >> 3) * 7 + slice * position) & 255);
}

inline float NodeFloat(int slice, uint64_t position) {
  return float(NodeByte(slice, position)) / 37.0f - 2.0f;
}

// Writes every slice of a grid form through writable mappings, as a table builder does.
template <class Form>
void WriteNodes(Form* form) {
  constexpr uint64_t bytes = Form::kSliceBytes;
  for (int i = 0; i < Form::kSlices; ++i) {
    zol::ZOLScratchMapping slice(form->Storage(), Form::SliceOffset(i), bytes, true);
    if constexpr (std::is_same_v<typename Form::Tables, zol::ZOLOverRangeTables>) {
      auto* p = static_cast<float*>(slice.Pointer());
      for (uint64_t k = 0; k < bytes / 4; ++k) p[k] = NodeFloat(i, k);
    } else {
      auto* p = static_cast<uint8_t*>(slice.Pointer());
      for (uint64_t k = 0; k < bytes; ++k) p[k] = NodeByte(i, k);
    }
  }
}

// The same nodes in plain memory, one vector per slice.
struct PlainGrid {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<std::vector<float>> floats;
};

template <class Form>
PlainGrid MakePlainGrid() {
  PlainGrid g;
  for (int i = 0; i < Form::kSlices; ++i) {
    if constexpr (std::is_same_v<typename Form::Tables, zol::ZOLOverRangeTables>) {
      g.floats.emplace_back(Form::kSliceBytes / 4);
      for (uint64_t k = 0; k < Form::kSliceBytes / 4; ++k) g.floats.back()[k] = NodeFloat(i, k);
    } else {
      g.bytes.emplace_back(Form::kSliceBytes);
      for (uint64_t k = 0; k < Form::kSliceBytes; ++k) g.bytes.back()[k] = NodeByte(i, k);
    }
  }
  return g;
}

// Fills whatever curves the block carries: rising input curves that are far from the identity
// and differ per channel, reversed output curves, the over-range breakpoints.
template <class Tables>
void FillCurves(Tables& t) {
  if constexpr (requires { t.curves; }) {
    constexpr int n = int(std::extent_v<decltype(t.curves)>);
    for (int c = 0; c < n; ++c)
      for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        t.curves[c][i] = uint16_t(std::lround(32768.0 * std::pow(x, 0.45 + 0.5 * c)));
      }
  }
  if constexpr (requires { t.outputCurves; }) {
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) t.outputCurves[c][i] = uint8_t(255 - ((i * (c + 1)) & 255));
  }
  if constexpr (requires { t.curve; }) {
    const float b[9] = {0.0f,       3.0f / 31,  19.0f / 31, 23.0f / 31, 25.0f / 31,
                        27.0f / 31, 29.0f / 31, 1.0f,       1.0f};
    std::memcpy(t.curve, b, sizeof b);
  }
}

// Random source pixels of a packing: bytes for the 8-bit packings, 16-bit words after a pad word
// for 'PXYZ', floats over -1.5..7 (beyond the grid on both sides) after a pad float for 'fRGB'.
inline std::vector<uint8_t> RandomPixels(uint32_t packing, uint32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t size = zol::GetPackingBytesPerPixel(packing);
  std::vector<uint8_t> out(size_t(size) * count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* p = out.data() + size_t(size) * i;
    if (packing == zol::packing::kPXYZ) {
      const uint16_t w[4] = {0, uint16_t(rng() % 40000), uint16_t(rng() % 40000),
                             uint16_t(rng() % 40000)};
      std::memcpy(p, w, 8);
    } else if (packing == zol::packing::kFRGB) {
      std::uniform_real_distribution<float> d(-1.5f, 7.0f);
      const float f[4] = {0.0f, d(rng), d(rng), d(rng)};
      std::memcpy(p, f, 16);
    } else {
      for (int k = 0; k < size; ++k) p[k] = uint8_t(rng());
    }
    // Repeat some pixels so that the kernels' one-pixel cache is used as well.
    if (i > 0 && rng() % 5 == 0) std::memcpy(p, p - size, size_t(size));
  }
  return out;
}

// ---- transforms with known results for the over-range forms ----------------------------------

// 'fRGB' to 'fRGB': v -> 2v - 0.25 per channel, in float. Notes each call's pixel count.
class FloatDoubler : public zol::ZOLTransform {
 public:
  explicit FloatDoubler(zol::ZOLGlobals* c)
      : ZOLTransform(c, nullptr, zol::kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 0) {
    nativeSource_[0] = zol::packing::kFRGB;
    nativeDestination_[0] = zol::packing::kFRGB;
  }
  static float Rule(float v) { return 2.0f * v - 0.25f; }
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                   uint32_t) override {
    if (recordRuns) runs.push_back(count);
    const auto* s = static_cast<const float*>(source);
    auto* d = static_cast<float*>(destination);
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 1; c < 4; ++c) d[4 * i + c] = Rule(s[4 * i + c]);
  }
  std::vector<uint32_t> runs;
  bool recordRuns = true;
};

// 'fRGB' to 'prgb': v -> round(clamp(v / 4) * 255).
class FloatQuarterToBytes : public zol::ZOLTransform {
 public:
  explicit FloatQuarterToBytes(zol::ZOLGlobals* c)
      : ZOLTransform(c, nullptr, zol::kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 0) {
    nativeSource_[0] = zol::packing::kFRGB;
    nativeDestination_[0] = zol::packing::kPrgb;
  }
  static uint8_t Rule(float v) {
    const double q = double(v) / 4.0;
    return uint8_t(std::lround((q < 0 ? 0 : q > 1 ? 1 : q) * 255.0));
  }
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                   uint32_t) override {
    const auto* s = static_cast<const float*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
      d[4 * i] = 0;
      for (int c = 1; c < 4; ++c) d[4 * i + c] = Rule(s[4 * i + c]);
    }
  }
};

// 'prgb' to 'prgb': every channel byte v becomes 255 - v. Notes each call's pixel count and, at
// each call, the lock counts of the transforms it is told to watch.
class ByteInverter : public zol::ZOLTransform {
 public:
  explicit ByteInverter(zol::ZOLGlobals* c)
      : ZOLTransform(c, nullptr, zol::kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 1) {}
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                   uint32_t) override {
    if (recordRuns) runs.push_back(count);
    if (watch) watchedLocks.push_back(watch->LockCount());
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
      d[4 * i] = 0;
      for (int c = 1; c < 4; ++c) d[4 * i + c] = uint8_t(255 - s[4 * i + c]);
    }
  }
  std::vector<uint32_t> runs;
  bool recordRuns = true;
  zol::ZOLPooled* watch = nullptr;
  std::vector<uint32_t> watchedLocks;
};

template <class T, class... A>
T* New(zol::ZOLGlobals* c, A&&... args) {
  return new (&c->MemoryProcs()) T(c, std::forward<A>(args)...);
}

inline void PutFloatPixel(std::vector<float>& v, size_t i, float r, float g, float b) {
  v[4 * i] = 0.0f;
  v[4 * i + 1] = r;
  v[4 * i + 2] = g;
  v[4 * i + 3] = b;
}

}  // namespace zoltest
