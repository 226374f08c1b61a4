// "MakeDeviceLinkFromLUTBuffer" on large LUT files: a 65-point .cube (about 275,000 lines, read
// twice by its reader) and a 64-point .look. Goal: under 250 ms each, single-threaded.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/startup.h"
#include "core/string.h"
#include "profile/profile.h"
#include "synthesis/lut/lut_device_link.h"

namespace {

using namespace zol;

double Grade(int c, double r, double g, double b) {
  const double mix[3] = {0.8 * r + 0.15 * g + 0.05 * b, 0.1 * r + 0.8 * g + 0.1 * b,
                         0.05 * r + 0.15 * g + 0.8 * b};
  return std::pow(mix[c], 1.0 + 0.4 * c);
}

// Red varies fastest and blue slowest. n must be at least 2, because the grid step divides by n -
// 1.
std::string Cube(int n) {
  std::string t = "TITLE \"bench\"\nLUT_3D_SIZE " + std::to_string(n) + "\n";
  // A line takes 27 bytes: three 8-character values, two spaces and a newline. For n = 65 that is
  // 274,625 lines, about 7.4 MB.
  t.reserve(size_t(n) * n * n * 27);
  char line[96];
  const double s = 1.0 / (n - 1);
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", Grade(0, r * s, g * s, b * s),
                      Grade(1, r * s, g * s, b * s), Grade(2, r * s, g * s, b * s));
        t += line;
      }
  return t;
}

// Same grid order as Cube, but each value is the 8 hex digits of a 32-bit float, 24 digits a line
// without separators.
std::string Look(int n) {
  std::string t = "<?xml version=\"1.0\" ?>\n<look>\n<LUT>\n<size>\"" + std::to_string(n) +
                  "\"</size>\n<data>\"\n";
  const double s = 1.0 / (n - 1);
  char hex[9];
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        for (int c = 0; c < 3; ++c) {
          const float v = float(Grade(c, r * s, g * s, b * s));
          uint32_t bits;
          std::memcpy(&bits, &v, 4);
          // Lowest byte first: 1.0f has the bits 3F800000 and is written 0000803F.
          std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", bits & 0xFF, (bits >> 8) & 0xFF,
                        (bits >> 16) & 0xFF, bits >> 24);
          t += hex;
        }
        t += '\n';
      }
  return t + "\"</data>\n</LUT>\n</look>\n";
}

// Context, name and options are made once outside the loop, so only making and releasing the link
// is timed.
void Run(benchmark::State& state, const std::string& text, const char* name, uint32_t lpo,
         uint32_t lto) {
  ZOLGlobals* ctx = nullptr;
  CreateEngineContext(&ctx, nullptr, nullptr);
  ZOLString* n = CreateString(ctx, name, nullptr);
  // Passed below as a ZOLOptionList, so the count must come first with the pairs directly after
  // it.
  struct {
    uint32_t count;
    ZOLOptionPair pairs[2];
  } options = {2, {{FourCC("lpo "), lpo}, {FourCC("lto "), lto}}};
  for (auto _ : state) {
    ZOLProfile* link = nullptr;
    const uint32_t status = MakeDeviceLinkFromLUTBuffer(
        ctx, &link, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), n,
        nullptr, reinterpret_cast<const ZOLOptionList*>(&options));
    if (status) {
      // Leaving the loop still reaches the cleanup below.
      state.SkipWithError("the link was not made");
      break;
    }
    link->Release();
  }
  // The string was created in ctx, so it is released before the context is terminated.
  n->Release();
  Terminate(ctx);
}

void BM_LinkFromCube65(benchmark::State& state) {
  // Static, because the library may call this function several times while choosing an iteration
  // count.
  static const std::string text = Cube(65);
  Run(state, text, "bench.cube", 100, 0);
}
BENCHMARK(BM_LinkFromCube65)->Unit(benchmark::kMillisecond);

void BM_LinkFromLook64(benchmark::State& state) {
  static const std::string text = Look(64);
  Run(state, text, "bench.look", 100, 100);
}
BENCHMARK(BM_LinkFromLook64)->Unit(benchmark::kMillisecond);

}  // namespace
