// Test support for the tag readers: tag bytes written field by field, a memory profile that
// holds one tag, and running a step chain on a few pixels.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kernels/float_sample_block.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"
#include "transform/readers/tag_readers.h"
#include "transform/steps/engine_step.h"
#include "zol/fourcc.h"

namespace zoltest {

// Big-endian tag bytes, appended field by field.
struct TagWriter {
  std::vector<uint8_t> b;
  TagWriter& Sig(const char (&s)[5]) { return U32(zoltest::Sig(s)); }
  TagWriter& U8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  TagWriter& U16(uint32_t v) { return U8(v >> 8).U8(v); }
  TagWriter& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  TagWriter& S15(double v) { return U32(uint32_t(int32_t(std::lround(v * 65536.0)))); }
  TagWriter& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  TagWriter& Zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  TagWriter& Bytes(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  TagWriter& Align4() {
    while (b.size() % 4) b.push_back(0);
    return *this;
  }
  // Overwrites a big-endian u32 at a position already written.
  void Patch32(size_t at, uint32_t v) { PutBE32(b.data() + at, v); }
  size_t size() const { return b.size(); }
};

// A 'curv' element of 16-bit entries.
inline std::vector<uint8_t> CurvBytes(const std::vector<uint16_t>& entries) {
  TagWriter w;
  w.Sig("curv").Zeros(4).U32(uint32_t(entries.size()));
  for (uint16_t e : entries) w.U16(e);
  return w.b;
}

// A 'para' element.
inline std::vector<uint8_t> ParaBytes(uint32_t function, const std::vector<double>& p) {
  TagWriter w;
  w.Sig("para").Zeros(4).U16(function).Zeros(2);
  for (double v : p) w.S15(v);
  return w.b;
}

// A profile that holds the tag once, as 'A2B0'.
struct OneTagProfile {
  zol::ZOLProfileRef profile;
  uint32_t offset = 0;
  uint32_t size = 0;
};

inline OneTagProfile MakeOneTagProfile(zol::ZOLGlobals* ctx, const std::vector<uint8_t>& tag,
                                       HeaderFields header = {}) {
  std::vector<uint8_t> bytes = MakeProfile({{Sig("A2B0"), tag}}, header);
  OneTagProfile out;
  out.profile.Reset(zol::MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size())));
  const zol::ZOLProfileTagEntry* e = out.profile->FindTagEntry(Sig("A2B0"));
  out.offset = e->offset;
  out.size = e->size;
  return out;
}

inline std::string CodeText(uint32_t code) {
  char t[5];
  zol::FourCCToText(code, t);
  return code ? std::string("'") + t + "'" : std::string("0");
}

using PixelF = std::vector<double>;

// The chain run on the pixels (channels beyond a pixel's size are 0); answers the first
// `channels` values of each.
inline std::vector<PixelF> RunChain(const zol::ICCEngineStep* chain,
                                    const std::vector<PixelF>& pixels, uint32_t channels) {
  std::vector<PixelF> out;
  for (size_t first = 0; first < pixels.size(); first += 64) {
    zol::ZOLFloatSampleBlock block(16, 64);
    const size_t count = std::min<size_t>(64, pixels.size() - first);
    for (int p = 0; p < block.capacity(); ++p)
      for (uint32_t c = 0; c < block.stride(); ++c) block.At(p, c) = 0.0f;
    for (size_t p = 0; p < count; ++p)
      for (size_t c = 0; c < pixels[first + p].size(); ++c)
        block.At(uint32_t(p), uint32_t(c)) = float(pixels[first + p][c]);
    for (const zol::ICCEngineStep* s = chain; s; s = s->Next())
      zol::ICCEngineStep::RunKernel(s, block);
    for (size_t p = 0; p < count; ++p) {
      PixelF v(channels);
      for (uint32_t c = 0; c < channels; ++c) v[c] = block.At(uint32_t(p), c);
      out.push_back(v);
    }
  }
  return out;
}

inline size_t ChainLength(const zol::ICCEngineStep* chain) {
  size_t n = 0;
  for (; chain; chain = chain->Next()) ++n;
  return n;
}

}  // namespace zoltest
