// The general converter: which pairs have a route, how two-step routes compose, the
// same-packing copy and its byte count, and the dither seed across steps.
#include <gtest/gtest.h>
#include <vector>
#include "core/exception.h"
#include "encoding_test_support.h"
#include "kernels/encoding_kernels.h"
#include "kernels/packing_table.h"

namespace zol {
namespace {

using testing::Code;
using namespace packing;

// Each code must appear once, because the route test counts every ordered pair and a repeat would
// count its routes twice. That is why the loop skips n = 3 for the 8-bit codes and n = 3 and 4 for
// the 15-bit ones, whose named constants are already in the list.
std::vector<uint32_t> AllPackings() {
  std::vector<uint32_t> v = {kNull, kG8K0, kG8W0, kPrgb, kRgb,  kPabc, kAbc,  k3clr, kPlab,
                             kLab,  kCmyk8, kCmyw, kAbcd, kG15K, kPRGB, kXRGB, kPABC, kPLAB,
                             kPXYZ, kABCD, kCMYK, k3CLR, k4CLR, kGfk0, kFRGB, kFXYZ, kCS01,
                             kCS02, kCS03, kCS04, kCS05, kCS06, kCS07, kCS08};
  for (uint32_t n = 2; n <= 15; ++n) {
    if (n != 3) v.push_back(NClr8(n));
    if (n != 3 && n != 4) v.push_back(NClr15(n));
    if (n >= 5) v.push_back(ExternalNClr(n));
  }
  return v;
}

class ConvertPixelsTest : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so a test that replaces a kernel slot starts from the
  // portable kernels.
  void SetUp() override { testing::UsePortableKernels(); }
};

TEST(EncodingKernelFill, FillsEveryConverterLayoutAndMixerSlot) {
  // This test has no fixture, so it must build the global table itself before it reads any slot.
  BuildKernelTable(false);
  for (int s = 104; s <= 146; ++s) EXPECT_NE(gKernelTable.Get<void()>(s), nullptr) << "slot " << s;
  for (int s = 176; s <= 180; ++s) EXPECT_NE(gKernelTable.Get<void()>(s), nullptr) << "slot " << s;
  // Slot 138 expands 8 to 15 bits, slot 144 routes through it.
  const uint8_t rgb[4] = {9, 0, 128, 255};
  // The 5 is a marker for the pad word: the kernel must leave it alone and not expand the source
  // pad, 9. The channel 128 becomes 128 * 32768 / 255 = 16448.25, stored as 16448, and 255 reaches
  // the full 32768.
  uint16_t out[4] = {5, 0, 0, 0};
  gKernelTable.Get<ConvertKernel>(slot::ConvertPrgbToPRGB)(rgb, out, 1);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 16448);
  EXPECT_EQ(out[3], 32768);
}

// An unknown code has size -1 and is its own canonical form. The 'CS' numbers are hexadecimal, and
// from 'CS09' on the number less 4 is the channel count: 'CS0D' is 13, so it maps to '9clr', and
// 'CS13' is 19, so it maps to 'Fclr'. 'CS14' would need 16 channels and is unknown.
TEST(PackingTable, SizesAndCanonicalForms) {
  struct Case {
    uint32_t code;
    int32_t bytes;
    uint32_t canonical;
  };
  const Case cases[] = {
      {kNull, 0, kNull},          {kG8K0, 1, kG8K0},   {kG8W0, 1, kG8K0},
      {kG15K, 2, kG15K},          {FourCC("2clr"), 2, FourCC("2clr")},
      {kRgb, 3, kPrgb},           {kAbc, 3, kPabc},    {k3clr, 3, kPabc},
      {kLab, 3, kPlab},           {kPrgb, 4, kPrgb},   {kCmyw, 4, kCmyk8},
      {FourCC("2CLR"), 4, FourCC("2CLR")},             {kGfk0, 4, kGfk0},
      {k3CLR, 6, k3CLR},          {kXRGB, 8, kPRGB},   {kPXYZ, 8, kPXYZ},
      {k4CLR, 8, k4CLR},          {FourCC("5clr"), 5, FourCC("5clr")},
      {FourCC("Fclr"), 15, FourCC("Fclr")},            {FourCC("9CLR"), 18, FourCC("9CLR")},
      {FourCC("ACLR"), 20, FourCC("ACLR")},            {kFRGB, 16, kFRGB},
      {kCS01, 16, kG15K},         {kCS03, 16, kCMYK},  {kCS04, 16, kPLAB},
      {kCS05, 16, kPLAB},         {kCS07, 16, kPABC},  {FourCC("CS09"), 16, FourCC("5clr")},
      {FourCC("CS0D"), 16, FourCC("9clr")},            {FourCC("CS0E"), 16, FourCC("Aclr")},
      {FourCC("CS13"), 16, FourCC("Fclr")},            {FourCC("CS14"), -1, FourCC("CS14")},
      {FourCC("1clr"), -1, FourCC("1clr")},            {FourCC("Gclr"), -1, FourCC("Gclr")},
      {FourCC("RGB "), -1, FourCC("RGB ")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPackingBytesPerPixel(c.code), c.bytes) << Code(c.code);
    EXPECT_EQ(GetCanonicalPacking(c.code), c.canonical) << Code(c.code);
  }
}

// Fills a buffer with a pattern that is a valid value of every encoding (small words, floats
// within 0..1) so that any route may read it.
std::vector<uint8_t> Pattern(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> v(bytes);
  // The mask keeps bytes within 0..63, so a 16-bit word is at most 0x3F3F = 16191, below 32768,
  // and a float is at most 0x3F3F3F3F, about 0.75.
  for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t((seed + i * 29) & 0x3F);
  return v;
}

TEST_F(ConvertPixelsTest, RoutesExactlyThePairsTheCanonicalFormsAllow) {
  constexpr uint32_t kCount = 3;
  const std::vector<uint32_t> all = AllPackings();
  int routes = 0;
  for (uint32_t s : all)
    for (uint32_t d : all) {
      if (s == d) continue;
      SCOPED_TRACE(Code(s) + " -> " + Code(d));
      const size_t sb = size_t(GetPackingBytesPerPixel(s)) * kCount;
      const size_t db = size_t(GetPackingBytesPerPixel(d)) * kCount;
      // The spare byte keeps the vectors non-empty for kNull, whose pixels take 0 bytes, so data()
      // still points at real storage.
      const std::vector<uint8_t> src = Pattern(sb + 1, 3);
      std::vector<uint8_t> dst = Pattern(db + 1, 200);
      const std::vector<uint8_t> before = dst;
      const uint32_t ok = ConvertPixels(src.data(), dst.data(), kCount, s, d, 0, nullptr);
      // The one possible intermediate is the canonical form of the source or, if the source is
      // already canonical, that of the destination. 'rgb ' to 'PRGB' goes through 'prgb', while
      // 'G15K' to 'XRGB' goes through 'PRGB'.
      uint32_t m = GetCanonicalPacking(s);
      if (m == s) m = GetCanonicalPacking(d);
      if (!ok) {
        // An in-place route whose second step has no converter keeps what its first step
        // wrote; every other failing pair writes nothing.
        if (GetPackingBytesPerPixel(m) != GetPackingBytesPerPixel(d) || m == s || m == d) {
          EXPECT_EQ(dst, before) << "a pair without a route writes nothing";
        }
        continue;
      }
      ++routes;
      // Asks only whether the pair is direct. The output goes to a temporary that lives until the
      // call returns, so dst keeps the result under test. A direct pair has no steps to compose.
      if (ConvertDirectPair(src.data(), std::vector<uint8_t>(db + 1).data(), kCount, s, d, false, nullptr))
        continue;
      // A two-step route equals its two steps made separately through the one intermediate.
      // When the intermediate has the destination's size the second step runs in place, so
      // pad elements written by the first step stay.
      const bool inPlace = GetPackingBytesPerPixel(m) == GetPackingBytesPerPixel(d);
      std::vector<uint8_t> mid(size_t(GetPackingBytesPerPixel(m)) * kCount + 1, 0x11);
      // Starting from the bytes dst had before the call makes elements that no step writes compare
      // equal.
      std::vector<uint8_t> composed = before;
      // With equal sizes the first step writes straight into composed, as the route does. Through
      // mid, the pad elements left by the first step would be lost and the comparison would fail.
      uint8_t* first = inPlace ? composed.data() : mid.data();
      ASSERT_EQ(ConvertPixels(src.data(), first, kCount, s, m, 0, nullptr), 1u) << Code(m);
      ASSERT_EQ(ConvertPixels(first, composed.data(), kCount, m, d, 0, nullptr), 1u) << Code(m);
      EXPECT_EQ(dst, composed) << "through " << Code(m);
    }
  // The loop merely continues when a pair fails, so a route that disappeared would go unnoticed
  // without this total. Adding or removing a packing or a converter changes it.
  EXPECT_EQ(routes, 222);
}

TEST_F(ConvertPixelsTest, PairsWithoutARoute) {
  struct Case {
    uint32_t source, destination;
  };
  // The pairs fail for different reasons: both ends are canonical without a direct converter
  // between them, one end is kNull, or a code is unknown.
  const Case cases[] = {{kPRGB, kG8K0}, {k3CLR, kFRGB}, {kCMYK, k4CLR}, {kNull, kPrgb},
                        {kNull, kRgb},  {kG8K0, kNull}, {FourCC("zzzz"), kRgb},
                        {kRgb, FourCC("zzzz")}};
  for (const Case& c : cases) {
    uint8_t src[64] = {}, dst[64] = {};
    EXPECT_EQ(ConvertPixels(src, dst, 2, c.source, c.destination, 0, nullptr), 0u)
        << Code(c.source) << " -> " << Code(c.destination);
  }
  // '2clr' and '4clr' are produced but never read.
  for (uint32_t source : {k2clr, k4clr})
    for (uint32_t d : AllPackings()) {
      // Equal codes take the same-packing copy, which needs no converter and would succeed.
      if (d == source) continue;
      uint8_t src[64] = {}, dst[64] = {};
      EXPECT_EQ(ConvertPixels(src, dst, 1, source, d, 0, nullptr), 0u) << Code(source) << " -> " << Code(d);
    }
  uint8_t four[16] = {1, 2, 3, 4, 5, 6, 7, 8}, out[16] = {};
  // '4CLR' to 'CMYK' is a plain copy of 8 bytes per pixel, although the reverse pair is among the
  // failing cases above.
  EXPECT_EQ(ConvertPixels(four, out, 1, k4CLR, kCMYK, 0, nullptr), 1u);
  EXPECT_EQ(0, std::memcmp(four, out, 8));
}

TEST_F(ConvertPixelsTest, SamePacking) {
  uint8_t a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, b[16] = {};
  // Source and destination may be the same buffer. A count of 0, or a packing of 0 bytes per
  // pixel, returns 0 instead, as the next two calls show.
  EXPECT_EQ(ConvertPixels(a, a, 2, kPRGB, kPRGB, 0, nullptr), 1u);
  EXPECT_EQ(ConvertPixels(a, b, 0, kPRGB, kPRGB, 0, nullptr), 0u);
  EXPECT_EQ(ConvertPixels(a, b, 5, kNull, kNull, 0, nullptr), 0u);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(ConvertPixels(a, b, 2, kPRGB, kPRGB, 0, nullptr), 1u);
  EXPECT_EQ(0, std::memcmp(a, b, 16));
}

TEST_F(ConvertPixelsTest, RefusedCopyThrowsParm) {
  uint8_t b[16] = {};
  // Covers the same-packing copy and a direct pair that only copies. For both, a null source must
  // raise an exception and not just return 0, the result for a missing route.
  for (auto [s, d] : {std::pair{kPRGB, kPRGB}, {k4CLR, kABCD}}) {
    try {
      ConvertPixels(nullptr, b, 2, s, d, 0, nullptr);
      // Records the failure without leaving the loop, so the second pair is still tried.
      ADD_FAILURE() << Code(s) << " -> " << Code(d) << " did not throw";
    } catch (const ZOLException& e) {
      EXPECT_EQ(e.code, kErrParm);
    }
  }
}

// Records the byte count the same-packing copy asks for, without copying.
uint64_t gRecordedSize = 0, gRecordedCount = 0;
// Returns 0, which the converter takes as success, so the calls below yield 1 although nothing is
// copied. The parameters must match what callers of the slot pass, because the reinterpret_cast
// that installs this function hides any mismatch from the compiler.
uint32_t RecordingCopy(const void*, void*, uint64_t size, uint64_t count) {
  gRecordedSize = size;
  gRecordedCount = count;
  return 0;
}

TEST_F(ConvertPixelsTest, SamePackingCopyCountsBytesInSixtyFourBits) {
  // 16 * 0x10000000 is exactly 2^32, which would wrap to 0 in 32-bit arithmetic.
  EXPECT_EQ(SamePackingCopyBytes(16, 0x10000000u), uint64_t(1) << 32);
  EXPECT_EQ(SamePackingCopyBytes(16, 0xFFFFFFFFu), uint64_t(0xFFFFFFFFu) * 16);
  // The table is global, so the real copy kernel is kept here and put back before the results are
  // checked.
  const KernelPtr saved = gKernelTable.slots[slot::CopyChecked].load();
  gKernelTable.slots[slot::CopyChecked].store(reinterpret_cast<KernelPtr>(&RecordingCopy));
  // The recorder touches no memory, so any two distinct addresses do.
  uint8_t a = 0, b = 0;
  const uint32_t ok = ConvertPixels(&a, &b, 0x10000000u, kFRGB, kFRGB, 0, nullptr);
  // Here 0x20000000 pixels of 8 bytes also make 2^32. The count is saved right after the call,
  // because the next one overwrites the recorded values.
  const uint32_t ok2 = ConvertPixels(&a, &b, 0x20000000u, kABCD, k4CLR, 0, nullptr);
  const uint64_t directCount = gRecordedCount;
  ConvertPixels(&a, &b, 0x10000000u, kFRGB, kFRGB, 0, nullptr);
  gKernelTable.slots[slot::CopyChecked].store(saved);
  EXPECT_EQ(ok, 1u);
  EXPECT_EQ(ok2, 1u);
  EXPECT_EQ(gRecordedSize, uint64_t(1) << 32) << "a run of 4 GiB is copied whole";
  EXPECT_EQ(gRecordedCount, uint64_t(1) << 32);
  EXPECT_EQ(directCount, uint64_t(1) << 32) << "the 8-byte copy pairs count in 64 bits too";
}

TEST_F(ConvertPixelsTest, InPlaceSecondStepEqualsSeparateSteps) {
  // 'G15K' -> 'XRGB' runs 'G15K' -> 'PRGB' into the destination, then 'PRGB' -> 'XRGB' in place.
  std::vector<uint16_t> gray = {0, 1, 16384, 32767, 32768, 40000};
  // All outputs start from the same filler. The pad words are never written, so different fillers
  // would make the final comparison fail on them.
  std::vector<uint16_t> routed(4 * gray.size(), 0x7777), rgb(4 * gray.size(), 0x7777),
      separate(4 * gray.size(), 0x7777);
  ASSERT_EQ(ConvertPixels(gray.data(), routed.data(), uint32_t(gray.size()), kG15K, kXRGB, 0, nullptr), 1u);
  ASSERT_EQ(ConvertPixels(gray.data(), rgb.data(), uint32_t(gray.size()), kG15K, kPRGB, 0, nullptr), 1u);
  ASSERT_EQ(ConvertPixels(rgb.data(), separate.data(), uint32_t(gray.size()), kPRGB, kXRGB, 0, nullptr), 1u);
  EXPECT_EQ(routed, separate);
  // Pixel 2 holds 16384, and 16384 * 65535 / 32768 = 32767.5 is cut down to 32767. Index 4 * 2 + 1
  // is its first channel, after the pad word.
  EXPECT_EQ(routed[4 * 2 + 1], 32767);
  EXPECT_EQ(routed[4 * 4 + 1], 65535);
  EXPECT_EQ(routed[4 * 5 + 1], 65535) << "over-range 15-bit values are clamped, not wrapped";
  EXPECT_EQ(routed[0], 0x7777) << "pad word kept";
}

TEST_F(ConvertPixelsTest, BufferedRouteCoversEveryChunk) {
  // 5000 pixels of 'rgb ' -> 'PRGB' pass the 8192-byte buffer as 2048, 2048 and 904 pixels.
  constexpr uint32_t kCount = 5000;
  std::vector<uint8_t> rgb(3 * kCount);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 3);
  std::vector<uint16_t> out(4 * kCount, 0xBEEF);
  ASSERT_EQ(ConvertPixels(rgb.data(), out.data(), kCount, kRgb, kPRGB, 0, nullptr), 1u);
  for (uint32_t i = 0; i < kCount; ++i) {
    // The pad word must survive in each chunk: the intermediate 'prgb' has a pad byte, but its
    // expansion does not write the destination's pad.
    ASSERT_EQ(out[4 * i], 0xBEEF) << "pixel " << i;
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(out[4 * i + 1 + k], (257 * rgb[3 * i + k] + 1) >> 1) << "pixel " << i << " channel " << k;
  }
}

TEST_F(ConvertPixelsTest, DitherSeedAdvancesOnlyInDitheringSteps) {
  // 'CS01' -> 'g8k0': 'CS01' -> 'G15K' (no dither) through the buffer, then dithered to 8 bits.
  constexpr uint32_t kCount = 3000;
  std::vector<uint16_t> records(8 * kCount, 0);
  // Only word 0 of each 8-word record carries the gray value. The largest, 2999 * 21 = 62979,
  // still fits in 16 bits.
  for (uint32_t i = 0; i < kCount; ++i) records[8 * i] = uint16_t(i * 21);
  std::vector<uint8_t> routed(kCount), separate(kCount);
  ZOLStackGuard guard;
  guard.ditherTicket = 77;
  ASSERT_EQ(ConvertPixels(records.data(), routed.data(), kCount, kCS01, kG8K0, 1, &guard), 1u);
  uint32_t expected = 77;
  // Replays the generator once per pixel from the same seed. If the first step also drew noise,
  // the ticket would end further along than this.
  for (uint32_t i = 0; i < kCount; ++i) expected = testing::ReferenceNext(expected);
  EXPECT_EQ(guard.ditherTicket, expected) << "one step per pixel, only in the reduction";

  std::vector<uint16_t> gray(kCount);
  ZOLStackGuard second;
  second.ditherTicket = 77;
  ASSERT_EQ(ConvertPixels(records.data(), gray.data(), kCount, kCS01, kG15K, 1, &second), 1u);
  // The dither flag is set, yet this step leaves the ticket at 77. The reduction that follows
  // therefore starts from the same seed as the routed call and must give the same bytes.
  EXPECT_EQ(second.ditherTicket, 77u);
  ASSERT_EQ(ConvertPixels(gray.data(), separate.data(), kCount, kG15K, kG8K0, 1, &second), 1u);
  EXPECT_EQ(routed, separate);
  // The same seed gives the same output.
  ZOLStackGuard third;
  third.ditherTicket = 77;
  std::vector<uint8_t> again(kCount);
  ConvertPixels(records.data(), again.data(), kCount, kCS01, kG8K0, 1, &third);
  EXPECT_EQ(again, routed);
}

TEST_F(ConvertPixelsTest, BufferedRouteChecksTheStack) {
  ZOLStackGuard guard;
  volatile uint8_t here = 0;
  guard.checkEnabled = 1;
  // Takes an address in this frame as the stack base, so the frames of the call below start close
  // to it. The route's 8192-byte buffer alone exceeds the 256 bytes allowed, even for one pixel.
  guard.stackBase = reinterpret_cast<uint64_t>(&here);
  guard.stackSize = 256;  // far less than the conversion needs
  uint8_t rgb[3] = {1, 2, 3};
  uint16_t out[4] = {};
  try {
    ConvertPixels(rgb, out, 1, kRgb, kPRGB, 0, &guard);
    ADD_FAILURE() << "no stack failure";
  } catch (const ZOLException& e) {
    EXPECT_EQ(e.code, kErrStkF);
  }
}

}  // namespace
}  // namespace zol
