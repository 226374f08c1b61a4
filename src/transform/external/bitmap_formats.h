// The whole-buffer ("bitmap") format codes of the other colour engines: each names one exactly
// interleaved layout of a colour space's channels. Channel c of a pixel lies c x bytes after
// channel 0, pixels lie `stride` bytes apart, and the descriptor flags and channel invert flags
// are exactly the ones given. 2-byte samples without the full-range flag are 15-bit
// (0..32768); 4-byte samples are floats; 'CMYK' channels hold ink amounts (inverted).
#pragma once
#include <cstdint>
#include "zol/fourcc.h"

namespace zol {

struct ZOLBitmapFormat {
  uint32_t code;
  uint32_t space;
  uint32_t channels;
  uint32_t bytesPerChannel;
  uint32_t stride;
  uint32_t flags;   // descriptor flags the code implies
  uint32_t invert;  // 1: every channel record's invert flag is set
};

namespace bitmap_detail {
inline constexpr uint32_t kFull = 0x001;    // full-range 16-bit samples
inline constexpr uint32_t kICCLab = 0x100;  // ICC 16-bit Lab
inline constexpr uint32_t NClr(uint32_t n) {
  constexpr char hex[] = "0123456789ABCDEF";
  return (uint32_t(uint8_t(hex[n])) << 24) | (uint32_t('C') << 16) | (uint32_t('L') << 8) |
         uint32_t('R');
}
}  // namespace bitmap_detail

// The table, in lookup order.
inline constexpr ZOLBitmapFormat kBitmapFormats[] = {
    {1297, FourCC("GRAY"), 1, 1, 1, 0, 0},
    {521, FourCC("GRAY"), 1, 1, 4, 0, 0},
    {1285, FourCC("GRAY"), 1, 2, 2, bitmap_detail::kFull, 0},
    {1553, FourCC("GRAY"), 1, 4, 4, 0, 0},
    {4, FourCC("RGB "), 3, 1, 3, 0, 0},
    {10, FourCC("RGB "), 3, 2, 6, bitmap_detail::kFull, 0},
    {1554, FourCC("RGB "), 3, 4, 12, 0, 0},
    {515, FourCC("Lab "), 3, 1, 3, 0, 0},
    {1283, FourCC("Lab "), 3, 2, 6, bitmap_detail::kICCLab, 0},
    {513, FourCC("XYZ "), 3, 1, 3, 0, 0},
    {1281, FourCC("XYZ "), 3, 2, 6, 0, 0},
    {773, FourCC("CMYK"), 4, 1, 4, 0, 1},
    {1313, FourCC("CMYK"), 4, 2, 8, 0, 1},
#define ZOL_NCLR_FORMATS(n, code8)                                    \
  {code8, bitmap_detail::NClr(n), n, 1, n, 0, 0},                     \
      {2048 + n, bitmap_detail::NClr(n), n, 2, 2 * n, 0, 0}
    ZOL_NCLR_FORMATS(2, 1792 + 2),  ZOL_NCLR_FORMATS(3, 1792 + 3),  ZOL_NCLR_FORMATS(4, 1792 + 4),
    ZOL_NCLR_FORMATS(5, 512 + 5),   ZOL_NCLR_FORMATS(6, 512 + 6),   ZOL_NCLR_FORMATS(7, 512 + 7),
    ZOL_NCLR_FORMATS(8, 512 + 8),   ZOL_NCLR_FORMATS(9, 1792 + 9),  ZOL_NCLR_FORMATS(10, 1792 + 10),
    ZOL_NCLR_FORMATS(11, 1792 + 11), ZOL_NCLR_FORMATS(12, 1792 + 12),
    ZOL_NCLR_FORMATS(13, 1792 + 13), ZOL_NCLR_FORMATS(14, 1792 + 14),
    ZOL_NCLR_FORMATS(15, 1792 + 15),
#undef ZOL_NCLR_FORMATS
};

inline const ZOLBitmapFormat* FindBitmapFormat(uint32_t code) {
  for (const auto& f : kBitmapFormats)
    if (f.code == code) return &f;
  return nullptr;
}

inline const ZOLBitmapFormat* FindBitmapFormat(uint32_t space, uint32_t bytesPerChannel,
                                               uint32_t stride) {
  for (const auto& f : kBitmapFormats)
    if (f.space == space && f.bytesPerChannel == bytesPerChannel && f.stride == stride) return &f;
  return nullptr;
}

}  // namespace zol
