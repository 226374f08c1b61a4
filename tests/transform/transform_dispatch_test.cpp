// The application of a transform to every form of buffer, against the pixel kernels run once on
// the whole region: each case names its transform, its two buffers and the packings its native
// application is expected to see, and the tiled application must give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/encoding_kernels.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/test_transforms.h"

namespace zol {
namespace {

using zoltest::CodeOf;
using zoltest::kPRGB;
using zoltest::kPrgb;

enum class Maker { Colour, ColourOnlyPRGB, NOPColour, NOPGamut, NOPMixer, Mixer, Generator };

// One buffer of a case. Packed: a packing at a byte offset from a 16-byte boundary. Planar: a
// colour space in planes of 1, 2 or 4 bytes, bottom-up (negative row steps) or interleaved.
struct Side {
  bool planar;
  uint32_t code;  // packing, or colour space when planar
  uint32_t bytesPerChannel = 0;
  uint32_t misalign = 0;
  bool bottomUp = false;
  bool interleaved = false;
  uint32_t flags = 0;  // planar: descriptor flags
};

Side Packed(uint32_t packing, uint32_t misalign = 0) { return {false, packing, 0, misalign}; }
Side Planar(uint32_t space, uint32_t bytes, bool bottomUp = false, bool interleaved = false,
            uint32_t flags = 0) {
  return {true, space, bytes, 0, bottomUp, interleaved, flags};
}
Side NoInput() { return {true, 0, 1}; }

struct Case {
  const char* name;
  Maker maker;
  Side source, destination;
  uint32_t rows, columns;
  uint8_t dither;
  // The packings the native application sees (colour transforms, mixers, generators).
  uint32_t viaSource, viaDestination;
  // Leading pad bytes of each packed destination pixel that come from a stack tile rather than
  // from the whole-region kernels: they must be zero, never stale stack bytes.
  uint32_t zeroPad = 0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kRgb3 = FourCC("rgb ");
constexpr uint32_t kXRGB = FourCC("XRGB");
constexpr uint32_t kFRGB = FourCC("fRGB");
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kNull = FourCC("null");

// 1500 columns of 'PRGB' cut tiles inside rows (1024 pixels a tile); 37 x 300 walks bands of
// whole rows with a shorter last band.
const Case kCases[] = {
    {"AlignedNative15", Maker::Colour, Packed(kPRGB), Packed(kPRGB), 3, 1500, 0, kPRGB, kPRGB},
    {"AlignedNative8", Maker::Colour, Packed(kPrgb), Packed(kPrgb), 37, 300, 0, kPrgb, kPrgb},
    {"AlignedNativeMixedDepths", Maker::Colour, Packed(kPrgb), Packed(kPRGB), 5, 999, 0, kPrgb,
     kPRGB},
    {"UnalignedSource", Maker::Colour, Packed(kPRGB, 2), Packed(kPRGB), 3, 1500, 0, kPRGB, kPRGB},
    {"UnalignedDestination", Maker::Colour, Packed(kPRGB), Packed(kPRGB, 4), 37, 300, 0, kPRGB,
     kPRGB},
    {"UnalignedBoth8", Maker::Colour, Packed(kPrgb, 1), Packed(kPrgb, 3), 2, 5000, 0, kPrgb, kPrgb},
    {"ForeignSourceToCanonical8", Maker::Colour, Packed(kRgb3), Packed(kPRGB), 3, 1500, 0, kPrgb,
     kPRGB},
    {"ForeignSourceToCanonical15", Maker::Colour, Packed(kXRGB), Packed(kPrgb), 37, 300, 0, kPRGB,
     kPrgb},
    {"ForeignSourceToFirstNative", Maker::Colour, Packed(kFRGB), Packed(kPRGB), 2, 700, 0, kPRGB,
     kPRGB},
    {"ForeignSourceNotNative", Maker::ColourOnlyPRGB, Packed(kPrgb), Packed(kPRGB), 3, 1500, 0,
     kPRGB, kPRGB},
    {"ForeignDestination", Maker::Colour, Packed(kPRGB), Packed(kRgb3), 3, 1500, 0, kPRGB, kPRGB},
    {"ForeignDestinationDithered", Maker::Colour, Packed(kPRGB), Packed(kRgb3), 37, 300, 1, kPRGB,
     kPRGB},
    {"ForeignDestinationFloat", Maker::Colour, Packed(kPrgb), Packed(kFRGB), 3, 1100, 0, kPrgb,
     kPRGB},
    // The converters leave pad fields alone: the pads of an unaligned foreign destination come
    // from the stack tile, which starts cleared.
    {"UnalignedAndForeignBoth", Maker::Colour, Packed(kXRGB, 6), Packed(kFRGB, 8), 3, 1500, 0,
     kPRGB, kPRGB, 4},
    {"PlanarSource8", Maker::Colour, Planar(kRGB, 1), Packed(kPRGB), 3, 2500, 0, kPrgb, kPRGB},
    {"PlanarSource16BottomUp", Maker::Colour, Planar(kRGB, 2, true), Packed(kPrgb), 37, 300, 0,
     kPRGB, kPrgb},
    {"PlanarSourceFloat", Maker::Colour, Planar(kRGB, 4), Packed(kPRGB), 3, 1500, 0, kPRGB, kPRGB},
    {"PlanarSourceInterleaved", Maker::Colour, Planar(kRGB, 1, false, true), Packed(kPrgb), 9, 2000,
     0, kPrgb, kPrgb},
    {"PlanarDestination8", Maker::Colour, Packed(kPRGB), Planar(kRGB, 1), 3, 2500, 0, kPRGB, kPrgb},
    {"PlanarDestination16BottomUp", Maker::Colour, Packed(kPrgb, 1), Planar(kRGB, 2, true), 37, 300,
     0, kPrgb, kPRGB},
    {"PlanarDestinationFloatDithered", Maker::Colour, Packed(kPRGB), Planar(kRGB, 4), 3, 1500, 1,
     kPRGB, kPRGB},
    {"PlanarBoth", Maker::Colour, Planar(kRGB, 2, true, true), Planar(kRGB, 1, true), 17, 1030, 0,
     kPRGB, kPrgb},
    {"PlanarBothFloat", Maker::ColourOnlyPRGB, Planar(kRGB, 4, true), Planar(kRGB, 4, false, true),
     5, 600, 0, kPRGB, kPRGB},
    {"NOPConverts", Maker::NOPColour, Packed(kPrgb), Packed(kPRGB), 3, 1500, 0, 0, 0},
    {"NOPConvertsDithered", Maker::NOPColour, Packed(kPRGB), Packed(kPrgb, 1), 37, 300, 1, 0, 0},
    {"NOPFromPlanar", Maker::NOPColour, Planar(kRGB, 2, true), Packed(kRgb3), 3, 1500, 0, 0, 0},
    {"NOPToPlanar", Maker::NOPColour, Packed(kXRGB, 2), Planar(kRGB, 1), 3, 1500, 0, 0, 0},
    // Other spaces and widths through the layout kernels, by no-op conversions.
    // The layout loader leaves the pad word of 15-bit packings alone: a no-op copies the tile's
    // pads, which start cleared.
    {"NOPPlanarLabPacked10", Maker::NOPColour, Planar(FourCC("Lab "), 4, true, false, 0x80),
     Packed(FourCC("PLAB")), 3, 1500, 0, 0, 0, 2},
    {"NOPPlanarCMYK8", Maker::NOPColour, Planar(FourCC("CMYK"), 1), Packed(FourCC("CMYK")), 3,
     1500, 0, 0, 0},
    {"NOPToPlanarCMYK16", Maker::NOPColour, Packed(FourCC("cmyk")), Planar(FourCC("CMYK"), 2, true),
     3, 1500, 0, 0, 0},
    {"NOPPlanarGrayFloat", Maker::NOPColour, Planar(FourCC("GRAY"), 4), Packed(FourCC("G15K")), 3,
     9000, 0, 0, 0},
    {"NOPPlanarXYZ8", Maker::NOPColour, Planar(FourCC("XYZ "), 1, false, true),
     Planar(FourCC("XYZ "), 2), 3, 1500, 0, 0, 0},
    {"NOPGamutInverted8", Maker::NOPGamut, Packed(kPRGB), Packed(FourCC("g8w0")), 3, 9000, 0, 0, 0},
    {"NOPGamut8", Maker::NOPGamut, Packed(kPrgb), Packed(FourCC("g8k0"), 1), 3, 9000, 0, 0, 0},
    {"NOPGamut15", Maker::NOPGamut, Packed(kPRGB), Packed(FourCC("G15K")), 37, 300, 0, 0, 0},
    {"NOPGamutPlanar", Maker::NOPGamut, Packed(kPRGB), Planar(FourCC("GRAY"), 2, true), 3, 5000, 0,
     0, 0},
    {"NOPMixerWritesNothing", Maker::NOPMixer, Packed(kPRGB), Packed(kPRGB), 3, 1500, 0, 0, 0},
    {"MixerAligned", Maker::Mixer, Packed(kPRGB), Packed(kPRGB), 3, 1500, 0, kPRGB, kPRGB},
    {"MixerUnalignedDestination", Maker::Mixer, Packed(kPRGB), Packed(kPRGB, 2), 3, 1500, 0, kPRGB,
     kPRGB},
    {"MixerForeignDestination", Maker::Mixer, Packed(kPRGB), Packed(kXRGB), 37, 300, 0, kPRGB,
     kPRGB},
    {"MixerPlanarDestination", Maker::Mixer, Packed(kPrgb), Planar(kRGB, 2, true), 3, 1500, 0,
     kPRGB, kPRGB},
    {"GeneratorToPacked", Maker::Generator, NoInput(), Packed(kPRGB), 3, 1500, 0, kNull, kPRGB},
    {"GeneratorToForeign", Maker::Generator, NoInput(), Packed(kRgb3), 3, 1500, 0, kNull, kPRGB},
    {"GeneratorToPlanar", Maker::Generator, NoInput(), Planar(kRGB, 1, true), 3, 1500, 0, kNull,
     kPRGB},
};

// A buffer of a side, with its descriptor, over storage that the test owns.
struct Buffer {
  std::vector<uint8_t> storage;
  ZOLBufferDescriptor d{};
  uint8_t* base = nullptr;  // the first byte in use (aligned storage + offset)
  uint64_t used = 0;
};

uint8_t* Aligned(std::vector<uint8_t>& v, uint32_t misalign) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(v.data());
  return v.data() + ((16 - (p & 15)) & 15) + misalign;
}

std::mt19937 rng(1234);

// Sample values that every converter takes as they are: 15-bit values up to 32768, floats in
// 0..1, any byte.
void FillSamples(uint8_t* p, uint64_t elements, uint32_t bytes) {
  for (uint64_t i = 0; i < elements; ++i) {
    if (bytes == 1) {
      p[i] = uint8_t(rng());
    } else if (bytes == 2) {
      const uint16_t v = uint16_t(rng() % 32769);
      std::memcpy(p + 2 * i, &v, 2);
    } else {
      const float f = float(rng() % 4097) / 4096.0f;
      std::memcpy(p + 4 * i, &f, 4);
    }
  }
}

// Valid pixels of a packing: random 'PRGB' pixels converted into it.
void FillPacked(uint8_t* p, uint32_t packing, uint64_t count) {
  std::vector<uint16_t> prgb(4 * count);
  for (uint64_t i = 0; i < count; ++i) {
    prgb[4 * i] = 0;
    for (int c = 1; c < 4; ++c) prgb[4 * i + c] = uint16_t(rng() % 32769);
  }
  if (packing == kPRGB) {
    std::memcpy(p, prgb.data(), 8 * count);
    return;
  }
  if (packing == FourCC("G15K") || packing == FourCC("g8k0") || packing == FourCC("g8w0")) {
    FillSamples(p, count * uint32_t(GetPackingBytesPerPixel(packing)), 1);
    return;
  }
  ZOLStackGuard g;
  // A packing without a route from 'PRGB' gets plain bytes.
  if (!ConvertPixels(prgb.data(), p, uint32_t(count), kPRGB, packing, 0, &g))
    FillSamples(p, count * uint32_t(GetPackingBytesPerPixel(packing)), 1);
}

Buffer MakeBuffer(const Side& s, uint32_t rows, uint32_t columns) {
  Buffer b;
  const uint64_t count = uint64_t(rows) * columns;
  if (!s.planar) {
    if (GetPackingBytesPerPixel(s.code) < 0) {  // a code the engine does not know
      b.storage.resize(64);
      b.d.packing = s.code;
      b.d.channel[0].address = reinterpret_cast<uint64_t>(b.storage.data());
      return b;
    }
    b.used = count * uint32_t(GetPackingBytesPerPixel(s.code));
    b.storage.resize(b.used + 48);
    b.base = Aligned(b.storage, s.misalign);
    FillPacked(b.base, s.code, count);
    b.d.packing = s.code;
    b.d.channel[0].address = reinterpret_cast<uint64_t>(b.base);
    return b;
  }
  const uint32_t n = GetColorSpaceChannels(s.code);
  const uint32_t e = s.bytesPerChannel;
  b.d.colorSpace = s.code;
  b.d.channelCount = n;
  b.d.bytesPerChannel = e;
  b.d.flags = s.flags;
  b.d.originRow = 7;
  b.d.originColumn = 11;
  if (n == 0) return b;
  // Rows are padded by 16 bytes; planes follow one another, or the channels interleave.
  const uint64_t pixelStep = s.interleaved ? uint64_t(n) * e : e;
  const uint64_t rowBytes = columns * pixelStep + 16;
  const uint64_t planeBytes = rowBytes * rows;
  b.used = s.interleaved ? planeBytes : planeBytes * n;
  b.storage.resize(b.used + 32);
  b.base = Aligned(b.storage, 0);
  FillSamples(b.base, b.used / e, e);
  for (uint32_t k = 0; k < n; ++k) {
    uint8_t* plane = s.interleaved ? b.base + k * e : b.base + k * planeBytes;
    ZOLBufferChannel& c = b.d.channel[k];
    c.columnStep = int32_t(pixelStep);
    c.rowStep = int32_t(rowBytes);
    c.address = reinterpret_cast<uint64_t>(plane);
    if (s.bottomUp) {
      c.address += (rows - 1) * rowBytes;
      c.rowStep = -c.rowStep;
    }
  }
  return b;
}

ZOLTransform* Make(ZOLGlobals* ctx, Maker m) {
  using namespace zoltest;
  switch (m) {
    case Maker::Colour:
      return MakeColour(ctx, {kPRGB, kPrgb}, {kPRGB, kPrgb});
    case Maker::ColourOnlyPRGB:
      return MakeColour(ctx, {kPRGB}, {kPRGB});
    case Maker::NOPColour:
      return MakeTransform<TestNOPTransform>(ctx, uint32_t(kColorTransform));
    case Maker::NOPGamut:
      return MakeTransform<TestNOPTransform>(ctx, uint32_t(kGamutTest));
    case Maker::NOPMixer:
      return MakeTransform<TestNOPTransform>(ctx, uint32_t(kMixer));
    case Maker::Mixer:
      return MakeTransform<TestMixer>(ctx);
    case Maker::Generator:
      return MakeTransform<TestGenerator>(ctx);
  }
  return nullptr;
}

void Convert(const void* in, void* out, uint64_t count, uint32_t from, uint32_t to, uint8_t dither,
             ZOLStackGuard* g) {
  if (from == to) {
    std::memcpy(out, in, count * uint32_t(GetPackingBytesPerPixel(from)));
    return;
  }
  ASSERT_EQ(ConvertPixels(in, out, uint32_t(count), from, to, dither, g), 1u)
      << std::hex << from << " -> " << to;
}

// The expected destination: the layout kernels, the converters and the native application
// each run once over the whole region.
void Expect(const Case& k, ZOLTransform* t, const Buffer& source, Buffer* destination,
            uint32_t ticket) {
  const uint64_t count = uint64_t(k.rows) * k.columns;
  ZOLStackGuard g;
  g.ditherTicket = ticket;
  const uint32_t sp = ZOLBufferDescriptor::ResolvePacking(source.d);
  const uint32_t dp = ZOLBufferDescriptor::ResolvePacking(destination->d);
  const uint32_t sb = uint32_t(GetPackingBytesPerPixel(sp));
  const uint32_t db = uint32_t(GetPackingBytesPerPixel(dp));
  std::vector<uint8_t> in(count * sb + 16), out(count * db + 16);
  if (sp == kNull) {
    // no input
  } else if (source.d.packing == 0) {
    ASSERT_TRUE(LoadFromLayout(&source.d, in.data(), sp, k.rows, k.columns));
  } else {
    std::memcpy(in.data(), source.base, count * sb);
  }
  if (destination->d.packing == 0)
    ASSERT_TRUE(LoadFromLayout(&destination->d, out.data(), dp, k.rows, k.columns));
  else
    std::memcpy(out.data(), destination->base, count * db);

  if (t->IsNOP()) {
    if (t->Kind() == kColorTransform) Convert(in.data(), out.data(), count, sp, dp, k.dither, &g);
    if (t->Kind() == kGamutTest) {
      for (uint64_t i = 0; i < count; ++i) {
        if (dp == FourCC("G15K")) {
          const uint16_t v = 32768;
          std::memcpy(out.data() + 2 * i, &v, 2);
        } else {
          out[i] = dp == FourCC("g8k0") ? 255 : 0;
        }
      }
    }
  } else {
    const uint32_t vb = uint32_t(GetPackingBytesPerPixel(k.viaDestination));
    std::vector<uint8_t> nativeIn(count * uint32_t(GetPackingBytesPerPixel(k.viaSource)) + 16);
    std::vector<uint8_t> nativeOut(count * vb + 16);
    if (k.viaSource != kNull) Convert(in.data(), nativeIn.data(), count, sp, k.viaSource, 0, &g);
    if (t->Kind() == kMixer)
      Convert(out.data(), nativeOut.data(), count, dp, k.viaDestination, 0, &g);
    t->ApplyNative(nativeIn.data(), nativeOut.data(), uint32_t(count), k.viaSource,
                   k.viaDestination);
    Convert(nativeOut.data(), out.data(), count, k.viaDestination, dp, k.dither, &g);
  }

  if (destination->d.packing == 0)
    ASSERT_TRUE(StoreToLayout(out.data(), dp, &destination->d, k.rows, k.columns));
  else
    std::memcpy(destination->base, out.data(), count * db);
}

class TransformDispatch : public zoltest::ContextTest,
                          public ::testing::WithParamInterface<Case> {};

TEST_P(TransformDispatch, GivesTheBytesOfTheKernelsOverTheWholeRegion) {
  const Case& k = GetParam();
  rng.seed(1234);  // the same pixels whatever ran before
  ZOLTransformRef actual(Make(ctx, k.maker)), reference(Make(ctx, k.maker));
  const Buffer source = MakeBuffer(k.source, k.rows, k.columns);
  Buffer destination = MakeBuffer(k.destination, k.rows, k.columns);
  Buffer expected = destination;
  // The copy's descriptor must point into its own storage.
  const int64_t shift = expected.storage.data() - destination.storage.data();
  expected.base += shift;
  for (uint32_t c = 0; c < kMaxBufferChannels; ++c)
    if (expected.d.channel[c].address) expected.d.channel[c].address += uint64_t(shift);

  const uint32_t ticket = ctx->stackGuard.ditherTicket;
  Expect(k, reference.get(), source, &expected, ticket);
  {
    ZOLLockGuard lock(ctx->EngineLock());
    actual->ConvertDescriptors(source.d, destination.d, k.rows, k.columns, k.dither);
  }
  EXPECT_EQ(ctx->stackGuard.ditherTicket, ticket + 1);
  ASSERT_EQ(destination.storage.size(), expected.storage.size());
  const uint64_t start = uint64_t(destination.base - destination.storage.data());
  const uint32_t pixelBytes =
      k.zeroPad ? uint32_t(GetPackingBytesPerPixel(destination.d.packing)) : 1;
  auto isTilePad = [&](uint64_t i) {
    return k.zeroPad && i >= start && i < start + destination.used &&
           (i - start) % pixelBytes < k.zeroPad;
  };
  uint64_t firstDifference = destination.storage.size();
  for (uint64_t i = 0; i < destination.storage.size(); ++i) {
    const uint8_t wanted = isTilePad(i) ? 0 : expected.storage[i];
    if (destination.storage[i] != wanted) {
      firstDifference = i;
      break;
    }
  }
  EXPECT_EQ(firstDifference, destination.storage.size()) << "bytes differ from this offset on";
  EXPECT_EQ(actual->LockCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, TransformDispatch, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The native application sees tiles, never more than one stack buffer of its packing, and a
// no-op never reaches it.
class TransformApplication : public zoltest::ContextTest {};

TEST_F(TransformApplication, NativeApplicationSeesBoundedTilesAndNoOpsNone) {
  using namespace zoltest;
  auto* colour = MakeColour(ctx, {kPRGB}, {kPRGB});
  auto* nop = MakeTransform<TestNOPTransform>(ctx, uint32_t(kColorTransform));
  ZOLTransformRef hold1(colour), hold2(nop);
  const uint32_t rows = 3, columns = 1500;
  Buffer s = MakeBuffer(Planar(kRGB, 1), rows, columns);
  Buffer d = MakeBuffer(Packed(kPRGB), rows, columns);
  ZOLLockGuard lock(ctx->EngineLock());
  colour->ConvertDescriptors(s.d, d.d, rows, columns, 0);
  // 8192 / 4 = 2048 'prgb' pixels a planar tile; each splits into 'PRGB' tiles of 1024.
  EXPECT_EQ(colour->probe.pixels.load(), uint64_t(rows) * columns);
  EXPECT_EQ(colour->probe.calls.load(), 6u);
  nop->ConvertDescriptors(s.d, d.d, rows, columns, 0);
  EXPECT_EQ(nop->probe.calls.load(), 0u);
}

struct Refusal {
  const char* name;
  Maker maker;
  Side source, destination;
  uint32_t code;
};

// Buffers that the application cannot reach answer the code of the first level that meets them.
TEST_F(TransformApplication, UnreachableBuffersAnswerTheirCodes) {
  const Refusal cases[] = {
      {"unknown source packing", Maker::Colour, Packed(FourCC("junk")), Packed(kPRGB), kErrUPac},
      {"unknown destination packing", Maker::Colour, Packed(kPRGB), Packed(FourCC("junk")),
       kErrUPac},
      {"no route from a foreign source", Maker::Colour, Packed(FourCC("CMYK")), Packed(kPRGB),
       kErrUPac},
      {"gamut fill into colour", Maker::NOPGamut, Packed(kPRGB), Packed(kPRGB), kErrUPac},
      {"planar colour space without packing", Maker::Colour, Planar(FourCC("CMYK"), 4),
       Packed(kPRGB), kErrUPac},
      {"generator given an input", Maker::Generator, Packed(kPRGB), Packed(kPRGB), kErrUPac},
      {"colour transform given no input", Maker::Colour, NoInput(), Packed(kPRGB), kErrUPac},
  };
  for (const Refusal& r : cases) {
    ZOLTransformRef t(Make(ctx, r.maker));
    Buffer s = MakeBuffer(r.source, 2, 10);
    Buffer d = MakeBuffer(r.destination, 2, 10);
    ZOLLockGuard lock(ctx->EngineLock());
    EXPECT_EQ(CodeOf([&] { t->ConvertDescriptors(s.d, d.d, 2, 10, 0); }), r.code) << r.name;
    EXPECT_EQ(t->LockCount(), 0u) << r.name << ": the pooled lock is released on failure";
  }
}

}  // namespace
}  // namespace zol
