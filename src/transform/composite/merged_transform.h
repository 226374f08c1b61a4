// A transform followed by a mixer that blends into the same destination. The merge takes every
// declared field from its main part and passes validation, references, the pooled lock and
// thread safety to both parts, as the concatenation does.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLMergedTransform : public ZOLTransform {
 public:
  // How the mixer finds its input.
  enum Mode : uint8_t {
    kCoveragePlane = 0,  // a gray coverage in an extra last plane of a planar source
    kSameSource = 1,     // the same source as the main part
  };

  // A new transform: 'bMrg' unless the mixer is of kind mixer on main's destination side (space
  // and flat flag) and either mode 0 with a gray mixer source or mode 1 with the mixer's source
  // side equal to main's.
  static ZOLTransform* Create(ZOLTransform* main, ZOLTransform* mixer, uint8_t mode);

  ZOLMergedTransform(ZOLTransform* main, ZOLTransform* mixer, uint8_t mode);
  ~ZOLMergedTransform() override;

  void Validate(ZOLGlobals* context) override;
  void ReleaseReferences() override;
  void Reload() override;
  void Purge() override;
  uint32_t GetInputChannels() override;
  void Apply(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
             uint32_t rows, uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext) override;
  bool IsSampleable() override;
  bool CanOptimize() override;
  ZOLTransform* Optimize(uint8_t quality) override;
  bool HasPurgeableData() override;
  bool IsThreadSafe() override;

  ZOLTransform* Main() const { return main_; }
  ZOLTransform* Mixer() const { return mixer_; }
  uint8_t MergeMode() const { return mode_; }

 private:
  ZOLTransform* main_;
  ZOLTransform* mixer_;
  uint8_t mode_;
};

}  // namespace zol
