// The colour engine inside the stand-in libraries: transforms over Little CMS 2, colour records
// and whole-buffer calls in the forms of src/transform/external/external_abi.h, and the counters
// that the tests read. Not thread-safe per transform, as the engine expects of other engines.
#pragma once
#include <cstdint>
#include <mutex>
#include "standin_stats.h"
#include "transform/external/external_abi.h"

namespace standin {

struct Transform;

// How the intents of a creation are given: one per profile as a rendering intent, or the
// engine's whole intent word for every profile (bits 0..2; bits 8..10 for the last profile when
// bit 15 is set).
enum class IntentForm { PerProfile, WholeWord };

Transform* Create(const void* const* data, const uint32_t* sizes, uint32_t count,
                  const uint32_t* intents, uint32_t intentCount, uint32_t flags, IntentForm form);
// Counts what a creation was given (Create does so itself).
void RecordRequest(const void* const* data, const uint32_t* sizes, uint32_t count,
                   const uint32_t* intents, uint32_t intentCount, uint32_t flags);
void Delete(Transform* t);
bool TranslateRecords(Transform* t, ZOLExternalColor* input, uint32_t count, uint32_t inputType,
                      ZOLExternalColor* output, uint32_t outputType);
bool TranslateBitmap(Transform* t, const void* input, uint32_t inputFormat, uint32_t width,
                     uint32_t height, uint32_t inputStride, void* output, uint32_t outputFormat,
                     uint32_t outputStride);

// The counters, under their lock.
ZOLStandInStats& Stats();
std::mutex& StatsLock();
void ResetStats();

}  // namespace standin

#define ZOL_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// Every stand-in exports the counters.
#define ZOL_STANDIN_EXPORT_STATISTICS                                                 \
  ZOL_STANDIN_EXPORT void ZOLStandInStatistics(ZOLStandInStats* out) {                \
    std::lock_guard<std::mutex> lock(standin::StatsLock());                           \
    *out = standin::Stats();                                                          \
  }                                                                                   \
  ZOL_STANDIN_EXPORT void ZOLStandInResetStatistics() { standin::ResetStats(); }
