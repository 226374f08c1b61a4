// libFuzzer target: bytes from the fuzzer as one tag of a profile, read with each tag reader.
// The tag's reserved bytes 4..7, which the readers skip, choose the colour spaces (among those
// of the channel counts the tag declares), the flags and the black point. The steps of every
// reading that succeeds run a few pixels, and their 1-D tables are inverted and run again.
// Every failure must be a code; the sanitizers and the fuzzer's malloc limit catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "core/startup.h"
#include "kernels/float_sample_block.h"
#include "profile/profile.h"
#include "transform/readers/tag_readers.h"
#include "transform/steps/table_1d.h"
#include "zol/fourcc.h"

namespace {

zol::ZOLGlobals* gContext = nullptr;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// A space of the given channel count; variant picks among the three-channel ones.
uint32_t SpaceFor(uint32_t channels, uint32_t variant) {
  using zol::FourCC;
  switch (channels) {
    case 1: return FourCC("GRAY");
    case 2: return FourCC("2CLR");
    case 3: {
      const uint32_t three[4] = {FourCC("RGB "), FourCC("Lab "), FourCC("XYZ "), FourCC("3CLR")};
      return three[variant & 3];
    }
    case 4: return variant & 1 ? FourCC("4CLR") : FourCC("CMYK");
    default:
      if (channels >= 5 && channels <= 9) return FourCC("0CLR") + (channels << 24);
      if (channels >= 10 && channels <= 15) return FourCC("ACLR") + ((channels - 10) << 24);
      return FourCC("RGB ");
  }
}

void RunPixels(zol::ICCEngineStep* chain) {
  zol::ZOLFloatSampleBlock block(16, 8);
  const float values[8] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, -0.25f, 1.25f, 0.001f};
  for (int p = 0; p < block.capacity(); ++p)
    for (uint32_t c = 0; c < block.stride(); ++c)
      block.At(uint32_t(p), c) = values[(uint32_t(p) + c) % 8];
  for (zol::ICCEngineStep* s = chain; s; s = s->Next()) zol::ICCEngineStep::RunKernel(s, block);
}

void Exercise(zol::ICCEngineStep* chain) {
  RunPixels(chain);
  for (zol::ICCEngineStep* s = chain; s; s = s->Next()) {
    if (s->Kind() != zol::stepkind::Small1DTable && s->Kind() != zol::stepkind::Large1DTable)
      continue;
    zol::GuardStatus([&] { static_cast<zol::ICCStep1DTable*>(s)->Invert(); });
  }
  RunPixels(chain);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return zol::CreateEngineContext(&gContext, nullptr, nullptr) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12 || size > (1u << 24)) return 0;
  const uint8_t flags = data[4], variant = data[5];
  const uint16_t blackL = uint16_t((data[6] << 8) | data[7]);
  const uint8_t overRange = flags & 1, repair = (flags >> 1) & 1, neutralBlack = (flags >> 2) & 1;
  const uint8_t outputSide = (flags >> 3) & 1, inputSide = (flags >> 4) & 1;
  const bool link = (flags >> 5) & 1;

  // The channel counts the tag declares: u8 at 8 and 9 for LUT tags, u16 at 8 and 10 for
  // multi-process tags.
  const bool mpet = std::memcmp(data, "mpet", 4) == 0;
  const uint32_t inputs = mpet ? (data[8] << 8 | data[9]) : data[8];
  const uint32_t outputs = mpet ? (data[10] << 8 | data[11]) : data[9];
  const uint32_t inputSpace = SpaceFor(inputs, variant);
  const uint32_t outputSpace = SpaceFor(outputs, variant >> 2);

  // A profile of the header, a one-entry table and the tag.
  std::vector<uint8_t> bytes(144, 0);
  bytes.insert(bytes.end(), data, data + size);
  Put32(bytes, 0, uint32_t(bytes.size()));
  Put32(bytes, 8, 0x04200000);
  Put32(bytes, 12, link ? zol::FourCC("link") : zol::FourCC("mntr"));
  Put32(bytes, 16, zol::FourCC("RGB "));
  Put32(bytes, 20, zol::FourCC("XYZ "));
  Put32(bytes, 36, zol::FourCC("acsp"));
  Put32(bytes, 68, 0xF6D6);
  Put32(bytes, 72, 0x10000);
  Put32(bytes, 76, 0xD32D);
  Put32(bytes, 128, 1);
  Put32(bytes, 132, zol::FourCC("A2B0"));
  Put32(bytes, 136, 144);
  Put32(bytes, 140, uint32_t(size));

  zol::ZOLLockGuard lock(gContext->EngineLock());
  zol::GuardStatus([&] {
    zol::ZOLProfileRef p(
        zol::MakeMemoryProfileCopy(gContext, bytes.data(), uint32_t(bytes.size())));
    const int32_t white[3] = {0xF6D6, 0x10000, 0xD32D};
    zol::GuardStatus([&] {
      uint32_t used = uint32_t(size);
      zol::ICCStepChain chain(zol::ReadCurveTagStep(p.get(), 144, used, 0, overRange, repair));
      Exercise(chain.Get());
    });
    zol::GuardStatus([&] {
      zol::ICCStepChain chain(zol::ReadLutTagSteps(p.get(), 144, uint32_t(size), inputSpace,
                                                   outputSpace, white, outputSide, inputSide,
                                                   neutralBlack, overRange, blackL));
      Exercise(chain.Get());
    });
    zol::GuardStatus([&] {
      zol::ICCStepChain chain(zol::ReadMpetTagSteps(p.get(), 144, uint32_t(size), inputSpace,
                                                    outputSpace, 0, outputSide, inputSide));
      Exercise(chain.Get());
    });
  });
  return 0;
}
