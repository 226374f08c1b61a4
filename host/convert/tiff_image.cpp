// Reading and writing the TIFF images of zolhost convert through libtiff.
#include "tiff_image.h"

#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace zolhost {

namespace {

constexpr uint32_t kGray = 0x47524159u;  // 'GRAY'
constexpr uint32_t kRGB = 0x52474220u;   // 'RGB '
constexpr uint32_t kCMYK = 0x434D594Bu;  // 'CMYK'
constexpr uint32_t kLab = 0x4C616220u;   // 'Lab '

// libtiff reports through process-wide handlers: the last error of this thread is kept for the
// message, warnings (unknown private tags and the like) are not shown.
thread_local std::string tLastError;

void OnError(const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  tLastError = module && *module ? std::string(module) + ": " + text : std::string(text);
}
void OnWarning(const char*, const char*, va_list) {}

void InstallHandlers() {
  TIFFSetErrorHandler(OnError);
  TIFFSetWarningHandler(OnWarning);
}

std::string LibraryError(const std::string& what) {
  return tLastError.empty() ? what : what + " (" + tLastError + ")";
}

struct Closer {
  TIFF* tif;
  ~Closer() {
    if (tif) TIFFClose(tif);
  }
};

// The model and colour sample count of a photometric interpretation, or the reason it is not
// converted.
bool ModelOf(TIFF* tif, uint16_t photometric, uint16_t samples, Model* model, uint32_t* colour,
             std::string* error) {
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
      *model = Model::Gray;
      *colour = 1;
      return true;
    case PHOTOMETRIC_MINISWHITE:
      *model = Model::GrayInverted;
      *colour = 1;
      return true;
    case PHOTOMETRIC_RGB:
      *model = Model::RGB;
      *colour = 3;
      return true;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
      if (inkSet != INKSET_CMYK || samples < 4) {
        *error = "a separated image of inks other than CMYK is not converted";
        return false;
      }
      *model = Model::CMYK;
      *colour = 4;
      return true;
    }
    case PHOTOMETRIC_CIELAB:
      *model = Model::CIELab;
      *colour = 3;
      return true;
    case PHOTOMETRIC_ICCLAB:
      *model = Model::ICCLab;
      *colour = 3;
      return true;
    case PHOTOMETRIC_PALETTE:
      *error = "palette (indexed colour) images are not converted";
      return false;
    case PHOTOMETRIC_YCBCR:
      *error = "YCbCr images (subsampled or not) are not converted";
      return false;
    default:
      *error = "the photometric interpretation " + std::to_string(photometric) +
               " is not converted (gray, RGB, CMYK and Lab are)";
      return false;
  }
}

// Reads every strip or tile of the image into its planes.
bool ReadPixels(TIFF* tif, TiffImage& im, std::string* error) {
  const uint32_t planeCount = im.planar ? im.samplesPerPixel : 1;
  const uint64_t rowBytes = im.RowBytes();
  const uint32_t bytes = im.BytesPerSample();
  const uint32_t pixelSamples = im.planar ? 1 : im.samplesPerPixel;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tileSize <= 0 ||
        uint64_t(tileSize) < uint64_t(tw) * th * pixelSamples * bytes) {
      *error = LibraryError("the tile layout is damaged");
      return false;
    }
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    const uint64_t tileRowBytes = uint64_t(tw) * pixelSamples * bytes;
    for (uint32_t p = 0; p < planeCount; ++p)
      for (uint32_t y = 0; y < im.height; y += th)
        for (uint32_t x = 0; x < im.width; x += tw) {
          if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x, y, 0, uint16_t(p)), tile.data(),
                                  tileSize) < 0) {
            *error = LibraryError("a tile cannot be read");
            return false;
          }
          const uint32_t rows = std::min(th, im.height - y);
          const uint64_t copy = uint64_t(std::min(tw, im.width - x)) * pixelSamples * bytes;
          for (uint32_t r = 0; r < rows; ++r)
            std::memcpy(im.planes[p].data() + (uint64_t(y) + r) * rowBytes +
                            uint64_t(x) * pixelSamples * bytes,
                        tile.data() + r * tileRowBytes, size_t(copy));
        }
    return true;
  }
  uint32_t rowsPerStrip = im.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0 || rowsPerStrip > im.height) rowsPerStrip = im.height;
  for (uint32_t p = 0; p < planeCount; ++p)
    for (uint32_t y = 0; y < im.height; y += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, im.height - y);
      const tmsize_t want = tmsize_t(uint64_t(rows) * rowBytes);
      const tmsize_t got =
          TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(p)),
                               im.planes[p].data() + uint64_t(y) * rowBytes, want);
      if (got < 0) {
        *error = LibraryError("a strip cannot be read");
        return false;
      }
    }
  return true;
}

}  // namespace

uint32_t TiffImage::ColourSpace() const {
  switch (model) {
    case Model::Gray:
    case Model::GrayInverted:
      return kGray;
    case Model::RGB:
      return kRGB;
    case Model::CMYK:
      return kCMYK;
    case Model::CIELab:
    case Model::ICCLab:
      return kLab;
  }
  return 0;
}

uint32_t ChannelsOfSpace(uint32_t space) {
  switch (space) {
    case kGray:
      return 1;
    case kRGB:
    case kLab:
      return 3;
    case kCMYK:
      return 4;
    default:
      return 0;
  }
}

bool ReadTiff(const std::string& path, TiffImage* image, std::string* error) {
  InstallHandlers();
  tLastError.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *error = errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "it is not a regular file";
    return false;
  }
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  Closer closer{tif};
  if (!tif) {
    *error = LibraryError("not a readable TIFF file");
    return false;
  }
  TiffImage im;
  uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, config = PLANARCONFIG_CONTIG,
           photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &im.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &im.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &config);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &im.compression);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) {
    *error = "the image states no photometric interpretation";
    return false;
  }
  if (!ModelOf(tif, photometric, samples, &im.model, &im.colourSamples, error)) return false;
  if (bits == 1) {
    *error = "1-bit (bilevel) images are not converted";
    return false;
  }
  if (format == SAMPLEFORMAT_IEEEFP) {
    *error = "floating-point samples are not converted";
    return false;
  }
  if (format != SAMPLEFORMAT_UINT) {
    *error = "signed or complex integer samples are not converted";
    return false;
  }
  if (bits != 8 && bits != 16) {
    *error = std::to_string(bits) + "-bit samples are not converted (8 and 16 bits are)";
    return false;
  }
  if (samples < im.colourSamples) {
    *error = "the image has fewer samples per pixel than its colour model needs";
    return false;
  }
  if (im.width == 0 || im.height == 0) {
    *error = "the image is empty";
    return false;
  }
  im.bitsPerSample = bits;
  im.samplesPerPixel = samples;
  im.planar = config == PLANARCONFIG_SEPARATE && samples > 1;
  // The descriptors' row steps are 32-bit.
  if (im.RowBytes() > 0x7FFFFFFFu) {
    *error = "the image is too wide";
    return false;
  }
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extra)
    im.extraSamples.assign(extra, extra + extraCount);
  im.extraSamples.resize(samples - im.colourSamples, EXTRASAMPLE_UNSPECIFIED);
  im.hasResolution = TIFFGetField(tif, TIFFTAG_XRESOLUTION, &im.xResolution) &&
                     TIFFGetField(tif, TIFFTAG_YRESOLUTION, &im.yResolution);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &im.resolutionUnit);
  uint32_t iccSize = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize)
    im.iccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccSize);
  try {
    im.planes.resize(im.planar ? samples : 1);
    for (auto& p : im.planes) p.resize(size_t(im.RowBytes() * im.height));
  } catch (const std::bad_alloc&) {
    *error = "the image does not fit in memory";
    return false;
  }
  if (!ReadPixels(tif, im, error)) return false;
  *image = std::move(im);
  return true;
}

bool WriteTiff(const std::string& path, const TiffImage& im, std::string* error) {
  InstallHandlers();
  tLastError.clear();
  const uint64_t total = im.RowBytes() * im.height * im.planes.size();
  // Classic TIFF addresses 4 GB; larger images are written as BigTIFF.
  TIFF* tif = TIFFOpen(path.c_str(), total > 0xE0000000ull ? "w8" : "w");
  Closer closer{tif};
  if (!tif) {
    *error = LibraryError("cannot create the file");
    return false;
  }
  uint16_t photometric = PHOTOMETRIC_RGB;
  switch (im.model) {
    case Model::Gray:
      photometric = PHOTOMETRIC_MINISBLACK;
      break;
    case Model::GrayInverted:
      photometric = PHOTOMETRIC_MINISWHITE;
      break;
    case Model::RGB:
      break;
    case Model::CMYK:
      photometric = PHOTOMETRIC_SEPARATED;
      break;
    case Model::CIELab:
      photometric = PHOTOMETRIC_CIELAB;
      break;
    case Model::ICCLab:
      photometric = PHOTOMETRIC_ICCLAB;
      break;
  }
  // The source's compression where this libtiff can write it, else LZW.
  uint16_t compression = im.compression;
  const bool writable = compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
                        compression == COMPRESSION_ADOBE_DEFLATE ||
                        compression == COMPRESSION_DEFLATE || compression == COMPRESSION_PACKBITS;
  if (!writable || !TIFFIsCODECConfigured(compression)) compression = COMPRESSION_LZW;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, im.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, im.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(im.bitsPerSample));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(im.samplesPerPixel));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_UINT));
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  if (im.model == Model::CMYK) TIFFSetField(tif, TIFFTAG_INKSET, uint16_t(INKSET_CMYK));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
               uint16_t(im.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (!im.extraSamples.empty())
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(im.extraSamples.size()),
                 im.extraSamples.data());
  if (im.hasResolution) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, im.xResolution);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, im.yResolution);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, im.resolutionUnit);
  }
  if (!im.iccProfile.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(im.iccProfile.size()), im.iccProfile.data());
  const uint32_t rowsPerStrip = TIFFDefaultStripSize(tif, 0);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const uint64_t rowBytes = im.RowBytes();
  for (uint32_t p = 0; p < im.planes.size(); ++p)
    for (uint32_t y = 0; y < im.height; y += rowsPerStrip) {
      const uint32_t rows = std::min(rowsPerStrip, im.height - y);
      // libtiff does not change the data it writes (it copies before swapping or encoding).
      void* data = const_cast<uint8_t*>(im.planes[p].data() + uint64_t(y) * rowBytes);
      if (TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y, uint16_t(p)), data,
                                tmsize_t(uint64_t(rows) * rowBytes)) < 0) {
        *error = LibraryError("a strip cannot be written");
        return false;
      }
    }
  closer.tif = nullptr;
  TIFFFlush(tif);
  // The close writes the directory; a failure there is a failed write too.
  const bool flushed = tLastError.empty();
  TIFFClose(tif);
  if (!flushed || !tLastError.empty()) {
    *error = LibraryError("the file cannot be completed");
    return false;
  }
  return true;
}

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool WriteTiffAtomically(const TiffImage& im, const std::string& out, std::string* why) {
  std::string name = out.substr(out.find_last_of('/') + 1);
  std::string pattern = FolderOf(out) + "/." + name + ".XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    *why = std::string("cannot create a file in ") + FolderOf(out) + ": " + std::strerror(errno);
    return false;
  }
  // The permissions an ordinary new file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  const std::string temp(path.data());
  if (!WriteTiff(temp, im, why)) {
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), out.c_str()) != 0) {
    *why = std::string("cannot rename the written file: ") + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace zolhost
