// A transform given by a function on 16-bit pixels (its native packings are the 15-bit ones of
// its spaces: 'PRGB', 'PLAB', 'CMYK', 'G15K', 'PXYZ'), noting the pixel count of every call and
// every input pixel it saw, for the table builders and gamut builders to sample.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "kernels/packing_table.h"
#include "transform/transform.h"

namespace zoltest {

class ModelTransform : public zol::ZOLTransform {
 public:
  // fn(in, out): in and out are 4 words (1 for gray); out is cleared first.
  using Fn = std::function<void(const uint16_t* in, uint16_t* out)>;
  ModelTransform(zol::ZOLGlobals* c, uint32_t kind, uint32_t from, uint32_t to, Fn fn,
                 uint8_t sourceFlat = 0, uint8_t destinationFlat = 0)
      : ZOLTransform(c, nullptr, kind, from, to, sourceFlat, destinationFlat, 0), fn_(fn) {
    if (kind == zol::kGamutTest) nativeDestination_[0] = zol::packing::kG8K0;
  }
  void ApplyNative(const void* s, void* d, uint32_t count, uint32_t sp, uint32_t dp) override {
    calls.push_back(count);
    const int inWords = zol::GetPackingBytesPerPixel(sp) / 2;
    const int outBytes = zol::GetPackingBytesPerPixel(dp);
    const auto* in = static_cast<const uint16_t*>(s);
    auto* out = static_cast<uint8_t*>(d);
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t px[4] = {}, res[4] = {};
      std::memcpy(px, in + size_t(i) * inWords, size_t(inWords) * 2);
      if (record) seen.insert(seen.end(), px, px + 4);
      fn_(px, res);
      if (dp == zol::packing::kG8K0)
        out[i] = uint8_t(res[0]);
      else
        std::memcpy(out + size_t(i) * outBytes, res, size_t(outBytes));
    }
  }
  std::vector<uint32_t> calls;
  std::vector<uint16_t> seen;  // four words per input pixel
  bool record = false;

 private:
  Fn fn_;
};

}  // namespace zoltest
