#include "synthesis/v2_restriction.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>

#include "core/exception.h"
#include "core/globals.h"
#include "core/options.h"
#include "core/pooled.h"
#include "core/root.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "synthesis/device_link_writer.h"
#include "synthesis/model_extraction.h"
#include "transform/transform.h"
#include "transform/transform_services.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kMonitor = FourCC("mntr");
constexpr uint32_t kPrinter = FourCC("prtr");
constexpr uint32_t kScanner = FourCC("scnr");
constexpr uint32_t kRelative = 1;
constexpr uint32_t kIntentCount = 3;
constexpr uint32_t kGamutKind = 1;

// The gamut table: 17 points per PCS axis, one 16-bit output.
constexpr uint32_t kGamutGrid = 17;
constexpr uint32_t kGamutNodes = kGamutGrid * kGamutGrid * kGamutGrid;
constexpr uint16_t kOutOfGamut = 0xFFFF;
// Lab input curves in the legacy 16-bit Lab encoding, one entry past the 8-bit range.
constexpr uint32_t kLabCurveEntries = 258;
constexpr double kLabCurveScales[3] = {257.0 / 256.0, 65535.0 / 65536.0, 65535.0 / 65536.0};
// The output curve is a step: any sampled value from the middle up reads as out of gamut.
constexpr uint32_t kGamutOutputEntries = 64;
// The colorant matrix is stored in s15Fixed16.
constexpr double kColorantQuantum = 65536.0;

uint32_t MajorVersion(const ZOLProfile* p) { return p->Header().version >> 24; }

bool IsOneOf(uint32_t v, std::initializer_list<uint32_t> set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// The source header, restricted to version 2, with the class replaced.
ZOLProfileHeader RestrictedHeader(ZOLProfile* profile, uint32_t deviceClass) {
  ZOLProfileHeader h = profile->Header();
  RestrictHeaderToV2(&h);
  h.deviceClass = deviceClass;
  return h;
}

int32_t RoundHalfAway(double v) {
  return int32_t(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

// A curve of count 2-byte entries owned by the description.
uint16_t* NewCurve(ZOLGlobals* context, ProfileCurveTable* table, uint32_t count) {
  context->FreeBuffer(table->entries);
  table->entries = nullptr;
  table->count = 0;
  auto* entries = static_cast<uint16_t*>(context->AllocBuffer(sizeof(uint16_t) * count));
  table->entries = entries;
  table->bytesPerEntry = 2;
  table->count = count;
  return entries;
}

// The elements of one direction: the sampled tables of the three intents, written as few
// elements as their equality allows. Element k holds intent k unless an earlier one equals it.
class IntentElements {
 public:
  IntentElements(const char* prefix, ProfileLutDescription* const descriptions[kIntentCount]) {
    char name[5] = {prefix[0], prefix[1], prefix[2], '0', 0};
    tags_[0].emplace(FourCCFromText(name));
    tags_[0]->SetFromLutDescription(*descriptions[0]);
    for (uint32_t intent = 1; intent < kIntentCount; ++intent) {
      name[3] = char('0' + intent);
      const uint32_t signature = FourCCFromText(name);
      uint32_t same = intent;
      for (uint32_t earlier = 0; earlier < intent && same == intent; ++earlier)
        if (tags_[earlier] && *descriptions[intent] == *descriptions[earlier]) same = earlier;
      if (same != intent) {
        tags_[same]->AddSignature(signature);
      } else {
        tags_[intent].emplace(signature);
        tags_[intent]->SetFromLutDescription(*descriptions[intent]);
      }
    }
  }

  void AddTo(CProfileWriter& writer) {
    for (auto& tag : tags_)
      if (tag) writer.AddTag(&*tag);
  }

 private:
  std::optional<CTransformTag> tags_[kIntentCount];
};

}  // namespace

bool IsRestrictableProfile(ZOLProfile* profile) {
  const ZOLProfileHeader& h = profile->Header();
  const uint32_t major = MajorVersion(profile);
  if (major < 2 || major > 4) return false;
  if (!IsOneOf(h.deviceClass, {kMonitor, kPrinter, kScanner, FourCC("spac")})) return false;
  if (!IsOneOf(h.colorSpace, {FourCC("CMYK"), kGray, kLab, FourCC("RGB ")})) return false;
  return profile->IsInputCapable();
}

void BuildV2GamutDescription(ZOLProfile* profile, ProfileLutDescription& out) {
  ZOLGlobals* context = profile->Owner();
  const uint32_t pcs = profile->Header().pcs;
  const bool lab = pcs == kLab;
  out.inputSpace = pcs;
  out.outputSpace = kGray;
  out.inputChannels = 3;
  out.outputChannels = 1;
  out.gridPoints = kGamutGrid;
  out.precision = 2;
  context->FreeBuffer(out.clut);
  out.clut = nullptr;
  auto* clut = static_cast<uint16_t*>(context->AllocBuffer(sizeof(uint16_t) * kGamutNodes));
  out.clut = clut;

  ZOLProfileRef reference(lab ? MakeBuiltInLabD50Profile(context, 0)
                              : MakeBuiltInPCSXYZProfile(context));
  if (!reference) Throw(kErrUPro);
  ZOLTransformBuildOptions options;
  options.rle = 1;
  ZOLTransformRef test(
      BuildColorTransform(reference.get(), profile, kRelative, options, 0, 0, kGamutKind));
  // Locked while it is sampled, so that purging cannot take its tables in between.
  ZOLPooledLockGuard pinned(test.get());
  const double fullScale = lab ? 32768.0 : 65535.0;
  uint16_t level[kGamutGrid];
  for (uint32_t n = 0; n < kGamutGrid; ++n)
    level[n] = uint16_t(RoundHalfAway(n * fullScale / (kGamutGrid - 1)));
  uint16_t row[4 * kGamutGrid];
  uint8_t inGamut[kGamutGrid];
  uint32_t node = 0;
  for (uint32_t first = 0; first < kGamutGrid; ++first) {
    for (uint32_t second = 0; second < kGamutGrid; ++second) {
      for (uint32_t third = 0; third < kGamutGrid; ++third) {
        row[4 * third + 0] = 0;
        row[4 * third + 1] = level[first];
        row[4 * third + 2] = level[second];
        row[4 * third + 3] = level[third];
      }
      test->ConvertPacked(row, inGamut, kGamutGrid, lab ? packing::kPLAB : packing::kPXYZ,
                          packing::kG8K0, 0);
      for (uint32_t third = 0; third < kGamutGrid; ++third)
        clut[node++] = inGamut[third] < 128 ? kOutOfGamut : 0;
    }
  }

  if (lab) {
    for (uint32_t c = 0; c < 3; ++c) {
      uint16_t* e = NewCurve(context, &out.inputCurves[c], kLabCurveEntries);
      for (uint32_t k = 0; k < kLabCurveEntries; ++k) {
        const double v = RoundHalfAway(k / double(kLabCurveEntries - 1) * kLabCurveScales[c] * 65535.0);
        e[k] = uint16_t(std::clamp(v, 0.0, 65535.0));
      }
    }
  }
  uint16_t* step = NewCurve(context, &out.outputCurves[0], kGamutOutputEntries);
  for (uint32_t k = 0; k < kGamutOutputEntries; ++k)
    step[k] = k < kGamutOutputEntries / 2 ? 0 : 0xFFFF;
}

ZOLProfile* BuildV2InputProfile(ZOLProfile* profile) {
  ZOLGlobals* context = profile->Owner();
  ProfileLutDescription forward(context);
  if (!ExtractLutDescription(profile, kRelative, 1, &forward)) return nullptr;
  CProfileWriter writer(context, RestrictedHeader(profile, kScanner));
  CTransformTag a2b(FourCC("A2B0"));
  a2b.SetFromLutDescription(forward);
  writer.AddTag(&a2b);
  return FinishModifiedProfile(writer, profile);
}

ZOLProfile* BuildV2OutputProfile(ZOLProfile* profile) {
  ZOLGlobals* context = profile->Owner();
  std::optional<ProfileLutDescription> forward[kIntentCount], reverse[kIntentCount];
  ProfileLutDescription* forwardOnes[kIntentCount];
  ProfileLutDescription* reverseOnes[kIntentCount];
  for (uint32_t intent = 0; intent < kIntentCount; ++intent) {
    forwardOnes[intent] = &forward[intent].emplace(context);
    if (!ExtractLutDescription(profile, intent, 1, forwardOnes[intent])) return nullptr;
  }
  for (uint32_t intent = 0; intent < kIntentCount; ++intent) {
    reverseOnes[intent] = &reverse[intent].emplace(context);
    if (!ExtractLutDescription(profile, intent, 0, reverseOnes[intent])) return nullptr;
  }
  ProfileLutDescription gamut(context);
  BuildV2GamutDescription(profile, gamut);

  CProfileWriter writer(context, RestrictedHeader(profile, kPrinter));
  IntentElements a2b("A2B", forwardOnes);
  IntentElements b2a("B2A", reverseOnes);
  CTransformTag gamt(FourCC("gamt"));
  gamt.SetFromLutDescription(gamut);
  a2b.AddTo(writer);
  b2a.AddTo(writer);
  writer.AddTag(&gamt);
  return FinishModifiedProfile(writer, profile);
}

ZOLProfile* BuildMatrixTRCProfile(ZOLProfile* profile, const ProfileMatrixTRC& model,
                                  uint32_t deviceClass) {
  ZOLProfileHeader h = RestrictedHeader(profile, deviceClass);
  h.pcs = kXYZ;
  CProfileWriter writer(profile->Owner(), h);
  // The model's rows are the colorants; the tags hold the columns of the rounded matrix.
  ICC3by4Matrix colorants;
  colorants.SetFromColumns(&model.matrix[0][0]);
  colorants.RoundWithCarry(kColorantQuantum);
  const auto& m = colorants.m;
  CXYZTag red(FourCC("rXYZ"), m[0][0], m[1][0], m[2][0]);
  CXYZTag green(FourCC("gXYZ"), m[0][1], m[1][1], m[2][1]);
  CXYZTag blue(FourCC("bXYZ"), m[0][2], m[1][2], m[2][2]);
  writer.AddTag(&red);
  writer.AddTag(&green);
  writer.AddTag(&blue);
  const bool shared = model.trc[0] == model.trc[1] && model.trc[0] == model.trc[2];
  CTRCTag sharedTrc(FourCC("rTRC"), FourCC("gTRC"), FourCC("bTRC"));
  CTRCTag trc[3] = {CTRCTag(FourCC("rTRC")), CTRCTag(FourCC("gTRC")), CTRCTag(FourCC("bTRC"))};
  if (shared) {
    sharedTrc.SetCurve(&model.trc[0], 0.0);
    writer.AddTag(&sharedTrc);
  } else {
    for (int c = 0; c < 3; ++c) {
      trc[c].SetCurve(&model.trc[c], 0.0);
      writer.AddTag(&trc[c]);
    }
  }
  return FinishModifiedProfile(writer, profile);
}

ZOLProfile* BuildGrayTRCProfile(ZOLProfile* profile, const ProfileGrayTRC& model,
                                uint32_t deviceClass) {
  ZOLProfileHeader h = RestrictedHeader(profile, deviceClass);
  h.pcs = kXYZ;
  CProfileWriter writer(profile->Owner(), h);
  CTRCTag trc(FourCC("kTRC"));
  trc.SetCurve(&model.trc, 0.0);
  writer.AddTag(&trc);
  return FinishModifiedProfile(writer, profile);
}

ZOLProfile* BuildV2Profile(ZOLGlobals* context, ZOLProfile* profile) {
  const ZOLProfileHeader& h = profile->Header();
  ZOLProfile* made = nullptr;
  if (h.colorSpace == kGray) {
    ProfileGrayTRC model(context);
    if (ExtractGrayTRC(profile, kRelative, &model))
      made = BuildGrayTRCProfile(profile, model, h.deviceClass == kMonitor ? kMonitor : kPrinter);
  } else if (IsOneOf(h.colorSpace, {FourCC("CMYK"), FourCC("3CLR"), FourCC("4CLR"), kLab,
                                    FourCC("RGB "), kXYZ, FourCC("YCbr")})) {
    made = profile->IsOutputCapable() ? BuildV2OutputProfile(profile)
                                      : BuildV2InputProfile(profile);
  }
  if (!made) Throw(kErrUPro);
  return made;
}

uint32_t RunRestriction(ZOLGlobals* context, ZOLProfile* handle, ZOLProfile** out,
                        uint32_t* unchanged, const ZOLOptionList* options,
                        RestrictionTest usableAsIs, RestrictionTest restrictable,
                        RestrictionBuilder build) noexcept {
  if (out) *out = nullptr;
  try {
    ZOLProfile* profile = nullptr;
    try {
      profile = ValidatedHandle<ZOLProfile>(handle, context);
    } catch (const ZOLException& e) {
      return e.code;
    }
    ZOLLockGuard lock(context->EngineLock());
    // Applied for their validation only: no option changes a restricted profile.
    ZOLOptions callOptions = context->options;
    try {
      callOptions.Apply(context, options);
    } catch (const ZOLException& e) {
      return e.code;
    }
    try {
      if (usableAsIs(profile)) {
        if (unchanged) *unchanged = 1;
        if (out) {
          profile->AddRef();
          *out = profile;
        }
        return kOK;
      }
      if (unchanged) *unchanged = 0;
      if (!restrictable(profile)) return kErrUPro;
      if (out) *out = build(context, profile);
      return kOK;
    } catch (const ZOLException& e) {
      if (out) *out = nullptr;
      return IsResourceFailure(e.code) ? e.code : kErrUPro;
    }
  } catch (...) {
    if (out) *out = nullptr;
    return kErrGen;
  }
}

uint32_t RestrictV2Profile(ZOLGlobals* context, ZOLProfile* profile, ZOLProfile** out,
                           uint32_t* unchanged, const ZOLOptionList* options) {
  return RunRestriction(
      context, profile, out, unchanged, options,
      [](ZOLProfile* p) { return MajorVersion(p) == 2; }, IsRestrictableProfile, BuildV2Profile);
}

}  // namespace zol
