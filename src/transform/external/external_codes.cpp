/*
 * Translates this engine's colour spaces and buffers into the numbers other colour engines expect.
 * Two functions chain: GetExternalSpaceCode picks a record packing and GetExternalColorType turns
 * that packing into a colour type. GetBitmapFormat stands apart, giving a format only when one
 * code describes the buffer exactly and 0 otherwise.
 */
#include "transform/external/external_codes.h"

#include "core/exception.h"
#include "kernels/packing_table.h"
#include "transform/external/bitmap_formats.h"

namespace zol {

uint32_t GetExternalSpaceCode(uint32_t space) {
  using namespace packing;
  switch (space) {
    case FourCC("GRAY"): return kCS01;
    case FourCC("RGB "): return kCS02;
    case FourCC("CMYK"): return kCS03;
    case FourCC("Lab "): return kCS04;
    case FourCC("XYZ "): return kCS06;
    case FourCC("3CLR"):
    case FourCC("YCbr"): return kCS07;
    case FourCC("4CLR"): return kCS08;
    default: break;
  }
  // '5CLR'..'FCLR' take the records of 5..15 channels.
  const uint32_t n = NClrChannels(space);
  // Rebuilding the signature from n and comparing rejects a space that yields a count without
  // being the exact signature for it.
  if (n >= 5 && n <= 15 && space == NClr15(n)) return ExternalNClr(n);
  return kNull;
}

uint32_t GetExternalColorType(uint32_t code) {
  using namespace packing;
  switch (code) {
    case kCS01: return 1;
    case kCS02: return 2;
    case kCS06: return 3;
    case kCS04:
    case kCS05: return 5;
    case kCS07: return 6;
    case kCS03:
    case kCS08: return 7;
    default: break;
  }
  // Eight channels give 11 and nine give 13; 12 is skipped.
  for (uint32_t n = 5; n <= 15; ++n)
    if (code == ExternalNClr(n)) return n <= 8 ? n + 3 : n + 4;  // 8..11, then 13..19
  Throw(kErrIcmE);
}

uint32_t GetBitmapFormat(const ZOLBufferDescriptor& d) {
  if (d.packing != 0) return 0;
  const uint32_t channels = GetColorSpaceChannels(d.colorSpace);
  if (channels == 0 || d.channelCount != channels) return 0;
  const ZOLBufferChannel& c0 = d.channel[0];
  // A positive step keeps the unsigned cast below from wrapping; a zero row step is allowed.
  if (c0.columnStep <= 0 || c0.rowStep < 0) return 0;
  const ZOLBitmapFormat* f =
      FindBitmapFormat(d.colorSpace, d.bytesPerChannel, uint32_t(c0.columnStep));
  if (!f || f->channels != channels || d.flags != f->flags) return 0;
  for (uint32_t c = 0; c < channels; ++c) {
    const ZOLBufferChannel& ch = d.channel[c];
    if (ch.columnStep != c0.columnStep || ch.rowStep != c0.rowStep) return 0;
    if (ch.address != c0.address + uint64_t(c) * d.bytesPerChannel) return 0;
    if ((ch.invert != 0) != (f->invert != 0)) return 0;
  }
  return f->code;
}

}  // namespace zol
