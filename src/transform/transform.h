// The base of every colour transform: what a transform declares about itself (kind, colour
// spaces, flat-XYZ flags, native packings), the thirty-one virtual operations through which the
// engine applies, inspects, optimizes and exports it, and the entry points that bring any pair
// of buffers to its native application.
#pragma once
#include <cstdint>
#include <mutex>

#include "core/memory.h"
#include "core/pooled.h"
#include "zol/zol_pixels.h"

namespace zol {

class ZOLString;
struct ZOLMatrixShaperXYZtoRGB;
struct ZOLMatrixShaperRGBtoXYZ;
struct ZOLMatrixShaperRGBtoRGB;
struct ZOLMatrixShaperRGBtoRGBOverRange;
struct ZOLShaderParameter;

// What a transform does with its output.
enum ZOLTransformKind : uint32_t {
  kColorTransform = 0,
  kGamutTest = 1,  // the output is a gray in-gamut mask
  kMixer = 2,      // blends into its destination
};

// Marks an unused entry of the native packing lists; no lookup knows it as a packing.
inline constexpr uint32_t kNoPacking = 0xFFFFFFFFu;

// The largest pixel count handed to one native call or conversion kernel, whose counts are
// 32-bit: larger regions are split into runs of this size.
inline constexpr uint64_t kMaxPixelsPerCall = 0x80000000u;

// The packing a transform works in natively for a colour space (8-bit or 15-bit form); kNoPacking
// for a space without one. Space 0 (no input) has 'null' as a source and nothing as a destination.
uint32_t DefaultSourcePacking(uint32_t space, bool prefer8Bit);
uint32_t DefaultDestinationPacking(uint32_t space, bool prefer8Bit);

class ZOLTransform : public ZOLPooled {
 public:
  ZOLTransform(ZOLGlobals* context, ZOLPooled** kindList, uint32_t kind, uint32_t sourceSpace,
               uint32_t destinationSpace, uint8_t sourceFlat, uint8_t destinationFlat,
               uint8_t prefer8Bit);
  ~ZOLTransform() override;

  // ---- the virtual operations after those of ZOLPooled, in order ----
  virtual uint32_t GetInputChannels();
  // The general application: planar, unaligned and foreign buffers are brought to the native
  // application tile by tile through stack buffers.
  virtual void Apply(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                     uint32_t rows, uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);
  // True when the transform applied the whole descriptors itself.
  virtual bool ApplyExternal(const ZOLBufferDescriptor& source,
                             const ZOLBufferDescriptor& destination, uint32_t rows,
                             uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);
  virtual void ApplyPacked(const void* source, void* destination, uint32_t count,
                           uint32_t sourcePacking, uint32_t destinationPacking);
  virtual bool IsNOP();
  virtual bool IsSampleable();
  virtual bool IsOverRange();
  virtual bool CanOptimize();
  // A new reference: a fast form, or this transform.
  virtual ZOLTransform* Optimize(uint8_t quality);
  virtual bool GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record);
  virtual bool GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record);
  virtual bool GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record);
  virtual bool GetMatrixShaperRGBtoRGBOverRange(ZOLMatrixShaperRGBtoRGBOverRange* record);
  // matrix: 16.16 fixed point, row i gives output i.
  virtual bool GetMatrixXYZtoXYZ(int32_t matrix[9]);
  virtual bool HasPurgeableData();
  virtual bool IsThreadSafe();
  virtual void GetShaderFunctionName(uint32_t language, uint32_t id, char* name, uint8_t ghqo,
                                     uint8_t gftf);
  virtual uint32_t GetShaderFamily();
  virtual void GetShaderStrings(uint32_t language, const char* functionName, ZOLString** out,
                                uint32_t* count);
  virtual uint32_t GetShaderNumParameters(uint32_t language);
  virtual uint32_t GetShaderParameterDataSize(uint32_t language, uint32_t index);
  virtual void GetShaderParameter(uint32_t language, const char* functionName, uint32_t index,
                                  ZOLShaderParameter* record);
  // The most bytes parameter `index` can need, whatever option bytes a later shader of this
  // transform stores: the bytes belong to the transform, so one shader's block must hold the
  // layout another shader may switch it to. The base asks GetShaderParameterDataSize under
  // each setting of the two bytes (layouts tell only zero from non-zero) and puts them back;
  // a transform whose parameters are another transform's passes the question on.
  virtual uint32_t GetShaderParameterLargestSize(uint32_t language, uint32_t index);
  // Aligned packed buffers of native packings, rows x columns contiguous pixels.
  virtual void ApplyRegion(const ZOLBufferDescriptor& source,
                           const ZOLBufferDescriptor& destination, uint32_t rows, uint32_t columns);
  virtual void ApplyNative(const void* source, void* destination, uint32_t count,
                           uint32_t sourcePacking, uint32_t destinationPacking);

  // ---- the engine's entry points (the caller holds the engine lock where said) ----
  // Locks the transform's data (the caller holds the engine lock), converts count packed pixels,
  // and unlocks on every path.
  void ConvertPacked(const void* source, void* destination, uint32_t count, uint32_t sourcePacking,
                     uint32_t destinationPacking, uint8_t dither);
  // The same for two descriptors.
  void ConvertDescriptors(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                          uint32_t rows, uint32_t columns, uint8_t dither);
  // Without the pooled lock: the caller has locked the transform.
  void ApplyPackedBuffers(const void* source, void* destination, uint32_t count,
                          uint32_t sourcePacking, uint32_t destinationPacking, uint8_t dither);
  // Draws the dither ticket, then applies under the apply lock when the transform is not
  // thread-safe. Runs with or without the engine lock held by the caller.
  void ApplySerialized(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                       uint32_t rows, uint32_t columns, uint8_t dither);
  // Apply with a fresh apply context holding the ticket, its stack check disabled.
  void ApplyWithTicket(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                       uint32_t rows, uint32_t columns, uint8_t dither, uint32_t ticket);
  // The context's dither ticket, advanced unless the context's 'RstD' is set. Takes the engine
  // lock for the moment of the draw.
  uint32_t DrawDitherTicket();
  // a, then b (a new reference); see ZOLConcatTransform::Create.
  static ZOLTransform* Concat(ZOLTransform* a, ZOLTransform* b);
  // main, then a mixer into the same destination; see ZOLMergedTransform::Create.
  static ZOLTransform* Merge(ZOLTransform* main, ZOLTransform* mixer, uint8_t mode);

  // ---- the descriptive fields ----
  uint32_t Kind() const { return kind_; }
  uint32_t SourceSpace() const { return sourceSpace_; }
  uint32_t DestinationSpace() const { return destinationSpace_; }
  uint8_t SourceFlat() const { return sourceFlat_; }
  uint8_t DestinationFlat() const { return destinationFlat_; }
  uint8_t Prefers8Bit() const { return prefer8Bit_; }
  uint32_t NativeSourcePacking(int i) const { return nativeSource_[i]; }
  uint32_t NativeDestinationPacking(int i) const { return nativeDestination_[i]; }
  bool IsNativeSource(uint32_t packing) const;
  bool IsNativeDestination(uint32_t packing) const;
  uint8_t ShaderQuality(int i) const { return shaderQuality_[i]; }
  // Serialises the application of a transform that is not thread-safe.
  std::recursive_mutex& ApplyLock() { return applyLock_; }

  static constexpr int kNativeSourceCount = 3;
  static constexpr int kNativeDestinationCount = 2;

 protected:
  // The serialising entry of composites and wrappers: applies one part under that part's apply
  // lock when the part is not thread-safe, with the caller's apply context (no new ticket).
  // A shared part thus never runs on two threads at once; locks are taken outer to inner.
  static void ApplyPart(ZOLTransform* part, const ZOLBufferDescriptor& source,
                        const ZOLBufferDescriptor& destination, uint32_t rows, uint32_t columns,
                        uint8_t dither, ZOLStackGuard* applyContext);

  // Both buffers packed: alignment, no-op output, foreign packings, then ApplyRegion.
  void ApplyPackedDescriptors(const ZOLBufferDescriptor& source,
                              const ZOLBufferDescriptor& destination, uint32_t rows,
                              uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);

  uint32_t kind_;
  uint32_t sourceSpace_;
  uint32_t destinationSpace_;
  uint8_t sourceFlat_;
  uint8_t destinationFlat_;
  uint8_t prefer8Bit_;
  uint32_t nativeSource_[kNativeSourceCount];
  uint32_t nativeDestination_[kNativeDestinationCount];
  uint8_t overRange_ = 0;
  uint8_t shaderQuality_[2] = {1, 1};

 private:
  void ApplyNullSource(const ZOLBufferDescriptor& destination, uint32_t rows, uint32_t columns,
                       uint8_t dither, ZOLStackGuard* applyContext);
  void ApplyPlanarSource(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                         uint32_t rows, uint32_t columns, uint8_t dither,
                         ZOLStackGuard* applyContext);
  void ApplyPlanarDestination(const ZOLBufferDescriptor& source,
                              const ZOLBufferDescriptor& destination, uint32_t rows,
                              uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);
  void ApplyUnalignedSource(const ZOLBufferDescriptor& source,
                            const ZOLBufferDescriptor& destination, uint32_t rows, uint32_t columns,
                            uint8_t dither, ZOLStackGuard* applyContext);
  void ApplyUnalignedDestination(const ZOLBufferDescriptor& source,
                                 const ZOLBufferDescriptor& destination, uint32_t rows,
                                 uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);
  void ApplyForeignSource(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                          uint32_t rows, uint32_t columns, uint8_t dither,
                          ZOLStackGuard* applyContext);
  void ApplyForeignDestination(const ZOLBufferDescriptor& source,
                               const ZOLBufferDescriptor& destination, uint32_t rows,
                               uint32_t columns, uint8_t dither, ZOLStackGuard* applyContext);
  // The output of a no-op: a conversion, an in-gamut fill, or nothing for a mixer.
  void ApplyNOP(const ZOLBufferDescriptor& source, const ZOLBufferDescriptor& destination,
                uint64_t count, uint8_t dither, ZOLStackGuard* applyContext);

  std::recursive_mutex applyLock_;
};

using ZOLTransformRef = ZOLRef<ZOLTransform>;

}  // namespace zol
