// The gray lookup table: its packings, the conversion of the host's entries, the lookups with
// and without interpolation up to the last interval and 1.0, and the mapping of its store.
#include "transform/special/table_transform.h"

#include <gtest/gtest.h>

#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "support/codes.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

using namespace packing;

class TableTransforms : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
  }
  // A gray table whose entry i is 1000 i + 5.
  ZOLTableTransform* Gray(uint32_t n, uint8_t interpolate) {
    std::vector<uint16_t> data(n);
    for (uint32_t i = 0; i < n; ++i) data[i] = uint16_t(1000 * i + 5);
    return ZOLTableTransform::Create(ctx, FourCC("GRAY"), n, kG15K, data.data(), interpolate);
  }
  std::vector<uint16_t> Run(ZOLTransform* t, std::vector<uint16_t> in) {
    std::vector<uint16_t> out(in.size(), 0xEEEE);
    t->ConvertPacked(in.data(), out.data(), uint32_t(in.size()), kG15K, kG15K, 0);
    return out;
  }
};

TEST_F(TableTransforms, SidesAndPackings) {
  ZOLTransformRef gray(Gray(17, 0));
  EXPECT_EQ(gray->SourceSpace(), FourCC("GRAY"));
  EXPECT_EQ(gray->NativeSourcePacking(0), kG15K);
  EXPECT_EQ(gray->NativeDestinationPacking(0), kG15K);
  EXPECT_FALSE(gray->IsSampleable());
  EXPECT_EQ(gray->DestinationFlat(), 0);
  const uint16_t xyz[8] = {0, 1, 2, 3, 0, 4, 5, 6};
  ZOLTransformRef x(ZOLTableTransform::Create(ctx, FourCC("XYZ "), 2, kPXYZ, xyz, 1));
  EXPECT_EQ(x->DestinationFlat(), 1);
  EXPECT_EQ(x->NativeDestinationPacking(0), kPXYZ);
  EXPECT_TRUE(x->IsSampleable());
  ZOLTransformRef byte(Gray(256, 0));
  EXPECT_EQ(byte->NativeSourcePacking(0), kG8K0);
  EXPECT_EQ(byte->NativeSourcePacking(1), kG15K);
}

TEST_F(TableTransforms, LookupsWithoutInterpolation) {
  ZOLTransformRef t(Gray(17, 0));
  // 32767 and over-range values take the last entry, 0 the first.
  EXPECT_EQ(Run(t.get(), {0, 32767, 32768, 65535, 16384, 1927, 1928}),
            (std::vector<uint16_t>{5, 16005, 16005, 16005, 8005, 5, 1005}));
  // One entry: every input gives it, and the table is sampleable.
  ZOLTransformRef one(Gray(1, 0));
  EXPECT_TRUE(one->IsSampleable());
  EXPECT_EQ(Run(one.get(), {0, 20000, 32768}), (std::vector<uint16_t>{5, 5, 5}));
  // 256 entries read 8-bit gray directly.
  ZOLTransformRef byte(Gray(256, 0));
  const uint8_t in[3] = {0, 7, 255};
  uint16_t out[3] = {};
  byte->ConvertPacked(in, out, 3, kG8K0, kG15K, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3), (std::vector<uint16_t>{5, 7005, 255005 % 65536}));
}

TEST_F(TableTransforms, InterpolationStaysWithinTheTable) {
  // Four entries at inputs 0, 1/4, 2/4, 3/4: the last quarter and 1.0 itself would need a fifth.
  ZOLTransformRef t(Gray(4, 1));
  EXPECT_EQ(Run(t.get(), {0, 4096, 8192, 16384 + 4096, 24576, 28672, 32767, 32768, 65535}),
            (std::vector<uint16_t>{5, 505, 1005, 2505, 3005, 3005, 3005, 3005, 3005}));
  // The entries of 8-byte pixels interpolate word by word.
  const uint16_t rgb[8] = {0, 0, 32768, 1000, 0, 32768, 0, 3000};
  ZOLTransformRef c(ZOLTableTransform::Create(ctx, FourCC("RGB "), 2, kPRGB, rgb, 1));
  const uint16_t in[2] = {8192, 16384};
  uint16_t out[8] = {};
  c->ConvertPacked(in, out, 2, kG15K, kPRGB, 0);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 8),
            (std::vector<uint16_t>{0, 16384, 16384, 2000, 0, 32768, 0, 3000}));
}

// A table of more than 131073 entries multiplies inputs past 32 bits.
TEST_F(TableTransforms, LargeTablesIndexIn64Bits) {
  const uint32_t n = 200000;
  std::vector<uint16_t> data(n);
  for (uint32_t i = 0; i < n; ++i) data[i] = uint16_t(i >> 2);
  for (uint8_t interpolate : {0, 1}) {
    ZOLTransformRef t(ZOLTableTransform::Create(ctx, FourCC("GRAY"), n, kG15K, data.data(),
                                                interpolate));
    const uint32_t e = uint32_t((uint64_t(32000) * n) >> 15);         // 195312
    const uint32_t top = uint32_t((uint64_t(32767) * n) >> 15);       // 199993
    // Entries e and e + 1 share their value, so interpolation gives it too; 1.0 interpolates
    // to the last entry.
    EXPECT_EQ(Run(t.get(), {32000, 32767, 32768}),
              (std::vector<uint16_t>{uint16_t(e >> 2), uint16_t(top >> 2),
                                     uint16_t((interpolate ? n - 1 : top) >> 2)}))
        << int(interpolate);
  }
}

TEST_F(TableTransforms, RefusesOversizedAndUnconvertibleTables) {
  const uint16_t data[4] = {};
  // 2^29 eight-byte entries are 4 GiB: refused before any storage is asked for.
  EXPECT_EQ(zoltest::CodeOf([&] {
              ZOLTableTransform::Create(ctx, FourCC("RGB "), 0x20000000u, kPRGB, data, 0);
            }),
            FourCC("parm"));
  EXPECT_EQ(zoltest::CodeOf([&] {
              ZOLTableTransform::Create(ctx, FourCC("GRAY"), 2, FourCC("????"), data, 0);
            }),
            FourCC("uPac"));
}

TEST_F(TableTransforms, TheTableIsMappedOnlyWhileLocked) {
  ZOLTransformRef t(Gray(4, 0));
  auto* table = static_cast<ZOLTableTransform*>(t.get());
  EXPECT_FALSE(table->IsMapped());
  t->Lock();
  EXPECT_TRUE(table->IsMapped());
  t->Unlock();
  EXPECT_FALSE(table->IsMapped());
  EXPECT_EQ(Run(t.get(), {32767}), (std::vector<uint16_t>{3005}));
  EXPECT_FALSE(table->IsMapped());
}

}  // namespace
}  // namespace zol
