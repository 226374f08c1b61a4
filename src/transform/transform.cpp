// The transform base: its fields, default native packings and the base behaviour of the virtual
// operations. The application entry points are in transform_apply.cpp.
#include "transform/transform.h"

#include "kernels/packing_table.h"
#include "optimized/optimized_services.h"

namespace zol {

namespace {

// The native packing of a colour space; kNoPacking for a space the engine has none for.
uint32_t PackingOfSpace(uint32_t space, bool prefer8Bit) {
  using namespace packing;
  switch (space) {
    case FourCC("GRAY"):
      return prefer8Bit ? kG8K0 : kG15K;
    case FourCC("RGB "):
      return prefer8Bit ? kPrgb : kPRGB;
    case FourCC("Lab "):
      return prefer8Bit ? kPlab : kPLAB;
    case FourCC("XYZ "):
      return kPXYZ;
    case FourCC("YCbr"):
    case FourCC("3CLR"):
      return prefer8Bit ? kPabc : kPABC;
    case FourCC("4CLR"):
      return prefer8Bit ? kAbcd : kABCD;
    case FourCC("CMYK"):
      return prefer8Bit ? kCmyk8 : kCMYK;
    default:
      break;
  }
  // '2CLR', '5CLR'..'FCLR'
  const uint32_t n = NClrChannels(space);
  if ((n == 2 || n >= 5) && space == NClr15(n)) return prefer8Bit ? NClr8(n) : NClr15(n);
  return kNoPacking;
}

}  // namespace

uint32_t DefaultSourcePacking(uint32_t space, bool prefer8Bit) {
  return space == 0 ? packing::kNull : PackingOfSpace(space, prefer8Bit);
}

uint32_t DefaultDestinationPacking(uint32_t space, bool prefer8Bit) {
  return space == 0 ? kNoPacking : PackingOfSpace(space, prefer8Bit);
}

ZOLTransform::ZOLTransform(ZOLGlobals* context, ZOLPooled** kindList, uint32_t kind,
                           uint32_t sourceSpace, uint32_t destinationSpace, uint8_t sourceFlat,
                           uint8_t destinationFlat, uint8_t prefer8Bit)
    : ZOLPooled(context, kindList),
      kind_(kind),
      sourceSpace_(sourceSpace),
      destinationSpace_(destinationSpace),
      sourceFlat_(sourceFlat),
      destinationFlat_(destinationFlat),
      prefer8Bit_(prefer8Bit),
      nativeSource_{kNoPacking, kNoPacking, kNoPacking},
      nativeDestination_{kNoPacking, kNoPacking} {
  nativeSource_[0] = DefaultSourcePacking(sourceSpace, prefer8Bit != 0);
  // A gamut test writes its mask as 8-bit gray whatever it prefers.
  nativeDestination_[0] = kind == kGamutTest
                              ? packing::kG8K0
                              : DefaultDestinationPacking(destinationSpace, prefer8Bit != 0);
}

ZOLTransform::~ZOLTransform() = default;

bool ZOLTransform::IsNativeSource(uint32_t packing) const {
  if (packing == kNoPacking) return false;
  for (uint32_t p : nativeSource_)
    if (p == packing) return true;
  return false;
}

bool ZOLTransform::IsNativeDestination(uint32_t packing) const {
  if (packing == kNoPacking) return false;
  for (uint32_t p : nativeDestination_)
    if (p == packing) return true;
  return false;
}

uint32_t ZOLTransform::GetInputChannels() { return GetColorSpaceChannels(sourceSpace_); }

bool ZOLTransform::ApplyExternal(const ZOLBufferDescriptor&, const ZOLBufferDescriptor&, uint32_t,
                                 uint32_t, uint8_t, ZOLStackGuard*) {
  return false;
}

void ZOLTransform::ApplyPacked(const void* source, void* destination, uint32_t count,
                               uint32_t sourcePacking, uint32_t destinationPacking) {
  ApplyNative(source, destination, count, sourcePacking, destinationPacking);
}

bool ZOLTransform::IsNOP() { return false; }

bool ZOLTransform::IsSampleable() { return kind_ == kGamutTest ? IsNOP() : true; }

bool ZOLTransform::IsOverRange() { return overRange_ != 0; }

bool ZOLTransform::CanOptimize() { return false; }

ZOLTransform* ZOLTransform::Optimize(uint8_t quality) {
  if (CanOptimize()) return MakeOptimizedTransform(this, quality);
  AddRef();
  return this;
}

bool ZOLTransform::GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB*) { return false; }
bool ZOLTransform::GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ*) { return false; }
bool ZOLTransform::GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB*) { return false; }
bool ZOLTransform::GetMatrixShaperRGBtoRGBOverRange(ZOLMatrixShaperRGBtoRGBOverRange*) {
  return false;
}
bool ZOLTransform::GetMatrixXYZtoXYZ(int32_t[9]) { return false; }

bool ZOLTransform::HasPurgeableData() { return PurgeableSize() != 0; }

bool ZOLTransform::IsThreadSafe() { return true; }

// A transform without shader support refuses every shader question.
void ZOLTransform::GetShaderFunctionName(uint32_t, uint32_t, char*, uint8_t, uint8_t) {
  Throw(kErrParm);
}
uint32_t ZOLTransform::GetShaderFamily() { Throw(kErrParm); }
void ZOLTransform::GetShaderStrings(uint32_t, const char*, ZOLString**, uint32_t*) {
  Throw(kErrParm);
}
uint32_t ZOLTransform::GetShaderNumParameters(uint32_t) { Throw(kErrParm); }
uint32_t ZOLTransform::GetShaderParameterDataSize(uint32_t, uint32_t) { Throw(kErrParm); }
void ZOLTransform::GetShaderParameter(uint32_t, const char*, uint32_t, ZOLShaderParameter*) {
  Throw(kErrParm);
}

uint32_t ZOLTransform::GetShaderParameterLargestSize(uint32_t language, uint32_t index) {
  struct Restore {
    uint8_t* bytes;
    uint8_t saved[2];
    ~Restore() {
      bytes[0] = saved[0];
      bytes[1] = saved[1];
    }
  } restore{shaderQuality_, {shaderQuality_[0], shaderQuality_[1]}};
  uint32_t largest = 0;
  for (uint8_t ghqo : {0, 1}) {
    for (uint8_t gftf : {0, 1}) {
      shaderQuality_[0] = ghqo;
      shaderQuality_[1] = gftf;
      const uint32_t bytes = GetShaderParameterDataSize(language, index);
      if (bytes > largest) largest = bytes;
    }
  }
  return largest;
}

void ZOLTransform::ApplyRegion(const ZOLBufferDescriptor& source,
                               const ZOLBufferDescriptor& destination, uint32_t rows,
                               uint32_t columns) {
  // rows x columns reaches 2^32 pixels and more while the native calls count in 32 bits: the
  // region goes in runs, each starting at a 64-bit offset.
  const uint64_t total = uint64_t(rows) * columns;
  const int32_t sourceSize = GetPackingBytesPerPixel(source.packing);
  const int32_t destinationSize = GetPackingBytesPerPixel(destination.packing);
  const uint64_t sourceBytes = sourceSize > 0 ? uint64_t(sourceSize) : 0;
  const uint64_t destinationBytes = destinationSize > 0 ? uint64_t(destinationSize) : 0;
  const uint64_t s = source.channel[0].address;
  const uint64_t d = destination.channel[0].address;
  for (uint64_t done = 0; done < total;) {
    const uint64_t n = total - done < kMaxPixelsPerCall ? total - done : kMaxPixelsPerCall;
    ApplyPacked(s ? reinterpret_cast<const void*>(s + done * sourceBytes) : nullptr,
                reinterpret_cast<void*>(d + done * destinationBytes), uint32_t(n), source.packing,
                destination.packing);
    done += n;
  }
}

void ZOLTransform::ApplyNative(const void*, void*, uint32_t, uint32_t, uint32_t) {}

}  // namespace zol
