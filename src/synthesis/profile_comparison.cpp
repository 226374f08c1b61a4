#include "synthesis/profile_comparison.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exception.h"
#include "core/globals.h"
#include "core/root.h"
#include "core/string.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "synthesis/calrgb_arithmetic.h"
#include "synthesis/model_extraction.h"
#include "synthesis/synthesis_services.h"
#include "transform/transform.h"
#include "transform/transform_services.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kCMYKSpace = FourCC("CMYK");
constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kRelative = 1;
constexpr uint32_t kPerceptual = 0;
// 2 % of 32768.
constexpr int32_t kTolerance = 655;

// A transform with every option at its default, the built-in engine, a colour transform.
ZOLTransform* PlainTransform(ZOLProfile* from, ZOLProfile* to, uint32_t intent) {
  ZOLTransformBuildOptions options;
  options.rle = 1;
  return BuildColorTransform(from, to, intent, options, 0, 0, 0);
}

// The 8-bit table variant of the built-in Lab D50 profile.
ZOLProfile* LabD50(ZOLGlobals* context) { return MakeBuiltInLabD50Profile(context, 0); }

uint32_t OutputPacking(uint32_t space) {
  switch (space) {
    case kCMYKSpace:
      return packing::kCMYK;
    case kGray:
      return packing::kG15K;
    case kLab:
      return packing::kPLAB;
    case kRGB:
      return packing::kPRGB;
    case kXYZ:
      return packing::kPXYZ;
    default:
      return 0;
  }
}

uint32_t WordsPerPixel(uint32_t packing) { return packing == packing::kG15K ? 1 : 4; }

// Runs one batch of samples through both transforms and compares the outputs.
bool BatchEqual(ZOLTransform* a, ZOLTransform* b, const void* input, uint32_t count,
                uint32_t inputPacking, uint32_t outputPacking, uint32_t outputSpace) {
  if (!outputPacking) return false;
  const size_t words = size_t(WordsPerPixel(outputPacking)) * count;
  std::vector<uint16_t> outA(words), outB(words);
  a->ConvertPacked(input, outA.data(), count, inputPacking, outputPacking, 0);
  b->ConvertPacked(input, outB.data(), count, inputPacking, outputPacking, 0);
  return !CompareSamples(outA.data(), outB.data(), outputSpace, int32_t(count));
}

// Holds a transform locked for the length of a comparison.
class Pinned {
 public:
  explicit Pinned(ZOLTransform* t) : t_(t) { t_->Lock(); }
  ~Pinned() { t_->Unlock(); }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  ZOLTransform* t_;
};

bool CompareGraySamples(ZOLTransform* a, ZOLTransform* b, uint32_t outputPacking) {
  uint8_t in[256];
  for (int i = 0; i < 256; ++i) in[i] = uint8_t(i);
  return BatchEqual(a, b, in, 256, packing::kG8K0, outputPacking, a->DestinationSpace());
}

bool CompareThreeChannelSamples(ZOLTransform* a, ZOLTransform* b, uint32_t outputPacking) {
  const uint32_t space = a->SourceSpace();
  const uint32_t inputPacking = space == kRGB   ? packing::kPRGB
                                : space == kXYZ ? packing::kPXYZ
                                                : packing::kPLAB;
  uint16_t level[11];
  for (int k = 0; k <= 10; ++k) level[k] = uint16_t(k * 32768 / 10);
  std::vector<uint16_t> in(4 * 121);
  for (int first = 0; first <= 10; ++first) {
    size_t n = 0;
    for (int second = 0; second <= 10; ++second)
      for (int third = 0; third <= 10; ++third) {
        in[4 * n + 0] = 0;
        in[4 * n + 1] = level[first];
        in[4 * n + 2] = level[second];
        in[4 * n + 3] = level[third];
        ++n;
      }
    if (!BatchEqual(a, b, in.data(), 121, inputPacking, outputPacking, a->DestinationSpace()))
      return false;
  }
  return true;
}

bool CompareCMYKSamples(ZOLTransform* a, ZOLTransform* b, uint32_t outputPacking) {
  uint16_t level[6];
  for (int k = 0; k <= 5; ++k) level[k] = uint16_t(k * 32768 / 5);
  std::vector<uint16_t> in(4 * 216);
  for (int k = 0; k <= 5; ++k) {
    size_t n = 0;
    for (int c = 0; c <= 5; ++c)
      for (int m = 0; m <= 5; ++m)
        for (int y = 0; y <= 5; ++y) {
          in[4 * n + 0] = level[c];
          in[4 * n + 1] = level[m];
          in[4 * n + 2] = level[y];
          in[4 * n + 3] = level[k];
          ++n;
        }
    if (!BatchEqual(a, b, in.data(), 216, packing::kCMYK, outputPacking, a->DestinationSpace()))
      return false;
  }
  return true;
}

// Whether the profile's 'B2A1' is another table than its 'B2A0'.
bool HasOwnColorimetricTable(ZOLProfile* p) {
  const uint32_t b2a1 = p->FindTagOffset(FourCC("B2A1"));
  return b2a1 && b2a1 != p->FindTagOffset(FourCC("B2A0"));
}

// Matches a profile's extracted CalRGB against a reference model.
bool MatchesModel(ZOLProfile* profile, const ZOLSimpleRGB& model, bool roundGammas,
                  const ZOLSimpleRGB* secondTry) {
  ZOLCalRGB calRGB;
  uint32_t exact = 0;
  const uint32_t status = ExtractCalRGB(profile->Owner(), profile, &calRGB, &exact);
  if (status == kErrBPro) return false;
  if (status) Throw(status);
  if (roundGammas &&
      std::all_of(calRGB.gamma, calRGB.gamma + 3, [](double g) { return g >= 2.1 && g <= 2.3; }))
    std::fill(calRGB.gamma, calRGB.gamma + 3, 2.2);
  if (!exact) return false;
  ZOLCalRGB reference;
  if (SimpleRGBToCalRGB(model, &reference) && CalRGBMatches(calRGB, reference)) return true;
  return secondTry && SimpleRGBToCalRGB(*secondTry, &reference) &&
         CalRGBMatches(calRGB, reference);
}

constexpr ZOLSimpleRGB kColorMatchRGB{1.8, 0.63, 0.34, 0.295, 0.605, 0.15, 0.075, 0.3457, 0.3585};
constexpr ZOLSimpleRGB kColorMatchRGBSecondBlue{1.8,   0.63,  0.34,   0.295, 0.605,
                                                0.155, 0.077, 0.3457, 0.3585};
constexpr ZOLSimpleRGB kSRGB{2.2, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};

bool Equivalent(ZOLProfile* a, ZOLProfile* b) {
  if (a == b) return true;
  if (a->Header().colorSpace != b->Header().colorSpace) return false;
  return a->GetFingerprint() == b->GetFingerprint();
}

}  // namespace

bool CompareSamples(const uint16_t* a, const uint16_t* b, uint32_t space, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Gray samples are one word each; the others four.
    if (space == kGray) {
      if (std::abs(int32_t(a[i]) - int32_t(b[i])) > kTolerance) return true;
      continue;
    }
    const int32_t d1 = int32_t(a[4 * i + 1]) - int32_t(b[4 * i + 1]);
    const int32_t d2 = int32_t(a[4 * i + 2]) - int32_t(b[4 * i + 2]);
    const int32_t d3 = int32_t(a[4 * i + 3]) - int32_t(b[4 * i + 3]);
    switch (space) {
      case kCMYKSpace: {
        const int32_t d0 = int32_t(a[4 * i]) - int32_t(b[4 * i]);
        if (std::max({std::abs(d0), std::abs(d1), std::abs(d2), std::abs(d3)}) > kTolerance)
          return true;
        break;
      }
      case kRGB:
        if (std::max({std::abs(d1), std::abs(d2), std::abs(d3)}) > kTolerance) return true;
        break;
      case kLab:
        if (int64_t(d1) * d1 / 6 + int64_t(d2) * d2 + int64_t(d3) * d3 > 65536) return true;
        break;
      default:
        // XYZ outputs have no rule of their own and pass.
        break;
    }
  }
  return false;
}

bool SampledTransformsEqual(ZOLTransform* a, ZOLTransform* b) {
  const uint32_t outputPacking = OutputPacking(a->DestinationSpace());
  Pinned pa(a), pb(b);
  switch (a->SourceSpace()) {
    case kCMYKSpace:
      return CompareCMYKSamples(a, b, outputPacking);
    case kGray:
      return CompareGraySamples(a, b, outputPacking);
    case kLab:
    case kRGB:
    case kXYZ:
      return CompareThreeChannelSamples(a, b, outputPacking);
    default:
      return false;
  }
}

bool ProfilesMatchBySampling(ZOLProfile* a, ZOLProfile* b) {
  if (a->GetFingerprint() == b->GetFingerprint()) return true;
  ZOLGlobals* context = a->Owner();
  ZOLProfileRef lab(LabD50(context));
  {
    ZOLTransformRef ta(PlainTransform(a, lab.get(), kRelative));
    ZOLTransformRef tb(PlainTransform(b, lab.get(), kRelative));
    if (!SampledTransformsEqual(ta.get(), tb.get())) return false;
  }
  if (a->IsOutputCapable() && b->IsOutputCapable()) {
    const uint32_t intent =
        HasOwnColorimetricTable(a) && HasOwnColorimetricTable(b) ? kPerceptual : kRelative;
    ZOLTransformRef ta(PlainTransform(lab.get(), a, intent));
    ZOLTransformRef tb(PlainTransform(lab.get(), b, intent));
    return SampledTransformsEqual(ta.get(), tb.get());
  }
  return true;
}

bool IsLikeColorMatchRGB(ZOLProfile* profile) {
  if (profile->Header().colorSpace != kRGB) return false;
  ZOLProfileRef reference(MakeBuiltInColorMatchRGBProfile(profile->Owner()));
  if (ProfilesMatchBySampling(profile, reference.get())) return true;
  return MatchesModel(profile, kColorMatchRGB, false, &kColorMatchRGBSecondBlue);
}

bool IsLikeSRGB(ZOLProfile* profile) {
  if (profile->Header().colorSpace != kRGB) return false;
  ZOLProfileRef reference(MakeBuiltInSRGBProfile(profile->Owner()));
  if (ProfilesMatchBySampling(profile, reference.get())) return true;
  return MatchesModel(profile, kSRGB, true, nullptr);
}

bool CanSimulateBlackInk(ZOLProfile* profile) {
  return profile->GetSourceBlackPoint(kRelative, 0, 0) > 327;
}

bool CanSimulatePaperWhite(ZOLProfile* profile) {
  int32_t white[3];
  profile->GetMediaWhitePoint(white);
  return white[1] < int32_t(profile->Header().illuminant[1] * 0.99);
}

bool IsValidMonitorProfile(ZOLProfile* profile) {
  const uint32_t space = profile->Header().colorSpace;
  if (!profile->IsInputCapable() || !profile->IsOutputCapable()) return false;
  if (space != kRGB && space != kGray) return false;
  try {
    ZOLStringRef description(profile->GetDescription());
    if (!description.get()) return false;
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    return false;
  }
  ZOLGlobals* context = profile->Owner();
  const uint32_t fingerprint = profile->GetFingerprint();
  if (context->monitorCheckMemo && fingerprint == context->monitorCheckMemo) return false;
  bool pass = false;
  try {
    ZOLProfileRef lab(LabD50(context));
    ZOLTransformRef toDevice(PlainTransform(lab.get(), profile, kRelative));
    ZOLTransformRef toLab(PlainTransform(profile, lab.get(), kRelative));
    Pinned p1(toDevice.get()), p2(toLab.get());
    const uint16_t labWhite[4] = {0, 32768, 16384, 16384};
    uint16_t device[4] = {};
    const uint32_t devicePacking = space == kRGB ? packing::kPRGB : packing::kG15K;
    toDevice->ConvertPacked(labWhite, device, 1, packing::kPLAB, devicePacking, 0);
    pass = space == kRGB ? device[1] >= 31868 && device[2] >= 31868 && device[3] >= 31868
                         : device[0] >= 31868;
    const uint16_t deviceWhite[4] = {space == kRGB ? uint16_t(0) : uint16_t(32768), 32768, 32768,
                                     32768};
    uint16_t backLab[4] = {};
    toLab->ConvertPacked(deviceWhite, backLab, 1, devicePacking, packing::kPLAB, 0);
    pass = pass && backLab[1] >= 31868 && backLab[2] >= 16000 && backLab[2] <= 16768 &&
           backLab[3] >= 16000 && backLab[3] <= 16768;
  } catch (const ZOLException& e) {
    if (IsResourceFailure(e.code)) throw;
    pass = false;
  }
  if (!pass) context->monitorCheckMemo = fingerprint;
  return pass;
}

bool HasPlausibleRGBColorants(ZOLProfile* profile) {
  ZOLProfileRef lab(LabD50(profile->Owner()));
  ZOLTransformRef t(PlainTransform(profile, lab.get(), kRelative));
  Pinned pinned(t.get());
  auto lab8 = [&](uint8_t r, uint8_t g, uint8_t b, uint8_t out[4]) {
    const uint8_t in[4] = {0, r, g, b};
    t->ConvertPacked(in, out, 1, packing::kPrgb, packing::kPlab, 0);
  };
  uint8_t cyan[4], magenta[4], yellow[4], red[4], green[4], blue[4], black[4];
  lab8(0, 255, 255, cyan);
  lab8(255, 0, 255, magenta);
  lab8(255, 255, 0, yellow);
  lab8(255, 0, 0, red);
  lab8(0, 255, 0, green);
  lab8(0, 0, 255, blue);
  lab8(0, 0, 0, black);
  return cyan[2] < 128 && cyan[3] < 128 && magenta[2] > 128 && yellow[3] > 128 &&
         red[2] + red[3] > 128 && green[2] < 128 && blue[3] < 128 && black[1] <= blue[1] &&
         black[2] >= 109 && black[2] <= 147 && black[3] >= 109 && black[3] <= 147;
}

namespace {

// The methods' frame: a null answer 'parm', the profiles validated, the work under the engine
// lock. onError runs for every failure that returns a code.
template <class Work, class OnError>
uint32_t ComparisonFrame(ZOLGlobals* context, uint32_t* answer, Work&& work,
                         OnError&& onError) noexcept {
  if (!answer) return kErrParm;
  try {
    return work();
  } catch (const ZOLException& e) {
    onError();
    return e.code;
  } catch (...) {
    onError();
    return kErrGen;
  }
  (void)context;
}

}  // namespace

uint32_t ProfilesEquivalent(ZOLGlobals* context, ZOLProfile* a, ZOLProfile* b, uint32_t* answer) {
  return ComparisonFrame(
      context, answer,
      [&] {
        ZOLProfile* pa = ValidatedHandle<ZOLProfile>(a, context);
        ZOLProfile* pb = ValidatedHandle<ZOLProfile>(b, context);
        ZOLLockGuard lock(context->EngineLock());
        *answer = Equivalent(pa, pb) ? 1 : 0;
        return kOK;
      },
      [&] { *answer = 0; });
}

uint32_t ProfilesMatch(ZOLGlobals* context, ZOLProfile* a, ZOLProfile* b, uint32_t* answer) {
  return ComparisonFrame(
      context, answer,
      [&] {
        ZOLProfile* pa = ValidatedHandle<ZOLProfile>(a, context);
        ZOLProfile* pb = ValidatedHandle<ZOLProfile>(b, context);
        ZOLLockGuard lock(context->EngineLock());
        uint32_t equivalent = 0;
        const uint32_t status = ProfilesEquivalent(context, a, b, &equivalent);
        if (status) Throw(status);
        if (equivalent) {
          *answer = 1;
          return kOK;
        }
        const uint32_t space = pa->Header().colorSpace;
        if (space != pb->Header().colorSpace) {
          *answer = 0;
          return kOK;
        }
        uint8_t idA[16], idB[16];
        pa->GetOriginalProfileID(idA);
        pb->GetOriginalProfileID(idB);
        if (std::memcmp(idA, idB, sizeof idA) == 0) {
          *answer = 1;
          return kOK;
        }
        const uint32_t key = pa->GetFingerprint();
        uint32_t cached = 0;
        if (pb->FindCachedMatch(key, &cached)) {
          *answer = cached;
          return kOK;
        }
        bool match = false;
        switch (space) {
          case kCMYKSpace:
          case kLab:
          case kXYZ:
            match = ProfilesMatchBySampling(pa, pb);
            break;
          case kGray: {
            const uint32_t ca = pa->Header().deviceClass, cb = pb->Header().deviceClass;
            const uint32_t mntr = FourCC("mntr"), prtr = FourCC("prtr");
            const bool mixed = (ca == mntr && cb == prtr) || (ca == prtr && cb == mntr);
            match = !mixed && ProfilesMatchBySampling(pa, pb);
            break;
          }
          case kRGB:
            match = (pa->IsColorMatchRGBLike() && pb->IsColorMatchRGBLike()) ||
                    (pa->IsSRGBLike() && pb->IsSRGBLike()) || ProfilesMatchBySampling(pa, pb);
            break;
          default:
            match = false;
        }
        pb->CacheMatch(key, match);
        *answer = match ? 1 : 0;
        return kOK;
      },
      [&] { *answer = 0; });
}

uint32_t QueryProfile(ZOLGlobals* context, ZOLProfile* profile, uint32_t query,
                      uint32_t* answer) {
  return ComparisonFrame(
      context, answer,
      [&]() -> uint32_t {
        ZOLProfile* p = ValidatedHandle<ZOLProfile>(profile, context);
        ZOLLockGuard lock(context->EngineLock());
        bool result = false;
        switch (query) {
          case FourCC("enW0"):
            result = p->IsZeroWhite();
            break;
          case FourCC("spIK"):
            result = p->CanSimulateInkBlack();
            break;
          case FourCC("spPW"):
            result = p->CanSimulatePaperWhite();
            break;
          case FourCC("vMon"):
            result = p->IsValidMonitorProfile();
            break;
          default:
            return kErrUQry;
        }
        *answer = result ? 1 : 0;
        return kOK;
      },
      [] {});
}

}  // namespace zol
