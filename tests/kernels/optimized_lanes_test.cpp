// The four-bytes-at-once grid interpolation against the scalar steps it replaces: the same bytes
// for coordinates at and next to the nodes (fractions 0, 1, 16384, 32767) and random ones, on
// slices allocated to their exact size, so that a read of an upper node that a zero fraction
// should leave unread shows under AddressSanitizer at the grid's last node.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "kernels/optimized_lanes.h"

namespace {

using namespace zol::opt;

struct Grid {
  std::vector<std::unique_ptr<uint8_t[]>> owned;
  std::vector<const uint8_t*> slices;
  Grid(std::mt19937& rng, int n, size_t sliceBytes) {
    for (int i = 0; i < n; ++i) {
      owned.emplace_back(new uint8_t[sliceBytes]);
      for (size_t k = 0; k < sliceBytes; ++k) owned.back()[k] = uint8_t(rng());
      slices.push_back(owned.back().get());
    }
  }
};

// A coordinate of an N-node axis: a node index and a fraction from the telling set, or random.
template <int N>
int Coordinate(std::mt19937& rng) {
  static constexpr int kFractions[] = {0, 1, 2, 16383, 16384, 32766, 32767};
  const int index = int(rng() % N);
  if (index == N - 1) return index << 15;  // the last node only with fraction 0
  const int pick = int(rng() % 9);
  const int f = pick < 7 ? kFractions[pick] : int(rng() % 32768);
  return (index << 15) | f;
}

uint32_t Scalar4Bytes(const int* o) {
  const uint8_t b[4] = {uint8_t(o[0]), uint8_t(o[1]), uint8_t(o[2]), uint8_t(o[3])};
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

TEST(OptimizedLanes, ThreeChannelGridGivesTheScalarBytes) {
  std::mt19937 rng(31);
  const Grid g(rng, 25, 25 * 25 * 4);
  for (int i = 0; i < 200000; ++i) {
    const int s[3] = {Coordinate<25>(rng), Coordinate<25>(rng), Coordinate<25>(rng)};
    int o[4];
    Multilinear3<25, 4, 4>(g.slices.data(), s, o);
    ASSERT_EQ(MultilinearBytes3<25>(g.slices.data(), s), Scalar4Bytes(o))
        << s[0] << " " << s[1] << " " << s[2];
  }
}

template <int N>
void FourChannelCase(uint32_t seed) {
  std::mt19937 rng(seed);
  const Grid g(rng, N, size_t(N) * N * N * 4);
  for (int i = 0; i < 200000; ++i) {
    const int s[4] = {Coordinate<N>(rng), Coordinate<N>(rng), Coordinate<N>(rng), Coordinate<N>(rng)};
    int o[4];
    Multilinear4<N, 4, 4>(g.slices.data(), s, o);
    ASSERT_EQ(MultilinearBytes4<N>(g.slices.data(), s), Scalar4Bytes(o))
        << N << ": " << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
  }
}

TEST(OptimizedLanes, FourChannelGridsGiveTheScalarBytes) {
  FourChannelCase<9>(32);
  FourChannelCase<16>(33);
}

TEST(OptimizedLanes, ExtremeNodesAndStepsAtFullWeight) {
  // Nodes 0 and 255 next to each other: every step spans the whole byte range, where a weight
  // off by one shows in the rounding.
  std::vector<std::unique_ptr<uint8_t[]>> owned;
  std::vector<const uint8_t*> slices;
  for (int i = 0; i < 9; ++i) {
    owned.emplace_back(new uint8_t[9 * 9 * 9 * 4]);
    for (int k = 0; k < 9 * 9 * 9 * 4; ++k) owned.back()[k] = uint8_t(((k / 4) + i) % 2 ? 255 : 0);
    slices.push_back(owned.back().get());
  }
  for (int f : {0, 1, 64, 128, 16384, 32640, 32767})
    for (int axis = 0; axis < 4; ++axis) {
      int s[4] = {3 << 15, 4 << 15, 5 << 15, 6 << 15};
      s[axis] |= f;
      int o[4];
      Multilinear4<9, 4, 4>(slices.data(), s, o);
      EXPECT_EQ(MultilinearBytes4<9>(slices.data(), s), Scalar4Bytes(o)) << "axis " << axis << " f " << f;
    }
}

}  // namespace
