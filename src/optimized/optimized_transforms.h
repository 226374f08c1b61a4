// The fast forms of colour transforms: sampled grids read by fixed-point kernels, matrix-and-curve
// forms, 256-entry tables for gray sources, the over-range float grid and the two over-range forms
// that route out-of-range pixels to a held float transform. Each holds only what its kernel
// reads (its table block, exactly as the kernel lays it out) and applies with one call through
// the kernel table, read at every call so that a refill reaches the next application.
//
// Grid forms keep their nodes in a ZOLGridStorage: Reload (the first lock) maps every slice and
// validates the block, Purge (the last unlock; the purgeable size stays 0) unmaps them. Nothing
// of an application is kept in the object, so any number of threads may apply a locked form.
//
// Objects are made and filled by the factories and table builders: a grid form is created
// without storage; the builder calls EnsureStorage, writes the slices through writable mappings
// of Storage() at SliceOffset(i), writes the curves into MutableTables(), and ends with
// CompleteFill, which maps and validates the block once.
#pragma once
#include <cstdint>
#include <type_traits>

#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_tables.h"
#include "kernels/packing_table.h"
#include "optimized/grid_storage.h"
#include "optimized/shader_texts.h"
#include "transform/engine/engine_transform.h"
#include "transform/transform.h"

namespace zol {

// The six shader operations of a form with a shader function (shader_forms.cpp; the grid forms
// below).
#define ZOL_SHADER_FORM_OPERATIONS                                                          \
  void GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo,     \
                             uint8_t gftf) override;                                       \
  uint32_t GetShaderFamily() override;                                                     \
  void GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,      \
                        uint32_t* count) override;                                         \
  uint32_t GetShaderNumParameters(uint32_t language) override;                             \
  uint32_t GetShaderParameterDataSize(uint32_t language, uint32_t index) override;         \
  void GetShaderParameter(uint32_t language, const char* functionName, uint32_t index,     \
                          ZOLShaderParameter* record) override;

// ---- grid forms --------------------------------------------------------------------------------

namespace optimized {

// The u8 quality flag of the forms that have a second kernel; nothing for the others.
template <bool Has>
struct QualityField {
  explicit QualityField(uint8_t q) : value(q != 0 ? 1 : 0) {}
  uint8_t Get() const { return value; }
  uint8_t value;
};
template <>
struct QualityField<false> {
  explicit QualityField(uint8_t) {}
  uint8_t Get() const { return 0; }
};

template <class T>
inline constexpr int kSliceCount = int(std::extent_v<decltype(T::slices)>);

// What distinguishes one grid form: spaces, flat-XYZ flags, block, slice size and kernels
// (kSecondSlot -1: one kernel).
template <uint32_t Source, uint32_t Destination, uint8_t SourceFlat, uint8_t DestinationFlat,
          class Block, uint64_t SliceBytes, int Slot, int SecondSlot = -1>
struct GridTraits {
  static constexpr uint32_t kSource = Source;
  static constexpr uint32_t kDestination = Destination;
  static constexpr uint8_t kSourceFlat = SourceFlat;
  static constexpr uint8_t kDestinationFlat = DestinationFlat;
  using Tables = Block;
  static constexpr uint64_t kSliceBytes = SliceBytes;
  static constexpr int kSlot = Slot;
  static constexpr int kSecondSlot = SecondSlot;
  static constexpr bool kFloat = std::is_same_v<Block, ZOLOverRangeTables>;
};

// The shader function of a grid form by its spaces; -1 for the forms without one (CMYK to Lab,
// Lab to Lab, Lab to XYZ).
constexpr int GridShaderForm(uint32_t source, uint32_t destination, bool isFloat) {
  using F = ZOLShaderForm;
  constexpr uint32_t cmyk = FourCC("CMYK"), lab = FourCC("Lab "), rgb = FourCC("RGB "),
                     xyz = FourCC("XYZ "), gray = FourCC("GRAY");
  if (source == cmyk)
    return destination == cmyk  ? int(F::kCMYKtoCMYK)
           : destination == rgb ? int(F::kCMYKtoRGB)
           : destination == xyz ? int(F::kCMYKtoXYZ)
                                : -1;
  if (source == lab) return destination == rgb ? int(F::kLabToRGB) : -1;
  if (source == xyz)
    return destination == cmyk ? int(F::kXYZtoCMYK) : destination == rgb ? int(F::kXYZtoRGB) : -1;
  if (source == rgb)
    return destination == cmyk   ? int(F::kRGBtoCMYK)
           : destination == gray ? int(F::kRGBtoGray)
           : destination == lab  ? int(F::kRGBtoLab)
           : destination == xyz  ? int(F::kRGBtoXYZ)
           : destination == rgb && isFloat ? int(F::kRGBtoRGBOverRange)
                                            : -1;
  return -1;
}

}  // namespace optimized

template <class Traits>
class ZOLGridForm final : public ZOLTransform {
 public:
  using Tables = typename Traits::Tables;
  static constexpr int kSlices = optimized::kSliceCount<Tables>;
  static constexpr bool kHasQuality = Traits::kSecondSlot >= 0;
  using GridStorage = ZOLGridStorage<kSlices, Traits::kSliceBytes>;
  static constexpr uint64_t kSliceBytes = GridStorage::kSliceBytes;
  static constexpr uint64_t kStorageBytes = GridStorage::kTotalBytes;

  // quality: 0 the first kernel, 1 the second; ignored by forms with one kernel.
  explicit ZOLGridForm(ZOLGlobals* context, uint8_t quality = 0);
  ~ZOLGridForm() override;

  void Reload() override;
  void Purge() override;
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS

  // ---- filling ----
  void EnsureStorage() { storage_.Ensure(Owner()); }
  ZOLScratch* Storage() const { return storage_.Scratch(); }
  static constexpr uint64_t SliceOffset(int i) { return GridStorage::SliceOffset(i); }
  // The curves (and breakpoints) of the block; its slice pointers belong to Reload.
  Tables& MutableTables() { return tables_; }
  // One reload and purge: the filled block is validated as the kernel will read it.
  void CompleteFill();

  uint8_t Quality() const { return quality_.Get(); }
  int KernelSlot() const { return Quality() ? Traits::kSecondSlot : Traits::kSlot; }
  bool IsMapped() const { return storage_.IsMapped(); }

 private:
  static constexpr int kShaderForm =
      optimized::GridShaderForm(Traits::kSource, Traits::kDestination, Traits::kFloat);

  [[no_unique_address]] optimized::QualityField<kHasQuality> quality_;
  GridStorage storage_;
  Tables tables_{};
};

template <class Traits>
void ZOLGridForm<Traits>::GetShaderFunctionName(uint32_t language, uint32_t id, char* name,
                                                uint8_t ghqo, uint8_t gftf) {
  if constexpr (kShaderForm < 0) {
    ZOLTransform::GetShaderFunctionName(language, id, name, ghqo, gftf);
  } else if (NameShaderForm(ZOLShaderForm(kShaderForm), language, id, name)) {
    shaderQuality_[0] = ghqo;
    shaderQuality_[1] = gftf;
  }
}

template <class Traits>
uint32_t ZOLGridForm<Traits>::GetShaderFamily() {
  if constexpr (kShaderForm < 0) return ZOLTransform::GetShaderFamily();
  else return ShaderFormInfo(ZOLShaderForm(kShaderForm)).family;
}

template <class Traits>
void ZOLGridForm<Traits>::GetShaderStrings(uint32_t language, const char* functionName,
                                           ZOLString** out, uint32_t* count) {
  if constexpr (kShaderForm < 0) ZOLTransform::GetShaderStrings(language, functionName, out, count);
  else ShaderFormStrings(Owner(), ZOLShaderForm(kShaderForm), language, functionName, out, count);
}

template <class Traits>
uint32_t ZOLGridForm<Traits>::GetShaderNumParameters(uint32_t language) {
  if constexpr (kShaderForm < 0) return ZOLTransform::GetShaderNumParameters(language);
  else return ShaderFormInfo(ZOLShaderForm(kShaderForm)).parameters;
}

template <class Traits>
uint32_t ZOLGridForm<Traits>::GetShaderParameterDataSize(uint32_t language, uint32_t index) {
  if constexpr (kShaderForm < 0) {
    return ZOLTransform::GetShaderParameterDataSize(language, index);
  } else {
    return ShaderFormParameterSize(ZOLShaderForm(kShaderForm), language, index, shaderQuality_[0],
                                   shaderQuality_[1]);
  }
}

template <class Traits>
void ZOLGridForm<Traits>::GetShaderParameter(uint32_t language, const char* functionName,
                                             uint32_t index, ZOLShaderParameter* record) {
  if constexpr (kShaderForm < 0) {
    ZOLTransform::GetShaderParameter(language, functionName, index, record);
  } else {
    // The slice pointers are read once the lock has mapped them.
    ZOLShaderSource source;
    if constexpr (Traits::kFloat) {
      source.floatSlices = tables_.slices;
      source.breakpoints = tables_.curve;
    } else {
      source.slices = tables_.slices;
    }
    if constexpr (requires { tables_.curves; }) source.inputCurves = &tables_.curves[0][0];
    if constexpr (requires { tables_.outputCurves; })
      source.outputCurves = &tables_.outputCurves[0][0];
    source.ghqo = shaderQuality_[0];
    source.gftf = shaderQuality_[1];
    ExportShaderFormParameter(this, ZOLShaderForm(kShaderForm), source, language, functionName,
                              index, record);
  }
}

namespace optimized {
inline constexpr uint32_t kCMYK = FourCC("CMYK"), kLab = FourCC("Lab "), kRGB = FourCC("RGB "),
                          kXYZ = FourCC("XYZ "), kGray = FourCC("GRAY");

using CMYKtoCMYK = GridTraits<kCMYK, kCMYK, 0, 0, ZOLCMYKtoCMYKTables, ZOLGridCMYK16x4::kSliceBytes,
                              slot::ApplyCMYKtoCMYK>;
using CMYKtoLab = GridTraits<kCMYK, kLab, 0, 0, ZOLCMYKtoLabTables, ZOLGridCMYK9x3::kSliceBytes,
                             slot::ApplyCMYKtoLab>;
using CMYKtoRGB = GridTraits<kCMYK, kRGB, 0, 0, ZOLCMYKtoRGBTables, ZOLGridCMYK9x4::kSliceBytes,
                             slot::ApplyCMYKtoRGB, slot::ApplyCMYKtoRGBSimplex>;
using CMYKtoXYZ = GridTraits<kCMYK, kXYZ, 0, 1, ZOLCMYKtoLabTables, ZOLGridCMYK9x3::kSliceBytes,
                             slot::ApplyCMYKtoXYZ, slot::ApplyCMYKtoXYZSimplex>;
using LabToLab = GridTraits<kLab, kLab, 0, 0, ZOLLabToLabTables, ZOLGridLab25x3::kSliceBytes,
                            slot::ApplyLabToLab>;
using LabToRGB = GridTraits<kLab, kRGB, 0, 0, ZOLLabToRGBTables, ZOLGridLab25x3::kSliceBytes,
                            slot::ApplyLabToRGB, slot::ApplyLabToRGBTetrahedral>;
using LabToXYZ = GridTraits<kLab, kXYZ, 0, 1, ZOLLabToLabTables, ZOLGridLab25x3::kSliceBytes,
                            slot::ApplyLabToXYZ>;
using RGBtoCMYK = GridTraits<kRGB, kCMYK, 0, 0, ZOLRGBtoCMYKTables, ZOLGrid25x4::kSliceBytes,
                             slot::ApplyRGBtoCMYK>;
using RGBtoGray = GridTraits<kRGB, kGray, 0, 0, ZOLRGBtoGrayTables, ZOLGridRGB16x1::kSliceBytes,
                             slot::ApplyRGBtoGray>;
using RGBtoLab = GridTraits<kRGB, kLab, 0, 0, ZOLRGBtoLabTables, ZOLGridLab25x3::kSliceBytes,
                            slot::ApplyRGBtoLab>;
using RGBtoXYZ = GridTraits<kRGB, kXYZ, 0, 1, ZOLRGBtoLabTables, ZOLGridLab25x3::kSliceBytes,
                            slot::ApplyRGBtoXYZ, slot::ApplyRGBtoXYZTetrahedral>;
using XYZtoCMYK = GridTraits<kXYZ, kCMYK, 1, 0, ZOLXYZtoCMYKTables, ZOLGrid25x4::kSliceBytes,
                             slot::ApplyXYZtoCMYK>;
using XYZtoRGB = GridTraits<kXYZ, kRGB, 1, 0, ZOLXYZtoRGBTables, ZOLGridLab25x3::kSliceBytes,
                            slot::ApplyXYZtoRGB, slot::ApplyXYZtoRGBTetrahedral>;
using RGBtoRGBOverRange =
    GridTraits<kRGB, kRGB, 0, 0, ZOLOverRangeTables, ZOLOverRangeTables::kSliceBytes,
               slot::ApplyRGBtoRGBOverRange, slot::ApplyRGBtoRGBOverRangeTetrahedral>;
}  // namespace optimized

using ZOLOptimizedCMYKtoCMYK = ZOLGridForm<optimized::CMYKtoCMYK>;
using ZOLOptimizedCMYKtoLab = ZOLGridForm<optimized::CMYKtoLab>;
using ZOLOptimizedCMYKtoRGB = ZOLGridForm<optimized::CMYKtoRGB>;
using ZOLOptimizedCMYKtoXYZ = ZOLGridForm<optimized::CMYKtoXYZ>;
using ZOLOptimizedLabToLab = ZOLGridForm<optimized::LabToLab>;
using ZOLOptimizedLabToRGB = ZOLGridForm<optimized::LabToRGB>;
using ZOLOptimizedLabToXYZ = ZOLGridForm<optimized::LabToXYZ>;
using ZOLOptimizedRGBtoCMYK = ZOLGridForm<optimized::RGBtoCMYK>;
using ZOLOptimizedRGBtoGray = ZOLGridForm<optimized::RGBtoGray>;
using ZOLOptimizedRGBtoLab = ZOLGridForm<optimized::RGBtoLab>;
using ZOLOptimizedRGBtoXYZ = ZOLGridForm<optimized::RGBtoXYZ>;
using ZOLOptimizedXYZtoCMYK = ZOLGridForm<optimized::XYZtoCMYK>;
using ZOLOptimizedXYZtoRGB = ZOLGridForm<optimized::XYZtoRGB>;
// 'fRGB' on both sides; the nodes are floats.
using ZOLOptimizedRGBtoRGBOverRange = ZOLGridForm<optimized::RGBtoRGBOverRange>;

// RGB to RGB keeps, beside the 8-bit nodes its kernels read, the unquantized 15-bit nodes of the
// same grid in a second storage (for the shader export); both are mapped at lock, 8-bit first.
class ZOLOptimizedRGBtoRGB final : public ZOLTransform {
 public:
  using Storage8 = ZOLGridStorage<16, ZOLGridRGB16x3::kSliceBytes>;
  using Storage15 = ZOLGridStorage<16, 16 * 16 * 3 * sizeof(uint16_t)>;
  static constexpr int kSlices = 16;

  ZOLOptimizedRGBtoRGB(ZOLGlobals* context, uint8_t quality);
  ~ZOLOptimizedRGBtoRGB() override;

  void Reload() override;
  void Purge() override;
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS

  // Creates both storages (8-bit first) when missing.
  void EnsureStorage();
  ZOLScratch* Storage8Bit() const { return storage8_.Scratch(); }
  ZOLScratch* Storage15Bit() const { return storage15_.Scratch(); }
  ZOLRGBtoRGBTables& MutableTables() { return tables_; }
  void CompleteFill();

  uint8_t Quality() const { return quality_; }
  int KernelSlot() const;
  bool IsMapped() const { return storage8_.IsMapped(); }
  // Valid while the object is locked.
  const uint16_t* const* WideSlices() const { return wideSlices_; }

 private:
  uint8_t quality_;
  Storage8 storage8_;
  Storage15 storage15_;
  ZOLRGBtoRGBTables tables_{};
  const uint16_t* wideSlices_[kSlices] = {};
};

// ---- gray sources: one table entry per source byte ----------------------------------------------

class ZOLOptimizedGrayToGray final : public ZOLTransform {
 public:
  explicit ZOLOptimizedGrayToGray(ZOLGlobals* context);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  // 256 'g8k0' bytes.
  uint8_t* MutableTable() { return table_; }

 private:
  uint8_t table_[256] = {};
};

// Gray to a space of 4-byte 8-bit pixels; the space is the transform's destination space.
class ZOLOptimizedGrayTo32 final : public ZOLTransform {
 public:
  // 'parm' for a destination whose 8-bit pixels are not four bytes: '3CLR', '4CLR', 'CMYK',
  // 'Lab ', 'RGB ' and 'YCbr' are accepted.
  ZOLOptimizedGrayTo32(ZOLGlobals* context, uint32_t destinationSpace);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS
  // 256 pixels of the packing TablePacking().
  uint8_t* MutableTable() { return &table_[0][0]; }
  uint32_t TablePacking() const { return NativeDestinationPacking(0); }

 private:
  uint8_t table_[256][4] = {};
};

class ZOLOptimizedGrayToXYZ final : public ZOLTransform {
 public:
  // destinationFlat: the flag of the transform the table is sampled from.
  ZOLOptimizedGrayToXYZ(ZOLGlobals* context, uint8_t destinationFlat);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS
  // 256 'PXYZ' pixels.
  uint8_t* MutableTable() { return &table_[0][0]; }

 private:
  uint8_t table_[256][8] = {};
};

// ---- matrix-and-curve forms: a copy of the transform's matrix-shaper record ---------------------

class ZOLOptimizedMatrixRGBtoRGB final : public ZOLTransform {
 public:
  ZOLOptimizedMatrixRGBtoRGB(ZOLGlobals* context, const ZOLMatrixShaperRGBtoRGB& record);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS
  const ZOLMatrixShaperRGBtoRGB& Record() const { return record_; }

 private:
  ZOLMatrixShaperRGBtoRGB record_;
};

class ZOLOptimizedMatrixRGBtoXYZ final : public ZOLTransform {
 public:
  // destinationFlat: copied from the source transform.
  ZOLOptimizedMatrixRGBtoXYZ(ZOLGlobals* context, const ZOLMatrixShaperRGBtoXYZ& record,
                             uint8_t destinationFlat);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS
  const ZOLMatrixShaperRGBtoXYZ& Record() const { return record_; }

 private:
  ZOLMatrixShaperRGBtoXYZ record_;
};

class ZOLOptimizedXYZtoMatrixRGB final : public ZOLTransform {
 public:
  // sourceFlat: copied from the source transform.
  ZOLOptimizedXYZtoMatrixRGB(ZOLGlobals* context, const ZOLMatrixShaperXYZtoRGB& record,
                             uint8_t sourceFlat);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS
  const ZOLMatrixShaperXYZtoRGB& Record() const { return record_; }

 private:
  ZOLMatrixShaperXYZtoRGB record_;
};

// 8-bit Lab to flat XYZ by the closed CIE formula: no tables.
class ZOLStandardLabToXYZ final : public ZOLTransform {
 public:
  explicit ZOLStandardLabToXYZ(ZOLGlobals* context);
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  ZOL_SHADER_FORM_OPERATIONS
};

// ---- over-range forms that hold other transforms
// --------------------------------------------------

// 'fRGB' to 'fRGB'. Pixels with a channel below 0 or above 1 go to the held source with full
// float precision; the others go through 8 bits and the held in-range fast form. The record is
// kept for the shader export only.
class ZOLOptimizedMatrixRGBtoRGBOverRange final : public ZOLTransform {
 public:
  ZOLOptimizedMatrixRGBtoRGBOverRange(ZOLGlobals* context,
                                      const ZOLMatrixShaperRGBtoRGBOverRange& record);
  ~ZOLOptimizedMatrixRGBtoRGBOverRange() override;

  void ReleaseReferences() override;
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  // A GLSL function with the record's curves and matrix written into its text.
  ZOL_SHADER_FORM_OPERATIONS

  // Each adopts a new reference and locks it until ReleaseReferences or destruction; when the
  // lock fails the reference is released and the failure passes on.
  void HoldSource(ZOLTransform* source);
  void HoldInRangeForm(ZOLTransform* inRange);

  ZOLTransform* Source() const { return source_; }
  ZOLTransform* InRangeForm() const { return inRange_; }
  const ZOLMatrixShaperRGBtoRGBOverRange& Record() const { return record_; }

 private:
  ZOLMatrixShaperRGBtoRGBOverRange record_;
  ZOLTransform* source_ = nullptr;
  ZOLTransform* inRange_ = nullptr;
};

// 'fRGB' to 'prgb': out-of-range runs go through the held concatenation, in-range pixels (at most
// 256 at a time) through 8 bits and the held fast form of that concatenation.
class ZOLOptimizedRGBtoRGBOverRangeConcat final : public ZOLTransform {
 public:
  explicit ZOLOptimizedRGBtoRGBOverRangeConcat(ZOLGlobals* context);
  ~ZOLOptimizedRGBtoRGBOverRangeConcat() override;

  void ReleaseReferences() override;
  // Lock and unlock the held transforms, the concatenation first.
  void Reload() override;
  void Purge() override;
  void ApplyNative(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                   uint32_t destinationPacking) override;
  // The shader is the held fast form's: all six operations pass to it unchanged.
  ZOL_SHADER_FORM_OPERATIONS
  uint32_t GetShaderParameterLargestSize(uint32_t language, uint32_t index) override;

  // Adopt a new reference each and lock it for the object's lifetime (one lock more while this
  // object is locked); a failed lock releases the reference and passes on.
  void HoldConcatenation(ZOLTransform* concatenation);
  void HoldFastForm(ZOLTransform* fastForm);

  ZOLTransform* Concatenation() const { return concat_; }
  ZOLTransform* FastForm() const { return fastForm_; }

 private:
  ZOLTransform* concat_ = nullptr;
  ZOLTransform* fastForm_ = nullptr;
};

}  // namespace zol
