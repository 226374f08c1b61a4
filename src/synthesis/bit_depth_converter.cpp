#include "synthesis/bit_depth_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/host_error.h"
#include "core/options.h"
#include "core/root.h"
#include "core/stream.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "profile/tag_curves.h"
#include "profile/tag_tables.h"
#include "synthesis/device_link_writer.h"
#include "synthesis/profile_comparison.h"
#include "transform/engine/color_transform.h"
#include "transform/transform.h"
#include "transform/transform_services.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kYCbCr = FourCC("YCbr");
constexpr uint32_t kCMYK = FourCC("CMYK");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint16_t kParametricLinear = 1;    // Y = (aX + b)^g, 0 below -b/a
constexpr uint16_t kParametricGamma = 0;     // Y = X^g
constexpr uint32_t kESRGBMinBits = 9;

// The offset that moves an e-sRGB code of c bits (9..16) onto the sRGB range, indexed by c - 9.
constexpr double kESRGBOffsets[8] = {-0.7514610739315257, -0.7512169333065257,
                                     -0.7520409079159007, -0.7524986715877757,
                                     -0.7527122946346507, -0.7528191061580882,
                                     -0.7528648825252757, -0.7529411764705882};

// YCbCr to R'G'B': rows R, G, B over Y, Cb, Cr, then the offsets that centre Cb and Cr (held
// at 32768/65535 in full-range 16-bit samples).
constexpr double kSYCCMatrix[12] = {
    1.0, 0.0,     1.402,    //
    1.0, -0.3441, -0.7141,  //
    1.0, 1.772,   0.0,      //
    -0.7010106965743496, 0.5291080735484855, -0.8860135194934005};
// e-sYCC stores Cb and Cr at half scale, so its coefficients are twice those of sYCC.
constexpr double kESYCCMatrix[12] = {
    1.0, 0.0,     2.804,    //
    1.0, -0.6882, -1.4282,  //
    1.0, 3.544,   0.0003,   //
    -1.4020213931486991, 1.058216147096971, -1.7721770412756541};

// D50 as an s15Fixed16 media white: a version-2 Lab profile with it already has full-range
// Lab samples.
constexpr int32_t kD50White[3] = {63190, 65536, 54061};

// The gain that takes the largest left-aligned c-bit sample to 65535.
double ExpansionGain(uint32_t c) {
  return 65535.0 / double(((1u << c) - 1) << (16 - c));
}

// s15Fixed16 of v rounded half up, negative values as their 32-bit two's complement.
uint32_t MatrixWord(double v) {
  return uint32_t(int64_t(v * 65536.0 + 0.5));
}

// The curve elements of one lut, in blocks of the context's memory freed with the lut.
class CurveBlocks {
 public:
  explicit CurveBlocks(ZOLGlobals* context) : context_(context) {}
  ~CurveBlocks() {
    for (uint8_t* b : blocks_) context_->FreeBuffer(b);
  }
  CurveBlocks(const CurveBlocks&) = delete;
  CurveBlocks& operator=(const CurveBlocks&) = delete;

  // A 'para' element of the function type over its parameters; answers the block and its size.
  const uint8_t* Make(uint16_t type, const double* parameters, uint32_t* size) {
    if (used_ == kMax) Throw(kErrGen);
    CParametricCurveTag curve(FourCC("rTRC"));
    curve.SetFunction(type, parameters);
    *size = curve.GetSize();
    uint8_t* block = static_cast<uint8_t*>(context_->AllocBuffer(*size));
    blocks_[used_++] = block;
    ZOLPtrStream stream(block, *size, true, true);
    curve.Write(stream);
    return block;
  }

 private:
  static constexpr uint32_t kMax = 8;
  ZOLGlobals* context_;
  uint8_t* blocks_[kMax] = {};
  uint32_t used_ = 0;
};

}  // namespace

template <class F>
void ZOLBitDepthConv::Run(const char* method, bool constructing, F&& work) {
  uint32_t code = 0;
  try {
    ValidateGlobals(context_);
    ZOLLockGuard lock(context_->EngineLock());
    try {
      work();
    } catch (...) {
      if (constructing && transform_) {
        ZOLTransform* t = transform_;
        transform_ = nullptr;
        t->Release();
      }
      throw;
    }
  } catch (const ZOLException& e) {
    code = e.code;
  } catch (...) {
    code = kErrGen;
  }
  if (code) throw YUX_T_MT::CYUXError(method, "ZOL", code);
}

ZOLBitDepthConv::ZOLBitDepthConv(ZOLGlobals* context, ZOLProfile* source,
                                 ZOLProfile* destination, const uint8_t* bits, uint32_t intent,
                                 const ZOLOptionList* options)
    : context_(context),
      source_(source),
      destination_(destination),
      intent_(intent),
      options_(options) {
  Run(kBitDepthConvConstructorMethod, true, [&] {
    ValidatedHandle<ZOLProfile>(source, context);
    ValidatedHandle<ZOLProfile>(destination, context);
    if (!bits) Throw(kErrParm);
    CopyBits(bits, std::min(source->GetChannelCount(), kMaxChannels));
    const uint32_t space = source->Header().colorSpace;
    if ((space == kRGB || space == kYCbCr) && DestinationIsSRGB()) {
      if (space == kRGB && EquivalentToBuiltIn(source, FourCC("esRG")))
        BuildESRGBLink();
      else if (space == kYCbCr && EquivalentToBuiltIn(source, FourCC("sYC8")))
        BuildSYCCLink();
      else if (space == kYCbCr && EquivalentToBuiltIn(source, FourCC("esY8")))
        BuildESYCCLink();
      else
        BuildGeneralTransform();
    } else {
      BuildGeneralTransform();
    }
  });
  source_ = destination_ = nullptr;
  options_ = nullptr;
}

ZOLBitDepthConv::ZOLBitDepthConv(ZOLGlobals* context, uint32_t code, ZOLProfile* destination,
                                 const uint8_t* bits, uint32_t intent,
                                 const ZOLOptionList* options)
    : context_(context),
      source_(nullptr),
      destination_(destination),
      intent_(intent),
      options_(options),
      madeFromCode_(1) {
  Run(kBitDepthConvConstructorMethod, true, [&] {
    if (!bits) Throw(kErrParm);
    struct Entry {
      uint32_t code;
      uint32_t channels;
      ZOLBitDepthPath link;
    };
    static constexpr Entry kCodes[] = {
        {FourCC("sGry"), 1, ZOLBitDepthPath::kNone},
        {FourCC("sRGB"), 3, ZOLBitDepthPath::kNone},
        {FourCC("rRGB"), 3, ZOLBitDepthPath::kNone},
        {FourCC("esRG"), 3, ZOLBitDepthPath::kESRGBLink},
        {FourCC("esYC"), 3, ZOLBitDepthPath::kESYCCLink},
        {FourCC("sYCC"), 3, ZOLBitDepthPath::kSYCCLink},
    };
    const Entry* entry = nullptr;
    for (const Entry& e : kCodes)
      if (e.code == code) entry = &e;
    // Any other code builds nothing: the converter converts nothing.
    if (!entry) return;
    ValidatedHandle<ZOLProfile>(destination, context);
    ZOLProfileRef made;
    switch (code) {
      case FourCC("sGry"):
        made.Reset(MakeBuiltInProfile(context, FourCC("sGra")));
        break;
      case FourCC("esYC"):
        made.Reset(MakeBuiltInESYCC8ConverterProfile(context));
        break;
      case FourCC("sYCC"):
        made.Reset(MakeBuiltInSYCC16Profile(context));
        break;
      default:
        made.Reset(MakeBuiltInProfile(context, code));
        break;
    }
    if (!made) Throw(kErrBPro);
    source_ = made.get();
    CopyBits(bits, entry->channels);
    // The e-sRGB and e-sYCC links hold codes of 9 bits and more; sYCC's link serves any depth.
    const bool deepEnough = std::all_of(bits_, bits_ + 3, [](uint8_t b) { return b >= 9; });
    const bool linkable = entry->link == ZOLBitDepthPath::kSYCCLink ||
                          (entry->link != ZOLBitDepthPath::kNone && deepEnough);
    if (linkable && DestinationIsSRGB()) {
      if (entry->link == ZOLBitDepthPath::kESRGBLink)
        BuildESRGBLink();
      else if (entry->link == ZOLBitDepthPath::kESYCCLink)
        BuildESYCCLink();
      else
        BuildSYCCLink();
    } else {
      BuildGeneralTransform();
    }
    source_ = nullptr;
  });
  source_ = destination_ = nullptr;
  options_ = nullptr;
}

ZOLBitDepthConv::~ZOLBitDepthConv() {
  if (!transform_) return;
  // A host that releases the converter after stopping the engine finds its transform already
  // gone with the engine's other objects.
  if (!ZOLGlobals::IsLiveContext(context_)) return;
  ZOLLockGuard lock(context_->EngineLock());
  if (context_->IsLive(transform_)) transform_->Release();
  transform_ = nullptr;
}

void ZOLBitDepthConv::CopyBits(const uint8_t* bits, uint32_t count) {
  for (uint32_t c = 0; c < count; ++c) {
    // A depth of 0 has no full scale to expand to.
    if (bits[c] == 0) Throw(kErrParm);
    bits_[c] = bits[c];
  }
}

bool ZOLBitDepthConv::Equivalent(ZOLProfile* a, ZOLProfile* b) {
  uint32_t answer = 0;
  const uint32_t status = ProfilesEquivalent(context_, a, b, &answer);
  if (status) Throw(status);
  return answer != 0;
}

bool ZOLBitDepthConv::EquivalentToBuiltIn(ZOLProfile* profile, uint32_t code) {
  ZOLProfileRef builtIn(MakeBuiltInProfile(context_, code));
  if (!builtIn) Throw(kErrGen);
  return Equivalent(profile, builtIn.get());
}

bool ZOLBitDepthConv::DestinationIsSRGB() {
  return destination_->Header().colorSpace == kRGB &&
         EquivalentToBuiltIn(destination_, FourCC("sRGB"));
}

void ZOLBitDepthConv::TakeLinkTransform(ZOLProfile* link) {
  ZOLTransformBuildOptions plain;
  plain.rle = 1;
  transform_ = BuildColorTransform(link, nullptr, 0, plain, 0, 0, kColorTransform);
}

void ZOLBitDepthConv::BuildGeneralTransform() {
  const uint32_t n = source_->GetChannelCount();
  if (n > kMaxChannels) Throw(kErrBPro);
  const ZOLProfileHeader& h = source_->Header();
  const uint32_t space = h.colorSpace;

  bool labAtFullRange = false;
  if (space == kLab && h.pcs == kLab && (h.version >> 24) == 2) {
    int32_t white[3];
    source_->GetMediaWhitePoint(white);
    labAtFullRange = std::equal(white, white + 3, kD50White);
  }

  CLutTag lut(context_, FourCC("mAB "), FourCC("A2B0"));
  lut.SetInputChannels(uint8_t(n));
  lut.SetOutputChannels(uint8_t(n));
  CurveBlocks blocks(context_);
  double parameters[kMaxChannels][3];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t c = std::min<uint32_t>(bits_[i], 16);
    // Cb and Cr of a code's YCbCr source are centred at half range, which no gain may move.
    const bool unit = (i > 0 && space == kYCbCr && madeFromCode_) || labAtFullRange;
    parameters[i][0] = 1.0;
    parameters[i][1] = unit ? 1.0 : ExpansionGain(c);
    parameters[i][2] = 0.0;
    uint32_t size = 0;
    const uint8_t* blob = blocks.Make(kParametricLinear, parameters[i], &size);
    lut.SetBCurve(uint8_t(i), blob, size);
  }
  ZOLTransformRef expansion;
  {
    ZOLProfileRef link(BuildDeviceLinkProfile(context_, space, space, lut, nullptr));
    ZOLTransformBuildOptions plain;
    plain.rle = 1;
    expansion.Reset(BuildColorTransform(link.get(), nullptr, 0, plain, 0, 0, kColorTransform));
  }

  ZOLOptions o = context_->options;
  o.Apply(context_, options_);
  if (intent_ == 4) intent_ = ResolveIntent(4, source_);
  ZOLTransformBuildOptions b;
  b.kptc = intent_ == 3 ? 0 : o.kptc;
  b.rle = 1;
  ZOLTransformRef conversion(
      BuildColorTransform(source_, destination_, intent_, b, 0, 0, kColorTransform));
  transform_ = ZOLTransform::Concat(expansion.get(), conversion.get());
  SetupLayouts();
  if (space == kCMYK)
    for (uint32_t c = 0; c < 4; ++c) sourceLayout_.channel[c].invert = 1;
  if (destination_->Header().colorSpace == kCMYK)
    for (uint32_t c = 0; c < 4; ++c) destinationLayout_.channel[c].invert = 1;
  path_ = ZOLBitDepthPath::kGeneral;
}

void ZOLBitDepthConv::BuildESRGBLink() {
  CLutTag lut(context_, FourCC("mAB "), FourCC("A2B0"));
  lut.SetInputChannels(3);
  lut.SetOutputChannels(3);
  CurveBlocks blocks(context_);
  double parameters[3][3];
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t c = std::clamp<uint32_t>(bits_[i], kESRGBMinBits, 16);
    parameters[i][0] = 1.0;
    parameters[i][1] = (std::ldexp(1.0, int(c)) - 1.0) / std::ldexp(1.0, int(c) - 9) / 255.0;
    parameters[i][2] = kESRGBOffsets[c - kESRGBMinBits];
    uint32_t size = 0;
    const uint8_t* blob = blocks.Make(kParametricLinear, parameters[i], &size);
    lut.SetBCurve(uint8_t(i), blob, size);
  }
  ZOLProfileRef link(BuildDeviceLinkProfile(context_, source_->Header().colorSpace,
                                            destination_->Header().colorSpace, lut, nullptr));
  TakeLinkTransform(link.get());
  SetupLayouts();
  path_ = ZOLBitDepthPath::kESRGBLink;
}

void ZOLBitDepthConv::BuildSYCCLink() {
  BuildYCCLink(kSYCCMatrix);
  path_ = ZOLBitDepthPath::kSYCCLink;
}

void ZOLBitDepthConv::BuildESYCCLink() {
  BuildYCCLink(kESYCCMatrix);
  path_ = ZOLBitDepthPath::kESYCCLink;
}

void ZOLBitDepthConv::BuildYCCLink(const double* matrix) {
  // No A curves and no grid: the element runs the M curves, the matrix, then the B curves.
  CLutTag lut(context_, FourCC("mAB "), FourCC("A2B0"));
  lut.SetInputChannels(3);
  lut.SetOutputChannels(3);
  CurveBlocks blocks(context_);
  const double gain[3] = {1.0, ExpansionGain(std::min<uint32_t>(bits_[0], 16)), 0.0};
  const double identity[1] = {1.0};
  uint32_t size = 0;
  const uint8_t* blob = blocks.Make(kParametricLinear, gain, &size);
  lut.SetMCurve(0, blob, size);
  const uint8_t* same = blocks.Make(kParametricGamma, identity, &size);
  lut.SetMCurve(1, same, size);
  lut.SetMCurve(2, same, size);
  for (uint8_t i = 0; i < 3; ++i) lut.SetBCurve(i, same, size);
  uint32_t words[12];
  for (int i = 0; i < 12; ++i) words[i] = MatrixWord(matrix[i]);
  lut.SetMatrix(words);
  ZOLProfileRef link(BuildDeviceLinkProfile(context_, source_->Header().colorSpace,
                                            destination_->Header().colorSpace, lut, nullptr));
  TakeLinkTransform(link.get());
  SetupLayouts();
}

void ZOLBitDepthConv::SetupLayouts() {
  auto fill = [](ZOLBufferDescriptor& d, ZOLProfile* p, uint32_t bytes, uint32_t flags) {
    const uint32_t channels = p->GetChannelCount();
    d.packing = 0;
    d.colorSpace = p->Header().colorSpace;
    d.channelCount = channels;
    d.bytesPerChannel = bytes;
    d.flags = flags;
    d.originRow = d.originColumn = 0;
    for (uint32_t c = 0; c < channels && c < kMaxBufferChannels; ++c) {
      d.channel[c].rowStep = 0;
      d.channel[c].columnStep = int32_t(bytes * channels);
    }
  };
  fill(sourceLayout_, source_, 2, buffer_flag::kFullRange16);
  fill(destinationLayout_, destination_, 1, 0);
}

void ZOLBitDepthConv::Convert(const uint16_t* source, uint8_t* destination, uint32_t count) {
  Run(kBitDepthConvConvertMethod, false, [&] {
    if (count > 0 && (!source || !destination)) Throw(kErrParm);
    const uint32_t n = std::min(sourceLayout_.channelCount, kMaxChannels);
    const uint32_t checked = std::min(count, kCheckedPixels);
    for (uint32_t c = 0; c < n; ++c) {
      if (bits_[c] >= 16) continue;
      // The bits below a channel's depth must be clear: shifted out, nothing may remain.
      for (uint32_t p = 0; p < checked; ++p)
        if (uint16_t(source[uint64_t(p) * n + c] << bits_[c]) != 0) Throw(kErrParm);
    }
    if (!transform_) return;
    for (uint32_t c = 0; c < sourceLayout_.channelCount; ++c)
      sourceLayout_.channel[c].address = reinterpret_cast<uint64_t>(source + c);
    for (uint32_t c = 0; c < destinationLayout_.channelCount; ++c)
      destinationLayout_.channel[c].address = reinterpret_cast<uint64_t>(destination + c);
    transform_->ConvertDescriptors(sourceLayout_, destinationLayout_, 1, count, 0);
  });
}

}  // namespace zol
