// Assigning one temporary buffer to another copies its bytes, from inline storage and from the
// heap alike.
#include <gtest/gtest.h>

#include <cstring>

#include "core/memory.h"
#include "support/context_fixture.h"

namespace zol {
namespace {

class TempBufferCopy : public zoltest::ContextTest {};

TEST_F(TempBufferCopy, AssignmentCarriesTheOtherBuffersBytes) {
  for (uint64_t size : {uint64_t(1), uint64_t(256), uint64_t(257), uint64_t(5000)}) {
    for (uint64_t targetSize : {uint64_t(8), uint64_t(4000)}) {
      ZOLTempBuffer source(ctx, size);
      for (uint64_t i = 0; i < size; ++i) source.data()[i] = uint8_t(i * 7 + 3);
      ZOLTempBuffer target(ctx, targetSize);
      std::memset(target.data(), 0xEE, targetSize);
      target = source;
      ASSERT_EQ(target.size(), size);
      EXPECT_EQ(target.OnHeap(), size > 256);
      EXPECT_NE(target.data(), source.data());
      EXPECT_EQ(std::memcmp(target.data(), source.data(), size), 0)
          << size << " bytes assigned over " << targetSize;
    }
  }
}

}  // namespace
}  // namespace zol
