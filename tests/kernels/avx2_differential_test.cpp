// Every AVX2 variant against the portable kernel of its slot: the same bytes for random and
// edge pixels, runs of equal pixels (the step cache), every count around the step of eight, a
// misaligned destination and in place, with the bytes after the last pixel untouched. Grid
// slices end at a page that may not be read, so a node read beyond the grid faults. Skipped on a
// processor without AVX2.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "kernels/avx2/avx2_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_tables.h"

namespace zol::test {
namespace {

class Avx2Differential : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CpuHasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    BuildKernelTable(false);
  }
};

constexpr uint32_t kCounts[] = {0, 1, 7, 8, 9, 15, 16, 17, 255, 256, 257, 1000, 4099};

// Random pixels, with edge bytes, and stretches where blocks of eight repeat.
std::vector<uint8_t> Pixels(std::mt19937& rng, uint32_t count) {
  std::vector<uint8_t> v(size_t(count) * 4);
  for (auto& b : v) {
    const uint32_t pick = rng() % 8;
    b = pick == 0 ? 0 : pick == 1 ? 255 : uint8_t(rng());
  }
  for (size_t p = 64; p + 32 <= count; p += 96)  // four equal blocks, then random ones
    for (size_t k = 8; k < 32; ++k) std::memcpy(&v[4 * (p + k)], &v[4 * (p + k % 8)], 4);
  for (size_t p = 40; p + 16 <= count; p += 200)  // equal keys with a different pad byte
    for (size_t k = 0; k < 16; ++k) {
      std::memcpy(&v[4 * (p + k)], &v[4 * p], 4);
      v[4 * (p + k)] = uint8_t(k);
    }
  return v;
}

// Runs the portable kernel and the variant on the same pixels: into a destination at a byte
// offset (misaligned for 1), and in place. Both must give the same bytes and leave the guard.
void Compare(ZOLOptimizedKernelFn* portable, ZOLOptimizedKernelFn* variant, const void* tables,
             std::mt19937& rng, const char* what) {
  constexpr size_t kGuard = 64;
  for (uint32_t count : kCounts) {
    const std::vector<uint8_t> src = Pixels(rng, count);
    for (size_t offset : {size_t(0), size_t(1)}) {
      std::vector<uint8_t> a(src.size() + kGuard + 1, 0xA5), b = a;
      portable(src.data(), a.data() + offset, count, tables);
      variant(src.data(), b.data() + offset, count, tables);
      ASSERT_EQ(a, b) << what << ": count " << count << " offset " << offset;
      for (size_t k = offset + src.size(); k < b.size(); ++k)
        ASSERT_EQ(b[k], 0xA5) << what << ": byte " << k << " after the pixels was written";
    }
    std::vector<uint8_t> a = src, b = src;
    portable(a.data(), a.data(), count, tables);
    variant(b.data(), b.data(), count, tables);
    ASSERT_EQ(a, b) << what << ": count " << count << " in place";
  }
}

// ---- matrix and curves ---------------------------------------------------------------------

TEST_F(Avx2Differential, MatrixRGBtoRGBGivesThePortableBytes) {
  std::mt19937 rng(7);
  struct Case {
    int coefficient;    // coefficients within +-this
    uint32_t curveTop;  // curve values within 0..this
    const char* what;
  };
  // The first two keep the row sums in 32 bits; the last needs the portable kernel's 64 bits
  // (the variant hands such blocks to it).
  const Case cases[] = {{4096, 32768, "profile-like"},
                        {20000, 32768, "large coefficients"},
                        {32767, 65535, "sums beyond 32 bits"}};
  for (const Case& c : cases)
    for (int round = 0; round < 4; ++round) {
      auto t = std::make_unique<ZOLMatrixShaperRGBtoRGB>();
      for (auto& row : t->matrix)
        for (auto& m : row) m = int16_t(int(rng() % (2 * c.coefficient + 1)) - c.coefficient);
      for (auto& curve : t->curves)
        for (auto& v : curve) v = uint16_t(rng() % (c.curveTop + 1));
      for (auto& table : t->outputTables)
        for (auto& v : table) v = uint8_t(rng());
      Compare(ApplyMatrixRGBtoRGB, avx2::ApplyMatrixRGBtoRGBAVX2, t.get(), rng, c.what);
    }
}

TEST_F(Avx2Differential, MatrixIndicesClampAtBothEndsOfTheOutputTables) {
  // Coefficients that drive every sum far below 0 or above 4096 << 16: entries 0 and 4096 only.
  auto t = std::make_unique<ZOLMatrixShaperRGBtoRGB>();
  const int16_t m[3][3] = {{-30000, -30000, -30000}, {30000, 30000, 30000}, {30000, -30000, 0}};
  std::memcpy(t->matrix, m, sizeof m);
  for (auto& curve : t->curves)
    for (int v = 0; v < 256; ++v) curve[v] = uint16_t(v * 128);
  for (auto& table : t->outputTables)
    for (int i = 0; i < kMatrixOutputEntries; ++i) table[i] = uint8_t(i * 7 + 3);
  std::vector<uint8_t> src(4 * 512), a(src.size()), b(src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 37 + i / 4);
  ApplyMatrixRGBtoRGB(src.data(), a.data(), 512, t.get());
  avx2::ApplyMatrixRGBtoRGBAVX2(src.data(), b.data(), 512, t.get());
  EXPECT_EQ(a, b);
  EXPECT_EQ(b[4 * 300 + 1], t->outputTables[0][0]);  // R row far below 0
  EXPECT_EQ(b[4 * 300 + 2], t->outputTables[1][4096]);  // G row far above the top
}

// ---- grids of four-byte nodes ----------------------------------------------------------------

// N slices of random nodes, each ending where an unreadable page begins.
class GuardedSlices {
 public:
  GuardedSlices(std::mt19937& rng, int n, size_t bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t span = (bytes + page - 1) / page * page;
    for (int i = 0; i < n; ++i) {
      void* m = mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      EXPECT_NE(m, MAP_FAILED);
      auto* base = static_cast<uint8_t*>(m);
      EXPECT_EQ(mprotect(base + span, page, PROT_NONE), 0);
      uint8_t* slice = base + span - bytes;
      for (size_t k = 0; k < bytes; ++k) slice[k] = uint8_t(rng());
      maps_.push_back({m, span + page});
      slices_.push_back(slice);
    }
  }
  ~GuardedSlices() {
    for (const auto& m : maps_) munmap(m.first, m.second);
  }
  template <class Tables>
  void Into(Tables& t) const {
    for (size_t i = 0; i < slices_.size(); ++i) t.slices[i] = slices_[i];
  }

 private:
  std::vector<std::pair<void*, size_t>> maps_;
  std::vector<const uint8_t*> slices_;
};

template <class Tables>
void CompareGrid(ZOLOptimizedKernelFn* portable, ZOLOptimizedKernelFn* variant, int dims,
                 uint32_t seed, const char* what) {
  constexpr int N = Tables::GridShape::kNodes;
  std::mt19937 rng(seed);
  size_t bytes = 4;
  for (int d = 1; d < dims; ++d) bytes *= N;
  const GuardedSlices g(rng, N, bytes);
  Tables t{};
  g.Into(t);
  Compare(portable, variant, &t, rng, what);
  // Every pixel on the grid's far corner and edges, where an upper node would lie outside.
  std::vector<uint8_t> edge(4 * 64);
  for (size_t i = 0; i < edge.size(); ++i) edge[i] = (i * 5 + i / 4) % 3 ? 255 : uint8_t(i);
  std::vector<uint8_t> a(edge.size()), b(edge.size());
  portable(edge.data(), a.data(), 64, &t);
  variant(edge.data(), b.data(), 64, &t);
  EXPECT_EQ(a, b) << what << ": grid edges";
}

TEST_F(Avx2Differential, GridKernelsGiveThePortableBytes) {
  CompareGrid<ZOLRGBtoCMYKTables>(ApplyRGBtoCMYK, avx2::ApplyRGBtoCMYKAVX2, 3, 11, "RGB to CMYK");
  CompareGrid<ZOLCMYKtoRGBTables>(ApplyCMYKtoRGB, avx2::ApplyCMYKtoRGBAVX2, 4, 12, "CMYK to RGB");
  CompareGrid<ZOLCMYKtoCMYKTables>(ApplyCMYKtoCMYK, avx2::ApplyCMYKtoCMYKAVX2, 4, 13, "CMYK to CMYK");
}

// ---- the fill ------------------------------------------------------------------------------

TEST_F(Avx2Differential, OptimizedFillInstallsTheVariantsAndThePortableFillRemovesThem) {
  KernelSet set;
  FillAvx2Kernels(set);
  const int slots[] = {slot::ApplyMatrixRGBtoRGB, slot::ApplyCMYKtoRGB, slot::ApplyRGBtoCMYK,
                       slot::ApplyCMYKtoCMYK};
  int variants = 0;
  for (KernelPtr k : set.avx2) variants += k != nullptr;
  EXPECT_EQ(variants, 4);
  BuildKernelTable(true);
  for (int s : slots) EXPECT_EQ(gKernelTable.slots[s].load(), set.avx2[s]) << "slot " << s;
  BuildKernelTable(false);
  for (int s : slots) EXPECT_NE(gKernelTable.slots[s].load(), set.avx2[s]) << "slot " << s;
}

}  // namespace
}  // namespace zol::test
