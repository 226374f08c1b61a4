// Transforms handed out so that they follow the engine choice. A binary wrapper remembers how
// its transform was built and for which engine; an optimized wrapper remembers the transform it
// optimized. Both live in caches of the context, so that equal requests share one wrapper, and
// when the host changes the engine every cached wrapper is rebuilt in place: the host's handles
// stay valid and start producing the new engine's results.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "transform/transform_services.h"
#include "zol/zol_engines.h"

namespace zol {

class ZOLProfile;

class ZOLWrapperTransform : public ZOLTransform {
 public:
  // Takes the descriptive fields of inner (and one reference to it) and enters the cache list.
  ZOLWrapperTransform(ZOLTransform* inner, ZOLPooled** cacheList);
  ~ZOLWrapperTransform() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;
  // The wrapper's pooled lock holds one lock of inner.
  void Reload() override;
  void Purge() override;
  uint32_t GetInputChannels() override;
  void Apply(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
             uint32_t rows, uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) override;
  bool IsSampleable() override;
  bool CanOptimize() override;
  ZOLTransform* Optimize(uint8_t quality) override;
  bool GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record) override;
  bool GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record) override;
  bool GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record) override;
  bool GetMatrixXYZtoXYZ(int32_t matrix[9]) override;
  bool HasPurgeableData() override;
  bool IsThreadSafe() override;

  ZOLTransform* Inner() const { return inner_; }

 protected:
  // Puts t (one reference, adopted) in place of inner, passing the wrapper's pin on when the
  // wrapper is resident. On a failure t is released and inner stays. The caller holds the
  // engine lock.
  void Replace(ZOLTransform* t);

  ZOLTransform* inner_;

 private:
  // Gives back the replaced inner transforms that no application uses any more (under the
  // engine lock).
  void DropRetired();

  // A wrapper inside a composite is applied outside the engine lock while a rebuild may
  // replace its inner transform. The swap and the count of running applications are guarded
  // by this leaf lock; an inner transform replaced while applications run keeps its reference
  // and pin in the retired list until a later engine-locked call finds none running.
  std::mutex innerLock_;
  uint32_t applying_ = 0;
  struct Retired {
    ZOLTransform* transform;
    bool pinned;
  };
  std::vector<Retired> retired_;
};

// The options of a colour transform build that a binary wrapper keys on and rebuilds with,
// besides the profiles, the intent word and the engine. Run-length compression is no part of
// the key: a rebuild always asks for it.
struct ZOLWrapperBuildOptions {
  uint8_t kptc = 0;
  uint8_t kprs = 0;
  uint8_t ppok = 0;
  uint8_t pall = 0;
  uint8_t gr2k = 0;
  uint8_t ovrn = 0;
  uint8_t fppf = 0;
  uint8_t rndr = 0;

  static ZOLWrapperBuildOptions From(const ZOLTransformBuildOptions& o);
  ZOLTransformBuildOptions ForBuild() const;  // these, with run-length on
  bool operator==(const ZOLWrapperBuildOptions& o) const;
};

class ZOLBinaryWrapper : public ZOLWrapperTransform {
 public:
  // A new reference: the first cached wrapper of the same profile objects, intent word, build
  // options, engine and kind, or a new wrapper around transform. The caller keeps its own
  // reference to transform, which is not used when an existing wrapper is returned.
  static ZOLTransform* FindOrCreate(ZOLTransform* transform, ZOLProfile* source,
                                    ZOLProfile* destination, uint32_t intentWord,
                                    const ZOLWrapperBuildOptions& options, uint32_t engineKind,
                                    uint32_t cmmId, uint32_t kind);
  static ZOLTransform* Wrap(ZOLTransform* transform, ZOLProfile* source, ZOLProfile* destination,
                            uint32_t intentWord, const ZOLWrapperBuildOptions& options,
                            uint32_t engineKind, uint32_t cmmId, uint32_t kind) {
    return FindOrCreate(transform, source, destination, intentWord, options, engineKind, cmmId,
                        kind);
  }

  ~ZOLBinaryWrapper() override;
  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;

  // Whether the context's engine choice, resolved, differs from the one this was built for.
  bool IsStale();
  // Builds the transform again for the context's engine choice and puts it in place.
  void Rebuild();

  ZOLProfile* Source() const { return source_; }
  ZOLProfile* Destination() const { return destination_; }
  uint32_t IntentWord() const { return intentWord_; }
  const ZOLWrapperBuildOptions& Options() const { return options_; }
  uint32_t EngineKind() const { return engineKind_; }
  uint32_t CMMId() const { return cmmId_; }

 private:
  ZOLBinaryWrapper(ZOLTransform* transform, ZOLProfile* source, ZOLProfile* destination,
                   uint32_t intentWord, const ZOLWrapperBuildOptions& options, uint32_t engineKind,
                   uint32_t cmmId);

  ZOLProfile* source_;
  ZOLProfile* destination_;
  uint32_t intentWord_;
  ZOLWrapperBuildOptions options_;
  uint32_t engineKind_;
  uint32_t cmmId_;
};

class ZOLOptimizedWrapper : public ZOLWrapperTransform {
 public:
  // A new reference: the first cached wrapper of the same quality and unoptimized transform
  // object, or a new wrapper around optimized.
  static ZOLTransform* FindOrCreate(ZOLTransform* optimized, ZOLTransform* unoptimized,
                                    uint8_t quality);
  static ZOLTransform* Wrap(ZOLTransform* optimized, ZOLTransform* unoptimized, uint8_t quality) {
    return FindOrCreate(optimized, unoptimized, quality);
  }

  ~ZOLOptimizedWrapper() override;
  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;

  // Optimizes the unoptimized transform again and puts the result in place.
  void Rebuild();

  uint8_t Quality() const { return quality_; }
  ZOLTransform* Unoptimized() const { return unoptimized_; }

 private:
  ZOLOptimizedWrapper(ZOLTransform* optimized, ZOLTransform* unoptimized, uint8_t quality);

  uint8_t quality_;
  ZOLTransform* unoptimized_;
};

uint32_t CountStaleBinaryWrappers(ZOLGlobals* context);
uint32_t CountOptimizedWrappers(ZOLGlobals* context);
// Rebuilds each stale binary wrapper from the head of the list; the callback, when given, sees
// (first + n, first + staleCount + furtherCount) before the n-th rebuild, and 0 stops with 'abrt'.
void RebuildStaleBinaryWrappers(ZOLGlobals* context, ZOLEngineProgressProc progress,
                                void* clientData, uint32_t first, uint32_t staleCount,
                                uint32_t furtherCount);
// Rebuilds the first count optimized wrappers, oldest (far end of the list) first.
void RebuildOptimizedWrappers(ZOLGlobals* context, ZOLEngineProgressProc progress, void* clientData,
                              uint32_t first, uint32_t count, uint32_t furtherCount);
// After an engine change: the stale binary wrappers, then every optimized wrapper, under one
// count from 0 to their number - 1.
void RefreshWrappers(ZOLGlobals* context, ZOLEngineProgressProc progress, void* clientData);

// The host's application runs outside the engine lock while a rebuild may replace a wrapper's
// inner transform. Under the engine lock, the application takes the transform that does the
// work (through any wrappers), with a reference and a pin of its own, and gives it back under
// the engine lock afterwards: a rebuild in between cannot release or purge what is applied.
ZOLTransform* TakeWorkingTransform(ZOLTransform* transform);
void GiveBackWorkingTransform(ZOLTransform* working);

}  // namespace zol
