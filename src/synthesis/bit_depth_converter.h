// The bit-depth converter handed to hosts through "ZOLBitDepthConverterInterface": image samples
// of 1 to 16 bits per channel, held left-aligned in 16-bit words, become 8-bit pixels of a
// destination profile. One transform first expands every channel to full range and then
// converts; e-sRGB, sYCC and e-sYCC sources bound for an sRGB-like destination take a device
// link written for the purpose instead.
#pragma once
#include <cstdint>

#include "core/hosted_object.h"
#include "zol/zol.h"
#include "zol/zol_pixels.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLTransform;

inline constexpr const char* kBitDepthConvConstructorMethod = "ZOLBitDepthConv::ZOLBitDepthConv";
inline constexpr const char* kBitDepthConvConvertMethod = "ZOLBitDepthConv::Convert";

// Which construction made the converter's transform.
enum class ZOLBitDepthPath : uint8_t {
  kNone,     // an unknown colour-space code: nothing to convert
  kGeneral,  // expansion link, then source to destination
  kESRGBLink,
  kSYCCLink,
  kESYCCLink,
};

class ZOLBitDepthConv : public ZOLBitDepthConvImpl {
 public:
  static constexpr uint32_t kMaxChannels = 4;
  // Samples tested for left alignment at the start of each run.
  static constexpr uint32_t kCheckedPixels = 5;

  // From a source profile; bits holds one depth per source channel. Failures are host errors
  // named after the constructor.
  ZOLBitDepthConv(ZOLGlobals* context, ZOLProfile* source, ZOLProfile* destination,
                  const uint8_t* bits, uint32_t intent, const ZOLOptionList* options);
  // From one of 'sGry', 'sRGB', 'sYCC', 'esRG', 'esYC', 'rRGB'; bits holds 1 depth for 'sGry',
  // 3 for the others.
  ZOLBitDepthConv(ZOLGlobals* context, uint32_t code, ZOLProfile* destination,
                  const uint8_t* bits, uint32_t intent, const ZOLOptionList* options);
  ~ZOLBitDepthConv() override;

  // One row of count interleaved pixels: u16 samples in, bytes out.
  void Convert(const uint16_t* source, uint8_t* destination, uint32_t count);

  // What the construction chose, for callers that report it.
  ZOLBitDepthPath Path() const { return path_; }
  uint32_t Intent() const { return intent_; }
  uint32_t SourceChannels() const { return sourceLayout_.channelCount; }
  uint32_t DestinationChannels() const { return destinationLayout_.channelCount; }

 private:
  // Takes the engine lock, runs the work and turns every failure into the method's host error;
  // a failed construction gives its transform back first, still under the lock.
  template <class F>
  void Run(const char* method, bool constructing, F&& work);

  void CopyBits(const uint8_t* bits, uint32_t count);
  // True when the destination takes the fast links: an 'RGB ' profile equivalent to sRGB.
  bool DestinationIsSRGB();
  bool Equivalent(ZOLProfile* a, ZOLProfile* b);
  bool EquivalentToBuiltIn(ZOLProfile* profile, uint32_t code);

  void BuildGeneralTransform();
  void BuildESRGBLink();
  void BuildSYCCLink();
  void BuildESYCCLink();
  void BuildYCCLink(const double* matrix);
  // The transform of a link profile alone.
  void TakeLinkTransform(ZOLProfile* link);
  void SetupLayouts();

  ZOLGlobals* context_;
  ZOLProfile* source_;       // only during construction
  ZOLProfile* destination_;  // only during construction
  uint8_t bits_[kMaxChannels] = {};
  uint32_t intent_;
  const ZOLOptionList* options_;  // only during construction
  ZOLTransform* transform_ = nullptr;  // one reference, or null
  ZOLBufferDescriptor sourceLayout_{};
  ZOLBufferDescriptor destinationLayout_{};
  uint8_t madeFromCode_ = 0;
  ZOLBitDepthPath path_ = ZOLBitDepthPath::kNone;
};

}  // namespace zol
