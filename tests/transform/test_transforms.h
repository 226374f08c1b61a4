// Test-only transforms with simple, known native applications, for the tests of the transform
// base and its application: a colour transform over chosen native packings, no-ops of each kind,
// a mixer, a generator without input, and a recorder that only notes its native calls.
#pragma once
#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "core/globals.h"
#include "kernels/packing_table.h"
#include "transform/transform.h"

namespace zoltest {

using zol::FourCC;

inline constexpr uint32_t kPRGB = FourCC("PRGB");
inline constexpr uint32_t kPrgb = FourCC("prgb");

// One RGB pixel of the engine's native RGB packings as three 15-bit values.
inline void ReadRGB15(const uint8_t* px, uint32_t packing, uint32_t rgb[3]) {
  for (int c = 0; c < 3; ++c) {
    if (packing == kPRGB) {
      uint16_t v;
      std::memcpy(&v, px + 2 * (c + 1), 2);
      rgb[c] = v > 32768 ? 32768 : v;
    } else {
      rgb[c] = (uint32_t(px[c + 1]) * 32768 + 127) / 255;
    }
  }
}

inline void WriteRGB15(uint8_t* px, uint32_t packing, const uint32_t rgb[3]) {
  if (packing == kPRGB) {
    const uint16_t words[4] = {0, uint16_t(rgb[0]), uint16_t(rgb[1]), uint16_t(rgb[2])};
    std::memcpy(px, words, 8);
  } else {
    px[0] = 0;
    for (int c = 0; c < 3; ++c) px[c + 1] = uint8_t((rgb[c] * 255 + 16384) >> 15);
  }
}

// Counts native calls and pixels; optionally runs a hook inside the native application and
// flags two threads inside it at once.
struct NativeProbe {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> pixels{0};
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::function<void()> hook;

  template <class F>
  void Run(uint32_t count, F&& work) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    ++calls;
    pixels += count;
    if (hook) hook();
    work();
    inside.fetch_sub(1);
  }
};

// RGB to RGB: (R, G, B) becomes (1 - B, R, G) in 15-bit values, read from and written to
// 'PRGB' or 'prgb' as the packings say. Mixing the channels shows any channel mix-up.
class TestColourTransform : public zol::ZOLTransform {
 public:
  TestColourTransform(zol::ZOLGlobals* c, std::initializer_list<uint32_t> sources,
                      std::initializer_list<uint32_t> destinations, bool threadSafe = true)
      : ZOLTransform(c, nullptr, zol::kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 0),
        threadSafe_(threadSafe) {
    int i = 0;
    for (uint32_t p : sources) nativeSource_[i++] = p;
    i = 0;
    for (uint32_t p : destinations) nativeDestination_[i++] = p;
  }
  bool IsThreadSafe() override { return threadSafe_; }
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sp,
                   uint32_t dp) override {
    probe.Run(count, [&] {
      const uint32_t sb = uint32_t(zol::GetPackingBytesPerPixel(sp));
      const uint32_t db = uint32_t(zol::GetPackingBytesPerPixel(dp));
      const uint8_t* in = static_cast<const uint8_t*>(source);
      uint8_t* out = static_cast<uint8_t*>(destination);
      for (uint32_t i = 0; i < count; ++i) {
        uint32_t rgb[3];
        ReadRGB15(in + i * sb, sp, rgb);
        const uint32_t mixed[3] = {32768 - rgb[2], rgb[0], rgb[1]};
        WriteRGB15(out + i * db, dp, mixed);
      }
    });
  }
  NativeProbe probe;

 private:
  bool threadSafe_;
};

// A no-op of the given kind: its output is a conversion, an in-gamut fill or nothing.
class TestNOPTransform : public zol::ZOLTransform {
 public:
  TestNOPTransform(zol::ZOLGlobals* c, uint32_t kind)
      : ZOLTransform(c, nullptr, kind, FourCC("RGB "),
                     kind == zol::kGamutTest ? FourCC("GRAY") : FourCC("RGB "), 0, 0, 0) {}
  bool IsNOP() override { return true; }
  void ApplyNative(const void*, void*, uint32_t count, uint32_t, uint32_t) override {
    probe.Run(count, [] {});
  }
  NativeProbe probe;
};

// Blends the source into the destination: each 15-bit channel becomes the rounded mean.
class TestMixer : public zol::ZOLTransform {
 public:
  explicit TestMixer(zol::ZOLGlobals* c)
      : ZOLTransform(c, nullptr, zol::kMixer, FourCC("RGB "), FourCC("RGB "), 0, 0, 0) {}
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t,
                   uint32_t) override {
    probe.Run(count, [&] {
      const uint16_t* in = static_cast<const uint16_t*>(source);
      uint16_t* out = static_cast<uint16_t*>(destination);
      for (uint32_t i = 0; i < 4 * count; ++i)
        out[i] = uint16_t((uint32_t(out[i]) + in[i] + 1) >> 1);
    });
  }
  NativeProbe probe;
};

// No input: writes one colour into every destination pixel.
class TestGenerator : public zol::ZOLTransform {
 public:
  explicit TestGenerator(zol::ZOLGlobals* c)
      : ZOLTransform(c, nullptr, zol::kColorTransform, 0, FourCC("RGB "), 0, 0, 0) {}
  void ApplyNative(const void*, void* destination, uint32_t count, uint32_t, uint32_t dp) override {
    probe.Run(count, [&] {
      const uint32_t colour[3] = {1000, 20000, 32768};
      uint8_t* out = static_cast<uint8_t*>(destination);
      for (uint32_t i = 0; i < count; ++i) WriteRGB15(out + i * 8, dp, colour);
    });
  }
  NativeProbe probe;
};

// Records every packed call without touching the pixels, so that regions larger than memory
// can be walked.
class RecordingTransform : public zol::ZOLTransform {
 public:
  struct Call {
    uint64_t source, destination;
    uint32_t count;
  };
  explicit RecordingTransform(zol::ZOLGlobals* c)
      : ZOLTransform(c, nullptr, zol::kColorTransform, FourCC("RGB "), FourCC("RGB "), 0, 0, 0) {
    nativeDestination_[1] = kPrgb;
  }
  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t,
                   uint32_t) override {
    calls.push_back(
        {reinterpret_cast<uint64_t>(source), reinterpret_cast<uint64_t>(destination), count});
  }
  std::vector<Call> calls;
};

template <class T, class... A>
T* MakeTransform(zol::ZOLGlobals* c, A&&... args) {
  return new (&c->MemoryProcs()) T(c, std::forward<A>(args)...);
}

inline TestColourTransform* MakeColour(zol::ZOLGlobals* c, std::initializer_list<uint32_t> sources,
                                       std::initializer_list<uint32_t> destinations,
                                       bool threadSafe = true) {
  return new (&c->MemoryProcs()) TestColourTransform(c, sources, destinations, threadSafe);
}

}  // namespace zoltest
