// Stand-in for the directly called colour module: the four functions the engine looks up, over
// the stand-in engine. Variants: ZOL_STANDIN_VARIANT_THREE_OF_FOUR leaves the whole-buffer
// function out, ZOL_STANDIN_VARIANT_FAILING_CREATE makes no transform,
// ZOL_STANDIN_VARIANT_NO_GENERAL refuses every whole-buffer call.
#include <mutex>

#include "standin_engine.h"

ZOL_STANDIN_EXPORT_STATISTICS

ZOL_STANDIN_EXPORT void* xCMMCreateMultiProfileTransform(const ZOLDirectProfileRecord* const* records,
                                                         uint32_t count, const uint32_t* intents,
                                                         uint32_t intentCount, uint32_t flags) {
  if (!records || count == 0 || count > 2) return nullptr;
  const void* data[2] = {};
  uint32_t sizes[2] = {};
  for (uint32_t i = 0; i < count; ++i) {
    if (!records[i]) return nullptr;
    data[i] = records[i]->data;
    sizes[i] = records[i]->size;
  }
#ifdef ZOL_STANDIN_VARIANT_FAILING_CREATE
  standin::RecordRequest(data, sizes, count, intents, intentCount, flags);
  std::lock_guard<std::mutex> lock(standin::StatsLock());
  ++standin::Stats().failedCreates;
  return nullptr;
#else
  return standin::Create(data, sizes, count, intents, intentCount, flags,
                         standin::IntentForm::WholeWord);
#endif
}

ZOL_STANDIN_EXPORT int32_t xCMMDeleteTransform(void* transform) {
  if (!transform) return 0;
  standin::Delete(static_cast<standin::Transform*>(transform));
  return 1;
}

ZOL_STANDIN_EXPORT int32_t xCMMTranslateColors(void* transform, ZOLExternalColor* input,
                                               uint32_t count, uint32_t inputType,
                                               ZOLExternalColor* output, uint32_t outputType) {
  return standin::TranslateRecords(static_cast<standin::Transform*>(transform), input, count,
                                   inputType, output, outputType)
             ? 1
             : 0;
}

#ifndef ZOL_STANDIN_VARIANT_THREE_OF_FOUR
ZOL_STANDIN_EXPORT int32_t xCMMTranslateColorsGeneral(void* transform, void* input,
                                                      uint32_t inputFormat, uint32_t width,
                                                      uint32_t height, uint32_t inputStride,
                                                      void* output, uint32_t outputFormat,
                                                      uint32_t outputStride) {
#ifdef ZOL_STANDIN_VARIANT_NO_GENERAL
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
#endif
