// Stand-in for the system colour service: the eight entry points the engine uses for external
// transforms, over the stand-in engine, the colour directory and printer profile lists (from
// ZOL_COLOR_DIR and ZOL_PRINTERS_FILE), and the conversion of device-model files to ICC
// (OpenColorProfileW of a file, WcsCreateIccProfile, GetColorProfileFromHandle). Build variants
// (ZOL_STANDIN_VARIANT_*) drop entry points, fail every creation or refuse whole-buffer calls,
// so that the engine's fallbacks run; ZOL_MSCMS_FAIL names calls that fail at run time.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "device_model_file.h"
#include "printers_file.h"
#include "standin_engine.h"

namespace {

struct OpenedProfile {
  std::vector<uint8_t> bytes;
};

#ifndef ZOL_STANDIN_VARIANT_NO_WCS
// ZOL_MSCMS_FAIL is a comma-separated list of the calls to fail, read at each call so that a
// test can switch them per case.
bool SwitchedToFail(const char* call) {
  const char* list = std::getenv("ZOL_MSCMS_FAIL");
  if (!list) return false;
  const std::string all = std::string(",") + list + ",";
  return all.find(std::string(",") + call + ",") != std::string::npos;
}

void CountOpened() {
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().opens;
  ++standin::Stats().liveHandles;
}

// The UTF-8 form of a UTF-16 path for the system's file calls.
std::string ToUTF8(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) ok = false;
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  return ok;
}

// A file profile as the engine must describe it: the path with its terminator counted in the
// size, read access, shared reading, open-existing creation.
void* OpenFileProfile(const ZOLExternalProfile* profile, uint32_t access, uint32_t sharing,
                      uint32_t creation) {
  if (!profile->data || access != 1 || sharing != 1 || creation != 3) return nullptr;
  if (profile->size < 4 || profile->size % 2 != 0) return nullptr;
  const auto* path = static_cast<const char16_t*>(profile->data);
  const size_t units = profile->size / 2;
  if (path[units - 1] != 0) return nullptr;
  for (size_t i = 0; i + 1 < units; ++i)
    if (path[i] == 0) return nullptr;  // the size must name the path's own length
  auto* p = new (std::nothrow) OpenedProfile;
  if (!p) return nullptr;
  if (!ReadWholeFile(ToUTF8(path, units - 1), p->bytes)) {
    delete p;
    return nullptr;
  }
  CountOpened();
  return p;
}
#endif

}  // namespace

ZOL_STANDIN_EXPORT_STATISTICS

#ifndef ZOL_STANDIN_VARIANT_NO_WCS
ZOL_STANDIN_EXPORT void* OpenColorProfileW(const ZOLExternalProfile* profile, uint32_t access,
                                           uint32_t sharing, uint32_t creation) {
  if (!profile || SwitchedToFail("OpenColorProfileW")) return nullptr;
  if (profile->type == 1) return OpenFileProfile(profile, access, sharing, creation);
  // Otherwise only memory profiles, read access, open-existing creation.
  if (profile->type != 2 || !profile->data || profile->size < 128 || access != 1 || creation != 3)
    return nullptr;
  auto* p = new (std::nothrow) OpenedProfile;
  if (!p) return nullptr;
  const auto* b = static_cast<const uint8_t*>(profile->data);
  p->bytes.assign(b, b + profile->size);
  CountOpened();
  return p;
}

ZOL_STANDIN_EXPORT int32_t CloseColorProfile(void* profile) {
  if (!profile) return 0;
  delete static_cast<OpenedProfile*>(profile);
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().closes;
  --standin::Stats().liveHandles;
  return 1;
}

// The ICC profile of a device-model file in the test format: the bytes after its first line.
// Anything else (an ICC file, a memory profile, another option) fails.
ZOL_STANDIN_EXPORT void* WcsCreateIccProfile(void* wcsProfile, uint32_t options) {
  if (!wcsProfile || options != standin::kWcsIccOnly || SwitchedToFail("WcsCreateIccProfile"))
    return nullptr;
  const auto& bytes = static_cast<OpenedProfile*>(wcsProfile)->bytes;
  const size_t magic = sizeof standin::kDeviceModelMagic - 1;
  if (bytes.size() < magic ||
      std::memcmp(bytes.data(), standin::kDeviceModelMagic, magic) != 0)
    return nullptr;
  auto* p = new (std::nothrow) OpenedProfile;
  if (!p) return nullptr;
  p->bytes.assign(bytes.begin() + long(magic), bytes.end());
  CountOpened();
  return p;
}

// As the system's call: without a buffer, or with one too small, the size is set and the call
// fails; "GetColorProfileFromHandle:size" makes the size query report success instead,
// "GetColorProfileFromHandle:data" fails the copy, and "GetColorProfileFromHandle:oversize"
// copies the bytes but reports a size larger than the caller's buffer.
ZOL_STANDIN_EXPORT int32_t GetColorProfileFromHandle(void* profile, uint8_t* buffer,
                                                     uint32_t* size) {
  if (!profile || !size) return 0;
  const auto& bytes = static_cast<OpenedProfile*>(profile)->bytes;
  const uint32_t needed = uint32_t(bytes.size());
  if (!buffer) {
    *size = needed;
    return SwitchedToFail("GetColorProfileFromHandle:size") ? 1 : 0;
  }
  if (*size < needed) {
    *size = needed;
    return 0;
  }
  if (SwitchedToFail("GetColorProfileFromHandle:data")) return 0;
  std::memcpy(buffer, bytes.data(), needed);
  *size = SwitchedToFail("GetColorProfileFromHandle:oversize") ? *size + 64 : needed;
  return 1;
}
#endif

ZOL_STANDIN_EXPORT int32_t SelectCMM(uint32_t cmmId) {
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().selectCalls;
  standin::Stats().lastSelectedCMM = cmmId;
  return 1;
}

ZOL_STANDIN_EXPORT void* CreateMultiProfileTransform(void* const* profiles, uint32_t count,
                                                     const uint32_t* intents, uint32_t intentCount,
                                                     uint32_t flags, uint32_t) {
  if (!profiles || count == 0 || count > 2) return nullptr;
  const void* data[2] = {};
  uint32_t sizes[2] = {};
  for (uint32_t i = 0; i < count; ++i) {
    auto* p = static_cast<OpenedProfile*>(profiles[i]);
    if (!p) return nullptr;
    data[i] = p->bytes.data();
    sizes[i] = uint32_t(p->bytes.size());
  }
#ifdef ZOL_STANDIN_VARIANT_FAILING_CREATE
  standin::Transform* made = nullptr;
  standin::RecordRequest(data, sizes, count, intents, intentCount, flags);
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().failedCreates;
  return made;
#else
  return standin::Create(data, sizes, count, intents, intentCount, flags,
                         standin::IntentForm::PerProfile);
#endif
}

#ifndef ZOL_STANDIN_VARIANT_NO_TRANSLATE
ZOL_STANDIN_EXPORT int32_t TranslateColors(void* transform, ZOLExternalColor* input, uint32_t count,
                                           uint32_t inputType, ZOLExternalColor* output,
                                           uint32_t outputType) {
  return standin::TranslateRecords(static_cast<standin::Transform*>(transform), input, count,
                                   inputType, output, outputType)
             ? 1
             : 0;
}
#endif

ZOL_STANDIN_EXPORT int32_t TranslateBitmapBits(void* transform, void* input, uint32_t inputFormat,
                                               uint32_t width, uint32_t height,
                                               uint32_t inputStride, void* output,
                                               uint32_t outputFormat, uint32_t outputStride,
                                               void*, uintptr_t) {
#ifdef ZOL_STANDIN_VARIANT_NO_BITMAP
  (void)transform, (void)input, (void)inputFormat, (void)width, (void)height, (void)inputStride;
  (void)output, (void)outputFormat, (void)outputStride;
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().bitmapRefusals;
  return 0;
#else
  return standin::TranslateBitmap(static_cast<standin::Transform*>(transform), input, inputFormat,
                                  width, height, inputStride, output, outputFormat, outputStride)
             ? 1
             : 0;
#endif
}

ZOL_STANDIN_EXPORT int32_t CheckColors(void*, ZOLExternalColor*, uint32_t, uint32_t, uint8_t*) {
  return 0;  // gamut checks are not offered
}

ZOL_STANDIN_EXPORT int32_t DeleteColorTransform(void* transform) {
  if (!transform) return 0;
  standin::Delete(static_cast<standin::Transform*>(transform));
  return 1;
}

// ---- the colour directory and the profiles of printers ----

ZOL_STANDIN_EXPORT int32_t GetColorDirectoryW(const char16_t* machineName, char16_t* buffer,
                                              uint32_t* size) {
  if (machineName || !size) return 0;
  const std::u16string dir = standin::ColorDirectory();
  const uint32_t needed = uint32_t((dir.size() + 1) * sizeof(char16_t));
  if (!buffer || *size < needed) {
    *size = needed;
    return 0;
  }
  for (size_t i = 0; i < dir.size(); ++i) buffer[i] = dir[i];
  buffer[dir.size()] = 0;
  *size = needed;
  return 1;
}

// Only what the engine asks for is answered: the profiles of one printer, by device name and
// the printer class; any other request lists nothing.
ZOL_STANDIN_EXPORT int32_t EnumColorProfilesW(const char16_t* machineName,
                                              const ZOLEnumTypeW* record, uint8_t* buffer,
                                              uint32_t* size, uint32_t* count) {
  if (!size || !count) return 0;
  *count = 0;
  const bool wellFormed = !machineName && record && record->size == 96 &&
                          record->version == kEnumTypeVersion &&
                          record->fields == (kEnumDeviceName | kEnumDeviceClass) &&
                          record->deviceClass == 0x70727472u /* 'prtr' */ && record->deviceName;
  std::u16string list;
  uint32_t n = 0;
  if (wellFormed) {
    const std::u16string printer = standin::FromUnits(record->deviceName);
    for (const auto& line : standin::ReadPrinterProfiles()) {
      if (line.printer != printer) continue;
      list += line.file;
      list.push_back(0);
      ++n;
    }
  }
  list.push_back(0);
  const uint32_t needed = uint32_t(list.size() * sizeof(char16_t));
  *count = n;
  if (!buffer || *size < needed) {
    *size = needed;
    return 0;
  }
  std::memcpy(buffer, list.data(), needed);
  *size = needed;
  return 1;
}
