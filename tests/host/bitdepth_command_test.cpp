// zolhost bitdepth as a user runs it: a 16-bit TIFF of left-aligned 10-bit samples written here
// with libtiff, converted by the command through the converter's registered procedures, read
// back: 8 bits, the destination profile embedded, and every pixel equal to what a converter
// made in this process gives for the same samples. Also the refusals.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/zolhost_run.h"
#include "synthesis/bit_depth_host.h"
#include "zol/fourcc.h"

namespace zoltest {
namespace {

namespace fs = std::filesystem;
using zol::FourCC;

struct Tiff {
  uint32_t width = 0, height = 0, bits = 16, spp = 3;
  uint16_t photometric = PHOTOMETRIC_RGB;
  bool planar = false;
  std::vector<uint16_t> samples;  // interleaved, spp per pixel (bytes for 8-bit images)
  std::vector<uint8_t> icc;
};

void Write(const std::string& path, const Tiff& im, uint16_t extraKind = 0) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, im.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, im.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(im.bits));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(im.spp));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, im.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
               uint16_t(im.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
  if (extraKind) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extraKind);
  const uint32_t bytes = im.bits / 8;
  const uint32_t planes = im.planar ? im.spp : 1, perPixel = im.planar ? 1 : im.spp;
  std::vector<uint8_t> row(size_t(im.width) * perPixel * bytes);
  for (uint32_t p = 0; p < planes; ++p)
    for (uint32_t y = 0; y < im.height; ++y) {
      for (uint32_t x = 0; x < im.width; ++x)
        for (uint32_t s = 0; s < perPixel; ++s) {
          const uint16_t v = im.samples[(size_t(y) * im.width + x) * im.spp + p + s];
          if (bytes == 1)
            row[size_t(x) * perPixel + s] = uint8_t(v);
          else
            reinterpret_cast<uint16_t*>(row.data())[size_t(x) * perPixel + s] = v;
        }
      ASSERT_GE(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(p)), row.data(),
                                      tmsize_t(row.size())),
                0);
    }
  TIFFClose(tif);
}

// An 8-bit contiguous image as zolhost writes it.
bool Read(const std::string& path, Tiff* im) {
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return false;
  uint16_t bits = 0, spp = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &im->width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &im->height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &im->photometric);
  im->bits = bits;
  im->spp = spp;
  uint32_t iccSize = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc)
    im->icc.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
  std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
  im->samples.clear();
  for (uint32_t y = 0; y < im->height; ++y) {
    if (TIFFReadScanline(tif, line.data(), y, 0) < 0) {
      TIFFClose(tif);
      return false;
    }
    for (size_t k = 0; k < size_t(im->width) * spp; ++k) im->samples.push_back(line[k]);
  }
  TIFFClose(tif);
  return true;
}

class ZolhostBitDepth : public BitDepthHostTest {
 protected:
  void SetUp() override {
    BitDepthHostTest::SetUp();
    dir = fs::temp_directory_path() / ("zol-bitdepth-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    BitDepthHostTest::TearDown();
  }
  std::string Path(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

// 10-bit values left-aligned: a ramp over the image.
Tiff TenBitImage(uint32_t width, uint32_t height, uint32_t spp, bool planar) {
  Tiff im;
  im.width = width;
  im.height = height;
  im.spp = spp;
  im.planar = planar;
  for (uint32_t i = 0; i < width * height * spp; ++i)
    im.samples.push_back(uint16_t(((i * 37u + i / 7u) % 1024u) << 6));
  return im;
}

TEST_F(ZolhostBitDepth, ConvertsTenBitSamplesIntoAnEightBitImageWithTheProfile) {
  zol::ZOLProfile* adobe = BuiltIn(FourCC("aRGB"));
  std::vector<uint8_t> adobeBytes(adobe->ProfileSize());
  adobe->Read(0, adobeBytes.size(), adobeBytes.data());
  struct Case {
    const char* what;
    bool planar;
    uint32_t spp;  // 4: an alpha sample after RGB
  };
  const Case cases[] = {{"interleaved", false, 3}, {"planar", true, 3}, {"with alpha", false, 4}};
  void* reference = FromCode(FourCC("sRGB"), adobe, {10, 10, 10}, 1);
  ASSERT_NE(reference, nullptr);
  for (const Case& k : cases) {
    const Tiff in = TenBitImage(37, 5, k.spp, k.planar);
    Write(Path("in.tif"), in, k.spp == 4 ? uint16_t(EXTRASAMPLE_UNASSALPHA) : uint16_t(0));
    const Outcome r = RunZolhost("bitdepth --bits 10 --from sRGB --to aRGB --intent 1 " +
                                 Path("in.tif") + " " + Path("out.tif"));
    ASSERT_EQ(r.status, 0) << k.what << ": " << r.out;
    Tiff out;
    ASSERT_TRUE(Read(Path("out.tif"), &out)) << k.what;
    EXPECT_EQ(out.bits, 8u) << k.what;
    EXPECT_EQ(out.spp, k.spp) << k.what;
    EXPECT_EQ(out.photometric, PHOTOMETRIC_RGB) << k.what;
    EXPECT_EQ(out.icc, adobeBytes) << k.what << ": the destination profile is embedded";
    // The colour samples as a converter made here converts them.
    std::vector<uint16_t> rgb;
    for (size_t i = 0; i < in.samples.size(); ++i)
      if (i % k.spp < 3) rgb.push_back(in.samples[i]);
    std::vector<uint8_t> expected(rgb.size());
    ASSERT_FALSE(Convert(reference, rgb.data(), expected.data(), uint32_t(rgb.size() / 3)));
    size_t mismatches = 0;
    for (size_t p = 0; p < rgb.size() / 3; ++p) {
      for (uint32_t c = 0; c < 3; ++c)
        if (out.samples[p * k.spp + c] != expected[p * 3 + c]) ++mismatches;
      if (k.spp == 4) {
        EXPECT_EQ(out.samples[p * 4 + 3], uint8_t((in.samples[p * 4 + 3] * 255u + 32767u) / 65535u));
      }
    }
    EXPECT_EQ(mismatches, 0u) << k.what;
  }
}

TEST_F(ZolhostBitDepth, RefusesWhatItCannotConvert) {
  Tiff misaligned = TenBitImage(8, 2, 3, false);
  misaligned.samples[1] |= 1;  // pixel 0 of row 0
  Write(Path("bad.tif"), misaligned);
  Tiff eight = TenBitImage(8, 2, 3, false);
  eight.bits = 8;
  for (uint16_t& v : eight.samples) v >>= 8;
  Write(Path("eight.tif"), eight);
  Write(Path("good.tif"), TenBitImage(8, 2, 3, false));
  struct Case {
    const char* what;
    std::string args;
    int status;
    const char* says;
  };
  const std::string out = " " + Path("out.tif");
  const Case cases[] = {
      {"a misaligned sample", "--bits 10 --from sRGB --to sRGB " + Path("bad.tif") + out, 1,
       "'parm'"},
      {"8-bit samples", "--bits 8 --from sRGB --to sRGB " + Path("eight.tif") + out, 1,
       "16-bit samples"},
      {"gray source for RGB samples", "--bits 10 --from sGry --to sRGB " + Path("good.tif") + out,
       1, "colour samples"},
      {"no --bits", "--from sRGB --to sRGB " + Path("good.tif") + out, 2, "--bits"},
      {"a depth of 0", "--bits 0 --from sRGB --to sRGB " + Path("good.tif") + out, 2, "--bits"},
      {"a depth of 17", "--bits 17 --from sRGB --to sRGB " + Path("good.tif") + out, 2,
       "--bits"},
      {"two depths for three channels",
       "--bits 10,10 --from sRGB --to sRGB " + Path("good.tif") + out, 1, "depths"},
      {"no --from", "--bits 10 --to sRGB " + Path("good.tif") + out, 2, "--from"},
  };
  for (const Case& k : cases) {
    const Outcome r = RunZolhost("bitdepth " + k.args);
    EXPECT_EQ(r.status, k.status) << k.what << ": " << r.out;
    EXPECT_NE(r.out.find(k.says), std::string::npos) << k.what << ": " << r.out;
    EXPECT_FALSE(fs::exists(Path("out.tif"))) << k.what;
  }
}

}  // namespace
}  // namespace zoltest
