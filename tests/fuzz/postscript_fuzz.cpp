// libFuzzer target: bytes from the fuzzer as a profile, written out as a PostScript colour
// space array and colour rendering dictionary for each intent 0 to 4, once sized with a null
// buffer and once into a buffer of 256 bytes. The black points and the gray polarity are put
// into the profile's caches from the input's last byte, as their detection would leave them,
// so every intent reaches the writers. Every failure must be a code; the sanitizers catch the
// rest.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/startup.h"
#include "profile/profile.h"
#include "transform/postscript/colour_rendering_dictionary.h"
#include "transform/postscript/colour_space_array.h"

namespace {

zol::ZOLGlobals* gContext = nullptr;

void CacheFacts(zol::ZOLProfile* p, uint32_t intent, uint16_t blackL) {
  p->sourceBlackPoint = {1, blackL, 0, 0, intent};
  p->destinationBlackPoint = {1, blackL, 0, 0, intent};
  p->grayInverted = (blackL & 1) ? 1 : 2;
  p->grayInvertedIntent = 0;
  p->grayInvertedOption = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return zol::CreateEngineContext(&gContext, nullptr, nullptr) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 128 || size > (1u << 24)) return 0;
  const uint16_t blackL = uint16_t(data[size - 1] * 128);
  zol::GuardStatus([&] {
    zol::ZOLProfileRef p(zol::MakeMemoryProfileCopy(gContext, data, uint32_t(size)));
    std::vector<char> small(256);
    for (uint32_t intent = 0; intent <= 4; ++intent) {
      const uint32_t header = p->Header().intent;
      CacheFacts(p.get(), intent == 4 ? header : intent, blackL);
      for (auto extract : {zol::ExtractCSA, zol::ExtractCRD}) {
        uint32_t length = 0;
        extract(gContext, p.get(), intent, nullptr, &length, 0);
        extract(gContext, p.get(), intent, small.data(), &length, uint32_t(small.size()));
      }
    }
  });
  return 0;
}
