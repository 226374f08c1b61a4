// Gathering planar and strided channels into packed tiles and scattering them back.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "encoding_test_support.h"
#include "kernels/encoding_kernels.h"
#include "kernels/packing_table.h"

namespace zol {
namespace {

using testing::Code;
using namespace packing;
namespace bf = buffer_flag;

// Zeroing the whole descriptor leaves each channel with address 0, zero steps and no inversion, so
// a test has to call SetChannel for every plane the kernel is meant to touch.
ZOLBufferDescriptor Descriptor(uint32_t bytesPerChannel, uint32_t flags) {
  ZOLBufferDescriptor d;
  std::memset(&d, 0, sizeof d);
  d.bytesPerChannel = bytesPerChannel;
  d.flags = flags;
  return d;
}

// Both steps count bytes: a packed row of four 16-bit elements has a row step of 8. The address is
// kept as a plain integer and nothing is owned, so the plane must outlive each call that uses the
// descriptor.
void SetChannel(ZOLBufferDescriptor& d, int k, const void* address, int32_t rowStep,
                int32_t columnStep, uint32_t invert = 0) {
  d.channel[k] = {reinterpret_cast<uint64_t>(address), rowStep, columnStep, invert, 0};
}

// Copies bytewise because the blue plane of the RGB test starts at an odd address, where a store
// through a uint16_t pointer would be undefined behaviour.
void PutWord(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// One 16-bit element in one plane, loaded and stored through 'G15K'.
uint16_t LoadGray(uint16_t stored, uint32_t flags, uint32_t invert) {
  ZOLBufferDescriptor d = Descriptor(2, flags);
  SetChannel(d, 0, &stored, 2, 2, invert);
  uint16_t out = 0xDEAD;
  // EXPECT rather than ASSERT, since the fatal gtest macros need a function returning void. If the
  // load wrote nothing, the caller would see 0xDEAD (57005), which lies above the 32768 that
  // loaded gray values stop at.
  EXPECT_TRUE(LoadFromLayout(&d, &out, kG15K, 1, 1));
  return out;
}
uint16_t StoreGray(uint16_t value, uint32_t flags, uint32_t invert) {
  uint16_t stored = 0xDEAD;
  ZOLBufferDescriptor d = Descriptor(2, flags);
  SetChannel(d, 0, &stored, 2, 2, invert);
  EXPECT_TRUE(StoreToLayout(&value, kG15K, &d, 1, 1));
  return stored;
}

TEST(Layout16Bit, FullRangeLoadsAndStoresOverTheWholeDomain) {
  // The counter is 32 bits wide because a uint16_t would wrap from 65535 to 0 and the loop would
  // not end.
  for (uint32_t v = 0; v <= 65535; ++v) {
    // Full-range loading scales by 32768/65535 and rounds to nearest: 65535 gives 32768, and 32768
    // gives 16384.25, hence 16384. Without the flag the stored word is only clamped to 32768.
    const double t = std::floor(v * 32768.0 / 65535.0 + 0.5);
    ASSERT_EQ(LoadGray(uint16_t(v), bf::kFullRange16, 0), t) << v;
    ASSERT_EQ(LoadGray(uint16_t(v), 0, 0), std::min(v, 32768u)) << v;
    // The clamp comes before the widening, so 40000 is stored as 65535, the same as 32768. For
    // 16384 the scaled value 32767.5 rounds up to 32768.
    const double u = std::floor(std::min(v, 32768u) * 65535.0 / 32768.0 + 0.5);
    ASSERT_EQ(StoreGray(uint16_t(v), bf::kFullRange16, 0), u) << v;
  }
}

TEST(Layout16Bit, FlagsApplyInOrder) {
  struct Case {
    uint16_t value;
    uint32_t flags, invert;
    uint16_t loaded, stored;  // loading value, and storing value
  };
  // Inversion is 32768 - v on the working scale, so 1000 becomes 31768 in both directions. With no
  // flags and no inversion, loading clamps 40000 to 32768 but storing writes it unchanged; the
  // clamp on storing shows only in the rows that invert or widen.
  const Case cases[] = {
      // Swapped full-range 0xFFFF: 65535 -> 32768 -> inverted 0; storing 0 writes 0xFFFF.
      {0xFFFF, bf::kFullRange16 | bf::kByteSwapped, 1, 0, 0x0000},
      {0x0000, bf::kFullRange16 | bf::kByteSwapped, 1, 32768, 0xFFFF},
      {40000, 0, 0, 32768, 40000},
      {0x0080, bf::kByteSwapped, 0, 0x8000, 0x8000},
      {1000, 0, 1, 31768, 31768},
      // Over-range values to be stored are clamped before inversion and widening.
      {40000, 0, 1, 0, 0},
      {40000, bf::kFullRange16, 0, 20000, 65535},
  };
  // The two calls are independent, not a round trip: the same number serves once as the word in
  // the plane and once as the working value to be stored.
  for (const Case& c : cases) {
    EXPECT_EQ(LoadGray(c.value, c.flags, c.invert), c.loaded)
        << c.value << " flags " << c.flags << " invert " << c.invert;
    EXPECT_EQ(StoreGray(c.value, c.flags, c.invert), c.stored)
        << c.value << " flags " << c.flags << " invert " << c.invert;
  }
}

TEST(LayoutPlanar, RGBFromStridedBottomUpAndMisalignedPlanes) {
  // Three 16-bit planes of a 3 x 4 image: red bottom-up (negative row step), green with a
  // column step of 3 bytes (used as 2), blue at an odd address.
  constexpr int kRows = 3, kCols = 4;
  std::vector<uint8_t> red(kRows * kCols * 2), green(kRows * 16), blue(kRows * kCols * 2 + 1);
  // Each sample spells out its channel, row and column, for example 2103 for channel 2, row 1,
  // column 3, so a mixed-up plane or step can be read from the failure. The largest, 2203, is far
  // below the 32768 clamp.
  auto value = [](int k, int r, int c) { return uint16_t(1000 * k + 100 * r + c); };
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      // Image row 0 goes into the last memory row. The red channel therefore starts at byte 16 and
      // steps by -8, reaching the rows at bytes 16, 8 and 0.
      PutWord(red.data() + ((kRows - 1 - r) * kCols + c) * 2, value(0, r, c));
      PutWord(green.data() + r * 16 + c * 2, value(1, r, c));
      PutWord(blue.data() + 1 + (r * kCols + c) * 2, value(2, r, c));
    }
  ZOLBufferDescriptor d = Descriptor(2, 0);
  SetChannel(d, 0, red.data() + (kRows - 1) * kCols * 2, -kCols * 2, 2);
  // The samples were written 16 bytes apart by row and 2 by column, so odd steps given for 16-bit
  // data have to act as the next lower even number: 17 as 16 and 3 as 2. Taken literally, row 1
  // would start one byte late.
  SetChannel(d, 1, green.data(), 17, 3);
  SetChannel(d, 2, blue.data() + 1, kCols * 2, 2);
  std::vector<uint16_t> px(4 * kRows * kCols, 0x5555);
  ASSERT_TRUE(LoadFromLayout(&d, px.data(), kPRGB, kRows, kCols));
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const uint16_t* p = &px[4 * (r * kCols + c)];
      EXPECT_EQ(p[0], 0x5555) << "pad word kept";
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p[1 + k], value(k, r, c)) << r << "," << c << " channel " << k;
    }
  // Storing back reproduces the planes.
  const std::vector<uint8_t> r0 = red, g0 = green, b0 = blue;
  // The planes are cleared first, so the comparisons below can pass only if the store writes the
  // samples again.
  std::fill(red.begin(), red.end(), 0);
  std::fill(green.begin(), green.end(), 0);
  std::fill(blue.begin(), blue.end(), 0);
  ASSERT_TRUE(StoreToLayout(px.data(), kPRGB, &d, kRows, kCols));
  EXPECT_EQ(red, r0);
  EXPECT_EQ(blue, b0);
  // Green rows are 16 bytes apart but hold only 8 bytes of samples, so each row is compared over
  // its samples alone.
  for (int r = 0; r < kRows; ++r)
    EXPECT_EQ(0, std::memcmp(green.data() + r * 16, g0.data() + r * 16, kCols * 2)) << "row " << r;
}

TEST(LayoutPlanar, EightBitPadAndInversion) {
  uint8_t planes[3][2] = {{10, 20}, {30, 40}, {50, 60}};
  ZOLBufferDescriptor d = Descriptor(1, 0);
  for (int k = 0; k < 3; ++k) SetChannel(d, k, planes[k], 2, 1, k == 1);
  uint8_t px[8];
  std::memset(px, 0xEE, sizeof px);
  ASSERT_TRUE(LoadFromLayout(&d, px, kPrgb, 1, 2));
  // Bytes are inverted as 255 - v, so 30 and 40 in the middle channel become 225 and 215. The pad
  // byte is set to 0 here, unlike the 16-bit pad word, which keeps its old contents.
  const uint8_t expected[8] = {0, 10, 225, 50, 0, 20, 215, 60};
  EXPECT_EQ(0, std::memcmp(px, expected, 8));
  uint8_t back[3][2] = {};
  for (int k = 0; k < 3; ++k) SetChannel(d, k, back[k], 2, 1, k == 1);
  ASSERT_TRUE(StoreToLayout(px, kPrgb, &d, 1, 2));
  EXPECT_EQ(0, std::memcmp(back, planes, sizeof planes));
}

TEST(LayoutPlanar, OnlyTheInvertedChannelIsInverted) {
  const uint16_t pixel[4] = {100, 200, 300, 400};
  uint16_t planes[4] = {};
  ZOLBufferDescriptor d = Descriptor(2, 0);
  // Inversion is a property of the single channel, not of the descriptor: 300 is stored as 32468
  // while its neighbours pass through unchanged.
  for (int k = 0; k < 4; ++k) SetChannel(d, k, &planes[k], 2, 2, k == 2);
  ASSERT_TRUE(StoreToLayout(pixel, kABCD, &d, 1, 1));
  EXPECT_EQ(planes[0], 100);
  EXPECT_EQ(planes[1], 200);
  EXPECT_EQ(planes[2], 32768 - 300);
  EXPECT_EQ(planes[3], 400);
}

TEST(LayoutPlanar, EachChannelUsesItsOwnRowStep) {
  // Five 16-bit channels of 2 rows x 2 columns, channel k with a row step of 4 + 2k words.
  constexpr int kN = 5;
  std::vector<uint16_t> px(2 * 2 * kN);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i * 11);
  // The samples go no higher than 19 * 11 = 209, so a word still at 0xFFFF was not written. The
  // farthest word used is index 13, in channel 4 with its row step of 12 words, well inside the 32
  // allocated.
  std::vector<std::vector<uint16_t>> planes(kN, std::vector<uint16_t>(32, 0xFFFF));
  ZOLBufferDescriptor d = Descriptor(2, 0);
  for (int k = 0; k < kN; ++k) SetChannel(d, k, planes[k].data(), (4 + 2 * k) * 2, 2);
  ASSERT_TRUE(StoreToLayout(px.data(), NClr15(kN), &d, 2, 2));
  for (int k = 0; k < kN; ++k)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(planes[k][r * (4 + 2 * k) + c], px[(r * 2 + c) * kN + k]) << k << " " << r << " " << c;
}

TEST(LayoutPacked, RGB565And555) {
  struct Case {
    uint32_t flags;
    uint16_t word;
    uint16_t r, g, b;
  };
  // A field with all its bits set loads as 32768, whatever its width. Bit 15 of a 555 word has no
  // effect, kReversed exchanges the places of red and blue, and a swapped 0x00F8 is read as
  // 0xF800, which is full red.
  const Case loads[] = {{bf::kRGB565, 0xFFFF, 32768, 32768, 32768},
                        {bf::kRGB555, 0xFFFF, 32768, 32768, 32768},
                        {bf::kRGB555, 0x7C00, 32768, 0, 0},
                        {bf::kRGB555 | bf::kReversed, 0x7C00, 0, 0, 32768},
                        {bf::kRGB565 | bf::kByteSwapped, 0x00F8, 32768, 0, 0}};
  for (const Case& c : loads) {
    ZOLBufferDescriptor d = Descriptor(2, c.flags);
    // Packed pixels use channel 0 only, since all three components come out of the one word.
    SetChannel(d, 0, &c.word, 2, 2);
    uint16_t px[4] = {7, 0, 0, 0};
    ASSERT_TRUE(LoadFromLayout(&d, px, kPRGB, 1, 1)) << c.flags;
    EXPECT_EQ(px[0], 7);
    EXPECT_EQ(px[1], c.r) << std::hex << c.word;
    EXPECT_EQ(px[2], c.g) << std::hex << c.word;
    EXPECT_EQ(px[3], c.b) << std::hex << c.word;
  }
  struct StoreCase {
    uint32_t flags;
    uint16_t r, g, b;
    uint16_t word;
  };
  // Storing rounds to the field width: green 16384 is 31.5 of 63 and becomes 32, which is 0x0400
  // in place; with red 31 in the top five bits the word is 0xFC00. Reversed, red moves to the low
  // bits and gives 0x041F.
  const StoreCase stores[] = {{bf::kRGB565, 32768, 16384, 0, 0xFC00},
                              {bf::kRGB565 | bf::kReversed, 32768, 16384, 0, 0x041F},
                              // Over-range values stay inside their fields.
                              {bf::kRGB555, 65535, 0, 0, 0x7C00},
                              {bf::kRGB565, 0, 65535, 0, 0x07E0}};
  for (const StoreCase& c : stores) {
    uint16_t word = 0xAAAA;
    ZOLBufferDescriptor d = Descriptor(2, c.flags);
    SetChannel(d, 0, &word, 2, 2);
    const uint16_t px[4] = {0, c.r, c.g, c.b};
    ASSERT_TRUE(StoreToLayout(px, kPRGB, &d, 1, 1));
    EXPECT_EQ(word, c.word) << std::hex << c.flags;
  }
}

// 'PLAB' through three 16-bit planes.
void LabRoundTrip(uint32_t flags, const uint16_t stored[3], const uint16_t loaded[3]) {
  uint16_t planes[3] = {stored[0], stored[1], stored[2]};
  ZOLBufferDescriptor d = Descriptor(2, flags);
  for (int k = 0; k < 3; ++k) SetChannel(d, k, &planes[k], 2, 2);
  uint16_t px[4] = {9, 0, 0, 0};
  ASSERT_TRUE(LoadFromLayout(&d, px, kPLAB, 1, 1));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(px[1 + k], loaded[k]) << "flags " << flags << " channel " << k;
  // Clearing the planes makes the second half a real check of the store. The loaded pixel is
  // written back and must give the original words, so a case may only use stored values that
  // survive both conversions exactly.
  std::memset(planes, 0, sizeof planes);
  ASSERT_TRUE(StoreToLayout(px, kPLAB, &d, 1, 1));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(planes[k], stored[k]) << "flags " << flags << " channel " << k;
}

TEST(LayoutLab, SixteenBitEncodings) {
  struct Case {
    uint32_t flags;
    uint16_t stored[3], loaded[3];
  };
  // Loaded L runs to 32768 and neutral a and b sit at 16384. The signed form adds that offset, so
  // 0xC000, which is -16384, loads as 0. In the ICC form a and b do not share the scale of L:
  // neutral 0x8080 must load as 16384, where 32768/65535 would give 16448.
  const Case cases[] = {
      {0, {32768, 16384, 0}, {32768, 16384, 0}},
      {bf::kSignedLab, {10000, 0, 0xC000}, {10000, 16384, 0}},
      {bf::kICCLab16, {65535, 32896, 0}, {32768, 16384, 0}},
      {bf::kLegacyLab16, {65280, 32768, 256}, {32768, 16384, 128}},
      {bf::kFullRange16, {65535, 32768, 0}, {32768, 16384, 0}},
      {bf::kFullRange16 | bf::kSignedLab, {0, 0, 0x8000}, {0, 16384, 0}},
      {bf::kICCLab16 | bf::kByteSwapped, {0xFFFF, 0x8080, 0}, {32768, 16384, 0}},
  };
  for (const Case& c : cases) LabRoundTrip(c.flags, c.stored, c.loaded);
}

TEST(LayoutLab, TenBitFieldsStayInsideTheirBits) {
  uint32_t word = 0;
  ZOLBufferDescriptor d = Descriptor(4, bf::kPacked10);
  SetChannel(d, 0, &word, 4, 4);
  // a = 32768 lies outside the 15-bit Lab range: it saturates its own field only.
  const uint16_t px[4] = {0, 0, 32768, 0};
  ASSERT_TRUE(StoreToLayout(px, kPLAB, &d, 1, 1));
  EXPECT_EQ(word, 1023u << 10);
  // L above 32768 saturates at 1023, while a = 16384 and b = 32 become 512 and 1. The fields run
  // from L in bits 20 to 29 down to b in bits 0 to 9; kReversed exchanges the places of L and b
  // and leaves a in the middle.
  const uint16_t full[4] = {0, 40000, 16384, 32};
  ASSERT_TRUE(StoreToLayout(full, kPLAB, &d, 1, 1));
  EXPECT_EQ(word, (1023u << 20) | (512u << 10) | 1u);
  d.flags |= bf::kReversed;
  ASSERT_TRUE(StoreToLayout(full, kPLAB, &d, 1, 1));
  EXPECT_EQ(word, (1u << 20) | (512u << 10) | 1023u);
  uint16_t back[4] = {5, 0, 0, 0};
  word |= 0xC0000000u;  // bits 30 and 31 are ignored
  ASSERT_TRUE(LoadFromLayout(&d, back, kPLAB, 1, 1));
  EXPECT_EQ(back[0], 5);
  EXPECT_EQ(back[1], 32768);
  EXPECT_EQ(back[2], 16384);
  EXPECT_EQ(back[3], 32);
}

TEST(LayoutLab, EightBitSignedAB) {
  // Signed a and b bytes are shifted by 128, so -128 (0x80) loads as 0 and 127 (0x7F) as 255. L is
  // unsigned and stays 200.
  const uint8_t planes[3][1] = {{200}, {0x80}, {0x7F}};
  ZOLBufferDescriptor d = Descriptor(1, bf::kSignedLab);
  for (int k = 0; k < 3; ++k) SetChannel(d, k, planes[k], 1, 1);
  uint8_t px[4] = {0xEE, 0, 0, 0};
  ASSERT_TRUE(LoadFromLayout(&d, px, kPlab, 1, 1));
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 200);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 255);
}

TEST(LayoutXYZ, ByteWordAndTenBitPlanes) {
  // XYZ bytes move to the high half of the word with the low half zero: 255 loads as 65280, not
  // 65535.
  const uint8_t bytes[3] = {128, 255, 1};
  ZOLBufferDescriptor d = Descriptor(1, 0);
  for (int k = 0; k < 3; ++k) SetChannel(d, k, &bytes[k], 1, 1);
  uint16_t px[4] = {3, 0, 0, 0};
  ASSERT_TRUE(LoadFromLayout(&d, px, kPXYZ, 1, 1));
  EXPECT_EQ(px[0], 3);
  EXPECT_EQ(px[1], 32768);
  EXPECT_EQ(px[2], 65280);
  EXPECT_EQ(px[3], 256);

  // Ten-bit fields are likewise multiplied by 64, so 1023 loads as 65472 and 3 as 192, and storing
  // those words rebuilds the same fields.
  uint32_t word = (1023u << 20) | (512u << 10) | 3u;
  ZOLBufferDescriptor w = Descriptor(4, bf::kPacked10);
  SetChannel(w, 0, &word, 4, 4);
  ASSERT_TRUE(LoadFromLayout(&w, px, kPXYZ, 1, 1));
  EXPECT_EQ(px[1], 65472);
  EXPECT_EQ(px[2], 32768);
  EXPECT_EQ(px[3], 192);
  word = 0;
  ASSERT_TRUE(StoreToLayout(px, kPXYZ, &w, 1, 1));
  EXPECT_EQ(word, (1023u << 20) | (512u << 10) | 3u);

  uint16_t swapped[3] = {0x0080, 0x0000, 0xFFFF};
  ZOLBufferDescriptor s = Descriptor(2, bf::kByteSwapped);
  for (int k = 0; k < 3; ++k) SetChannel(s, k, &swapped[k], 2, 2);
  ASSERT_TRUE(LoadFromLayout(&s, px, kPXYZ, 1, 1));
  EXPECT_EQ(px[1], 0x8000);
  EXPECT_EQ(px[3], 0xFFFF) << "XYZ keeps over-range values";
}

TEST(LayoutRefusals, UnsupportedCombinationsWriteNothing) {
  struct Case {
    uint32_t packing, bytesPerChannel, flags, invertChannel;  // invertChannel 0: none
  };
  // Some flags are valid alone but not together: kSignedLab goes with kFullRange16 in the Lab test
  // above, yet is refused beside kICCLab16. Lab, XYZ and packed RGB rows with an inverted channel
  // are refused too, and the last rows are packings refused even with no flag set.
  const Case cases[] = {
      {kPLAB, 2, bf::kFullRange16 | bf::kLegacyLab16, 0},
      {kPLAB, 2, bf::kReversed, 0},
      {kPLAB, 2, 0, 2},
      {kPLAB, 2, bf::kICCLab16 | bf::kSignedLab, 0},
      {kPLAB, 4, bf::kPacked10 | bf::kByteSwapped, 0},
      {kPLAB, 2, bf::kPacked10, 0},
      {kPLAB, 4, 0, 0},
      {kPXYZ, 4, 0, 0},
      {kPXYZ, 1, bf::kByteSwapped, 0},
      {kPXYZ, 2, 0, 1},
      {kPRGB, 2, bf::kRGB555 | bf::kRGB565, 0},
      {kPRGB, 2, bf::kRGB555 | bf::kFullRange16, 0},
      {kPRGB, 2, bf::kRGB565, 1},
      {kPRGB, 2, bf::kReversed, 0},
      {kFXYZ, 4, 0, 1},
      {kPlab, 1, 0, 3},
      {kG8K0, 1, bf::kFullRange16, 0},
      {kRgb, 1, 0, 0},
      {k3CLR, 2, 0, 0},
      {k4clr, 1, 0, 0},
      {kXRGB, 2, 0, 0},
      {kG8W0, 1, 0, 0},
      {kCmyw, 1, 0, 0},
      {kCS02, 2, 0, 0},
      {kNull, 0, 0, 0},
  };
  std::vector<uint8_t> plane(64, 0x3C);
  for (const Case& c : cases) {
    ZOLBufferDescriptor d = Descriptor(c.bytesPerChannel, c.flags);
    // invertChannel counts from 1, so 0 matches no k. The channels share one plane with zero
    // steps, which is enough for a 1 x 1 tile and lets a single comparison show a stray write.
    for (int k = 0; k < 4; ++k) SetChannel(d, k, plane.data(), 0, 0, c.invertChannel == uint32_t(k + 1));
    std::vector<uint8_t> px(64, 0x77);
    EXPECT_FALSE(LoadFromLayout(&d, px.data(), c.packing, 1, 1)) << Code(c.packing) << " flags " << c.flags;
    EXPECT_FALSE(StoreToLayout(px.data(), c.packing, &d, 1, 1)) << Code(c.packing) << " flags " << c.flags;
    EXPECT_EQ(px, std::vector<uint8_t>(64, 0x77));
    EXPECT_EQ(plane, std::vector<uint8_t>(64, 0x3C));
  }
  // A flag bit that no packing accepts refuses every packing.
  for (uint32_t code : {kG8K0, kG15K, kGfk0, kPrgb, kPRGB, kFRGB, kPlab, kPLAB, kPXYZ, kFXYZ,
                        kAbcd, kABCD, kCMYK, NClr8(7), NClr15(7)}) {
    // Trying each element width ensures that the refusal is not merely due to a width the packing
    // does not take.
    for (uint32_t bpc : {1u, 2u, 4u}) {
      ZOLBufferDescriptor d = Descriptor(bpc, 1u << 9);
      for (int k = 0; k < 15; ++k) SetChannel(d, k, plane.data(), 0, 0);
      std::vector<uint8_t> px(64, 0);
      EXPECT_FALSE(LoadFromLayout(&d, px.data(), code, 1, 1)) << Code(code);
    }
  }
}

TEST(LayoutRefusals, EmptyTileIsAcceptedAndTouchesNothing) {
  // No channel is set and the pixel pointer is null, so the calls can succeed only by returning
  // before they read or write a sample.
  ZOLBufferDescriptor d = Descriptor(2, 0);
  EXPECT_TRUE(LoadFromLayout(&d, nullptr, kPRGB, 0, 5));
  EXPECT_TRUE(StoreToLayout(nullptr, kPRGB, &d, 5, 0));
}

}  // namespace
}  // namespace zol
