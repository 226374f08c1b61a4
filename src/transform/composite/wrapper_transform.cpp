/*
 * Forwards transform calls to an inner transform that can be swapped while the wrapper stays in
 * use, and searches two context lists so that equal requests share a wrapper. Replace makes the
 * swap under innerLock_, which also guards the count of running applications; an inner transform
 * replaced in mid-use is retired and released by a later DropRetired. A locked wrapper holds one
 * lock of its inner transform, which moves along with each swap. RefreshWrappers rebuilds stale
 * binary wrappers before optimized ones, so that an optimized wrapper made from a binary one
 * optimizes its new inner transform.
 */
#include "transform/composite/wrapper_transform.h"

#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "profile/profile.h"
#include "transform/engine_list.h"

namespace zol {

// ---- the common wrapper ----

ZOLWrapperTransform::ZOLWrapperTransform(ZOLTransform* inner, ZOLPooled** cacheList)
    : ZOLTransform(inner->Owner(), cacheList, inner->Kind(), inner->SourceSpace(),
                   inner->DestinationSpace(), inner->SourceFlat(), inner->DestinationFlat(),
                   inner->Prefers8Bit()),
      inner_(inner) {
  // These packings are read once. Replace does not touch them, so they go on describing the inner
  // transform the wrapper was created with.
  nativeSource_[0] = inner->NativeSourcePacking(0);
  nativeSource_[1] = inner->NativeSourcePacking(1);
  nativeSource_[2] = kNoPacking;
  nativeDestination_[0] = inner->NativeDestinationPacking(0);
  nativeDestination_[1] = kNoPacking;
  inner_->AddRef();
}

ZOLWrapperTransform::~ZOLWrapperTransform() {
  // For a derived wrapper this is a repeat, since its own destructor has released already; inner_
  // is null by then and the call does nothing.
  ZOLWrapperTransform::ReleaseReferences();
  DropRetired();
}

void ZOLWrapperTransform::DropRetired() {
  std::vector<Retired> done;
  {
    std::lock_guard<std::mutex> guard(innerLock_);
    // The count does not tell which inner transform an application uses, so a single running one
    // keeps the whole list.
    if (applying_ > 0 || retired_.empty()) return;
    // Taking the list out under the lock lets Unlock and Release run without innerLock_ held.
    done.swap(retired_);
  }
  for (const Retired& r : done) {
    if (r.pinned) {
      // A failed unlock is swallowed so that this reference and the rest of the list are still
      // released.
      try {
        r.transform->Unlock();
      } catch (...) {
      }
    }
    r.transform->Release();
  }
}

// Handles are validated before the engine lock is taken, so a rebuild may be swapping inner
// meanwhile: inner is checked under the swap's lock, and released only after it.
void ZOLWrapperTransform::Validate(ZOLGlobals* context) {
  std::lock_guard<std::mutex> guard(innerLock_);
  CheckHandle(inner_, context);
}

void ZOLWrapperTransform::ReleaseReferences() {
  ZOLTransform* inner = inner_;
  inner_ = nullptr;
  if (!inner) return;
  // A wrapper that goes while locked gives its lock of inner back with the reference, so that
  // a shared inner transform can still be purged.
  if (LockCount() > 0) {
    try {
      inner->Unlock();
    } catch (...) {
    }
  }
  inner->Release();
}

void ZOLWrapperTransform::Reload() {
  if (!inner_) Throw(kErrParm);
  inner_->Lock();
}

void ZOLWrapperTransform::Purge() {
  // After ReleaseReferences there is no inner left to unlock; the lock was given back there.
  if (inner_) inner_->Unlock();
  DropRetired();
}

// The plain forwarders read inner_ without innerLock_, so they count on the engine lock to keep
// Replace away.
uint32_t ZOLWrapperTransform::GetInputChannels() { return inner_->GetInputChannels(); }

void ZOLWrapperTransform::Apply(const ZOLBufferDescriptor& source,
                                const ZOLBufferDescriptor& destination, uint32_t rows,
                                uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) {
  ZOLTransform* inner;
  {
    // Reading inner_ and raising the count must be one step: a Replace in between would see no
    // application running and release the transform just read.
    std::lock_guard<std::mutex> guard(innerLock_);
    inner = inner_;
    ++applying_;
  }
  // The destructor lowers the count even when ApplyPart throws; a count left high would keep
  // retired transforms forever. It does not drop them itself, because that needs the engine lock.
  struct Done {
    ZOLWrapperTransform* self;
    ~Done() {
      std::lock_guard<std::mutex> guard(self->innerLock_);
      --self->applying_;
    }
  } done{this};
  // Through the serialising entry: the inner transform may be shared with other holders.
  ApplyPart(inner, source, destination, rows, columns, dither, applyContext);
}

bool ZOLWrapperTransform::IsSampleable() { return inner_->IsSampleable(); }

bool ZOLWrapperTransform::CanOptimize() { return inner_->CanOptimize(); }

ZOLTransform* ZOLWrapperTransform::Optimize(uint8_t quality) {
  if (CanOptimize()) return inner_->Optimize(quality);
  AddRef();
  return this;
}

bool ZOLWrapperTransform::GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record) {
  return inner_->GetMatrixShaperXYZtoRGB(record);
}
bool ZOLWrapperTransform::GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record) {
  return inner_->GetMatrixShaperRGBtoXYZ(record);
}
bool ZOLWrapperTransform::GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record) {
  return inner_->GetMatrixShaperRGBtoRGB(record);
}
bool ZOLWrapperTransform::GetMatrixXYZtoXYZ(int32_t matrix[9]) {
  return inner_->GetMatrixXYZtoXYZ(matrix);
}
bool ZOLWrapperTransform::HasPurgeableData() { return inner_->HasPurgeableData(); }
// Asked on the pixel path outside the engine lock, as the application is.
bool ZOLWrapperTransform::IsThreadSafe() {
  std::lock_guard<std::mutex> guard(innerLock_);
  return inner_->IsThreadSafe();
}

void ZOLWrapperTransform::Replace(ZOLTransform* t) {
  // Adopting t first means that any throw below releases it.
  ZOLTransformRef adopted(t);
  {
    // Room for the old inner first: nothing can fail once the swap has begun.
    std::lock_guard<std::mutex> guard(innerLock_);
    retired_.reserve(retired_.size() + 1);
  }
  // The new transform is locked before it becomes visible, since an application may pick it up as
  // soon as inner_ changes.
  const bool pinned = IsResident();
  if (pinned) t->Lock();  // a failure leaves inner and its pin as they were
  ZOLTransform* old;
  bool inUse;
  {
    std::lock_guard<std::mutex> guard(innerLock_);
    old = inner_;
    inner_ = adopted.Detach();
    // With two applications running, the old transform goes to the retired list with its reference
    // and pin; with none, it is unlocked and released right below, outside innerLock_.
    inUse = applying_ > 0;
    if (inUse) retired_.push_back({old, pinned});
  }
  if (!inUse) {
    if (pinned) old->Unlock();
    old->Release();
  }
  DropRetired();
}

// ---- binary wrappers ----

ZOLWrapperBuildOptions ZOLWrapperBuildOptions::From(const ZOLTransformBuildOptions& o) {
  // An option that should tell wrappers apart must be added here, in ForBuild and in operator==.
  // Left out of the comparison, requests that differ in it would share one wrapper.
  ZOLWrapperBuildOptions w;
  w.kptc = o.kptc;
  w.kprs = o.kprs;
  w.ppok = o.ppok;
  w.pall = o.pall;
  w.gr2k = o.gr2k;
  w.ovrn = o.ovrn;
  w.fppf = o.fppf;
  w.rndr = o.rndr;
  return w;
}

ZOLTransformBuildOptions ZOLWrapperBuildOptions::ForBuild() const {
  ZOLTransformBuildOptions o;
  o.kptc = kptc;
  o.kprs = kprs;
  o.ppok = ppok;
  o.pall = pall;
  o.gr2k = gr2k;
  o.ovrn = ovrn;
  o.fppf = fppf;
  o.rndr = rndr;
  o.rle = 1;
  return o;
}

bool ZOLWrapperBuildOptions::operator==(const ZOLWrapperBuildOptions& o) const {
  return kptc == o.kptc && kprs == o.kprs && ppok == o.ppok && pall == o.pall && gr2k == o.gr2k &&
         ovrn == o.ovrn && fppf == o.fppf && rndr == o.rndr;
}

ZOLBinaryWrapper::ZOLBinaryWrapper(ZOLTransform* transform, ZOLProfile* source,
                                   ZOLProfile* destination, uint32_t intentWord,
                                   const ZOLWrapperBuildOptions& options, uint32_t engineKind,
                                   uint32_t cmmId)
    : ZOLWrapperTransform(transform, &transform->Owner()->engineChoiceWrappers),
      source_(source),
      destination_(destination),
      intentWord_(intentWord),
      options_(options),
      engineKind_(engineKind),
      cmmId_(cmmId) {
  // The source profile is required, while the destination may be null and is tested wherever it is
  // used. The references also keep both addresses from being reused while they serve as cache
  // keys.
  source_->AddRef();
  if (destination_) destination_->AddRef();
}

ZOLBinaryWrapper::~ZOLBinaryWrapper() { ZOLBinaryWrapper::ReleaseReferences(); }

ZOLTransform* ZOLBinaryWrapper::FindOrCreate(ZOLTransform* transform, ZOLProfile* source,
                                             ZOLProfile* destination, uint32_t intentWord,
                                             const ZOLWrapperBuildOptions& options,
                                             uint32_t engineKind, uint32_t cmmId, uint32_t kind) {
  ZOLGlobals* context = transform->Owner();
  for (ZOLPooled* p = context->engineChoiceWrappers; p; p = p->NextOfKind()) {
    auto* w = static_cast<ZOLBinaryWrapper*>(p);
    // The engine fields hold the choice last built for, so a wrapper still waiting for its rebuild
    // does not match a request for the new engine.
    if (w->source_ == source && w->destination_ == destination && w->intentWord_ == intentWord &&
        w->options_ == options && w->engineKind_ == engineKind && w->cmmId_ == cmmId &&
        w->Kind() == kind) {
      w->AddRef();
      return w;
    }
  }
  // The kind argument is not passed on: the new wrapper takes its kind from transform, which must
  // therefore already have it for later requests to match.
  return new (&context->MemoryProcs())
      ZOLBinaryWrapper(transform, source, destination, intentWord, options, engineKind, cmmId);
}

void ZOLBinaryWrapper::Validate(ZOLGlobals* context) {
  ZOLWrapperTransform::Validate(context);
  CheckHandle(source_, context);
  if (destination_) CheckHandle(destination_, context);
}

void ZOLBinaryWrapper::ReleaseReferences() {
  ZOLWrapperTransform::ReleaseReferences();
  ZOLProfile* source = source_;
  ZOLProfile* destination = destination_;
  source_ = destination_ = nullptr;
  if (source) source->Release();
  if (destination) destination->Release();
}

bool ZOLBinaryWrapper::IsStale() {
  ZOLGlobals* context = Owner();
  // Resolving works on local copies, which leaves the context's options as set. The stored pair is
  // compared with resolved values because Rebuild stores resolved ones.
  uint32_t kind = context->options.engineKind, id = context->options.cmmId;
  ResolveEngineChoice(context, &kind, &id);
  return kind != engineKind_ || id != cmmId_;
}

void ZOLBinaryWrapper::Rebuild() {
  ZOLGlobals* context = Owner();
  uint32_t kind = context->options.engineKind, id = context->options.cmmId;
  ResolveEngineChoice(context, &kind, &id);
  // If the build or the swap throws, the two assignments below are skipped, so the wrapper still
  // counts as stale and a later refresh tries it again.
  Replace(BuildColorTransform(source_, destination_, intentWord_, options_.ForBuild(), kind, id,
                              Kind()));
  engineKind_ = kind;
  cmmId_ = id;
}

// ---- optimized wrappers ----

ZOLOptimizedWrapper::ZOLOptimizedWrapper(ZOLTransform* optimized, ZOLTransform* unoptimized,
                                         uint8_t quality)
    : ZOLWrapperTransform(optimized, &optimized->Owner()->optimizedWrappers),
      quality_(quality),
      unoptimized_(unoptimized) {
  unoptimized_->AddRef();
}

ZOLOptimizedWrapper::~ZOLOptimizedWrapper() { ZOLOptimizedWrapper::ReleaseReferences(); }

ZOLTransform* ZOLOptimizedWrapper::FindOrCreate(ZOLTransform* optimized, ZOLTransform* unoptimized,
                                                uint8_t quality) {
  ZOLGlobals* context = optimized->Owner();
  for (ZOLPooled* p = context->optimizedWrappers; p; p = p->NextOfKind()) {
    auto* w = static_cast<ZOLOptimizedWrapper*>(p);
    if (w->quality_ == quality && w->unoptimized_ == unoptimized) {
      w->AddRef();
      return w;
    }
  }
  return new (&context->MemoryProcs()) ZOLOptimizedWrapper(optimized, unoptimized, quality);
}

void ZOLOptimizedWrapper::Validate(ZOLGlobals* context) {
  ZOLWrapperTransform::Validate(context);
  CheckHandle(unoptimized_, context);
}

void ZOLOptimizedWrapper::ReleaseReferences() {
  ZOLWrapperTransform::ReleaseReferences();
  ZOLTransform* unoptimized = unoptimized_;
  unoptimized_ = nullptr;
  if (unoptimized) unoptimized->Release();
}

// Optimize returns a new reference, which Replace adopts. If that is the unoptimized transform
// itself, the wrapper holds two separate references to it.
void ZOLOptimizedWrapper::Rebuild() { Replace(unoptimized_->Optimize(quality_)); }

// ---- the caches after an engine change ----

uint32_t CountStaleBinaryWrappers(ZOLGlobals* context) {
  uint32_t n = 0;
  for (ZOLPooled* p = context->engineChoiceWrappers; p; p = p->NextOfKind())
    if (static_cast<ZOLBinaryWrapper*>(p)->IsStale()) ++n;
  return n;
}

uint32_t CountOptimizedWrappers(ZOLGlobals* context) {
  uint32_t n = 0;
  for (ZOLPooled* p = context->optimizedWrappers; p; p = p->NextOfKind()) ++n;
  return n;
}

namespace {

void Progress(ZOLEngineProgressProc progress, void* clientData, uint32_t done, uint32_t total) {
  // The throw comes before the rebuild it announces: wrappers already done keep their new
  // transforms and the rest keep their old ones.
  if (progress && progress(done, total, clientData) == 0) Throw(kErrAbrt);
}

}  // namespace

void RebuildStaleBinaryWrappers(ZOLGlobals* context, ZOLEngineProgressProc progress,
                                void* clientData, uint32_t first, uint32_t staleCount,
                                uint32_t furtherCount) {
  const uint32_t total = first + staleCount + furtherCount;
  uint32_t done = first;
  ZOLPooled* p = context->engineChoiceWrappers;
  while (p) {
    auto* w = static_cast<ZOLBinaryWrapper*>(p);
    // Staleness is judged afresh for each wrapper; staleCount only feeds the total shown to the
    // callback.
    if (!w->IsStale()) {
      p = p->NextOfKind();
      continue;
    }
    // Held across the callback and the rebuild: the host may drop its own handles meanwhile.
    w->AddRef();
    ZOLTransformRef held(w);
    Progress(progress, clientData, done++, total);
    w->Rebuild();
    // The link is read only now, while held keeps w alive: a pointer saved before the callback
    // could belong to a wrapper released meanwhile.
    p = p->NextOfKind();
  }
}

void RebuildOptimizedWrappers(ZOLGlobals* context, ZOLEngineProgressProc progress, void* clientData,
                              uint32_t first, uint32_t count, uint32_t furtherCount) {
  // The list runs newest first; the oldest wrappers are rebuilt first.
  std::vector<ZOLTransformRef> wrappers;
  wrappers.reserve(count);
  for (ZOLPooled* p = context->optimizedWrappers; p && wrappers.size() < count;
       p = p->NextOfKind()) {
    // All references are taken before the first callback, so nothing the host releases there can
    // vanish from this pass, and wrappers added later are not visited.
    p->AddRef();
    wrappers.emplace_back(static_cast<ZOLTransform*>(p));
  }
  const uint32_t total = first + count + furtherCount;
  uint32_t done = first;
  // An optimized wrapper made from an older one thus finds that one already rebuilt.
  for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
    Progress(progress, clientData, done++, total);
    static_cast<ZOLOptimizedWrapper*>(it->get())->Rebuild();
  }
}

void RefreshWrappers(ZOLGlobals* context, ZOLEngineProgressProc progress, void* clientData) {
  // With 2 stale and 3 optimized wrappers, the first pass reports 0 and 1 of 5, the second 2, 3
  // and 4 of 5.
  const uint32_t stale = CountStaleBinaryWrappers(context);
  const uint32_t optimized = CountOptimizedWrappers(context);
  RebuildStaleBinaryWrappers(context, progress, clientData, 0, stale, optimized);
  RebuildOptimizedWrappers(context, progress, clientData, stale, optimized, 0);
}

// ---- application outside the engine lock ----

ZOLTransform* TakeWorkingTransform(ZOLTransform* transform) {
  // Nested wrappers are followed down to the first transform that is not one. A composite is not
  // opened, so wrappers inside it still go through their own Apply.
  ZOLTransform* t = transform;
  while (auto* w = dynamic_cast<ZOLWrapperTransform*>(t)) t = w->Inner();
  t->Lock();  // a failed reload passes on before anything is held
  t->AddRef();
  return t;
}

void GiveBackWorkingTransform(ZOLTransform* working) {
  // Adopting the reference releases it even if Unlock throws, and only after Unlock has finished.
  // The argument must be the pointer that was taken, since the wrapper may have a different inner
  // transform by now.
  ZOLTransformRef held(working);
  working->Unlock();
}

}  // namespace zol
