// Gathering planar and strided channels into packed tiles and scattering packed tiles back.
// Every channel has its own address and byte steps (either sign), so planar, interleaved,
// bottom-up and mixed layouts all reach the engine as packed pixels of one packing.
#include <cstring>
#include "kernels/encoding_kernels.h"
#include "kernels/packing_table.h"

namespace zol {

namespace {

namespace bf = buffer_flag;

template <class T>
inline T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void Write(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline uint32_t Swap16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }
inline uint32_t Clamp15(uint32_t v) { return v < 32768 ? v : 32768; }
inline uint32_t Min16(uint32_t v) { return v < 65535 ? v : 65535; }
// 16 bits to 15: t(v); 15 bits to 16: u(v), of a value already clamped to 32768.
inline uint32_t To15(uint32_t v) { return (32768 * v + 32767) / 65535; }
inline uint32_t To16(uint32_t v) { return (65535 * v + 16384) >> 15; }

enum class Kind {
  Planar8,      // one byte per channel element
  Planar16,     // one 15-bit (or full-range 16-bit) word per element
  PlanarFloat,  // one float per element
  Lab8,         // 'plab'
  Lab16,        // 'PLAB' in 16-bit planes
  Lab10,        // 'PLAB' in one plane of 32-bit words with three 10-bit fields
  RGB16Packed,  // 'PRGB' in one plane of 5-5-5 or 5-6-5 words
  XYZ8,         // 'PXYZ' from bytes
  XYZ16,        // 'PXYZ' from words
  XYZ10,        // 'PXYZ' in one plane of 32-bit words with three 10-bit fields
};

struct Spec {
  Kind kind;
  uint32_t channels;     // channel records read
  uint32_t first;        // element of channel 0 in a packed pixel (1 behind a pad)
  uint32_t pixelSize;    // elements per packed pixel
  uint32_t elementSize;  // bytes per element of the layout side
  uint32_t packedSize;   // bytes per element of the packed side
  bool padByte;          // a padded 8-bit packing: the pad byte is written as 0
  bool invertUsed;       // channel invert flags apply; otherwise they must all be 0
};

bool OnlyBits(uint32_t flags, uint32_t allowed) { return (flags & ~allowed) == 0; }

// Which packings, flags and invert settings the layout kernels accept, and how each element
// is addressed. False for anything they refuse.
bool Classify(uint32_t code, const ZOLBufferDescriptor& d, Spec& s) {
  using namespace packing;
  const uint32_t f = d.flags;
  auto set = [&](Kind kind, uint32_t channels, uint32_t first, uint32_t pixelSize,
                 uint32_t elementSize, uint32_t packedSize, bool invertUsed) {
    s = {kind, channels, first, pixelSize, elementSize, packedSize,
         kind == Kind::Planar8 && first == 1, invertUsed};
    if (kind == Kind::Lab8) s.padByte = true;
  };
  const uint32_t n8 = NClrChannels(code);
  if (code == kG8K0) {
    if (f) return false;
    set(Kind::Planar8, 1, 0, 1, 1, 1, true);
  } else if (code == kG15K) {
    if (!OnlyBits(f, bf::kFullRange16 | bf::kByteSwapped)) return false;
    set(Kind::Planar16, 1, 0, 1, 2, 2, true);
  } else if (code == kGfk0) {
    if (f) return false;
    set(Kind::PlanarFloat, 1, 0, 1, 4, 4, true);
  } else if (code == kPrgb || code == kPabc) {
    if (f) return false;
    set(Kind::Planar8, 3, 1, 4, 1, 1, true);
  } else if (code == kPRGB || code == kPABC) {
    const uint32_t packedBits = bf::kRGB555 | bf::kRGB565;
    if (f & packedBits) {
      if (!OnlyBits(f, bf::kByteSwapped | bf::kReversed | packedBits)) return false;
      if ((f & packedBits) == packedBits) return false;
      set(Kind::RGB16Packed, 1, 1, 4, 2, 2, false);
    } else {
      if (!OnlyBits(f, bf::kFullRange16 | bf::kByteSwapped)) return false;
      set(Kind::Planar16, 3, 1, 4, 2, 2, true);
    }
  } else if (code == kFRGB) {
    if (f) return false;
    set(Kind::PlanarFloat, 3, 1, 4, 4, 4, true);
  } else if (code == kPlab) {
    if (!OnlyBits(f, bf::kSignedLab)) return false;
    set(Kind::Lab8, 3, 1, 4, 1, 1, false);
  } else if (code == kPLAB) {
    if (!OnlyBits(f, bf::kFullRange16 | bf::kSignedLab | bf::kLegacyLab16 | bf::kByteSwapped |
                         bf::kReversed | bf::kPacked10 | bf::kICCLab16))
      return false;
    if ((f & bf::kLegacyLab16) && (f & (bf::kFullRange16 | bf::kSignedLab))) return false;
    if ((f & bf::kICCLab16) && (f & (bf::kFullRange16 | bf::kSignedLab | bf::kLegacyLab16)))
      return false;
    if (f & bf::kPacked10) {
      if (f & (bf::kFullRange16 | bf::kSignedLab | bf::kLegacyLab16 | bf::kByteSwapped |
               bf::kICCLab16))
        return false;
      if (d.bytesPerChannel != 4) return false;
      set(Kind::Lab10, 1, 1, 4, 4, 2, false);
    } else {
      if (f & bf::kReversed) return false;
      if (d.bytesPerChannel != 2) return false;
      set(Kind::Lab16, 3, 1, 4, 2, 2, false);
    }
  } else if (code == kPXYZ) {
    if (!OnlyBits(f, bf::kByteSwapped | bf::kReversed | bf::kPacked10)) return false;
    if ((f & bf::kReversed) && !(f & bf::kPacked10)) return false;
    if (bool(f & bf::kPacked10) != (d.bytesPerChannel == 4)) return false;
    if ((f & bf::kByteSwapped) && d.bytesPerChannel != 2) return false;
    if (d.bytesPerChannel == 1) set(Kind::XYZ8, 3, 1, 4, 1, 2, false);
    else if (d.bytesPerChannel == 2) set(Kind::XYZ16, 3, 1, 4, 2, 2, false);
    else if (d.bytesPerChannel == 4) set(Kind::XYZ10, 1, 1, 4, 4, 2, false);
    else return false;
  } else if (code == kFXYZ) {
    if (f) return false;
    set(Kind::PlanarFloat, 3, 1, 4, 4, 4, false);
  } else if (code == kAbcd || code == kCmyk8) {
    if (f) return false;
    set(Kind::Planar8, 4, 0, 4, 1, 1, true);
  } else if (code == kABCD || code == kCMYK) {
    if (!OnlyBits(f, bf::kFullRange16 | bf::kByteSwapped)) return false;
    set(Kind::Planar16, 4, 0, 4, 2, 2, true);
  } else if ((n8 == 2 || n8 >= 5) && code == NClr8(n8)) {
    if (f) return false;
    set(Kind::Planar8, n8, 0, n8, 1, 1, true);
  } else if ((n8 == 2 || n8 >= 5) && code == NClr15(n8)) {
    if (!OnlyBits(f, bf::kFullRange16 | bf::kByteSwapped)) return false;
    set(Kind::Planar16, n8, 0, n8, 2, 2, true);
  } else {
    return false;
  }
  if (!s.invertUsed)
    for (uint32_t k = 0; k < s.channels; ++k)
      if (d.channel[k].invert) return false;
  return true;
}

// Element addressing of one channel. Word and dword elements step by whole elements: the byte
// steps are rounded down (arithmetic shift) to a multiple of the element size.
struct Cursor {
  uintptr_t base;
  intptr_t rowStep;
  intptr_t columnStep;
  bool invert;

  Cursor(const ZOLBufferChannel& c, uint32_t elementSize)
      : base(uintptr_t(c.address)), invert(c.invert != 0) {
    const int shift = elementSize == 4 ? 2 : elementSize == 2 ? 1 : 0;
    rowStep = intptr_t(c.rowStep >> shift) << shift;
    columnStep = intptr_t(c.columnStep >> shift) << shift;
  }
  uint8_t* At(uint32_t r, uint32_t c) const {
    return reinterpret_cast<uint8_t*>(base + uintptr_t(intptr_t(r) * rowStep) +
                                      uintptr_t(intptr_t(c) * columnStep));
  }
};

// Visits every element of the tile: f(cursor of channel k, k, row, column, packed element).
template <class F>
void ForEachElement(const Spec& s, const ZOLBufferDescriptor& d, uint8_t* pixels, uint32_t rows,
                    uint32_t columns, F&& f) {
  const size_t pixelBytes = size_t(s.pixelSize) * s.packedSize;
  for (uint32_t k = 0; k < s.channels; ++k) {
    const Cursor cursor(d.channel[k], s.elementSize);
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* px = pixels + size_t(r) * columns * pixelBytes + size_t(s.first + k) * s.packedSize;
      for (uint32_t c = 0; c < columns; ++c, px += pixelBytes) f(cursor, k, cursor.At(r, c), px);
    }
  }
}

// ---- per-element conversions -------------------------------------------------------------

inline uint32_t Load16Planar(uint32_t v, uint32_t flags, bool invert) {
  if (flags & bf::kByteSwapped) v = Swap16(v);
  v = (flags & bf::kFullRange16) ? To15(v) : Clamp15(v);
  return invert ? 32768 - v : v;
}
inline uint32_t Store16Planar(uint32_t v, uint32_t flags, bool invert) {
  // A 15-bit reader clamps: unclamped, inversion and widening would wrap values above 32768.
  if (invert || (flags & bf::kFullRange16)) v = Clamp15(v);
  if (invert) v = 32768 - v;
  if (flags & bf::kFullRange16) v = To16(v);
  if (flags & bf::kByteSwapped) v = Swap16(v);
  return v;
}

inline uint32_t LoadLab16(uint32_t v, uint32_t flags, bool lightness) {
  if (flags & bf::kByteSwapped) v = Swap16(v);
  const bool isSigned = flags & bf::kSignedLab;
  if (flags & bf::kFullRange16) {
    if (lightness) return To15(v);
    if (isSigned) v = (v - 32768) & 0xFFFF;
    return v >> 1;
  }
  if (flags & bf::kLegacyLab16) {
    if (lightness) return Clamp15((128 * v + 64) / 255);
    return v >> 1;
  }
  if (flags & bf::kICCLab16) {
    if (lightness) return To15(v);
    return ((v + 1) * 128) / 257;
  }
  if (lightness) return Clamp15(v);
  if (isSigned) v = (v + 16384) & 0xFFFF;
  // Signed values below the 15-bit range wrap to the top and count as the lowest value.
  return v < 49152 ? Clamp15(v) : 0;
}
inline uint32_t StoreLab16(uint32_t v, uint32_t flags, bool lightness) {
  const bool isSigned = flags & bf::kSignedLab;
  if (flags & bf::kFullRange16) {
    if (lightness) v = To16(Clamp15(v));
    else {
      v = Min16(2 * v);
      if (isSigned) v = (v - 32768) & 0xFFFF;
    }
  } else if (flags & bf::kLegacyLab16) {
    v = lightness ? (65280 * Clamp15(v) + 16384) >> 15 : Min16(2 * v);
  } else if (flags & bf::kICCLab16) {
    v = lightness ? To16(Clamp15(v)) : Min16((257 * v + 64) >> 7);
  } else if (!lightness && isSigned) {
    v = (v - 16384) & 0xFFFF;
  }
  if (flags & bf::kByteSwapped) v = Swap16(v);
  return v;
}

// 5-5-5 and 5-6-5 words: red in the high field, blue in the low one (swapped by the reversed
// flag); bit 15 of 5-5-5 is ignored.
void LoadRGB16Packed(uint32_t w, uint32_t flags, uint8_t* px) {
  if (flags & bf::kByteSwapped) w = Swap16(w);
  const bool is565 = flags & bf::kRGB565;
  const uint32_t hi = is565 ? (w >> 11) & 31 : (w >> 10) & 31;
  const uint32_t mid = is565 ? (w >> 5) & 63 : (w >> 5) & 31;
  const uint32_t lo = w & 31;
  auto five = [](uint32_t x) { return (32768 * x + 15) / 31; };
  const uint32_t g = is565 ? (32768 * mid + 31) / 63 : five(mid);
  const bool reversed = flags & bf::kReversed;
  Write<uint16_t>(px + 2, uint16_t(five(reversed ? lo : hi)));
  Write<uint16_t>(px + 4, uint16_t(g));
  Write<uint16_t>(px + 6, uint16_t(five(reversed ? hi : lo)));
}
uint32_t StoreRGB16Packed(const uint8_t* px, uint32_t flags) {
  const bool is565 = flags & bf::kRGB565;
  const bool reversed = flags & bf::kReversed;
  // Clamped to 32768 so that every field stays within its bits.
  auto five = [](uint32_t v) { return (31 * Clamp15(v) + 16384) >> 15; };
  const uint32_t r = five(Read<uint16_t>(px + 2));
  const uint32_t gv = Clamp15(Read<uint16_t>(px + 4));
  const uint32_t b = five(Read<uint16_t>(px + 6));
  const uint32_t hi = reversed ? b : r, lo = reversed ? r : b;
  uint32_t w = is565 ? (hi << 11) | (((63 * gv + 16384) >> 15) << 5) | lo
                     : (hi << 10) | (((31 * gv + 16384) >> 15) << 5) | lo;
  if (flags & bf::kByteSwapped) w = Swap16(w);
  return w;
}

// Three 10-bit fields: the first channel in bits 20..29, the second in 10..19, the third in
// 0..9 (first and third exchanged by the reversed flag); bits 30 and 31 are ignored.
struct Fields10 {
  uint32_t first, second, third;
};
Fields10 Split10(uint32_t w, bool reversed) {
  const uint32_t hi = (w >> 20) & 1023, mid = (w >> 10) & 1023, lo = w & 1023;
  return reversed ? Fields10{lo, mid, hi} : Fields10{hi, mid, lo};
}
uint32_t Join10(Fields10 f, bool reversed) {
  const uint32_t hi = reversed ? f.third : f.first, lo = reversed ? f.first : f.third;
  return (hi << 20) | (f.second << 10) | lo;
}
inline uint32_t Min1023(uint32_t v) { return v < 1023 ? v : 1023; }

void LoadPacked10(Kind kind, uint32_t w, uint32_t flags, uint8_t* px) {
  const Fields10 f = Split10(w, flags & bf::kReversed);
  if (kind == Kind::Lab10) {
    Write<uint16_t>(px + 2, uint16_t((32768 * f.first + 511) / 1023));
    Write<uint16_t>(px + 4, uint16_t(32 * f.second));
    Write<uint16_t>(px + 6, uint16_t(32 * f.third));
  } else {
    Write<uint16_t>(px + 2, uint16_t(64 * f.first));
    Write<uint16_t>(px + 4, uint16_t(64 * f.second));
    Write<uint16_t>(px + 6, uint16_t(64 * f.third));
  }
}
uint32_t StorePacked10(Kind kind, const uint8_t* px, uint32_t flags) {
  const uint32_t a = Read<uint16_t>(px + 2), b = Read<uint16_t>(px + 4), c = Read<uint16_t>(px + 6);
  Fields10 f;
  if (kind == Kind::Lab10) {
    // Lab a and b may reach 32768 (outside the 15-bit Lab range): kept to 10 bits so that no
    // field spills into its neighbour.
    f = {(1023 * Clamp15(a) + 16384) >> 15, Min1023(b >> 5), Min1023(c >> 5)};
  } else {
    f = {a >> 6, b >> 6, c >> 6};
  }
  return Join10(f, flags & bf::kReversed);
}

}  // namespace

bool LoadFromLayout(const ZOLBufferDescriptor* layout, void* pixels, uint32_t packing,
                    uint32_t rows, uint32_t columns) {
  Spec s;
  if (!layout || !Classify(packing, *layout, s)) return false;
  const uint32_t flags = layout->flags;
  uint8_t* out = static_cast<uint8_t*>(pixels);
  if (s.padByte) {
    const size_t n = size_t(rows) * columns;
    for (size_t i = 0; i < n; ++i) out[i * 4] = 0;
  }
  switch (s.kind) {
    case Kind::Planar8:
      ForEachElement(s, *layout, out, rows, columns, [](const Cursor& c, uint32_t, uint8_t* e, uint8_t* px) {
        *px = c.invert ? uint8_t(255 - *e) : *e;
      });
      break;
    case Kind::Planar16:
      ForEachElement(s, *layout, out, rows, columns, [flags](const Cursor& c, uint32_t, uint8_t* e, uint8_t* px) {
        Write<uint16_t>(px, uint16_t(Load16Planar(Read<uint16_t>(e), flags, c.invert)));
      });
      break;
    case Kind::PlanarFloat:
      ForEachElement(s, *layout, out, rows, columns, [](const Cursor& c, uint32_t, uint8_t* e, uint8_t* px) {
        const float x = Read<float>(e);
        Write<float>(px, c.invert ? 1.0f - x : x);
      });
      break;
    case Kind::Lab8:
      ForEachElement(s, *layout, out, rows, columns, [flags](const Cursor&, uint32_t k, uint8_t* e, uint8_t* px) {
        const bool shift = k > 0 && (flags & bf::kSignedLab);
        *px = shift ? uint8_t(*e + 128) : *e;
      });
      break;
    case Kind::Lab16:
      ForEachElement(s, *layout, out, rows, columns, [flags](const Cursor&, uint32_t k, uint8_t* e, uint8_t* px) {
        Write<uint16_t>(px, uint16_t(LoadLab16(Read<uint16_t>(e), flags, k == 0)));
      });
      break;
    case Kind::XYZ8:
      ForEachElement(s, *layout, out, rows, columns, [](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        Write<uint16_t>(px, uint16_t(256u * *e));
      });
      break;
    case Kind::XYZ16:
      ForEachElement(s, *layout, out, rows, columns, [flags](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        uint32_t v = Read<uint16_t>(e);
        if (flags & bf::kByteSwapped) v = Swap16(v);
        Write<uint16_t>(px, uint16_t(v));
      });
      break;
    case Kind::RGB16Packed:
      // The packed forms visit channel 0 once per pixel; px is the first channel's element.
      ForEachElement(s, *layout, out, rows, columns, [flags](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        LoadRGB16Packed(Read<uint16_t>(e), flags, px - 2);
      });
      break;
    case Kind::Lab10:
    case Kind::XYZ10: {
      const Kind kind = s.kind;
      ForEachElement(s, *layout, out, rows, columns, [flags, kind](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        LoadPacked10(kind, Read<uint32_t>(e), flags, px - 2);
      });
      break;
    }
  }
  return true;
}

bool StoreToLayout(const void* pixels, uint32_t packing, const ZOLBufferDescriptor* layout,
                   uint32_t rows, uint32_t columns) {
  Spec s;
  if (!layout || !Classify(packing, *layout, s)) return false;
  const uint32_t flags = layout->flags;
  // The visitor is shared with the loader; the packed side is only read here.
  uint8_t* in = const_cast<uint8_t*>(static_cast<const uint8_t*>(pixels));
  switch (s.kind) {
    case Kind::Planar8:
      ForEachElement(s, *layout, in, rows, columns, [](const Cursor& c, uint32_t, uint8_t* e, uint8_t* px) {
        *e = c.invert ? uint8_t(255 - *px) : *px;
      });
      break;
    case Kind::Planar16:
      ForEachElement(s, *layout, in, rows, columns, [flags](const Cursor& c, uint32_t, uint8_t* e, uint8_t* px) {
        Write<uint16_t>(e, uint16_t(Store16Planar(Read<uint16_t>(px), flags, c.invert)));
      });
      break;
    case Kind::PlanarFloat:
      ForEachElement(s, *layout, in, rows, columns, [](const Cursor& c, uint32_t, uint8_t* e, uint8_t* px) {
        const float x = Read<float>(px);
        Write<float>(e, c.invert ? 1.0f - x : x);
      });
      break;
    case Kind::Lab8:
      ForEachElement(s, *layout, in, rows, columns, [flags](const Cursor&, uint32_t k, uint8_t* e, uint8_t* px) {
        const bool shift = k > 0 && (flags & bf::kSignedLab);
        *e = shift ? uint8_t(*px - 128) : *px;
      });
      break;
    case Kind::Lab16:
      ForEachElement(s, *layout, in, rows, columns, [flags](const Cursor&, uint32_t k, uint8_t* e, uint8_t* px) {
        Write<uint16_t>(e, uint16_t(StoreLab16(Read<uint16_t>(px), flags, k == 0)));
      });
      break;
    case Kind::XYZ8:
      ForEachElement(s, *layout, in, rows, columns, [](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        *e = uint8_t(Read<uint16_t>(px) >> 8);
      });
      break;
    case Kind::XYZ16:
      ForEachElement(s, *layout, in, rows, columns, [flags](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        uint32_t v = Read<uint16_t>(px);
        if (flags & bf::kByteSwapped) v = Swap16(v);
        Write<uint16_t>(e, uint16_t(v));
      });
      break;
    case Kind::RGB16Packed:
      ForEachElement(s, *layout, in, rows, columns, [flags](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        Write<uint16_t>(e, uint16_t(StoreRGB16Packed(px - 2, flags)));
      });
      break;
    case Kind::Lab10:
    case Kind::XYZ10: {
      const Kind kind = s.kind;
      ForEachElement(s, *layout, in, rows, columns, [flags, kind](const Cursor&, uint32_t, uint8_t* e, uint8_t* px) {
        Write<uint32_t>(e, StorePacked10(kind, px - 2, flags));
      });
      break;
    }
  }
  return true;
}

}  // namespace zol
