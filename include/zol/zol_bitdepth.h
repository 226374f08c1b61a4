// "ZOLBitDepthConverterInterface": converters from image samples of 1 to 16 bits per channel,
// each held left-aligned in a 16-bit word (a b-bit value v as v << (16 - b)), to interleaved
// 8-bit pixels of a destination profile. The procedures answer 0 or a host error handle that
// the caller releases; a converter's engine errors carry the engine's four-character code as the
// error's id, with the method "ZOLBitDepthConv::ZOLBitDepthConv" or "ZOLBitDepthConv::Convert"
// as its message and "ZOL" as its component. A converter is a host container instance, freed by
// releasing the container.
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;

// The colour-space codes of NewColorSpaceConverter (bits: one depth for 'sGry', three for the
// others). Any other code makes a converter that converts nothing.
inline constexpr uint32_t kBitDepthSGray = FourCC("sGry");
inline constexpr uint32_t kBitDepthSRGB = FourCC("sRGB");
inline constexpr uint32_t kBitDepthSYCC = FourCC("sYCC");
inline constexpr uint32_t kBitDepthESRGB = FourCC("esRG");
inline constexpr uint32_t kBitDepthESYCC = FourCC("esYC");
inline constexpr uint32_t kBitDepthROMMRGB = FourCC("rRGB");
}  // namespace zol

extern "C" {

// bits: one depth (1..16; more counts as 16) per source channel; intent 0..3, or 4 for the
// source profile's own; options may be null.
typedef YUXErrorHandle (*ZOLNewBitDepthConverterColorSpaceProc)(uint32_t code,
                                                                zol::ZOLProfile* destination,
                                                                const uint8_t* bits,
                                                                uint32_t intent,
                                                                const ZOLOptionList* options,
                                                                void** outInstance);
typedef YUXErrorHandle (*ZOLNewBitDepthConverterProfileProc)(zol::ZOLProfile* source,
                                                             zol::ZOLProfile* destination,
                                                             const uint8_t* bits, uint32_t intent,
                                                             const ZOLOptionList* options,
                                                             void** outInstance);
// count pixels of one row; the first five pixels' samples must be left-aligned ('parm').
typedef YUXErrorHandle (*ZOLBitDepthConverterConvertProc)(void* instance, const uint16_t* source,
                                                          uint8_t* destination, uint32_t count);

}  // extern "C"
