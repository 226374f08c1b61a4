#include "standin_engine.h"

#include <lcms2.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "transform/external/bitmap_formats.h"

namespace standin {

namespace {

ZOLStandInStats gStats{};
std::mutex gStatsLock;

template <class F>
void Count(F&& f) {
  std::lock_guard<std::mutex> lock(gStatsLock);
  f(gStats);
}

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool HasTag(const uint8_t* bytes, uint32_t size, uint32_t signature) {
  if (size < 132) return false;
  const uint32_t count = ReadBE32(bytes + 128);
  for (uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= size; ++i)
    if (ReadBE32(bytes + 132 + 12 * i) == signature) return true;
  return false;
}

// Channels of a colour record type: 1 gray, 2 RGB, 3 XYZ, 5 Lab, 6 three channels, 7 CMYK or
// four channels, 8..11 five to eight, 13..19 nine to fifteen (the last two forms as bytes).
uint32_t RecordChannels(uint32_t type) {
  switch (type) {
    case 1: return 1;
    case 2: case 3: case 5: case 6: return 3;
    case 7: return 4;
    default: break;
  }
  if (type >= 8 && type <= 11) return type - 3;
  if (type >= 13 && type <= 19) return type - 4;
  return 0;
}
bool RecordHoldsBytes(uint32_t type) { return RecordChannels(type) >= 5; }

// One end of the transform: its colour space, and whether its Lab is in the 16-bit encoding of
// version-2 profiles.
struct End {
  cmsColorSpaceSignature space;
  uint32_t channels;
  bool legacyLab;
};

cmsUInt32Number Format16(const End& end, bool forRecords) {
  if (end.space == cmsSigLabData) return forRecords && end.legacyLab ? TYPE_LabV2_16 : TYPE_Lab_16;
  if (end.space == cmsSigXYZData) return TYPE_XYZ_16;
  return COLORSPACE_SH(_cmsLCMScolorSpace(end.space)) | CHANNELS_SH(end.channels) | BYTES_SH(2);
}

}  // namespace

struct Transform {
  std::vector<cmsHPROFILE> profiles;
  std::vector<cmsUInt32Number> intents;
  End in{}, out{};
  std::mutex cacheLock;  // guards the transforms made for other formats
  struct Made {
    cmsUInt32Number inFormat, outFormat;
    cmsHTRANSFORM transform;
  };
  std::vector<Made> made;
  std::atomic<int> active{0};

  cmsHTRANSFORM For(cmsUInt32Number inFormat, cmsUInt32Number outFormat) {
    std::lock_guard<std::mutex> lock(cacheLock);
    for (const Made& m : made)
      if (m.inFormat == inFormat && m.outFormat == outFormat) return m.transform;
    std::vector<cmsBool> bpc(profiles.size(), FALSE);
    std::vector<cmsFloat64Number> adaptation(profiles.size(), 1.0);
    cmsHTRANSFORM t = cmsCreateExtendedTransform(
        nullptr, cmsUInt32Number(profiles.size()), profiles.data(), bpc.data(), intents.data(),
        adaptation.data(), nullptr, 0, inFormat, outFormat, cmsFLAGS_NOCACHE);
    if (t) made.push_back({inFormat, outFormat, t});
    return t;
  }

  ~Transform() {
    for (const Made& m : made) cmsDeleteTransform(m.transform);
    for (cmsHPROFILE p : profiles) cmsCloseProfile(p);
  }
};

namespace {

// Marks a call inside a transform; a second concurrent call is counted as an overlap.
struct ActiveCall {
  explicit ActiveCall(Transform* t) : t_(t) {
    if (t_->active.fetch_add(1) != 0) Count([](ZOLStandInStats& s) { ++s.overlaps; });
  }
  ~ActiveCall() { t_->active.fetch_sub(1); }
  Transform* t_;
};

uint32_t RenderingIntent(const uint32_t* intents, uint32_t intentCount, uint32_t index,
                         uint32_t last, IntentForm form, cmsHPROFILE profile) {
  uint32_t i = 0;
  if (form == IntentForm::PerProfile) {
    i = index < intentCount ? intents[index] : (intentCount ? intents[intentCount - 1] : 0);
  } else {
    const uint32_t word = intentCount ? intents[index < intentCount ? index : 0] : 0;
    i = (index == last && (word & 0x8000)) ? (word >> 8) & 7 : word & 7;
  }
  if (i > 3) i = cmsGetHeaderRenderingIntent(profile);
  return i;
}

}  // namespace

void RecordRequest(const void* const* data, const uint32_t* sizes, uint32_t count,
                   const uint32_t* intents, uint32_t intentCount, uint32_t flags) {
  Count([&](ZOLStandInStats& s) {
    s.lastProfileCount = count;
    s.lastIntentCount = intentCount;
    s.lastFlags = flags;
    for (uint32_t i = 0; i < 2; ++i) {
      const bool given = i < count && data[i];
      s.lastIntents[i] = i < intentCount ? intents[i] : 0;
      s.lastProfileSizes[i] = given ? sizes[i] : 0;
      const uint8_t* b = given ? static_cast<const uint8_t*>(data[i]) : nullptr;
      s.lastProfileSpaces[i] = b && sizes[i] >= 128 ? ReadBE32(b + 16) : 0;
      s.lastProfileVersions[i] = b && sizes[i] >= 128 ? b[8] : 0;
      s.lastProfileHasQZ01[i] = b && HasTag(b, sizes[i], 0x515A3031u);  // 'QZ01'
    }
  });
}

Transform* Create(const void* const* data, const uint32_t* sizes, uint32_t count,
                  const uint32_t* intents, uint32_t intentCount, uint32_t flags, IntentForm form) {
  RecordRequest(data, sizes, count, intents, intentCount, flags);
  auto fail = [&](Transform* t) -> Transform* {
    delete t;
    Count([](ZOLStandInStats& s) { ++s.failedCreates; });
    return nullptr;
  };
  auto* t = new Transform;
  if (count < 1 || count > 2) return fail(t);
  for (uint32_t i = 0; i < count; ++i) {
    cmsHPROFILE p = cmsOpenProfileFromMem(data[i], sizes[i]);
    if (!p) return fail(t);
    t->profiles.push_back(p);
  }
  const uint32_t last = count - 1;
  for (uint32_t i = 0; i < count; ++i)
    t->intents.push_back(RenderingIntent(intents, intentCount, i, last, form, t->profiles[i]));
  cmsHPROFILE first = t->profiles[0];
  const bool firstIsLink = cmsGetDeviceClass(first) == cmsSigLinkClass;
  // One device profile alone goes to its connection space: a built-in connection profile
  // closes the chain.
  if (count == 1 && !firstIsLink) {
    const bool lab = cmsGetPCS(first) == cmsSigLabData;
    t->profiles.push_back(lab ? cmsCreateLab4Profile(nullptr) : cmsCreateXYZProfile());
    t->intents.push_back(t->intents[0]);
  }
  auto version2 = [](cmsHPROFILE p) { return cmsGetEncodedICCversion(p) < 0x03000000u; };
  const cmsColorSpaceSignature inSpace = cmsGetColorSpace(first);
  cmsHPROFILE tail = t->profiles.back();
  const cmsProfileClassSignature tailClass = cmsGetDeviceClass(tail);
  const cmsColorSpaceSignature outSpace =
      (tailClass == cmsSigLinkClass || tailClass == cmsSigAbstractClass || t->profiles.size() == 1)
          ? cmsGetPCS(tail)
          : cmsGetColorSpace(tail);
  t->in = {inSpace, cmsChannelsOf(inSpace), version2(first)};
  t->out = {outSpace, cmsChannelsOf(outSpace), version2(tail)};
  if (!t->For(Format16(t->in, true), Format16(t->out, true))) return fail(t);
  Count([](ZOLStandInStats& s) {
    ++s.creates;
    ++s.liveTransforms;
  });
  return t;
}

void Delete(Transform* t) {
  if (!t) return;
  delete t;
  Count([](ZOLStandInStats& s) {
    ++s.deletes;
    --s.liveTransforms;
  });
}

bool TranslateRecords(Transform* t, ZOLExternalColor* input, uint32_t count, uint32_t inputType,
                      ZOLExternalColor* output, uint32_t outputType) {
  if (!t || !input || !output) return false;
  ActiveCall call(t);
  Count([&](ZOLStandInStats& s) {
    ++s.translateCalls;
    s.translatedColors += count;
    s.lastColorTypes[0] = inputType;
    s.lastColorTypes[1] = outputType;
  });
  const uint32_t nIn = RecordChannels(inputType), nOut = RecordChannels(outputType);
  if (nIn == 0 || nIn != t->in.channels || nOut == 0 || nOut != t->out.channels) return false;
  cmsHTRANSFORM x = t->For(Format16(t->in, true), Format16(t->out, true));
  if (!x) return false;
  std::vector<uint16_t> a(size_t(count) * nIn), b(size_t(count) * nOut);
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t c = 0; c < nIn; ++c) {
      const uint8_t* r = input[i].bytes;
      uint16_t w;
      if (RecordHoldsBytes(inputType)) {
        w = uint16_t(r[c] * 257u);
      } else {
        std::memcpy(&w, r + 2 * c, 2);
      }
      a[size_t(i) * nIn + c] = w;
    }
  cmsDoTransform(x, a.data(), b.data(), count);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* r = output[i].bytes;
    for (uint32_t c = 0; c < nOut; ++c) {
      const uint16_t w = b[size_t(i) * nOut + c];
      if (RecordHoldsBytes(outputType))
        r[c] = uint8_t((w * 255u + 32767u) / 65535u);
      else
        std::memcpy(r + 2 * c, &w, 2);
    }
  }
  return true;
}

namespace {

// A sample of a whole-buffer layout as the 16-bit word Little CMS reads for its space.
uint16_t Decode(const zol::ZOLBitmapFormat& f, const uint8_t* p) {
  const bool lab = f.space == zol::FourCC("Lab "), xyz = f.space == zol::FourCC("XYZ ");
  if (f.bytesPerChannel == 1) {
    if (xyz) return uint16_t(*p >= 255 ? 65280 : *p * 256u);
    return uint16_t(*p * 257u);
  }
  if (f.bytesPerChannel == 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    if ((f.flags & zol::bitmap_detail::kFull) || lab || xyz) return v;
    const uint32_t c = v > 32768 ? 32768 : v;
    return uint16_t((65535u * c + 16384u) >> 15);
  }
  float x;
  std::memcpy(&x, p, 4);
  if (!(x > 0.0f)) x = 0.0f;
  if (x > 1.0f) x = 1.0f;
  return uint16_t(std::lround(double(x) * 65535.0));
}

void Encode(const zol::ZOLBitmapFormat& f, uint16_t w, uint8_t* p) {
  const bool lab = f.space == zol::FourCC("Lab "), xyz = f.space == zol::FourCC("XYZ ");
  if (f.bytesPerChannel == 1) {
    if (xyz) {
      const uint32_t v = (w + 128u) / 256u;
      *p = uint8_t(v > 255 ? 255 : v);
    } else {
      *p = uint8_t((w * 255u + 32767u) / 65535u);
    }
    return;
  }
  if (f.bytesPerChannel == 2) {
    uint16_t v = w;
    if (!((f.flags & zol::bitmap_detail::kFull) || lab || xyz))
      v = uint16_t((w * 32768u + 32767u) / 65535u);
    std::memcpy(p, &v, 2);
    return;
  }
  const float x = float(w / 65535.0);
  std::memcpy(p, &x, 4);
}

}  // namespace

bool TranslateBitmap(Transform* t, const void* input, uint32_t inputFormat, uint32_t width,
                     uint32_t height, uint32_t inputStride, void* output, uint32_t outputFormat,
                     uint32_t outputStride) {
  if (!t || !input || !output) return false;
  ActiveCall call(t);
  Count([&](ZOLStandInStats& s) {
    ++s.bitmapCalls;
    s.lastBitmapFormats[0] = inputFormat;
    s.lastBitmapFormats[1] = outputFormat;
    s.lastBitmapStrides[0] = inputStride;
    s.lastBitmapStrides[1] = outputStride;
  });
  const zol::ZOLBitmapFormat* fi = zol::FindBitmapFormat(inputFormat);
  const zol::ZOLBitmapFormat* fo = zol::FindBitmapFormat(outputFormat);
  if (!fi || !fo || fi->channels != t->in.channels || fo->channels != t->out.channels) return false;
  cmsHTRANSFORM x = t->For(Format16(t->in, false), Format16(t->out, false));
  if (!x) return false;
  std::vector<uint16_t> a(size_t(width) * fi->channels), b(size_t(width) * fo->channels);
  for (uint32_t row = 0; row < height; ++row) {
    const uint8_t* s = static_cast<const uint8_t*>(input) + uint64_t(row) * inputStride;
    uint8_t* d = static_cast<uint8_t*>(output) + uint64_t(row) * outputStride;
    for (uint32_t i = 0; i < width; ++i)
      for (uint32_t c = 0; c < fi->channels; ++c)
        a[size_t(i) * fi->channels + c] =
            Decode(*fi, s + uint64_t(i) * fi->stride + c * fi->bytesPerChannel);
    cmsDoTransform(x, a.data(), b.data(), width);
    for (uint32_t i = 0; i < width; ++i)
      for (uint32_t c = 0; c < fo->channels; ++c)
        Encode(*fo, b[size_t(i) * fo->channels + c],
               d + uint64_t(i) * fo->stride + c * fo->bytesPerChannel);
  }
  return true;
}

ZOLStandInStats& Stats() { return gStats; }
std::mutex& StatsLock() { return gStatsLock; }
void ResetStats() {
  std::lock_guard<std::mutex> lock(gStatsLock);
  const uint32_t live = gStats.liveTransforms, handles = gStats.liveHandles;
  gStats = ZOLStandInStats{};
  gStats.liveTransforms = live;
  gStats.liveHandles = handles;
}

}  // namespace standin
