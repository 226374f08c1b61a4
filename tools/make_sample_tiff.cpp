// Writes the small RGB image that the README's first command converts (build/sample.tif): hues
// across, from full colour at the top through to white and black, with a gray ramp at the
// bottom. Made with zolhost's own TIFF writer; no profile is embedded, so it reads as sRGB.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tiff_image.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_tiff OUT.tif\n");
    return 2;
  }
  zolhost::TiffImage im;
  im.width = 256;
  im.height = 160;
  im.bitsPerSample = 8;
  im.samplesPerPixel = 3;
  im.colourSamples = 3;
  im.model = zolhost::Model::RGB;
  im.compression = 5;  // LZW
  im.planes.assign(1, std::vector<uint8_t>(size_t(im.width) * im.height * 3));
  for (uint32_t y = 0; y < im.height; ++y)
    for (uint32_t x = 0; x < im.width; ++x) {
      uint8_t* px = &im.planes[0][(size_t(y) * im.width + x) * 3];
      if (y >= 128) {
        px[0] = px[1] = px[2] = uint8_t(x);
        continue;
      }
      // A hue circle at full saturation, mixed toward white in the upper half and toward
      // black in the lower half.
      const double h = x / 256.0 * 6.0;
      double rgb[3];
      for (int c = 0; c < 3; ++c) {
        const double d = std::fabs(std::fmod(h - 2.0 * c + 6.0, 6.0) - 3.0);
        rgb[(3 - c) % 3] = std::clamp(d - 1.0, 0.0, 1.0);
      }
      const double t = y / 127.0;
      for (int c = 0; c < 3; ++c) {
        const double v = t < 0.5 ? rgb[c] + (1.0 - rgb[c]) * (0.5 - t) * 1.6 : rgb[c] * (1.0 - (t - 0.5) * 1.8);
        px[c] = uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
      }
    }
  std::string error;
  if (!zolhost::WriteTiff(argv[1], im, &error)) {
    std::fprintf(stderr, "make_sample_tiff: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
