// The float pipeline alone, 8-bit RGB source: a matrix-and-curves chain to 15-bit RGB, and a
// 33^3 tetrahedral table to 15-bit CMYK, on noise and on a smooth photograph-like image, with
// run-length compression off and on, and with the SSE2 variants of the kernel table off and on.
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>
#include "kernels/kernel_table.h"
#include "kernels/pipeline_kernels.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kWidth = 1024, kHeight = 256, kPixels = kWidth * kHeight;

std::vector<uint8_t> NoiseImage() {
  std::vector<uint8_t> img(kPixels * 4);
  std::mt19937 rng(1);
  for (auto& b : img) b = uint8_t(rng());
  return img;
}

// Smooth gradients with a few flat areas and mild grain, like a photograph with sky and shadow.
std::vector<uint8_t> SmoothImage() {
  std::vector<uint8_t> img(kPixels * 4);
  std::mt19937 rng(2);
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* px = &img[(y * kWidth + x) * 4];
      const double u = x / double(kWidth), v = y / double(kHeight);
      const bool sky = v < 0.3;
      const int grain = sky ? 0 : int(rng() % 3) - 1;
      px[0] = 0;
      px[1] = uint8_t(std::clamp(int(sky ? 90 : 255 * (0.5 + 0.4 * std::sin(6 * u + 2 * v))) + grain, 0, 255));
      px[2] = uint8_t(std::clamp(int(sky ? 140 : 255 * (0.4 + 0.3 * std::cos(4 * u * v))) + grain, 0, 255));
      px[3] = uint8_t(std::clamp(int(sky ? 220 : 255 * (0.3 + 0.2 * u)) + grain, 0, 255));
    }
  return img;
}

struct MatrixChain {
  std::vector<float> tables[3];
  std::vector<float> curve;
  ZOLPixelOp input{};
  ZOLPixelOpNode nodes[4]{};
  ZOLPixelOp output{};
  MatrixChain() {
    input.code = opcode::In8Bit3;
    for (int k = 0; k < 3; ++k) {
      tables[k].resize(256);
      for (int v = 0; v < 256; ++v) tables[k][v] = float(std::pow(v / 255.0, 2.2));
      input.params.inputTables.table[k] = tables[k].data();
    }
    const float m[9] = {0.8f, 0.15f, 0.05f, 0.1f, 0.85f, 0.05f, 0.02f, 0.1f, 0.88f};
    nodes[0].op.code = opcode::MatrixClamp;
    std::memcpy(nodes[0].op.params.matrix.matrix, m, sizeof m);
    curve.resize(2051);
    for (int i = 0; i <= 2048; ++i) curve[i + 1] = float(std::pow(i / 2048.0, 1 / 2.2));
    curve[0] = curve[1];
    curve[2050] = curve[2049];
    for (uint32_t c = 0; c < 3; ++c) {
      nodes[c + 1].op.code = opcode::Curve2049;
      nodes[c + 1].op.params.curve2049.channel = c;
      nodes[c + 1].op.params.curve2049.table = curve.data() + 1;
      if (c < 3) nodes[c].next = &nodes[c + 1];
    }
    output.code = opcode::Out15Bit3;
  }
};

struct TableChain {
  std::vector<float> tables[3];
  std::vector<uint16_t> grid;
  ZOLPixelOp input{};
  ZOLPixelOpNode node{};
  ZOLPixelOp output{};
  TableChain() {
    input.code = opcode::In8Bit3;
    for (int k = 0; k < 3; ++k) {
      tables[k].resize(256);
      for (int v = 0; v < 256; ++v) tables[k][v] = v / 255.0f;
      input.params.inputTables.table[k] = tables[k].data();
    }
    const int g = 33;
    grid.resize(g * g * g * 4);
    for (int r = 0; r < g; ++r)
      for (int gg = 0; gg < g; ++gg)
        for (int b = 0; b < g; ++b) {
          const double c = 1 - r / 32.0, m = 1 - gg / 32.0, y = 1 - b / 32.0;
          const double k = std::min({c, m, y}) * 0.8;
          uint16_t* n = &grid[((r * g + gg) * g + b) * 4];
          n[0] = uint16_t((c - k) * 65535), n[1] = uint16_t((m - k) * 65535);
          n[2] = uint16_t((y - k) * 65535), n[3] = uint16_t(k * 65535);
        }
    node.op.code = opcode::CLUT;
    auto& p = node.op.params.clut;
    p.inputSpace = FourCC("RGB ");
    p.outputSpace = FourCC("CMYK");
    p.inputs = 3;
    p.outputs = 4;
    p.gridPoints[0] = p.gridPoints[1] = p.gridPoints[2] = g;
    p.grid = grid.data();
    output.code = opcode::Out15BitInverted4;
  }
};

// The chain's first processing node.
inline const ZOLPixelOpNode* FirstNode(const MatrixChain& c) { return &c.nodes[0]; }
inline const ZOLPixelOpNode* FirstNode(const TableChain& c) { return &c.node; }

// Arguments: run-length flag, SSE2 variants installed (the option 'pOpt').
template <class Chain>
void RunChain(benchmark::State& state, const std::vector<uint8_t>& img, uint32_t workingChannels) {
  BuildKernelTable(state.range(1) != 0);
  static Chain chain;
  std::vector<uint16_t> out(kPixels * 4);
  const uint8_t runFlag = uint8_t(state.range(0));
  for (auto _ : state) {
    CallRunPipeline(img.data(), out.data(), kPixels, workingChannels, 32, 64, &chain.input,
                    FirstNode(chain), &chain.output, runFlag);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["MP/s"] = benchmark::Counter(double(kPixels) * state.iterations() / 1e6,
                                              benchmark::Counter::kIsRate);
  BuildKernelTable(true);
}

void BM_Pipeline_RGBMatrixCurves_Noise(benchmark::State& s) { RunChain<MatrixChain>(s, NoiseImage(), 3); }
void BM_Pipeline_RGBMatrixCurves_Smooth(benchmark::State& s) { RunChain<MatrixChain>(s, SmoothImage(), 3); }
void BM_Pipeline_RGBToCMYK33Tetrahedral_Noise(benchmark::State& s) { RunChain<TableChain>(s, NoiseImage(), 4); }
void BM_Pipeline_RGBToCMYK33Tetrahedral_Smooth(benchmark::State& s) { RunChain<TableChain>(s, SmoothImage(), 4); }

#define ZOL_CHAIN_ARGS ArgNames({"rle", "sse2"})->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
BENCHMARK(BM_Pipeline_RGBMatrixCurves_Noise)->ZOL_CHAIN_ARGS;
BENCHMARK(BM_Pipeline_RGBMatrixCurves_Smooth)->ZOL_CHAIN_ARGS;
BENCHMARK(BM_Pipeline_RGBToCMYK33Tetrahedral_Noise)->ZOL_CHAIN_ARGS;
BENCHMARK(BM_Pipeline_RGBToCMYK33Tetrahedral_Smooth)->ZOL_CHAIN_ARGS;

}  // namespace
}  // namespace zol
