// zolhost bitdepth --bits B[,B,B] (--from CODE|FILE) --to FILE|CODE [--intent N] IN.tif OUT.tif:
// a 16-bit TIFF image whose samples hold B-bit values left-aligned (v << (16 - B)) becomes an
// 8-bit image of the destination profile, with that profile embedded. It goes through the
// procedures of "ZOLBitDepthConverterInterface" as a host does: a converter from one of the six
// colour-space codes or from a source profile, Convert row by row, the container released.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine_library.h"
#include "image_command.h"
#include "tiff_image.h"
#include "yux_host.h"
#include "zol/fourcc.h"
#include "zol/zol_bitdepth.h"
#include "zol/zol_profile.h"
#include "zol/zol_status.h"

namespace {

// The shared parts of the image commands (image_command.h).
using namespace zolhost;

const char kBitDepthUsage[] =
    "bitdepth needs --bits B[,B,B] (--from CODE|FILE) --to FILE|CODE [--intent N] IN.tif OUT.tif";

// The colour-space codes a converter is made from; any other --from names a profile.
const char* const kSpaceCodes[] = {"sGry", "sRGB", "sYCC", "esRG", "esYC", "rRGB"};

struct Request {
  std::vector<uint8_t> bits;
  std::string from, to, in, out;
  uint32_t intent = 0;
};

bool IsSpaceCode(const std::string& s) {
  for (const char* c : kSpaceCodes)
    if (s == c) return true;
  return false;
}

// "10" or "10,12,10": depths of 1 to 16.
bool ParseBits(const std::string& text, std::vector<uint8_t>* bits) {
  size_t at = 0;
  while (at <= text.size()) {
    const size_t comma = text.find(',', at);
    const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (part.empty() || part.size() > 2 || part.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const int v = std::atoi(part.c_str());
    if (v < 1 || v > 16) return false;
    bits->push_back(uint8_t(v));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return !bits->empty() && bits->size() <= 4;
}

bool Parse(const std::vector<std::string>& args, Request* r) {
  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "zolhost: %s\nusage: zolhost %s\n", what.c_str(), kBitDepthUsage);
    return false;
  };
  size_t files = 0;
  bool haveBits = false;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    const bool hasValue = k + 1 < args.size();
    if (a == "--bits") {
      if (!hasValue || !ParseBits(args[++k], &r->bits))
        return fail("--bits takes one depth of 1 to 16 for every channel, or one per channel "
                    "separated by commas");
      haveBits = true;
    } else if (a == "--intent") {
      if (!hasValue) return fail("--intent needs 0, 1, 2, 3 or 4");
      const std::string& v = args[++k];
      if (v.size() != 1 || v[0] < '0' || v[0] > '4')
        return fail("--intent takes 0 (perceptual), 1 (relative colorimetric), 2 (saturation), "
                    "3 (absolute colorimetric) or 4 (the source's own), not '" + v + "'");
      r->intent = uint32_t(v[0] - '0');
    } else if (a == "--from" || a == "--to") {
      if (!hasValue) return fail(a + " needs a profile file or a code");
      (a == "--from" ? r->from : r->to) = args[++k];
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return fail("unknown option '" + a + "' of bitdepth");
    } else {
      (files == 0 ? r->in : r->out) = a;
      ++files;
    }
  }
  if (!haveBits) return fail("bitdepth needs --bits, the depth of the samples");
  if (r->from.empty()) return fail("bitdepth needs --from, a colour-space code or a profile");
  if (r->to.empty()) return fail("bitdepth needs --to, the destination profile");
  if (files != 2) return fail("bitdepth needs one input and one output file");
  return true;
}

// The profile procedures and the converter's procedures of "ZOLBitDepthConverterInterface".
struct Procs : zolhost::ProfileProcs {
  explicit Procs(yuxhost::Host& host) : ProfileProcs(host) {
    newFromCode = host.Proc<ZOLNewBitDepthConverterColorSpaceProc>(
        "ZOLBitDepthConverterInterface", "NewColorSpaceConverter",
        "ZOLNewBitDepthConverterColorSpaceProc");
    newFromProfile = host.Proc<ZOLNewBitDepthConverterProfileProc>(
        "ZOLBitDepthConverterInterface", "NewProfileConverter",
        "ZOLNewBitDepthConverterProfileProc");
    convert = host.Proc<ZOLBitDepthConverterConvertProc>(
        "ZOLBitDepthConverterInterface", "Convert", "ZOLBitDepthConverterConvertProc");
    if (!missing && !(newFromCode && newFromProfile && convert)) missing = "the converter's";
  }
  ZOLNewBitDepthConverterColorSpaceProc newFromCode = nullptr;
  ZOLNewBitDepthConverterProfileProc newFromProfile = nullptr;
  ZOLBitDepthConverterConvertProc convert = nullptr;
};

// The converter's container, released on every path.
struct ConverterHold {
  void* instance = nullptr;
  ~ConverterHold() {
    if (instance) yuxhost::Host::Instance().DestroyContainer(instance);
  }
};

// "'parm' (a missing or bad argument) from ZOLBitDepthConv::Convert"; the error released.
std::string HostErrorText(YUXErrorHandle e) {
  auto& host = yuxhost::Host::Instance();
  std::string text;
  if (host.ErrorComponent(e) == "ZOL")
    text = Explained(host.ErrorId(e)) + " from " + host.ErrorMessage(e);
  else
    text = "the host's error \"" + host.ErrorMessage(e) + "\" (" + host.ErrorComponent(e) + " " +
           std::to_string(host.ErrorId(e)) + ")";
  host.ReleaseError(e);
  return text;
}

int Run(const Procs& p, const Request& r, const zolhost::TiffImage& in) {
  ProfileHold destination{p};
  if (!OpenProfile(p, r.to, "destination", &destination)) return kExitRefused;
  uint32_t to = 0;
  uint32_t status = p.colorSpace(destination.profile, &to);
  if (status != 0) return Refuse("the destination profile's colour space: " + Explained(status));
  const uint32_t outChannels = zolhost::ChannelsOfSpace(to);
  if (outChannels == 0)
    return Refuse("the destination profile is for '" + CodeText(to) +
                  "'; bitdepth writes gray, RGB, CMYK and Lab images");

  // The source: a colour-space code, else a profile whose channels the image must have.
  const bool code = IsSpaceCode(r.from);
  ProfileHold source{p};
  uint32_t channels = r.from == "sGry" ? 1 : 3;
  if (!code) {
    if (!OpenProfile(p, r.from, "source", &source)) return kExitRefused;
    uint32_t space = 0;
    status = p.colorSpace(source.profile, &space);
    if (status != 0) return Refuse("the source profile's colour space: " + Explained(status));
    channels = space == zol::FourCC("YCbr") ? 3 : zolhost::ChannelsOfSpace(space);
    if (channels == 0 || space == zol::FourCC("Lab "))
      return Refuse("the source profile is for '" + CodeText(space) +
                    "'; bitdepth reads gray, RGB, YCbCr and CMYK samples");
  }
  if (in.colourSamples != channels)
    return Refuse("'" + r.in + "' has " + std::to_string(in.colourSamples) +
                  " colour samples per pixel; the source '" + r.from + "' has " +
                  std::to_string(channels));
  std::vector<uint8_t> bits = r.bits;
  if (bits.size() == 1) bits.assign(channels, bits[0]);
  if (bits.size() != channels)
    return Refuse("--bits gives " + std::to_string(r.bits.size()) + " depths for " +
                  std::to_string(channels) + " channels");

  ConverterHold converter;
  const YUXErrorHandle made =
      code ? p.newFromCode(zol::FourCCFromText(r.from.c_str()), destination.profile, bits.data(),
                           r.intent, nullptr, &converter.instance)
           : p.newFromProfile(source.profile, destination.profile, bits.data(), r.intent,
                              nullptr, &converter.instance);
  if (made) {
    converter.instance = nullptr;
    return Refuse("no converter from " + r.from + " to " + r.to + ": " + HostErrorText(made));
  }
  // Profiles given at construction may go at once.
  if (source.profile) {
    p.unrefProfile(source.profile);
    source.profile = nullptr;
  }

  zolhost::TiffImage out =
      zolhost::OutputImageLike(in, to, outChannels, 8, false, zolhost::Model::ICCLab);
  status = zolhost::ProfileBytes(p, destination.profile, &out.iccProfile);
  if (status != 0) return Refuse("the destination profile's bytes: " + Explained(status));
  try {
    out.planes.assign(1, std::vector<uint8_t>(size_t(out.RowBytes() * out.height)));
  } catch (const std::bad_alloc&) {
    return Refuse("the converted image does not fit in memory");
  }

  // Row by row: the colour samples gathered into one interleaved run, converted, and the
  // extra samples (alpha) carried over at 8 bits.
  const uint32_t extras = in.samplesPerPixel - in.colourSamples;
  std::vector<uint16_t> row(size_t(in.width) * channels);
  std::vector<uint8_t> converted(size_t(in.width) * outChannels);
  for (uint32_t y = 0; y < in.height; ++y) {
    auto sample = [&](uint32_t x, uint32_t s) {
      uint16_t v;
      const uint8_t* at =
          in.planar ? in.planes[s].data() + (uint64_t(y) * in.width + x) * 2
                    : in.planes[0].data() + ((uint64_t(y) * in.width + x) * in.samplesPerPixel + s) * 2;
      std::memcpy(&v, at, 2);
      return v;
    };
    for (uint32_t x = 0; x < in.width; ++x)
      for (uint32_t c = 0; c < channels; ++c) row[size_t(x) * channels + c] = sample(x, c);
    const YUXErrorHandle e = p.convert(converter.instance, row.data(), converted.data(), in.width);
    if (e) return Refuse("row " + std::to_string(y) + " was refused: " + HostErrorText(e));
    uint8_t* line = out.planes[0].data() + uint64_t(y) * out.RowBytes();
    for (uint32_t x = 0; x < in.width; ++x) {
      uint8_t* px = line + size_t(x) * out.samplesPerPixel;
      std::memcpy(px, converted.data() + size_t(x) * outChannels, outChannels);
      for (uint32_t k = 0; k < extras; ++k)
        px[outChannels + k] = uint8_t((uint32_t(sample(x, channels + k)) * 255 + 32767) / 65535);
    }
  }
  std::string why;
  if (!zolhost::WriteTiffAtomically(out, r.out, &why)) return Refuse("cannot write '" + r.out + "': " + why);
  std::string depths;
  for (size_t k = 0; k < bits.size(); ++k) depths += (k ? "," : "") + std::to_string(bits[k]);
  std::printf("%s: %ux%u %s-bit %s -> 8-bit '%s' (intent %u)\n", r.out.c_str(), out.width,
              out.height, depths.c_str(), r.from.c_str(), CodeText(to).c_str(), r.intent);
  return kExitOK;
}

}  // namespace

int RunBitDepth(const std::string& library, const std::vector<std::string>& args) {
  Request r;
  if (!Parse(args, &r)) return kExitUsage;
  zolhost::TiffImage in;
  std::string why;
  if (!zolhost::ReadTiff(r.in, &in, &why)) return Refuse("cannot convert '" + r.in + "': " + why);
  if (in.bitsPerSample != 16)
    return Refuse("'" + r.in + "' has " + std::to_string(in.bitsPerSample) +
                  "-bit samples; bitdepth reads 16-bit samples holding left-aligned values");
  if (in.model == zolhost::Model::GrayInverted || in.model == zolhost::Model::CIELab ||
      in.model == zolhost::Model::ICCLab)
    return Refuse("'" + r.in + "' holds white-is-zero gray or Lab samples; bitdepth reads gray, "
                  "RGB (or YCbCr stored as RGB) and CMYK samples");
  return zolhost::WithEngine<Procs>(library, [&](const Procs& p) { return Run(p, r, in); });
}
