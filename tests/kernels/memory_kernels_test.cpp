/*
 * Exercises byte filling, checked copying, inverted copying and run compression, with the fixture
 * building the kernel table before each test. The fill and inversion tests place ranges at several
 * offsets in larger buffers and also compare the bytes outside them. The run tests compress a
 * strip in its own buffer and then expand it there, which takes the run bytes, the kept count
 * returned by the compression and the original pixel count.
 */
#include <array>
#include "core/exception.h"
#include "kernel_test_util.h"

namespace zol::test {
namespace {

using MemoryKernels = PortableKernels;

TEST_F(MemoryKernels, FillBytesWritesExactlyTheRangeAtAnyAlignment) {
  for (size_t offset = 0; offset < 8; ++offset) {
    // The counts include nothing, partial words and longer stretches. The farthest range ends at
    // byte 7 + 64 = 71, so every case leaves marker bytes behind it to catch an overrun.
    for (size_t count : {0u, 1u, 3u, 4u, 5u, 17u, 64u}) {
      std::vector<uint8_t> buf(96, 0xEE);
      CallFillBytes(buf.data() + offset, count, 0x3C);
      for (size_t i = 0; i < buf.size(); ++i) {
        const bool inside = i >= offset && i < offset + count;
        ASSERT_EQ(buf[i], inside ? 0x3C : 0xEE) << "offset " << offset << " count " << count << " i " << i;
      }
    }
  }
}

TEST_F(MemoryKernels, CopyCheckedReportsNullAndShortDestinations) {
  std::array<uint8_t, 5> src{1, 2, 3, 4, 5};
  // A zero count succeeds even with both pointers null.
  EXPECT_EQ(CallCopyChecked(nullptr, nullptr, 0, 0), 0u);
  std::array<uint8_t, 5> dst;
  dst.fill(9);
  EXPECT_EQ(CallCopyChecked(src.data(), nullptr, 5, 5), kCopyNullPointer);
  // The third argument is the room in the destination and the fourth the bytes wanted. When a copy
  // fails but the destination exists, that room is zeroed, so old contents do not pass for copied
  // data.
  EXPECT_EQ(CallCopyChecked(nullptr, dst.data(), 5, 5), kCopyNullPointer);
  EXPECT_EQ(dst, (std::array<uint8_t, 5>{0, 0, 0, 0, 0}));
  dst.fill(9);
  EXPECT_EQ(CallCopyChecked(src.data(), dst.data(), 4, 5), kCopyTooSmall);
  EXPECT_EQ(dst, (std::array<uint8_t, 5>{0, 0, 0, 0, 9})) << "only the 4 declared bytes are zeroed";
  dst.fill(9);
  EXPECT_EQ(CallCopyChecked(src.data(), dst.data(), 5, 5), 0u);
  EXPECT_EQ(dst, src);
}

TEST_F(MemoryKernels, CopyInvertedInvertsEveryByteAlignedUnalignedAndInPlace) {
  std::mt19937 rng(7);
  for (size_t srcOff = 0; srcOff < 4; ++srcOff) {
    for (size_t dstOff = 0; dstOff < 4; ++dstOff) {
      for (size_t count : {0u, 1u, 3u, 7u, 33u}) {
        std::vector<uint8_t> src(48), dst(48, 0x11);
        for (auto& b : src) b = uint8_t(rng());
        CallCopyInverted(src.data() + srcOff, dst.data() + dstOff, count);
        for (size_t i = 0; i < dst.size(); ++i) {
          const bool inside = i >= dstOff && i < dstOff + count;
          // The operand of ~ is promoted to int, so the cast back to a byte is needed before
          // comparing.
          const uint8_t want = inside ? uint8_t(~src[i - dstOff + srcOff]) : 0x11;
          ASSERT_EQ(dst[i], want) << srcOff << "/" << dstOff << " count " << count << " i " << i;
        }
      }
    }
  }
  std::array<uint8_t, 3> inPlace{0x00, 0xFF, 0x5A};
  CallCopyInverted(inPlace.data(), inPlace.data(), 3);
  EXPECT_EQ(inPlace, (std::array<uint8_t, 3>{0xFF, 0x00, 0xA5}));
}

std::vector<float> Pixels(const std::vector<std::array<float, 4>>& px) {
  std::vector<float> v;
  for (auto& p : px) v.insert(v.end(), p.begin(), p.end());
  return v;
}

TEST_F(MemoryKernels, CompressRunsCollapsesIdenticalPixels) {
  const std::array<float, 4> A{0.1f, 0.2f, 0.3f, 0.0f}, B{0.4f, 0.5f, 0.6f, 0.0f};
  struct Case {
    const char* name;
    std::vector<std::array<float, 4>> pixels;
    uint32_t kept;
    std::vector<uint8_t> runs;
  };
  // A run byte counts the copies after the first, so AAABB keeps 2 pixels with runs 2 and 1,
  // making 5 in all. One byte covers at most 256 pixels, and pixel 257 starts a new run with 0.
  // Strips of zero or one pixel write no run bytes.
  std::vector<Case> cases = {
      {"empty", {}, 0, {}},
      {"one", {A}, 1, {}},
      {"AAABB", {A, A, A, B, B}, 2, {2, 1}},
      {"AAB", {A, A, B}, 2, {1, 0}},
      {"256 A", std::vector<std::array<float, 4>>(256, A), 1, {255}},
      {"257 A", std::vector<std::array<float, 4>>(257, A), 2, {255, 0}},
      {"ABAB", {A, B, A, B}, 4, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<float> samples = Pixels(c.pixels);
    const std::vector<float> original = samples;
    std::vector<uint8_t> runs(300, 0xCC);
    const uint32_t n = uint32_t(c.pixels.size());
    const uint32_t kept = CallCompressRuns(samples.data(), runs.data(), n, 4);
    ASSERT_EQ(kept, c.kept) << c.name;
    if (!c.runs.empty()) {
      for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(runs[i], c.runs[i]) << c.name << " run " << i;
    } else {
      EXPECT_EQ(runs[0], 0xCC) << c.name << ": an uncompressed strip leaves the run bytes alone";
    }
    CallExpandRuns(samples.data(), runs.data(), kept, n, 4);
    EXPECT_EQ(samples.size(), original.size());
    // Compares bits, because == would accept -0.0 in place of 0.0.
    for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(Bits(samples[i]), Bits(original[i])) << c.name << " float " << i;
  }
}

TEST_F(MemoryKernels, CompressRunsComparesBitPatterns) {
  const float nan = std::bit_cast<float>(0x7FC00001u);
  // Comparing with == would do the opposite here, merging the two zeros and keeping the NaNs
  // apart, and expansion would then lose the sign of a zero.
  std::vector<float> samples = {0.0f, 0, 0, 0, -0.0f, 0, 0, 0, nan, 0, 0, 0, nan, 0, 0, 0};
  uint8_t runs[4];
  EXPECT_EQ(CallCompressRuns(samples.data(), runs, 4, 4), 3u) << "0.0 and -0.0 differ, equal NaNs match";
  EXPECT_EQ(runs[2], 1);
}

TEST_F(MemoryKernels, RunsApplyOnlyAtStrideFour) {
  // All ten pixels are equal, yet at eight floats per pixel none is dropped, and expansion leaves
  // the strip as it is.
  std::vector<float> samples(8 * 10, 0.25f);
  const std::vector<float> original = samples;
  uint8_t runs[10] = {};
  EXPECT_EQ(CallCompressRuns(samples.data(), runs, 10, 8), 10u);
  CallExpandRuns(samples.data(), runs, 10, 10, 8);
  EXPECT_EQ(samples, original);
}

TEST_F(MemoryKernels, ExpandRunsRestoresRandomStripsBitForBit) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 200; ++trial) {
    const uint32_t n = 1 + rng() % 256;
    std::vector<float> samples(n * 4);
    float px[4] = {0, 0, 0, 0};
    for (uint32_t p = 0; p < n; ++p) {
      // The pixel carries over unless a new one is drawn, about one time in three, so runs of
      // varying length arise.
      if (rng() % 3 == 0) for (float& v : px) v = float(rng() % 4) * 0.25f;
      std::memcpy(&samples[p * 4], px, 16);
    }
    const std::vector<float> original = samples;
    uint8_t runs[256];
    const uint32_t kept = CallCompressRuns(samples.data(), runs, n, 4);
    uint32_t total = kept;
    for (uint32_t i = 0; i < kept; ++i) total += runs[i];
    ASSERT_EQ(total, n) << "trial " << trial;
    CallExpandRuns(samples.data(), runs, kept, n, 4);
    ASSERT_EQ(0, std::memcmp(samples.data(), original.data(), n * 16)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace zol::test
