// Stand-in for the system colour service: the eight entry points the engine uses for external
// transforms, over the stand-in engine, and the colour directory and printer profile lists
// (from ZOL_COLOR_DIR and ZOL_PRINTERS_FILE). Build variants (ZOL_STANDIN_VARIANT_*) drop an entry
// point, fail every creation or refuse whole-buffer calls, so that the engine's fallbacks run.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "printers_file.h"
#include "standin_engine.h"

namespace {

struct OpenedProfile {
  std::vector<uint8_t> bytes;
};

}  // namespace

ZOL_STANDIN_EXPORT_STATISTICS

ZOL_STANDIN_EXPORT void* OpenColorProfileW(const ZOLExternalProfile* profile, uint32_t access,
                                           uint32_t, uint32_t creation) {
  // Only memory profiles, read access, open-existing creation.
  if (!profile || profile->type != 2 || !profile->data || profile->size < 128 || access != 1 ||
      creation != 3)
    return nullptr;
  auto* p = new (std::nothrow) OpenedProfile;
  if (!p) return nullptr;
  const auto* b = static_cast<const uint8_t*>(profile->data);
  p->bytes.assign(b, b + profile->size);
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().opens;
  return p;
}

ZOL_STANDIN_EXPORT int32_t CloseColorProfile(void* profile) {
  if (!profile) return 0;
  delete static_cast<OpenedProfile*>(profile);
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().closes;
  return 1;
}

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
