// zolhost convert [--intent 0-3] [--bpc] [--from FILE|CODE] --to FILE|CODE [--exact] IN.tif
// OUT.tif: converts a TIFF image from its profile into another one through the procedures of
// "ZOLInterface2" only, as a host application does: profiles from bytes or codes,
// MakeColorTransform, OptimizeTransform for 8-bit images, ApplyGeneral over descriptors of the
// image's own sample layout, the destination profile embedded in the result.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "engine_library.h"
#include "image_command.h"
#include "tiff_image.h"
#include "yux_host.h"
#include "zol/fourcc.h"
#include "zol/zol_pixels.h"
#include "zol/zol_profile.h"
#include "zol/zol_status.h"
#include "zol/zol_transforms.h"

namespace {

// The shared parts of the image commands (image_command.h).
using namespace zolhost;

const char kConvertUsage[] =
    "convert needs [--intent 0-3] [--bpc] [--from FILE|CODE] --to FILE|CODE [--exact] IN.tif "
    "OUT.tif";

// Images of at least this many pixels report their progress.
constexpr uint64_t kProgressPixels = 4u << 20;

// A profile argument: a built-in code (four characters, no '/') or a file.
struct ProfileArg {
  std::string text;
  bool given = false;
};

struct Request {
  uint32_t intent = 0;
  bool bpc = false;
  bool exact = false;
  ProfileArg from, to;
  std::string in, out;
};

// The command line, or false after the usage error is shown.
bool Parse(const std::vector<std::string>& args, Request* r) {
  auto fail = [](const std::string& what) {
    std::fprintf(stderr, "zolhost: %s\nusage: zolhost %s\n", what.c_str(), kConvertUsage);
    return false;
  };
  size_t files = 0;
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    const bool hasValue = k + 1 < args.size();
    if (a == "--intent") {
      if (!hasValue) return fail("--intent needs 0, 1, 2 or 3");
      const std::string& v = args[++k];
      if (v.size() != 1 || v[0] < '0' || v[0] > '3')
        return fail("--intent takes 0 (perceptual), 1 (relative colorimetric), 2 (saturation) "
                    "or 3 (absolute colorimetric), not '" + v + "'");
      r->intent = uint32_t(v[0] - '0');
    } else if (a == "--bpc") {
      r->bpc = true;
    } else if (a == "--exact") {
      r->exact = true;
    } else if (a == "--from" || a == "--to") {
      if (!hasValue) return fail(a + " needs a profile file or a built-in code");
      ProfileArg& p = a == "--from" ? r->from : r->to;
      p.text = args[++k];
      p.given = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return fail("unknown option '" + a + "' of convert");
    } else {
      (files == 0 ? r->in : r->out) = a;
      ++files;
    }
  }
  if (!r->to.given) return fail("convert needs --to, the destination profile");
  if (files != 2) return fail("convert needs one input and one output file");
  return true;
}

// The procedures of "ZOLInterface2" that convert calls, looked up by name.
// The profile procedures and the transform procedures the conversion calls.
struct Procs : zolhost::ProfileProcs {
  explicit Procs(yuxhost::Host& host) : ProfileProcs(host) {
    Get(host, make, "MakeColorTransform");
    Get(host, optimize, "OptimizeTransform");
    Get(host, apply, "ApplyGeneral");
    Get(host, spaces, "TransformColorSpaces");
    Get(host, unref, "UnReferenceTransform");
  }
  ZOL_MakeColorTransformProc2 make = nullptr;
  ZOL_OptimizeTransformProc2 optimize = nullptr;
  ZOL_ApplyGeneralProc2 apply = nullptr;
  ZOL_TransformColorSpacesProc2 spaces = nullptr;
  ZOL_UnReferenceTransformProc2 unref = nullptr;
};

// Gives a transform back on every path.
struct TransformHold {
  const Procs& p;
  zol::ZOLTransform* transform = nullptr;
  ~TransformHold() {
    if (transform) p.unref(transform);
  }
};

// The descriptor of the colour channels of rows [row, ...) of an image.
zol::ZOLBufferDescriptor Describe(const zolhost::TiffImage& im, uint32_t space, uint32_t row) {
  namespace bf = zol::buffer_flag;
  zol::ZOLBufferDescriptor d{};
  d.packing = 0;
  d.colorSpace = space;
  d.channelCount = im.colourSamples;
  d.bytesPerChannel = im.BytesPerSample();
  const bool wide = im.bitsPerSample == 16;
  switch (im.model) {
    case zolhost::Model::CIELab:
      d.flags = bf::kSignedLab | (wide ? bf::kFullRange16 : 0);
      break;
    case zolhost::Model::ICCLab:
      // As CIELab, with a* and b* offset by half the range instead of signed.
      d.flags = wide ? bf::kFullRange16 : 0;
      break;
    default:
      d.flags = wide ? bf::kFullRange16 : 0;
      break;
  }
  d.originRow = row;
  // TIFF stores ink amounts and white-is-zero gray; the engine's samples are the complements.
  const bool invert = im.model == zolhost::Model::CMYK || im.model == zolhost::Model::GrayInverted;
  const uint32_t bytes = im.BytesPerSample();
  const uint64_t rowBytes = im.RowBytes();
  for (uint32_t k = 0; k < im.colourSamples; ++k) {
    zol::ZOLBufferChannel& c = d.channel[k];
    const uint8_t* base = im.planar ? im.planes[k].data() : im.planes[0].data() + k * bytes;
    c.address = uint64_t(uintptr_t(base + uint64_t(row) * rowBytes));
    c.rowStep = int32_t(rowBytes);
    c.columnStep = int32_t(im.planar ? bytes : im.samplesPerPixel * bytes);
    c.invert = invert ? 1 : 0;
  }
  return d;
}

// The extra samples (alpha and others) go to the output unchanged.
void CopyExtraSamples(const zolhost::TiffImage& in, zolhost::TiffImage& out) {
  const uint32_t extras = in.samplesPerPixel - in.colourSamples;
  if (extras == 0) return;
  const uint32_t bytes = in.BytesPerSample();
  if (in.planar) {
    for (uint32_t e = 0; e < extras; ++e)
      out.planes[out.colourSamples + e] = in.planes[in.colourSamples + e];
    return;
  }
  const uint64_t pixels = uint64_t(in.width) * in.height;
  const uint8_t* from = in.planes[0].data() + in.colourSamples * bytes;
  uint8_t* to = out.planes[0].data() + out.colourSamples * bytes;
  for (uint64_t i = 0; i < pixels; ++i)
    std::memcpy(to + i * out.samplesPerPixel * bytes, from + i * in.samplesPerPixel * bytes,
                extras * bytes);
}

const char* ModelName(zolhost::Model m) {
  switch (m) {
    case zolhost::Model::Gray:
    case zolhost::Model::GrayInverted:
      return "Gray";
    case zolhost::Model::RGB:
      return "RGB";
    case zolhost::Model::CMYK:
      return "CMYK";
    default:
      return "Lab";
  }
}

// The conversion proper, with a started engine.
int Convert(const Procs& p, const Request& r, const zolhost::TiffImage& in) {
  const uint32_t sourceSpace = in.ColourSpace();
  // The source profile: --from, else the embedded one, else the default of the image's model.
  ProfileHold source{p};
  std::string sourceName;
  if (r.from.given) {
    if (!OpenProfile(p, r.from.text, "source", &source)) return kExitRefused;
    sourceName = r.from.text;
  } else if (!in.iccProfile.empty()) {
    const uint32_t status =
        p.makeBuffer(&source.profile, in.iccProfile.data(), uint32_t(in.iccProfile.size()));
    if (status != 0 || !source.profile) {
      source.profile = nullptr;
      return Refuse("the profile embedded in '" + r.in + "' cannot be used: " +
                    Explained(status) + "; give one with --from");
    }
    sourceName = "the embedded profile";
  } else if (sourceSpace == zol::FourCC("RGB ") || sourceSpace == zol::FourCC("Lab ")) {
    const char* code = sourceSpace == zol::FourCC("RGB ") ? "sRGB" : "LD50";
    if (!OpenProfile(p, code, "source", &source)) return kExitRefused;
    sourceName = code;
  } else {
    return Refuse(std::string("'") + r.in + "' is a " + ModelName(in.model) +
                  " image without an embedded profile: give its profile with --from");
  }
  uint32_t profileSpace = 0;
  uint32_t status = p.colorSpace(source.profile, &profileSpace);
  if (status != 0) return Refuse("the source profile's colour space: " + Explained(status));
  if (profileSpace != sourceSpace)
    return Refuse("the source profile (" + sourceName + ") is for '" + CodeText(profileSpace) +
                  "', the image is " + ModelName(in.model) + " ('" + CodeText(sourceSpace) + "')");
  ProfileHold destination{p};
  if (!OpenProfile(p, r.to.text, "destination", &destination)) return kExitRefused;

  struct {
    uint32_t count;
    ZOLOptionPair pairs[1];
  } options = {1, {{zol::FourCC("kptc"), r.bpc ? 1u : 0u}}};
  const auto* list = reinterpret_cast<const ZOLOptionList*>(&options);
  TransformHold transform{p};
  status = p.make(&transform.transform, source.profile, destination.profile, r.intent, list);
  if (status != 0 || !transform.transform) {
    transform.transform = nullptr;
    return Refuse("no transform from " + sourceName + " to " + r.to.text + " at intent " +
                  std::to_string(r.intent) + ": " + Explained(status));
  }
  uint32_t from = 0, to = 0;
  status = p.spaces(transform.transform, &from, &to);
  if (status != 0) return Refuse("the transform's colour spaces: " + Explained(status));
  const uint32_t outChannels = zolhost::ChannelsOfSpace(to);
  if (from != sourceSpace || outChannels == 0)
    return Refuse("the transform goes from '" + CodeText(from) + "' to '" + CodeText(to) +
                  "'; convert writes gray, RGB, CMYK and Lab images from the image's '" +
                  CodeText(sourceSpace) + "'");
  // 8-bit images take the fast form, as a host optimizes what it applies to bytes; --exact and
  // 16-bit images keep the transform as built.
  if (in.bitsPerSample == 8 && !r.exact) {
    zol::ZOLTransform* fast = nullptr;
    status = p.optimize(&fast, transform.transform, nullptr);
    if (status != 0 || !fast)
      return Refuse("the transform cannot be optimized: " + Explained(status));
    p.unref(transform.transform);
    transform.transform = fast;
  }

  zolhost::TiffImage out = zolhost::OutputImageLike(
      in, to, outChannels, in.bitsPerSample, false, zolhost::Model::CIELab);
  out.planar = in.planar && out.samplesPerPixel > 1;
  status = zolhost::ProfileBytes(p, destination.profile, &out.iccProfile);
  if (status != 0) return Refuse("the destination profile's bytes: " + Explained(status));
  try {
    out.planes.resize(out.planar ? out.samplesPerPixel : 1);
    for (auto& plane : out.planes) plane.resize(size_t(out.RowBytes() * out.height));
  } catch (const std::bad_alloc&) {
    return Refuse("the converted image does not fit in memory");
  }

  // Bands of about a million pixels: each one call of ApplyGeneral.
  const uint32_t band = std::max<uint32_t>(1, uint32_t((1u << 20) / in.width));
  const bool progress = uint64_t(in.width) * in.height >= kProgressPixels;
  int shown = -1;
  for (uint32_t y = 0; y < in.height; y += band) {
    const uint32_t rows = std::min(band, in.height - y);
    const zol::ZOLBufferDescriptor src = Describe(in, sourceSpace, y);
    const zol::ZOLBufferDescriptor dst = Describe(out, to, y);
    status = p.apply(transform.transform, &src, &dst, rows, in.width, nullptr);
    if (status != 0) {
      if (shown >= 0) std::fputc('\n', stderr);
      return Refuse("the conversion failed: " + Explained(status));
    }
    if (progress) {
      const int percent = int(uint64_t(y + rows) * 100 / in.height);
      if (percent / 10 != shown / 10 || percent == 100) {
        std::fprintf(stderr, "\rconverting %s: %3d%%", r.in.c_str(), percent);
        std::fflush(stderr);
        shown = percent;
      }
    }
  }
  if (progress) std::fputc('\n', stderr);
  CopyExtraSamples(in, out);
  std::string why;
  if (!zolhost::WriteTiffAtomically(out, r.out, &why))
    return Refuse("cannot write '" + r.out + "': " + why);
  std::printf("%s: %ux%u %u-bit %s -> %s ('%s' to '%s', intent %u%s%s)\n", r.out.c_str(),
              out.width, out.height, out.bitsPerSample, ModelName(in.model), ModelName(out.model),
              CodeText(from).c_str(), CodeText(to).c_str(), r.intent,
              r.bpc ? ", black point compensation" : "",
              in.bitsPerSample == 8 && !r.exact ? ", optimized" : "");
  return kExitOK;
}

}  // namespace

int RunConvert(const std::string& library, const std::vector<std::string>& args) {
  Request r;
  if (!Parse(args, &r)) return kExitUsage;
  // The image is read before the engine starts: a refused image needs no engine.
  zolhost::TiffImage in;
  std::string why;
  if (!zolhost::ReadTiff(r.in, &in, &why)) return Refuse("cannot convert '" + r.in + "': " + why);
  return zolhost::WithEngine<Procs>(library, [&](const Procs& p) { return Convert(p, r, in); });
}
