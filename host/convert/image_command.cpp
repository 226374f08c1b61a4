/*
 * Helpers for a command that converts images through the engine: they open profiles, set up the
 * output image's header, fetch profile bytes and word the error messages. A profile argument is
 * either a built-in code or a file path, and both ways end in a ProfileHold that the caller passes
 * in. Engine calls go through the function pointers in ProfileProcs, which has to be constructed
 * from the host first.
 */
#include "image_command.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "zol/fourcc.h"
#include "zol/zol_status.h"

namespace zolhost {

std::string CodeText(uint32_t c) {
  char t[5];
  zol::FourCCToText(c, t);
  return t;
}

// StatusText may return null for an unknown code, which must not reach std::string.
std::string Explained(uint32_t status) {
  const char* text = zol::StatusText(status);
  return "'" + CodeText(status) + "' (" +
         (text ? text : "a status code the engine does not document") + ")";
}

// Returns the exit code so that a caller can print and return in one statement; OpenProfile
// ignores it and reports false instead.
int Refuse(const std::string& what) {
  std::fprintf(stderr, "zolhost: %s\n", what.c_str());
  return kExitRefused;
}

// An empty file counts as success and yields no bytes. The text in why is set only on failure.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* why) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    *why = errno == ENOENT || errno == ENOTDIR ? "no such file" : std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "it is not a regular file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = std::strerror(errno);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *why = "the file cannot be read";
    return false;
  }
  return true;
}

ProfileProcs::ProfileProcs(yuxhost::Host& host) {
  Get(host, fromCode, "ProfileFromCode");
  Get(host, makeBuffer, "MakeBufferProfile");
  Get(host, unrefProfile, "UnReferenceProfile");
  Get(host, colorSpace, "ProfileColorSpace");
  Get(host, size, "ProfileSize");
  Get(host, data, "ProfileData");
}

// On failure the message has already been printed and hold->profile is null, so the caller only
// has to stop.
bool OpenProfile(const ProfileProcs& p, const std::string& arg, const char* role,
                 ProfileHold* hold) {
  if (IsProfileCode(arg)) {
    const uint32_t status = p.fromCode(&hold->profile, zol::FourCCFromText(arg.c_str()));
    if (status == 0 && hold->profile) return true;
    hold->profile = nullptr;
    Refuse(std::string("no built-in ") + role + " profile '" + arg + "': " + Explained(status) +
           " (a file of that name is given as ./" + arg + ")");
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!ReadFileBytes(arg, &bytes, &why)) {
    Refuse(std::string("cannot open the ") + role + " profile '" + arg + "': " + why);
    return false;
  }
  // Gives an empty file a non-null address to pass along with its size of 0.
  static const uint8_t kNothing = 0;
  const uint32_t status = p.makeBuffer(&hold->profile, bytes.empty() ? &kNothing : bytes.data(),
                                       uint32_t(std::min<size_t>(bytes.size(), 0xFFFFFFFFu)));
  if (status == 0 && hold->profile) return true;
  hold->profile = nullptr;
  Refuse("cannot use '" + arg + "' as the " + role + " profile: " + Explained(status));
  return false;
}

TiffImage OutputImageLike(const TiffImage& in, uint32_t space, uint32_t channels, uint32_t bits,
                          bool planar, Model labModel) {
  TiffImage out;
  out.width = in.width;
  out.height = in.height;
  out.bitsPerSample = bits;
  out.colourSamples = channels;
  // Extra samples such as alpha are carried over: RGB with one extra (4 samples, 3 of colour)
  // converted to CMYK gets 4 + 1 = 5.
  out.samplesPerPixel = channels + (in.samplesPerPixel - in.colourSamples);
  out.planar = planar;
  out.model = space == zol::FourCC("GRAY")   ? Model::Gray
              : space == zol::FourCC("RGB ") ? Model::RGB
              : space == zol::FourCC("CMYK") ? Model::CMYK
                                             : labModel;
  out.compression = in.compression;
  out.extraSamples = in.extraSamples;
  out.hasResolution = in.hasResolution;
  out.xResolution = in.xResolution;
  out.yResolution = in.yResolution;
  out.resolutionUnit = in.resolutionUnit;
  return out;
}

// Asks for the size first, then fills the buffer. Use the bytes only when the result is 0, since a
// failed second call leaves them resized but not validly filled.
uint32_t ProfileBytes(const ProfileProcs& p, zol::ZOLProfile* profile,
                      std::vector<uint8_t>* bytes) {
  uint32_t size = 0;
  uint32_t status = p.size(profile, &size);
  if (status == 0) {
    bytes->resize(size);
    status = p.data(profile, bytes->data());
  }
  return status;
}

}  // namespace zolhost
