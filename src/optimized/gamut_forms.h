// The fast forms of gamut tests: grids of in-gamut bytes over CMYK, Lab or RGB sources,
// interpolated and thresholded at application (128 or more is in gamut). They are made by
// sampling an existing gamut test, or, for Lab, directly from a round trip (source to
// destination and back) by the colour difference it leaves.
//
// The threshold: outside builds every application writes only 0 and 255. A sampling build must
// see the unthresholded values of any gamut form inside the test it samples, and only on its
// own thread: it sets a per-thread override for its context (ZOLGamutThresholdOverride) and
// restores the previous one when it ends. The context's own flag is an atomic byte that stays 1,
// so applications on other threads are never affected by a build.
#pragma once
#include <cstdint>

#include "kernels/optimized_kernels.h"
#include "kernels/optimized_tables.h"
#include "optimized/grid_storage.h"
#include "transform/transform.h"

namespace zol {

// While alive, gamut fast forms of the context applied on this thread output unthresholded
// values. Nests: the destructor restores what was set before.
class ZOLGamutThresholdOverride {
 public:
  explicit ZOLGamutThresholdOverride(const ZOLGlobals* context);
  ~ZOLGamutThresholdOverride();
  ZOLGamutThresholdOverride(const ZOLGamutThresholdOverride&) = delete;
  ZOLGamutThresholdOverride& operator=(const ZOLGamutThresholdOverride&) = delete;

 private:
  const ZOLGlobals* previous_;
};

// The threshold argument of the gamut kernels for an application on this thread.
uint32_t GamutThresholdFor(const ZOLGlobals* context);

namespace optimized {
template <uint32_t Source, class Block, int Slot>
struct GamutTraits {
  static constexpr uint32_t kSource = Source;
  using Tables = Block;
  static constexpr int kSlot = Slot;
};
}  // namespace optimized

template <class Traits>
class ZOLGamutForm final : public ZOLTransform {
 public:
  using Tables = typename Traits::Tables;
  using Shape = typename Tables::GridShape;
  static constexpr int kSlices = Shape::kNodes;
  using GridStorage = ZOLGridStorage<kSlices, Shape::kSliceBytes>;
  static constexpr uint64_t kSliceBytes = GridStorage::kSliceBytes;
  static constexpr uint64_t kStorageBytes = GridStorage::kTotalBytes;

  explicit ZOLGamutForm(ZOLGlobals* context);
  ~ZOLGamutForm() override;

  void Reload() override;
  void Purge() override;
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;

  // The shader: a GLSL function that looks the grid up and answers 1.0 (in gamut) or 0.0, with
  // the grid as its one 3-D texture.
  void GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo,
                             uint8_t gftf) override;
  uint32_t GetShaderFamily() override;
  void GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,
                        uint32_t* count) override;
  uint32_t GetShaderNumParameters(uint32_t language) override;
  uint32_t GetShaderParameterDataSize(uint32_t language, uint32_t index) override;
  void GetShaderParameter(uint32_t language, const char* functionName, uint32_t index,
                          ZOLShaderParameter* record) override;

  void EnsureStorage() { storage_.Ensure(Owner()); }
  ZOLScratch* Storage() const { return storage_.Scratch(); }
  static constexpr uint64_t SliceOffset(int i) { return GridStorage::SliceOffset(i); }
  // One reload and purge: the filled block is validated.
  void CompleteFill();
  bool IsMapped() const { return storage_.IsMapped(); }
  int KernelSlot() const { return Traits::kSlot; }

 private:
  GridStorage storage_;
  Tables tables_{};
};

using ZOLOptimizedCMYKGamut =
    ZOLGamutForm<optimized::GamutTraits<FourCC("CMYK"), ZOLCMYKGamutTables, 175>>;
using ZOLOptimizedLabGamut =
    ZOLGamutForm<optimized::GamutTraits<FourCC("Lab "), ZOLLabGamutTables, 173>>;
using ZOLOptimizedRGBGamut =
    ZOLGamutForm<optimized::GamutTraits<FourCC("RGB "), ZOLRGBGamutTables, 174>>;

// New fast forms (one reference) sampled from an existing gamut test of the source space.
ZOLTransform* BuildOptimizedCMYKGamut(ZOLTransform* gamutTest);
ZOLTransform* BuildOptimizedLabGamut(ZOLTransform* gamutTest);
ZOLTransform* BuildOptimizedRGBGamut(ZOLTransform* gamutTest);
inline ZOLTransform* MakeOptimizedCMYKGamut(ZOLTransform* t) { return BuildOptimizedCMYKGamut(t); }
inline ZOLTransform* MakeOptimizedLabGamut(ZOLTransform* t) { return BuildOptimizedLabGamut(t); }
inline ZOLTransform* MakeOptimizedRGBGamut(ZOLTransform* t) { return BuildOptimizedRGBGamut(t); }

// A Lab gamut form from a Lab to Lab round trip: a node is in gamut (128 or more) when its
// round-trip difference is at most the trip's noise floor plus 2, falling by 32 a unit beyond.
ZOLTransform* BuildRoundTripLabGamut(ZOLTransform* roundTrip);
inline ZOLTransform* MakeRoundTripLabGamut(ZOLTransform* t) { return BuildRoundTripLabGamut(t); }

// CIE 1976 difference of two 'PLAB' pixels (pad word first).
double LabDistance(const uint16_t a[4], const uint16_t b[4]);

}  // namespace zol
