// The packing lookups used by the application (alignment, channels of a colour space) and the
// descriptor operations: resolving a planar buffer's packing, cutting tiles and the alignment
// check.
#include <gtest/gtest.h>

#include <string>

#include "kernels/packing_table.h"
#include "support/codes.h"
#include "zol/zol_pixels.h"

namespace zol {
namespace {

using zoltest::CodeOf;

std::string Text(uint32_t code) {
  char t[5];
  FourCCToText(code, t);
  return t;
}

// Every row of the packing table: bytes per pixel and the canonical form a converter routes by.
TEST(PackingTableRows, SizesAndCanonicalFormsOfEveryPacking) {
  struct Case {
    const char* code;
    int32_t bytes;
    const char* canonical;
  };
  const Case cases[] = {
      {"G15K", 2, "G15K"},  {"PRGB", 8, "PRGB"},  {"XRGB", 8, "PRGB"},  {"PLAB", 8, "PLAB"},
      {"PXYZ", 8, "PXYZ"},  {"pABC", 8, "pABC"},  {"ABCD", 8, "ABCD"},  {"CMYK", 8, "CMYK"},
      {"2CLR", 4, "2CLR"},  {"3CLR", 6, "3CLR"},  {"4CLR", 8, "4CLR"},  {"5CLR", 10, "5CLR"},
      {"FCLR", 30, "FCLR"}, {"g8k0", 1, "g8k0"},  {"g8w0", 1, "g8k0"},  {"prgb", 4, "prgb"},
      {"rgb ", 3, "prgb"},  {"plab", 4, "plab"},  {"lab ", 3, "plab"},  {"pabc", 4, "pabc"},
      {"abc ", 3, "pabc"},  {"3clr", 3, "pabc"},  {"abcd", 4, "abcd"},  {"cmyk", 4, "cmyk"},
      {"cmyw", 4, "cmyk"},  {"2clr", 2, "2clr"},  {"4clr", 4, "4clr"},  {"5clr", 5, "5clr"},
      {"Bclr", 11, "Bclr"}, {"Fclr", 15, "Fclr"}, {"gfk0", 4, "gfk0"},  {"fRGB", 16, "fRGB"},
      {"fXYZ", 16, "fXYZ"}, {"null", 0, "null"},  {"CS01", 16, "G15K"}, {"CS02", 16, "PRGB"},
      {"CS03", 16, "CMYK"}, {"CS04", 16, "PLAB"}, {"CS05", 16, "PLAB"}, {"CS06", 16, "PXYZ"},
      {"CS07", 16, "pABC"}, {"CS08", 16, "ABCD"}, {"CS09", 16, "5clr"}, {"CS0A", 16, "6clr"},
      {"CS0B", 16, "7clr"}, {"CS0C", 16, "8clr"}, {"CS0D", 16, "9clr"}, {"CS0E", 16, "Aclr"},
      {"CS0F", 16, "Bclr"}, {"CS10", 16, "Cclr"}, {"CS11", 16, "Dclr"}, {"CS12", 16, "Eclr"},
      {"CS13", 16, "Fclr"}, {"CS00", -1, "CS00"}, {"CS14", -1, "CS14"}, {"1CLR", -1, "1CLR"},
      {"GCLR", -1, "GCLR"}, {"RGB ", -1, "RGB "}, {"prgB", -1, "prgB"},
  };
  for (const Case& c : cases) {
    const uint32_t code = FourCCFromText(c.code);
    EXPECT_EQ(GetPackingBytesPerPixel(code), c.bytes) << c.code;
    EXPECT_EQ(GetCanonicalPacking(code), FourCCFromText(c.canonical)) << c.code;
  }
}

TEST(PackingAlignment, FollowsTheSampleSizeAndTheExternalRecords) {
  struct Case {
    uint32_t packing;
    uint32_t alignment;  // the smallest address step that keeps the buffer aligned
  };
  const Case cases[] = {
      {FourCC("g8k0"), 1},
      {FourCC("rgb "), 1},
      {FourCC("5clr"), 1},
      {FourCC("Fclr"), 1},
      {FourCC("null"), 1},
      {FourCC("junk"), 1},
      {FourCC("9CLR"), 1},  // 18 bytes
      {FourCC("G15K"), 2},
      {FourCC("2clr"), 2},
      {FourCC("3CLR"), 2},
      {FourCC("prgb"), 4},
      {FourCC("cmyk"), 4},
      {FourCC("gfk0"), 4},
      {FourCC("2CLR"), 4},
      {FourCC("PRGB"), 8},
      {FourCC("CMYK"), 8},
      {FourCC("XRGB"), 8},
      {FourCC("4CLR"), 8},
      {FourCC("fRGB"), 16},
      {FourCC("fXYZ"), 16},
      // External records are 16 bytes but need only 8-byte alignment.
      {FourCC("CS01"), 8},
      {FourCC("CS08"), 8},
      {FourCC("CS09"), 8},
      {FourCC("CS13"), 8},
  };
  for (const Case& c : cases) {
    for (uint64_t address :
         {0x1000ull, 0x1001ull, 0x1002ull, 0x1004ull, 0x1008ull, 0x1010ull, 0x100Cull, 0x1006ull}) {
      const bool want = address % c.alignment == 0;
      EXPECT_EQ(IsPackingAligned(address, c.packing), want)
          << Text(c.packing) << " at " << std::hex << address;
    }
  }
}

TEST(ColourSpaceChannels, CountsTheKnownSpacesAndNothingElse) {
  struct Case {
    uint32_t space, channels;
  };
  const Case cases[] = {
      {FourCC("GRAY"), 1},  {FourCC("RGB "), 3},
      {FourCC("Lab "), 3},  {FourCC("XYZ "), 3},
      {FourCC("YCbr"), 3},  {FourCC("3CLR"), 3},
      {FourCC("CMYK"), 4},  {FourCC("4CLR"), 4},
      {FourCC("2CLR"), 2},  {FourCC("5CLR"), 5},
      {FourCC("9CLR"), 9},  {FourCC("ACLR"), 10},
      {FourCC("FCLR"), 15}, {0, 0},
      {FourCC("HSV "), 0},  {FourCC("1CLR"), 0},
      {FourCC("GCLR"), 0},  {FourCC("5clr"), 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetColorSpaceChannels(c.space), c.channels) << Text(c.space);
}

ZOLBufferDescriptor Planar(uint32_t space, uint32_t channels, uint32_t bytes, uint32_t flags = 0) {
  ZOLBufferDescriptor d{};
  d.colorSpace = space;
  d.channelCount = channels;
  d.bytesPerChannel = bytes;
  d.flags = flags;
  return d;
}

TEST(BufferDescriptorResolve, PlanarBuffersResolveByTheirSpaceChannelsAndWidth) {
  constexpr uint32_t kP10 = buffer_flag::kPacked10;
  constexpr uint32_t kNone = 0;
  struct Case {
    uint32_t space, channels, flags;
    uint32_t one, two, four;  // 0: refused with 'uPac'
  };
  const Case cases[] = {
      {FourCC("GRAY"), 1, 0, FourCC("g8k0"), FourCC("G15K"), FourCC("gfk0")},
      {FourCC("RGB "), 3, 0, FourCC("prgb"), FourCC("PRGB"), FourCC("fRGB")},
      {FourCC("Lab "), 3, 0, FourCC("plab"), FourCC("PLAB"), FourCC("PLAB")},
      {FourCC("XYZ "), 3, 0, FourCC("PXYZ"), FourCC("PXYZ"), FourCC("fXYZ")},
      {FourCC("XYZ "), 3, kP10, FourCC("PXYZ"), FourCC("PXYZ"), FourCC("PXYZ")},
      {FourCC("YCbr"), 3, 0, FourCC("pabc"), FourCC("pABC"), kNone},
      {FourCC("3CLR"), 3, 0, FourCC("pabc"), FourCC("pABC"), kNone},
      {FourCC("CMYK"), 4, 0, FourCC("cmyk"), FourCC("CMYK"), kNone},
      {FourCC("4CLR"), 4, 0, FourCC("abcd"), FourCC("ABCD"), kNone},
      {FourCC("2CLR"), 2, 0, FourCC("2clr"), FourCC("2CLR"), kNone},
      {FourCC("7CLR"), 7, 0, FourCC("7clr"), FourCC("7CLR"), kNone},
      {FourCC("FCLR"), 15, 0, FourCC("Fclr"), FourCC("FCLR"), kNone},
      // A channel count that does not match the space, and spaces without a packing.
      {FourCC("RGB "), 4, 0, kNone, kNone, kNone},
      {FourCC("GRAY"), 3, 0, kNone, kNone, kNone},
      {FourCC("7CLR"), 6, 0, kNone, kNone, kNone},
      {FourCC("HSV "), 3, 0, kNone, kNone, kNone},
  };
  for (const Case& c : cases) {
    const uint32_t want[3] = {c.one, c.two, c.four};
    const uint32_t widths[3] = {1, 2, 4};
    for (int w = 0; w < 3; ++w) {
      const ZOLBufferDescriptor d = Planar(c.space, c.channels, widths[w], c.flags);
      uint32_t got = 0;
      const uint32_t code = CodeOf([&] { got = ZOLBufferDescriptor::ResolvePacking(d); });
      if (want[w]) {
        EXPECT_EQ(code, 0u) << Text(c.space) << " x" << c.channels << " " << widths[w];
        EXPECT_EQ(got, want[w]) << Text(c.space) << " x" << c.channels << " " << widths[w];
      } else {
        EXPECT_EQ(code, kErrUPac) << Text(c.space) << " x" << c.channels << " " << widths[w];
      }
    }
    // Widths other than 1, 2 and 4 have no packing.
    EXPECT_EQ(CodeOf([&] { ZOLBufferDescriptor::ResolvePacking(Planar(c.space, c.channels, 3)); }),
              kErrUPac);
  }
}

TEST(BufferDescriptorResolve, NoDataIsNullAndAPackedBufferIsItsPacking) {
  for (uint32_t bytes : {0u, 1u, 2u, 3u, 4u})
    EXPECT_EQ(ZOLBufferDescriptor::ResolvePacking(Planar(0, 0, bytes)), FourCC("null"));
  EXPECT_EQ(CodeOf([] { ZOLBufferDescriptor::ResolvePacking(Planar(0, 3, 1)); }), kErrUPac);
  ZOLBufferDescriptor packed = Planar(FourCC("RGB "), 3, 2);
  packed.packing = FourCC("junk");  // the packing field wins; it is refused where it is used
  EXPECT_EQ(ZOLBufferDescriptor::ResolvePacking(packed), FourCC("junk"));
}

TEST(BufferDescriptorSubRegion, PackedTilesStepByPixelsIn64Bits) {
  ZOLBufferDescriptor d{};
  d.packing = FourCC("PRGB");
  d.originRow = 3;
  d.originColumn = 5;
  d.channel[0].address = 0x10000;
  ZOLBufferDescriptor tile;
  ZOLBufferDescriptor::SetSubRegion(&tile, d, 2, 7, 100);
  EXPECT_EQ(tile.packing, FourCC("PRGB"));
  EXPECT_EQ(tile.originRow, 5u);
  EXPECT_EQ(tile.originColumn, 12u);
  EXPECT_EQ(tile.channel[0].address, 0x10000u + 8 * (2 * 100 + 7));
  // Row 65535 of a 65536-column region of 8-byte pixels lies 32 GiB in: no 32-bit wrap.
  ZOLBufferDescriptor::SetSubRegion(&tile, d, 65535, 65535, 65536);
  EXPECT_EQ(tile.channel[0].address, 0x10000u + 8ull * (65535ull * 65536 + 65535));
}

TEST(BufferDescriptorSubRegion, PlanarTilesStepEachChannelBySignedSteps) {
  ZOLBufferDescriptor d = Planar(FourCC("RGB "), 3, 2, buffer_flag::kFullRange16);
  const int32_t rowSteps[3] = {-4000, 4000, 2000000000};
  const int32_t columnSteps[3] = {2, -6, 6};
  for (int k = 0; k < 3; ++k) {
    d.channel[k] = {0x100000000ull + 0x1000ull * uint64_t(k), rowSteps[k], columnSteps[k],
                    uint32_t(k == 1), 0};
  }
  ZOLBufferDescriptor tile;
  ZOLBufferDescriptor::SetSubRegion(&tile, d, 3, 10, 999);
  EXPECT_EQ(tile.packing, 0u);
  EXPECT_EQ(tile.colorSpace, FourCC("RGB "));
  EXPECT_EQ(tile.channelCount, 3u);
  EXPECT_EQ(tile.bytesPerChannel, 2u);
  EXPECT_EQ(tile.flags, buffer_flag::kFullRange16);
  for (int k = 0; k < 3; ++k) {
    const int64_t offset = 3ll * rowSteps[k] + 10ll * columnSteps[k];
    EXPECT_EQ(tile.channel[k].address, d.channel[k].address + uint64_t(offset)) << k;
    EXPECT_EQ(tile.channel[k].rowStep, rowSteps[k]);
    EXPECT_EQ(tile.channel[k].columnStep, columnSteps[k]);
    EXPECT_EQ(tile.channel[k].invert, uint32_t(k == 1));
  }
}

TEST(BufferDescriptorAlignment, PlanarChannelsOfTwoOrMoreBytesMustBeAligned) {
  struct Case {
    uint32_t bytes;
    uint64_t address;
    uint32_t code;
  };
  const Case cases[] = {
      {1, 0x1001, 0},  // bytes are never checked
      {2, 0x1002, 0}, {2, 0x1001, kErrAlig}, {4, 0x1004, 0}, {4, 0x1002, kErrAlig},
      {3, 0x1008, 0}, {3, 0x1004, kErrAlig},  // any other width against 8
      {8, 0x1008, 0}, {8, 0x100C, kErrAlig},
  };
  for (const Case& c : cases) {
    ZOLBufferDescriptor d = Planar(FourCC("RGB "), 3, c.bytes);
    d.channel[0].address = 0x1000;
    d.channel[1].address = 0x2000;
    d.channel[2].address = c.address;  // the last channel in use decides
    EXPECT_EQ(CodeOf([&] { ZOLBufferDescriptor::CheckAlignment(d); }), c.code)
        << c.bytes << " bytes at " << std::hex << c.address;
  }
  // A packed descriptor is not checked; channels beyond the count are not looked at, and a
  // count above 64 is taken as 64.
  ZOLBufferDescriptor packed{};
  packed.packing = FourCC("PRGB");
  packed.bytesPerChannel = 2;
  packed.channel[0].address = 0x1001;
  EXPECT_EQ(CodeOf([&] { ZOLBufferDescriptor::CheckAlignment(packed); }), 0u);
  ZOLBufferDescriptor unused = Planar(FourCC("RGB "), 2, 2);
  unused.channel[2].address = 0x1001;
  EXPECT_EQ(CodeOf([&] { ZOLBufferDescriptor::CheckAlignment(unused); }), 0u);
  ZOLBufferDescriptor many = Planar(FourCC("RGB "), 1000, 2);
  for (auto& c : many.channel) c.address = 0x2000;
  EXPECT_EQ(CodeOf([&] { ZOLBufferDescriptor::CheckAlignment(many); }), 0u);
  many.channel[63].address = 0x2001;
  EXPECT_EQ(CodeOf([&] { ZOLBufferDescriptor::CheckAlignment(many); }), kErrAlig);
}

}  // namespace
}  // namespace zol
