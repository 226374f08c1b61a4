// The converter's general path against Little CMS 2 (test-only oracle): the test expands the
// same left-aligned samples to full range itself, v * 65535 / (2^b - 1), and has Little CMS
// convert them as 16-bit input to 8-bit output between the same profiles, with the same intent
// and black point compensation. The converter must agree within one level per channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/lcms_oracle.h"
#include "synthesis/bit_depth_host.h"
#include "core/globals.h"
#include "transform/transform_services.h"
#include "zol/fourcc.h"

#if ZOL_HAVE_LCMS2
namespace zoltest {
namespace {

using zol::FourCC;

std::vector<uint8_t> BytesOf(zol::ZOLProfile* p) {
  std::vector<uint8_t> bytes(p->ProfileSize());
  p->Read(0, bytes.size(), bytes.data());
  return bytes;
}

cmsUInt32Number Format16(uint32_t space) {
  return space == FourCC("GRAY") ? TYPE_GRAY_16 : space == FourCC("CMYK") ? TYPE_CMYK_16 : TYPE_RGB_16;
}
cmsUInt32Number Format8(uint32_t space) {
  return space == FourCC("GRAY") ? TYPE_GRAY_8 : space == FourCC("CMYK") ? TYPE_CMYK_8 : TYPE_RGB_8;
}

// Every combination of `levels` codes per channel of b-bit samples.
std::vector<uint32_t> Codes(uint32_t channels, uint32_t b, uint32_t levels) {
  const uint32_t top = (1u << b) - 1;
  uint32_t total = 1;
  for (uint32_t c = 0; c < channels; ++c) total *= levels;
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t rest = i;
    for (uint32_t c = 0; c < channels; ++c) {
      out.push_back(uint32_t(uint64_t(top) * (rest % levels) / (levels - 1)));
      rest /= levels;
    }
  }
  return out;
}

class BitDepthConverterLcms : public BitDepthHostTest {};

TEST_F(BitDepthConverterLcms, GeneralPathAgreesWithLittleCMSWithinOne) {
  zol::ZOLProfile* srgb = BuiltIn(FourCC("sRGB"));
  zol::ZOLProfile* adobe = BuiltIn(FourCC("aRGB"));
  zol::ZOLProfile* press = BuiltIn(FourCC("mbt5"));
  struct Case {
    const char* what;
    uint32_t code;            // 0: from the source profile
    uint32_t sourceCode;      // the built-in source (for a code: the profile it stands for)
    zol::ZOLProfile* destination;
    std::vector<uint8_t> bits;
    uint32_t intent;
    bool bpc;
    // Little CMS's reading of the press profile's B2A table differs from the engine's own by
    // up to 3 levels in a few saturated colours; the engine's plain transform shows the same.
    int lcmsTolerance = 1;
  };
  const Case cases[] = {
      {"sRGB 10-bit to Adobe RGB", FourCC("sRGB"), FourCC("sRGB"), adobe, {10, 10, 10}, 1, false},
      {"sRGB 12-bit to Adobe RGB, compensated", FourCC("sRGB"), FourCC("sRGB"), adobe,
       {12, 12, 12}, 1, true},
      {"sGray 12-bit to sRGB", FourCC("sGry"), FourCC("sGra"), srgb, {12}, 1, false},
      {"ROMM RGB 16-bit to sRGB", FourCC("rRGB"), FourCC("rRGB"), srgb, {16, 16, 16}, 1, false},
      {"e-sRGB 8,10,10 to sRGB", FourCC("esRG"), FourCC("esRG"), srgb, {8, 10, 10}, 1, false},
      {"Adobe RGB 5,6,5 to sRGB", 0, FourCC("aRGB"), srgb, {5, 6, 5}, 1, false},
      {"sRGB 10-bit to press CMYK", FourCC("sRGB"), FourCC("sRGB"), press, {10, 10, 10}, 1,
       false, 3},
      {"press CMYK 12-bit to sRGB", 0, FourCC("mbt5"), srgb, {12, 12, 12, 12}, 1, false},
  };
  for (const Case& k : cases) {
    zol::ZOLProfile* source = BuiltIn(k.sourceCode);
    struct {
      uint32_t count;
      ZOLOptionPair pairs[1];
    } options = {1, {{FourCC("kptc"), k.bpc ? 1u : 0u}}};
    const auto* list = reinterpret_cast<const ZOLOptionList*>(&options);
    void* c = k.code ? FromCode(k.code, k.destination, k.bits, k.intent, list)
                     : FromProfile(source, k.destination, k.bits, k.intent, list);
    ASSERT_NE(c, nullptr) << k.what;
    ASSERT_EQ(int(Object(c)->Path()), int(zol::ZOLBitDepthPath::kGeneral)) << k.what;

    const uint32_t from = source->Header().colorSpace;
    const uint32_t to = k.destination->Header().colorSpace;
    const uint32_t n = uint32_t(k.bits.size()), m = to == FourCC("CMYK") ? 4 : 3;
    const uint32_t levels = n == 1 ? 257 : n == 4 ? 7 : 13;
    // Each channel's codes at its own depth.
    std::vector<uint32_t> codes = Codes(n, 16, levels);
    std::vector<uint16_t> aligned(codes.size()), expanded(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
      const uint32_t b = k.bits[i % n];
      const uint32_t v = codes[i] >> (16 - b);
      aligned[i] = uint16_t(v << (16 - b));
      expanded[i] = uint16_t(std::lround(v * 65535.0 / double((1u << b) - 1)));
    }
    const uint32_t pixels = uint32_t(codes.size() / n);
    std::vector<uint8_t> mine(size_t(pixels) * m), theirs(size_t(pixels) * m);
    ASSERT_FALSE(Convert(c, aligned.data(), mine.data(), pixels)) << k.what;

    const std::vector<uint8_t> sourceBytes = BytesOf(source), destinationBytes = BytesOf(k.destination);
    cmsHPROFILE a = cmsOpenProfileFromMem(sourceBytes.data(), cmsUInt32Number(sourceBytes.size()));
    cmsHPROFILE b = cmsOpenProfileFromMem(destinationBytes.data(),
                                          cmsUInt32Number(destinationBytes.size()));
    ASSERT_TRUE(a && b) << k.what;
    cmsHTRANSFORM t = cmsCreateTransform(
        a, Format16(from), b, Format8(to), k.intent,
        cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE | (k.bpc ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0));
    ASSERT_NE(t, nullptr) << k.what;
    cmsDoTransform(t, expanded.data(), theirs.data(), pixels);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);

    // The engine's plain transform between the same profiles on the expanded samples: the
    // converter adds nothing but the expansion.
    std::vector<uint8_t> plain(mine.size());
    {
      zol::ZOLTransformBuildOptions o;
      o.kptc = k.bpc ? 1 : 0;
      o.rle = 1;
      zol::ZOLLockGuard lock(ctx->EngineLock());
      zol::ZOLTransformRef t(zol::BuildColorTransform(source, k.destination, k.intent, o, 0, 0, 0));
      zol::ZOLBufferDescriptor sd{}, dd{};
      sd.colorSpace = from;
      sd.channelCount = n;
      sd.bytesPerChannel = 2;
      sd.flags = zol::buffer_flag::kFullRange16;
      dd.colorSpace = to;
      dd.channelCount = m;
      dd.bytesPerChannel = 1;
      for (uint32_t ch = 0; ch < n; ++ch) {
        sd.channel[ch].address = reinterpret_cast<uint64_t>(expanded.data() + ch);
        sd.channel[ch].columnStep = int32_t(2 * n);
        sd.channel[ch].invert = from == FourCC("CMYK") ? 1 : 0;
      }
      for (uint32_t ch = 0; ch < m; ++ch) {
        dd.channel[ch].address = reinterpret_cast<uint64_t>(plain.data() + ch);
        dd.channel[ch].columnStep = int32_t(m);
        dd.channel[ch].invert = to == FourCC("CMYK") ? 1 : 0;
      }
      t->ConvertDescriptors(sd, dd, 1, pixels, 0);
    }
    int plainWorst = 0, plainLcmsWorst = 0;
    for (size_t i = 0; i < mine.size(); ++i) {
      plainWorst = std::max(plainWorst, std::abs(int(mine[i]) - int(plain[i])));
      plainLcmsWorst = std::max(plainLcmsWorst, std::abs(int(plain[i]) - int(theirs[i])));
    }
    EXPECT_LE(plainWorst, 1) << k.what << ": the converter against the plain transform";

    int worst = 0;
    uint32_t worstPixel = 0, over = 0;
    for (uint32_t p = 0; p < pixels; ++p)
      for (uint32_t ch = 0; ch < m; ++ch) {
        const int d = std::abs(int(mine[p * m + ch]) - int(theirs[p * m + ch]));
        if (d > 1) ++over;
        if (d > worst) worst = d, worstPixel = p;
      }
    std::printf("[ lcms     ] %-40s worst %d over %u of %u (plain transform: %d)\n", k.what, worst,
                over, pixels * m, plainLcmsWorst);
    if (k.lcmsTolerance > 1) {
      EXPECT_GT(plainLcmsWorst, 1) << k.what << ": the wider tolerance is due";
    }
    EXPECT_LE(worst, k.lcmsTolerance) << k.what << ": pixel " << worstPixel << " mine "
                        << int(mine[worstPixel * m]) << " " << int(mine[worstPixel * m + 1])
                        << " " << int(mine[worstPixel * m + 2]) << ", Little CMS "
                        << int(theirs[worstPixel * m]) << " " << int(theirs[worstPixel * m + 1])
                        << " " << int(theirs[worstPixel * m + 2]);
    Release(c);
  }
}

}  // namespace
}  // namespace zoltest
#endif  // ZOL_HAVE_LCMS2
