/*
 * Applies two transforms in turn to one destination buffer, main before mixer, feeding both the
 * same source or splitting a planar source so that the mixer gets its last plane. Create checks
 * that the pair and the mode fit, and the other methods rely on that without checking again. The
 * object owns one reference to each part from construction until ReleaseReferences, and between
 * Reload and Purge it holds one lock on each. Optimize either has the whole merge replaced by one
 * transform or builds a new merge from separately optimized parts.
 */
#include "transform/composite/merged_transform.h"

#include "core/globals.h"
#include "transform/composite/composite_optimizer.h"

namespace zol {

ZOLTransform* ZOLMergedTransform::Create(ZOLTransform* main, ZOLTransform* mixer, uint8_t mode) {
  if (mixer->Kind() != kMixer || mixer->DestinationSpace() != main->DestinationSpace() ||
      mixer->DestinationFlat() != main->DestinationFlat())
    Throw(kErrBMrg);
  const bool coverage = mode == kCoveragePlane && mixer->SourceSpace() == FourCC("GRAY");
  const bool sameSource = mode == kSameSource && mixer->SourceSpace() == main->SourceSpace() &&
                          mixer->SourceFlat() == main->SourceFlat();
  if (!coverage && !sameSource) Throw(kErrBMrg);
  // The merge takes references of its own, so the caller still releases the ones it passed in.
  return new (&main->Owner()->MemoryProcs()) ZOLMergedTransform(main, mixer, mode);
}

ZOLTransform* ZOLTransform::Merge(ZOLTransform* main, ZOLTransform* mixer, uint8_t mode) {
  return ZOLMergedTransform::Create(main, mixer, mode);
}

ZOLMergedTransform::ZOLMergedTransform(ZOLTransform* main, ZOLTransform* mixer, uint8_t mode)
    : ZOLTransform(main->Owner(), nullptr, main->Kind(), main->SourceSpace(),
                   main->DestinationSpace(), main->SourceFlat(), main->DestinationFlat(),
                   main->Prefers8Bit() || mixer->Prefers8Bit()),
      main_(main),
      mixer_(mixer),
      mode_(mode) {
  for (int i = 0; i < kNativeSourceCount; ++i) nativeSource_[i] = main->NativeSourcePacking(i);
  for (int i = 0; i < kNativeDestinationCount; ++i)
    nativeDestination_[i] = main->NativeDestinationPacking(i);
  main_->AddRef();
  mixer_->AddRef();
}

ZOLMergedTransform::~ZOLMergedTransform() { ReleaseReferences(); }

void ZOLMergedTransform::Validate(ZOLGlobals* context) {
  CheckHandle(main_, context);
  CheckHandle(mixer_, context);
}

void ZOLMergedTransform::ReleaseReferences() {
  // The members are cleared before the releases, so a second call, such as the destructor's, finds
  // null and does nothing.
  ZOLTransform* main = main_;
  ZOLTransform* mixer = mixer_;
  main_ = nullptr;
  mixer_ = nullptr;
  if (main) main->Release();
  if (mixer) mixer->Release();
}

void ZOLMergedTransform::Reload() {
  // Both parts get locked or neither: without the unlock on failure, main would keep a lock that
  // no Purge gives back.
  main_->Lock();
  try {
    mixer_->Lock();
  } catch (...) {
    main_->Unlock();
    throw;
  }
}

void ZOLMergedTransform::Purge() {
  main_->Unlock();
  mixer_->Unlock();
}

uint32_t ZOLMergedTransform::GetInputChannels() {
  // With a main part of 4 input channels, a coverage merge reports 5 and a same-source merge 4.
  return main_->GetInputChannels() + (mode_ == kCoveragePlane ? 1 : 0);
}

bool ZOLMergedTransform::IsSampleable() {
  return main_->IsSampleable() && mixer_->IsSampleable();
}

// Only a merge that reads one source can be sampled as a whole.
bool ZOLMergedTransform::CanOptimize() {
  return (mode_ == kSameSource && IsSampleable() && CompositeOptimizer().canOptimize(this)) ||
         main_->CanOptimize() || mixer_->CanOptimize();
}

ZOLTransform* ZOLMergedTransform::Optimize(uint8_t quality) {
  // The extra reference lets the caller release the result alike whether it is this object or a
  // new one.
  if (!CanOptimize()) {
    AddRef();
    return this;
  }
  const ZOLCompositeOptimizer& optimizer = CompositeOptimizer();
  if (mode_ == kSameSource && IsSampleable() && optimizer.canOptimize(this))
    return optimizer.makeOptimized(this, quality);
  // These holders drop the optimized parts on return, when the new merge has its own references.
  // Create checks the pair again and throws if it no longer fits.
  ZOLTransformRef main(main_->Optimize(quality));
  ZOLTransformRef mixer(mixer_->Optimize(quality));
  return Create(main.get(), mixer.get(), mode_);
}

bool ZOLMergedTransform::HasPurgeableData() {
  return main_->HasPurgeableData() || mixer_->HasPurgeableData();
}

bool ZOLMergedTransform::IsThreadSafe() { return main_->IsThreadSafe() && mixer_->IsThreadSafe(); }

void ZOLMergedTransform::Apply(const ZOLBufferDescriptor& source,
                               const ZOLBufferDescriptor& destination, uint32_t rows,
                               uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) {
  applyContext->Check(0);
  if (mode_ != kCoveragePlane) {
    ApplyPart(main_, source, destination, rows, columns, dither, applyContext);
    ApplyPart(mixer_, source, destination, rows, columns, dither, applyContext);
    return;
  }
  // The coverage is the source's last plane: main sees the planes before it, the mixer that
  // plane alone as a gray buffer.
  if (source.packing != 0 || source.channelCount < 1 || source.channelCount > kMaxBufferChannels)
    Throw(kErrUPac);
  ZOLBufferDescriptor colour = source;
  // For a source of 5 planes, main gets planes 0 to 3 with entry 4 cleared, and the mixer gets
  // plane 4 as its channel 0.
  colour.channelCount = source.channelCount - 1;
  colour.channel[colour.channelCount] = ZOLBufferChannel{};
  ApplyPart(main_, colour, destination, rows, columns, dither, applyContext);
  ZOLBufferDescriptor coverage = source;
  coverage.colorSpace = FourCC("GRAY");
  coverage.channelCount = 1;
  coverage.flags = source.flags & (buffer_flag::kFullRange16 | buffer_flag::kByteSwapped);
  coverage.channel[0] = source.channel[source.channelCount - 1];
  for (uint32_t c = 1; c < kMaxBufferChannels; ++c) coverage.channel[c] = ZOLBufferChannel{};
  ApplyPart(mixer_, coverage, destination, rows, columns, dither, applyContext);
}

}  // namespace zol
