// TIFF images as zolhost convert reads and writes them: the first image of a file held whole
// in memory, one buffer for interleaved samples or one per sample plane, with what the engine
// needs to describe its colour channels.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zolhost {

// The colour model of the image's samples as the file states it.
enum class Model {
  Gray,         // 0 is black
  GrayInverted, // 0 is white
  RGB,
  CMYK,         // ink amounts, 0 no ink
  CIELab,       // L 0..full scale, a* and b* signed
  ICCLab,       // as CIELab, with a* and b* offset by half the range
};

struct TiffImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerSample = 0;    // 8 or 16
  uint32_t samplesPerPixel = 0;  // colour samples plus extra samples
  uint32_t colourSamples = 0;    // 1, 3 or 4
  bool planar = false;           // one plane per sample
  Model model = Model::RGB;
  uint16_t compression = 1;
  std::vector<uint16_t> extraSamples;  // the kinds of the extra samples (alpha and others)
  bool hasResolution = false;
  float xResolution = 0, yResolution = 0;
  uint16_t resolutionUnit = 2;
  std::vector<uint8_t> iccProfile;  // the embedded profile, empty when there is none
  // Interleaved: planes[0] holds rows of samplesPerPixel samples. Planar: planes[k] holds the
  // rows of sample k. Samples of 16 bits are in the machine's byte order.
  std::vector<std::vector<uint8_t>> planes;

  uint32_t BytesPerSample() const { return bitsPerSample / 8; }
  // Bytes from one row of a plane to the next.
  uint64_t RowBytes() const {
    return uint64_t(width) * BytesPerSample() * (planar ? 1 : samplesPerPixel);
  }
  // The ICC colour space code of the colour samples.
  uint32_t ColourSpace() const;
};

// Reads the first image of a TIFF file. False with a message that says what is wrong (a file
// that cannot be read, or a layout zolhost does not convert).
bool ReadTiff(const std::string& path, TiffImage* image, std::string* error);

// Writes the image to path (which is created or replaced as it stands; the caller writes to a
// temporary name and renames). False with a message.
bool WriteTiff(const std::string& path, const TiffImage& image, std::string* error);

// Writes the image under a unique temporary name in the output's folder and renames it over
// the output, so that no half-written file is ever left under the output's name. False with a
// message.
bool WriteTiffAtomically(const TiffImage& image, const std::string& out, std::string* error);

// The number of colour channels of an ICC colour space zolhost writes (gray, RGB, CMYK, Lab);
// 0 for any other.
uint32_t ChannelsOfSpace(uint32_t space);

}  // namespace zolhost
