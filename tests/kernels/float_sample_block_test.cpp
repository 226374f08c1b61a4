/*
 * Checks the layout, rounding and scaling of the float block that holds working pixels. Layout
 * comes first: the stride is the channel count rounded up to a multiple of four, and the capacity
 * is the request cut to a limit that depends on the stride. After that, samples go in through At
 * or a setter and come back through a getter or At, to be compared with the same arithmetic done
 * in double.
 */
#include <cmath>
#include "kernel_test_util.h"

namespace zol::test {
namespace {

TEST(FloatSampleBlock, StrideAndCapacityFollowTheChannelCount) {
  struct Case {
    uint32_t channels;
    int32_t requested;
    uint32_t stride;
    int32_t capacity;
  };
  // From stride 8 up the limit keeps a block within 4096 floats: 8 * 512 = 4096, 12 * 320 = 3840.
  // A smaller request such as 300 is kept, and a negative one becomes 0.
  const Case cases[] = {{1, 100000, 4, 256},  {3, 100000, 4, 256},   {4, 100000, 4, 256},
                        {5, 100000, 8, 512},  {8, 100000, 8, 512},   {9, 100000, 12, 320},
                        {12, 100000, 12, 320}, {13, 100000, 16, 256}, {17, 100000, 20, 192},
                        {20, 100000, 20, 192}, {32, 100000, 32, 128}, {128, 100000, 128, 32},
                        {3, 1, 4, 1},          {3, 0, 4, 0},          {5, 300, 8, 300},
                        {3, -5, 4, 0}};
  for (const Case& c : cases) {
    ZOLFloatSampleBlock block(c.channels, c.requested);
    EXPECT_EQ(block.stride(), c.stride) << c.channels << " channels";
    EXPECT_EQ(block.capacity(), c.capacity) << c.channels << " channels, request " << c.requested;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 32, 0u);
    // The whole capacity lies inside the object.
    const auto* begin = reinterpret_cast<const unsigned char*>(&block);
    const auto* end = reinterpret_cast<const unsigned char*>(block.data() + size_t(c.stride) * c.capacity);
    EXPECT_LE(end, begin + sizeof(block));
  }
}

TEST(FloatSampleBlock, DataIsAlignedWhereverTheBlockLies) {
  // The shifts move the block off 32-byte boundaries, so data() has to align from the block's
  // actual address. The 64 spare bytes leave room for the largest shift, 24.
  for (size_t shift = 0; shift < 32; shift += 8) {
    alignas(64) unsigned char arena[sizeof(ZOLFloatSampleBlock) + 64];
    auto* block = new (arena + shift) ZOLFloatSampleBlock(4, 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block->data()) % 32, 0u) << "shift " << shift;
    block->~ZOLFloatSampleBlock();
  }
}

TEST(FloatSampleBlock, GettersRoundHalfUpWithoutClamping) {
  ZOLFloatSampleBlock b(4, 4);
  struct Case {
    float sample;
    int64_t get8, get15, get16;
  };
  const Case cases[] = {{1.0f, 255, 32768, 65535},
                        {0.998f, 254, 32702, 65404},
                        {-0.001f, 0, -32, -65},
                        {1.1f, 281, 36045, 72089},
                        {0.5f, 128, 16384, 32768},
                        {0.0f, 0, 0, 0}};
  for (const Case& c : cases) {
    b.At(0, 1) = c.sample;
    const double d = c.sample;
    EXPECT_EQ(b.Get8(0, 1), c.get8) << c.sample;
    EXPECT_EQ(b.Get8(0, 1), int64_t(std::trunc(d * 255.0 + 0.5))) << c.sample;
    EXPECT_EQ(b.Get15(0, 1), int64_t(std::trunc(d * 32768.0 + 0.5))) << c.sample;
    EXPECT_EQ(b.Get16(0, 1), int64_t(std::trunc(d * 65535.0 + 0.5))) << c.sample;
    EXPECT_EQ(b.GetDouble(0, 1), d);
  }
  b.At(2, 3) = 2.0f;
  EXPECT_EQ(b.GetFixed20(2, 3), 2097152);
  // -0.5 * 1048576 + 0.5 = -524287.5, and truncation drops the fraction toward zero; a floor would
  // give -524288.
  b.At(2, 3) = -0.5f;
  EXPECT_EQ(b.GetFixed20(2, 3), -524287) << "negative samples round toward zero";
}

TEST(FloatSampleBlock, SettersScaleEveryCode) {
  ZOLFloatSampleBlock b(3, 1);
  for (uint32_t v = 0; v < 256; ++v) {
    b.Set8(0, 0, uint8_t(v));
    ASSERT_EQ(b.At(0, 0), float(v / 255.0)) << v;
  }
  // Division by 32768 is exact in a float for any 16-bit code, so Set15 is compared for equality,
  // even above 1.0. Division by 65535 is not, hence a tolerance of about one float step just below
  // 1.
  for (uint32_t v = 0; v <= 65535; ++v) {
    b.Set16(0, 1, uint16_t(v));
    ASSERT_NEAR(b.At(0, 1), v / 65535.0, 6e-8) << v;
    b.Set15(0, 2, uint16_t(v));
    ASSERT_EQ(double(b.At(0, 2)), v / 32768.0) << v;
  }
  b.Set16(0, 1, 65535);
  EXPECT_EQ(b.At(0, 1), 1.0f);
  b.Set15(0, 2, 32768);
  EXPECT_EQ(b.At(0, 2), 1.0f);
  b.SetDouble(0, 0, 0.1);
  EXPECT_EQ(b.At(0, 0), 0.1f);
}

}  // namespace
}  // namespace zol::test
