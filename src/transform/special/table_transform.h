// A one-dimensional lookup table from gray to any colour space, held in a scratch store that is
// mapped while the transform is locked.
#pragma once
#include <cstdint>

#include "transform/transform.h"

namespace zol {

class ZOLScratch;

class ZOLTableTransform : public ZOLTransform {
 public:
  // The host's entries (in dataPacking) converted into the native destination packing of the
  // space. 'parm' for a table of more than 4 GiB, 'uPac' when the data cannot be converted.
  static ZOLTableTransform* Create(ZOLGlobals* context, uint32_t destinationSpace,
                                   uint32_t entries, uint32_t dataPacking, const void* data,
                                   uint8_t interpolate);
  ZOLTableTransform(ZOLGlobals* context, uint32_t destinationSpace, uint32_t entries,
                    uint8_t interpolate);
  ~ZOLTableTransform() override;

  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  bool IsSampleable() override { return interpolate_ != 0; }
  void Reload() override;
  void Purge() override;
  // True while the table is mapped.
  bool IsMapped() const { return table_ != nullptr; }

 private:
  uint8_t interpolate_;
  uint32_t entries_;
  ZOLScratch* store_ = nullptr;
  const uint8_t* table_ = nullptr;
  uint64_t tableSize_ = 0;
};

}  // namespace zol
