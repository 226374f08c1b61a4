// The body of the LUT reader fuzz targets: the fuzzer's bytes as the text of one LUT format,
// parsed with both values of the options 'lpo ' and 'lto ' and, when they parse, made into a
// device link. Every failure must be a code; the sanitizers catch the rest. The engine's memory
// is counted: an allocation larger than a small multiple of the text, or a block still held
// afterwards, stops the run, since no table may be sized by a file's claim alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/exception.h"
#include "core/globals.h"
#include "core/startup.h"
#include "platform/file_path.h"
#include "profile/profile.h"
#include "synthesis/lut/lut_device_link.h"
#include "synthesis/lut/lut_parser.h"

namespace lutfuzz {

// A table holds at most 6 bytes per node for the 2 text bytes that a value takes at least; a
// float CLUT or profile twice that. The fixed part covers the largest resampled pre-LUT.
constexpr uint64_t kAllowedPerTextByte = 16;
constexpr uint64_t kAllowedFixed = uint64_t(1) << 20;

struct Counter {
  int64_t live = 0;
  uint64_t largest = 0;
  static void* Alloc(uint32_t size, void* client) {
    auto* self = static_cast<Counter*>(client);
    if (size > self->largest) self->largest = size;
    void* block = std::malloc(size);
    if (block) ++self->live;
    return block;
  }
  static void Free(void* block, void* client) {
    --static_cast<Counter*>(client)->live;
    std::free(block);
  }
};

inline Counter gCounter;
inline zol::ZOLGlobals* gContext = nullptr;

inline int Initialize() {
  ZOLCallbacks block;
  zol::DefaultCallbacks(&block, 3);
  block.alloc = &Counter::Alloc;
  block.free = &Counter::Free;
  block.clientData = &gCounter;
  return zol::CreateEngineContext(&gContext, &block, nullptr) == 0 ? 0 : 1;
}

inline void ParseAndLink(uint32_t format, const uint8_t* data, size_t size, uint32_t lpo,
                         uint32_t lto) {
  zol::GuardStatus([&] {
    std::unique_ptr<zol::ZOLLUTParser> parser(
        zol::MakeLUTParser(gContext, zol::ZOLFilePath(), format));
    parser->Parse(data, size, lpo, lto);
    zol::ZOLProfileRef link(zol::BuildDeviceLinkFromParsedLUT(*parser, nullptr, u"fuzz.lut"));
  });
}

inline int Run(uint32_t format, const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  zol::ZOLLockGuard lock(gContext->EngineLock());
  const int64_t liveBefore = gCounter.live;
  gCounter.largest = 0;
  for (uint32_t option : {zol::kLUTOptionOff, zol::kLUTOptionOn}) ParseAndLink(format, data, size, option, option);
  ParseAndLink(format, data, size, zol::kLUTOptionOn, zol::kLUTOptionOff);
  if (gCounter.largest > kAllowedPerTextByte * size + kAllowedFixed) {
    std::fprintf(stderr, "an allocation of %llu bytes for %zu bytes of text\n",
                 (unsigned long long)gCounter.largest, size);
    std::abort();
  }
  if (gCounter.live != liveBefore) {
    std::fprintf(stderr, "%lld engine blocks still held\n", (long long)(gCounter.live - liveBefore));
    std::abort();
  }
  return 0;
}

}  // namespace lutfuzz

#define ZOL_LUT_FUZZ_TARGET(FORMAT)                                              \
  extern "C" int LLVMFuzzerInitialize(int*, char***) { return lutfuzz::Initialize(); } \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {     \
    return lutfuzz::Run(FORMAT, data, size);                                     \
  }
