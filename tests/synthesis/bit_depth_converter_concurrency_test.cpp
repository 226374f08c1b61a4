// Converters used from several threads at once, as a host's worker threads use them: through
// one shared converter and through one converter per thread, on the general path and on the
// e-sRGB link. Every thread's bytes equal those of a single thread. Each Convert holds the
// engine lock while it writes the sample pointers into the converter's layouts and converts;
// this test also runs under ThreadSanitizer (tools/run_tests.sh --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "core/globals.h"
#include "synthesis/bit_depth_host.h"
#include "zol/fourcc.h"

namespace zoltest {
namespace {

using zol::FourCC;

constexpr uint32_t kPixels = 3000;
constexpr int kThreads = 6;
constexpr int kRounds = 8;

// Left-aligned 10-bit RGB samples, different for each seed.
std::vector<uint16_t> Samples(uint32_t seed) {
  std::vector<uint16_t> in(3 * kPixels);
  uint32_t x = seed * 2654435761u + 1;
  for (uint16_t& v : in) {
    x = x * 1664525u + 1013904223u;
    v = uint16_t((x >> 22) << 6);
  }
  return in;
}

class BitDepthConverterConcurrency : public BitDepthHostTest {
 protected:
  // Each thread converts its own samples kRounds times through converterFor(thread); every
  // result must equal the single-threaded reference of those samples.
  template <class Pick>
  void RunThreads(Pick converterFor, const std::vector<std::vector<uint8_t>>& reference) {
    std::atomic<int> failures{0}, mismatches{0};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        const std::vector<uint16_t> in = Samples(uint32_t(t));
        std::vector<uint8_t> out(3 * kPixels);
        start.arrive_and_wait();
        for (int r = 0; r < kRounds; ++r) {
          std::fill(out.begin(), out.end(), 0);
          const YUXErrorHandle e = convert(converterFor(t), in.data(), out.data(), kPixels);
          if (e) {
            ++failures;
            host().ReleaseError(e);
          } else if (out != reference[size_t(t)]) {
            ++mismatches;
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
  }

  // What one thread alone gets for each thread's samples.
  std::vector<std::vector<uint8_t>> Reference(void* converter) {
    std::vector<std::vector<uint8_t>> out(kThreads, std::vector<uint8_t>(3 * kPixels));
    for (int t = 0; t < kThreads; ++t) {
      const std::vector<uint16_t> in = Samples(uint32_t(t));
      EXPECT_FALSE(Convert(converter, in.data(), out[size_t(t)].data(), kPixels));
    }
    return out;
  }
};

TEST_F(BitDepthConverterConcurrency, SharedAndSeparateConvertersGiveOneThreadsBytes) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* wide = BuiltIn(FourCC("aRGB"));
  struct Case {
    const char* what;
    uint32_t code;
    zol::ZOLProfile* destination;
  };
  const Case cases[] = {{"general path", FourCC("sRGB"), wide},
                        {"e-sRGB link", FourCC("esRG"), srgb}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    void* shared = FromCode(k.code, k.destination, {10, 10, 10});
    ASSERT_NE(shared, nullptr);
    const auto reference = Reference(shared);
    RunThreads([&](int) { return shared; }, reference);
    std::vector<void*> own;
    for (int t = 0; t < kThreads; ++t) {
      own.push_back(FromCode(k.code, k.destination, {10, 10, 10}));
      ASSERT_NE(own.back(), nullptr);
    }
    RunThreads([&](int t) { return own[size_t(t)]; }, reference);
  }
}

// A Convert waits for the engine lock that another thread holds, and finishes once it is let go.
TEST_F(BitDepthConverterConcurrency, ConvertWaitsForTheEngineLock) {
  void* c = FromCode(FourCC("sRGB"), BuiltIn(FourCC("aRGB")), {10, 10, 10});
  ASSERT_NE(c, nullptr);
  const std::vector<uint16_t> in = Samples(1);
  std::vector<uint8_t> out(3 * kPixels);
  std::atomic<bool> done{false};
  std::thread worker;
  {
    zol::ZOLLockGuard hold(ctx->EngineLock());
    worker = std::thread([&] {
      const YUXErrorHandle e = convert(c, in.data(), out.data(), kPixels);
      if (e) host().ReleaseError(e);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load()) << "Convert ran while another thread held the engine lock";
  }
  worker.join();
  EXPECT_TRUE(done.load());
}

}  // namespace
}  // namespace zoltest
