/*
 * Looks up what a four-character code means for a buffer or a colour space: pixel size, canonical
 * packing, address alignment and channel count. Size and canonical form come from one constant
 * table, or are computed from the code's digits when it has no row; the alignment test then works
 * from the size. Nothing is modified, so calls may come in any order. Unknown codes don't fail:
 * they give size -1, themselves as canonical form, any address as aligned, or 0 channels.
 */
#include "kernels/packing_table.h"
#include <array>

namespace zol {

namespace {

struct PackingEntry {
  uint32_t code;
  int32_t bytesPerPixel;
  // Can differ in size from the code itself: 'rgb ' has 3 bytes but routes to 'prgb' with 4, so a
  // buffer is measured by its own code. The canonical codes in the table have rows that map to
  // themselves, so one lookup is enough.
  uint32_t canonical;
};

constexpr PackingEntry kFixedPackings[] = {
    {packing::kNull, 0, packing::kNull},
    {packing::kG8K0, 1, packing::kG8K0},
    {packing::kG8W0, 1, packing::kG8K0},
    {packing::kPrgb, 4, packing::kPrgb},
    {packing::kRgb, 3, packing::kPrgb},
    {packing::kPabc, 4, packing::kPabc},
    {packing::kAbc, 3, packing::kPabc},
    {packing::k3clr, 3, packing::kPabc},
    {packing::kPlab, 4, packing::kPlab},
    {packing::kLab, 3, packing::kPlab},
    {packing::kCmyk8, 4, packing::kCmyk8},
    {packing::kCmyw, 4, packing::kCmyk8},
    {packing::kAbcd, 4, packing::kAbcd},
    {packing::k4clr, 4, packing::k4clr},
    {packing::kG15K, 2, packing::kG15K},
    {packing::kPRGB, 8, packing::kPRGB},
    {packing::kXRGB, 8, packing::kPRGB},
    {packing::kPABC, 8, packing::kPABC},
    {packing::kPLAB, 8, packing::kPLAB},
    {packing::kPXYZ, 8, packing::kPXYZ},
    {packing::kABCD, 8, packing::kABCD},
    {packing::kCMYK, 8, packing::kCMYK},
    {packing::k3CLR, 6, packing::k3CLR},
    {packing::k4CLR, 8, packing::k4CLR},
    {packing::kGfk0, 4, packing::kGfk0},
    {packing::kFRGB, 16, packing::kFRGB},
    {packing::kFXYZ, 16, packing::kFXYZ},
    {packing::kCS01, 16, packing::kG15K},
    {packing::kCS02, 16, packing::kPRGB},
    {packing::kCS03, 16, packing::kCMYK},
    {packing::kCS04, 16, packing::kPLAB},
    {packing::kCS05, 16, packing::kPLAB},
    {packing::kCS06, 16, packing::kPXYZ},
    {packing::kCS07, 16, packing::kPABC},
    {packing::kCS08, 16, packing::kABCD},
};

const PackingEntry* FindFixed(uint32_t code) {
  for (const PackingEntry& e : kFixedPackings)
    if (e.code == code) return &e;
  return nullptr;
}

// The external records of 5..15 channels carry 8-bit samples: their canonical form is 'Nclr'.
uint32_t ExternalNClrChannels(uint32_t code) {
  for (uint32_t n = 5; n <= 15; ++n)
    if (packing::ExternalNClr(n) == code) return n;
  return 0;
}

// 'CS01'..'CS13'.
bool IsExternalRecord(uint32_t code) {
  if (ExternalNClrChannels(code)) return true;
  const PackingEntry* e = FindFixed(code);
  // Requiring a table row keeps out a code such as 'CS99', which shares the prefix but names no
  // record.
  return e && (code & 0xFFFF0000u) == (FourCC("CS00") & 0xFFFF0000u);
}

}  // namespace

int32_t GetPackingBytesPerPixel(uint32_t code) {
  if (const PackingEntry* e = FindFixed(code)) return e->bytesPerPixel;
  // '2clr', '4clr', '3CLR' and '4CLR' are in the fixed table; the rest of the n-channel
  // packings are sized by their digit: n bytes, or n words.
  if (const uint32_t n = packing::NClrChannels(code); n == 2 || n >= 5) {
    // NClrChannels accepts both letter cases, so comparing with the rebuilt code tells them apart:
    // '7clr' is 7 bytes and '7CLR' is 14.
    if (code == packing::NClr8(n)) return int32_t(n);
    if (code == packing::NClr15(n)) return int32_t(2 * n);
  }
  if (ExternalNClrChannels(code)) return 16;
  return -1;
}

uint32_t GetCanonicalPacking(uint32_t code) {
  if (const PackingEntry* e = FindFixed(code)) return e->canonical;
  if (const uint32_t n = ExternalNClrChannels(code)) return packing::NClr8(n);
  return code;
}

bool IsPackingAligned(uint64_t address, uint32_t code) {
  // The external records hold 8-byte fields whatever their size.
  if (IsExternalRecord(code)) return address % 8 == 0;
  // The pixel size decides, not the sample size: '6clr' has 8-bit samples but 6 bytes per pixel,
  // so it needs an even address.
  switch (GetPackingBytesPerPixel(code)) {
    case 2:
    case 6:
      return address % 2 == 0;
    case 4:
      return address % 4 == 0;
    case 8:
      return address % 8 == 0;
    case 16:
      return address % 16 == 0;
    default:
      return true;
  }
}

uint32_t GetColorSpaceChannels(uint32_t space) {
  switch (space) {
    case FourCC("GRAY"):
      return 1;
    case FourCC("RGB "):
    case FourCC("Lab "):
    case FourCC("XYZ "):
    case FourCC("YCbr"):
    case FourCC("3CLR"):
      return 3;
    case FourCC("CMYK"):
    case FourCC("4CLR"):
      return 4;
    case FourCC("2CLR"):
      return 2;
    default:
      break;
  }
  // '5CLR'..'FCLR'
  const uint32_t n = packing::NClrChannels(space);
  // The comparison rejects lower-case codes: '6CLR' gives 6 and '6clr' gives 0.
  return n >= 5 && space == packing::NClr15(n) ? n : 0;
}

}  // namespace zol
