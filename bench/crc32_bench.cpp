// CRC-32 fingerprints run over every profile a document embeds; compare their throughput with a
// plain copy of the same buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/crc32.h"
#include "core/md5.h"

namespace {

std::vector<uint8_t> MakeBuffer(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return v;
}

void BM_Crc32(benchmark::State& state) {
  const std::vector<uint8_t> data = MakeBuffer(size_t(state.range(0)));
  for (auto _ : state) {
    zol::ZOLCrc32 crc;
    crc.Update(data.data(), int64_t(data.size()));
    benchmark::DoNotOptimize(crc.Value());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// The one-look-up-per-byte form, for comparison with the sliced update.
void BM_Crc32Bytewise(benchmark::State& state) {
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  const std::vector<uint8_t> data = MakeBuffer(size_t(state.range(0)));
  for (auto _ : state) {
    uint32_t reg = 0x1BADBABE;
    for (uint8_t b : data) reg = table[(reg ^ b) & 0xFF] ^ (reg >> 8);
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> data = MakeBuffer(size_t(state.range(0)));
  // The destination is offset from a page boundary: two blocks whose addresses agree in their
  // low twelve bits make the copy stall on false store-to-load aliasing, which would understate
  // what a copy costs.
  std::vector<uint8_t> out(data.size() + 64);
  for (auto _ : state) {
    std::memcpy(out.data() + 64, data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_MD5(benchmark::State& state) {
  const std::vector<uint8_t> data = MakeBuffer(size_t(state.range(0)));
  for (auto _ : state) {
    zol::ZOLMD5 md5;
    md5.Update(data.data(), uint32_t(data.size()));
    md5.Final();
    benchmark::DoNotOptimize(md5.digest);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// A small embedded profile, a typical printer profile, a large device-link.
BENCHMARK(BM_Crc32)->Arg(3144)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Crc32Bytewise)->Arg(3144)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_Memcpy)->Arg(3144)->Arg(64 << 10)->Arg(1 << 20);
BENCHMARK(BM_MD5)->Arg(64 << 10);

}  // namespace
