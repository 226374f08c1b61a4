// Transforms carried out by another colour engine: a colour management module of the system
// colour service ('icm2') or the directly called module ('dcmm'). The engine keeps the other
// engine's transform handle, converts pixels to its 16-byte colour records (or hands it whole
// buffers of an exactly matching layout) and calls it under the transform's own lock: other
// engines are not thread-safe.
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "transform/transform.h"

namespace zol {

class ZOLProfile;
struct ZOLDirectCMMLoad;

// What makes two requests equal: an equal live transform is shared.
struct ZOLExternalTransformKey {
  uint32_t sourceSpace;
  uint32_t destinationSpace;
  uint8_t sourceFlat;
  uint8_t destinationFlat;
  uint32_t engineKind;
  uint32_t cmmId;
  uint32_t intentWord;  // the whole word: creation reads more than the first intent
  uint32_t sourceFingerprint;
  uint32_t destinationFingerprint;  // 0 without destination
  const ZOLDirectCMMLoad* load;     // the module load of a 'dcmm' transform, else null
  bool operator==(const ZOLExternalTransformKey&) const = default;
};

class ZOLExternalTransform : public ZOLTransform {
 public:
  // A new reference: an equal live transform, or a new one.
  static ZOLTransform* FindOrCreate(ZOLProfile* source, ZOLProfile* destination,
                                    uint32_t intentWord, uint32_t engineKind, uint32_t cmmId);
  ~ZOLExternalTransform() override;

  bool ApplyExternal(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                     uint32_t rows, uint32_t columns, uint8_t dither,
                     ZOLStackGuard* applyContext) override;
  void ApplyPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  bool IsThreadSafe() override { return false; }
  // Whether the optimization choice has a fast form for it (CanOptimizeTransform).
  bool CanOptimize() override;

  const ZOLExternalTransformKey& Key() const { return key_; }
  void* Handle() const { return handle_; }
  uint32_t Reserved() const { return reservation_.Reserved(); }

 private:
  ZOLExternalTransform(ZOLGlobals* context, const ZOLExternalTransformKey& key);

  void* handle_ = nullptr;
  ZOLMemoryReservation reservation_;
  ZOLExternalTransformKey key_;
  ZOLDirectCMMLoad* load_ = nullptr;  // held while the transform lives
};

// True for a version-2 Lab identity abstract profile (an 'mft1' of 2 grid points whose tables
// and corners are the identity) that the other engine gets replaced by the built-in Lab profile;
// never for the engine's own CMM id 'QUNZ'.
bool IsLabIdentityProfile(ZOLProfile* profile, uint32_t engineKind, uint32_t cmmId,
                          bool sourceSide);

// The entry of transform construction for engine kinds other than the built-in one: a new
// reference, or a ZOLException ('uCMS', 'icmE', 'cmmE', 'memF', ...) for the caller to fall
// back on.
ZOLTransform* MakeExternalTransform(ZOLProfile* source, ZOLProfile* destination,
                                    uint32_t intentWord, uint32_t engineKind, uint32_t cmmId);

}  // namespace zol
