// Facts about a profile that transform building, matching, queries and the profile database
// ask again and again: colorants, the directions it can be used in, its kind of model, whether
// it is scene-referred or over range, and the answers of the expensive tests, which are kept in
// the profile's cache fields. A loaded profile never changes, so a kept answer stays true; an
// error while answering leaves the cache empty and the next request tries again.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/exception.h"
#include "core/globals.h"
#include "core/string.h"
#include "profile/big_endian.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "profile/tag_model_services.h"
#include "synthesis/synthesis_services.h"
#include "transform/transform_services.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Zero is the unknown state, so the tri-state fields of a new profile, which start at 0, need no
// set-up before CachedTriState uses them.
constexpr uint32_t kTriUnknown = 0;
constexpr uint32_t kTriYes = 1;
constexpr uint32_t kTriNo = 2;

// 'clrt': type, reserved, count, then per colorant 32 name bytes and three u16 PCS values.
constexpr uint32_t kColorantHeader = 12;
// 32 name bytes plus three u16 values: 32 + 3 * 2 = 38.
constexpr uint32_t kColorantRecord = 38;
constexpr uint32_t kColorantNameBytes = 32;
// Bounds the stack buffers for records, PCS pixels and device pixels below. It matches 'FCLR', the
// largest space in FullColorantLayout, so raising one means extending the other.
constexpr uint32_t kMaxColorants = 15;

constexpr int32_t kOneS15Fixed16 = 0x10000;
constexpr uint32_t kOverRangeCode = FourCC("mwpy");

// The rendering intent of a profile's header where it selects behaviour: the four ICC intents
// as they are, anything else as perceptual (0).
uint32_t HeaderIntent(const ZOLProfile* profile) {
  const uint32_t intent = profile->Header().intent;
  return intent <= 3 ? intent : 0;
}

// The options of the helper transforms that the profile model builds: relative colorimetric,
// every option off except run-length, the built-in engine, a colour transform.
ZOLTransform* BuildToLabD50(ZOLProfile* source) {
  // Held by a reference so that the built-in profile is released on every way out, also when
  // building the transform throws.
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(source->Owner(), 0));
  if (!lab) Throw(kErrUPrC);
  ZOLTransformBuildOptions options;
  options.rle = 1;
  return BuildColorTransform(source, lab.get(), 1, options, 0, 0, 0);
}

// The array reference admits only literals of exactly four characters plus the terminator, so a
// mistyped tag length fails to compile.
bool HasTag(const ZOLProfile* profile, const char (&signature)[5]) {
  return profile->FindTagEntry(FourCCFromText(signature)) != nullptr;
}

bool HasAny(const ZOLProfile* profile, std::initializer_list<uint32_t> signatures) {
  for (uint32_t s : signatures)
    if (profile->FindTagEntry(s)) return true;
  return false;
}

// Tests presence only. Tag types and sizes are left to whoever reads the tags, as IsOutputCapable
// does for the three XYZ columns.
bool HasMatrixAndTRCTags(const ZOLProfile* profile) {
  for (const char* s : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"})
    if (!profile->FindTagEntry(FourCCFromText(s))) return false;
  return true;
}

bool IsDeviceClass(const ZOLProfile* profile, std::initializer_list<uint32_t> classes) {
  for (uint32_t c : classes)
    if (profile->Header().deviceClass == c) return true;
  return false;
}

constexpr uint32_t kA2B0 = FourCC("A2B0"), kA2B1 = FourCC("A2B1"), kA2B2 = FourCC("A2B2");
constexpr uint32_t kB2A0 = FourCC("B2A0"), kB2A1 = FourCC("B2A1"), kB2A2 = FourCC("B2A2");

// Answers a cached tri-state, computing and storing it when it is still unknown.
template <class Test>
bool CachedTriState(uint32_t& state, Test&& test) {
  // The state is assigned only after test returns, so an exception passes through with the state
  // still unknown.
  if (state == kTriUnknown) state = test() ? kTriYes : kTriNo;
  return state == kTriYes;
}

// The 8-bit input layout in which 255 is the full colorant, per colour space.
uint32_t FullColorantLayout(uint32_t space) {
  struct Layout {
    uint32_t space;
    uint32_t packing;
  };
  static constexpr Layout kLayouts[] = {
      {FourCC("GRAY"), FourCC("g8w0")}, {FourCC("RGB "), FourCC("rgb ")},
      {FourCC("CMYK"), FourCC("cmyw")}, {FourCC("2CLR"), FourCC("2clr")},
      {FourCC("3CLR"), FourCC("3clr")}, {FourCC("4CLR"), FourCC("4clr")},
      {FourCC("5CLR"), FourCC("5clr")}, {FourCC("6CLR"), FourCC("6clr")},
      {FourCC("7CLR"), FourCC("7clr")}, {FourCC("8CLR"), FourCC("8clr")},
      {FourCC("9CLR"), FourCC("9clr")}, {FourCC("ACLR"), FourCC("Aclr")},
      {FourCC("BCLR"), FourCC("Bclr")}, {FourCC("CCLR"), FourCC("Cclr")},
      {FourCC("DCLR"), FourCC("Dclr")}, {FourCC("ECLR"), FourCC("Eclr")},
      {FourCC("FCLR"), FourCC("Fclr")},
  };
  for (const Layout& l : kLayouts)
    if (l.space == space) return l.packing;
  // 0 means that the space has no layout here, for example Lab; GetColorants turns it into an
  // error.
  return 0;
}

// Cuts a name that is too long and always terminates it.
void SetName(ZOLProfileColorant& entry, const char* name) {
  std::snprintf(entry.name, sizeof entry.name, "%s", name);
}

}  // namespace

bool ZOLProfile::ReadColorantTable(ZOLProfileColorants* out) {
  const ZOLProfileTagEntry* e = FindTagEntry(FourCC("clrt"));
  // The count lies in bytes 8 to 11 of the tag, so a tag shorter than 12 bytes must be turned away
  // before the read.
  if (!e || e->size < kColorantHeader) return false;
  if (GetTagType(FourCC("clrt")) != FourCC("clrt")) return false;
  uint8_t countBytes[4];
  Read(e->offset + 8, sizeof countBytes, countBytes);
  const uint64_t count = LoadBE32(countBytes);
  // The upper limit must be tested before the records are read, because it is what keeps them
  // within the fixed buffers. GetChannelCount throws for a colour space without a known count, so
  // such a profile fails here instead of answering false.
  if (count != GetChannelCount() || count > kMaxColorants) return false;
  // Four colorants, for example, need 38 * 4 + 12 = 164 bytes; a longer tag is accepted and its
  // tail ignored.
  if (uint64_t(e->size) < kColorantRecord * count + kColorantHeader) return false;

  uint8_t records[kColorantRecord * kMaxColorants];
  Read(e->offset + kColorantHeader, kColorantRecord * count, records);
  uint16_t pcs[kMaxColorants][4] = {};
  // The first write to out. Each check that answers false has to stay above this line, since
  // callers rely on out being untouched then.
  out->count = uint32_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = records + kColorantRecord * i;
    std::memcpy(out->entries[i].name, r, kColorantNameBytes);
    // A stored name may fill all 32 bytes without a terminator, so the last byte is given up for
    // one.
    out->entries[i].name[kColorantNameBytes - 1] = 0;
    // Word 0 of each pixel stays 0 as the pad, which lets the same array be handed to
    // ConvertPacked as it is.
    for (int c = 0; c < 3; ++c) pcs[i][1 + c] = LoadBE16(r + kColorantNameBytes + 2 * c);
  }
  if (Header().pcs == FourCC("XYZ ")) {
    // 'PXYZ' pixels: a pad word, then X, Y, Z, converted to 'plab' through Lab D50.
    ZOLProfileRef xyz(MakeBuiltInPCSXYZProfile(Owner()));
    ZOLProfileRef lab(MakeBuiltInLabD50Profile(Owner(), 0));
    if (!xyz || !lab) Throw(kErrUPrC);
    ZOLTransformBuildOptions options;
    options.rle = 1;
    ZOLTransformRef t(BuildColorTransform(xyz.get(), lab.get(), 1, options, 0, 0, 0));
    for (uint32_t i = 0; i < count; ++i)
      t->ConvertPacked(pcs[i], out->entries[i].lab, 1, FourCC("PXYZ"), FourCC("plab"), 0);
  } else {
    // Rounds 16 bits to 8: 255 * 257 = 65535, so 65535 gives 255, 128 gives 0 and 129 gives 1. The
    // values are taken as Lab already, so no transform is needed.
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) out->entries[i].lab[1 + c] = uint8_t((pcs[i][1 + c] + 128) / 257);
  }
  return true;
}

void ZOLProfile::GetColorants(ZOLProfileColorants* out) {
  // The table is tried before the class test, so an abstract or link profile that carries a usable
  // 'clrt' still gets an answer; only without one does it fail.
  if (ReadColorantTable(out)) return;
  if (IsDeviceClass(this, {FourCC("abst"), FourCC("link")})) Throw(kErrBPro);
  const uint32_t count = GetChannelCount();
  out->count = count;
  const uint32_t space = Header().colorSpace;
  static const char* const kCMYK[] = {"Cyan", "Magenta", "Yellow", "Black"};
  static const char* const kRGB[] = {"Red", "Green", "Blue"};
  // Names come from the channel order of the space. Spaces without fixed names count from 1, so
  // the second channel of a '5CLR' profile is "Colorant 2".
  for (uint32_t i = 0; i < count; ++i) {
    ZOLProfileColorant& entry = out->entries[i];
    if (space == FourCC("CMYK"))
      SetName(entry, kCMYK[i]);
    else if (space == FourCC("GRAY"))
      SetName(entry, "Gray");
    else if (space == FourCC("RGB "))
      SetName(entry, kRGB[i]);
    else
      std::snprintf(entry.name, sizeof entry.name, "Colorant %u", i + 1);
  }
  // Also protects the pixel buffer below: a space with a layout has at most 15 channels.
  const uint32_t layout = FullColorantLayout(space);
  if (!layout) Throw(kErrUSpc);
  ZOLTransformRef t(BuildToLabD50(this));
  for (uint32_t i = 0; i < count; ++i) {
    // A fresh zeroed pixel each time, so that just one colorant is full: for CMYK and i = 1 it
    // starts 0, 255, 0, 0 and gives the Lab value of magenta.
    uint8_t pixel[kMaxColorants] = {};
    pixel[i] = 255;
    t->ConvertPacked(pixel, out->entries[i].lab, 1, layout, FourCC("plab"), 0);
  }
}

bool ZOLProfile::IsInputCapable() {
  // These classes hold one transform, under 'A2B0'; the other intents' tags do not count for them.
  if (IsDeviceClass(this, {FourCC("abst"), FourCC("link")})) return HasTag(this, "A2B0");
  if (!IsDeviceClass(this, {FourCC("mntr"), FourCC("prtr"), FourCC("scnr"), FourCC("spac")}))
    return false;
  // One table of any intent is enough. The matrix and curve tags matter only when there is none.
  if (HasAny(this, {kA2B0, kA2B1, kA2B2})) return true;
  const uint32_t space = Header().colorSpace;
  if (space == FourCC("RGB ") && Header().pcs == FourCC("XYZ ") && HasMatrixAndTRCTags(this))
    return true;
  return space == FourCC("GRAY") && HasTag(this, "kTRC");
}

bool ZOLProfile::IsOutputCapable() {
  if (!IsDeviceClass(this, {FourCC("mntr"), FourCC("prtr"), FourCC("scnr"), FourCC("spac")}))
    return false;
  // With a table the matrix is not used for output, so it is not tested for an inverse.
  if (HasAny(this, {kB2A0, kB2A1, kB2A2})) return true;
  const uint32_t space = Header().colorSpace;
  if (space == FourCC("RGB ") && Header().pcs == FourCC("XYZ ") && HasMatrixAndTRCTags(this)) {
    // Output goes through the inverse of the colorant matrix; any error here answers false.
    try {
      int32_t columns[3][3];
      const char* const kTags[] = {"rXYZ", "gXYZ", "bXYZ"};
      for (int c = 0; c < 3; ++c)
        if (!ReadXYZTag(FourCCFromText(kTags[c]), columns[c])) return false;
      // Each XYZ tag is one column, hence the swapped indices: 'rXYZ' fills m[0][0], m[1][0] and
      // m[2][0]. The common divisor scales all elements alike and does not decide whether the
      // matrix is singular.
      ICC3by4Matrix matrix;
      for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) matrix.m[row][c] = columns[c][row] / 131070.0;
      return matrix.Invert();
    } catch (...) {
      // Catches a too short XYZ tag, but a passing resource failure as well. The answer is not
      // cached, so a later call tests again.
      return false;
    }
  }
  return space == FourCC("GRAY") && HasTag(this, "kTRC");
}

// Decided by the absence of lookup tables alone; it does not show that the matrix and curve tags
// are present.
bool ZOLProfile::IsMatrixTRCRGB() {
  return Header().colorSpace == FourCC("RGB ") &&
         !HasAny(this, {kA2B0, kA2B1, kA2B2, kB2A0, kB2A1, kB2A2});
}

bool ZOLProfile::IsTRCGray() {
  return Header().colorSpace == FourCC("GRAY") &&
         !HasAny(this, {kA2B0, kA2B1, kA2B2, kB2A0, kB2A1, kB2A2});
}

// Masks out the first character, so '2CLR' and 'FCLR' both match.
bool ZOLProfile::IsNColor() { return (Header().colorSpace & 0xFFFFFFu) == (FourCC("_CLR") & 0xFFFFFFu); }

bool ZOLProfile::IsFlatXYZ() {
  // The cheap colour space test comes first, so other profiles need no fingerprint for this
  // answer.
  return Header().colorSpace == FourCC("XYZ ") &&
         GetFingerprint() == Owner()->FlatXYZFingerprint();
}

bool ZOLProfile::IsSceneReferred() {
  if (Header().colorSpace != FourCC("RGB ")) return false;
  const ZOLProfileTagEntry* ciis = FindTagEntry(FourCC("ciis"));
  // Type, reserved bytes and one signature make exactly 12 bytes. A well-formed tag settles the
  // question either way, even against an over-range white point; one of another size or type is
  // passed over and the later tests decide.
  if (ciis && ciis->size == 12 && GetTagType(FourCC("ciis")) == FourCC("sig ")) {
    uint8_t bytes[4];
    Read(ciis->offset + 8, sizeof bytes, bytes);
    const uint32_t s = LoadBE32(bytes);
    return s == FourCC("scoe") || s == FourCC("sape") || s == FourCC("fpce");
  }
  if (GetOverRangeCode() != 0) return true;
  // An error from a missing or unreadable description passes on to the caller and is not taken as
  // a no.
  ZOLStringRef description(GetDescription());
  const char* ascii = description->ASCII();
  if (!ascii) return false;
  // Only the start has to match, so a description with further text after "SDTV PAL" counts too.
  for (const char* prefix : {"HDTV (Rec. 709)", "SDTV NTSC", "SDTV PAL"})
    if (std::strncmp(ascii, prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

uint32_t ZOLProfile::GetOverRangeCode() {
  int32_t white[3];
  GetMediaWhitePoint(white);
  // Strictly above: a Y of exactly 65536 answers 0, 65537 answers the code.
  return white[1] > kOneS15Fixed16 ? kOverRangeCode : 0;
}

bool ZOLProfile::IsZeroWhite() {
  return CachedTriState(zeroIsWhite, [&] {
    const uint32_t space = Header().colorSpace;
    if (space == FourCC("CMYK")) return true;
    // Goes through the single gray entry, so it replaces an answer kept there for another intent
    // or option.
    if (space == FourCC("GRAY")) return IsGrayInverted(0, 0);
    if (space != FourCC("3CLR") && space != FourCC("4CLR") && space != FourCC("YCbr"))
      return false;
    // Two pixels, every channel 0 and every channel full, converted to Lab.
    const bool four = space == FourCC("4CLR");
    uint16_t zero[4] = {0, 0, 0, 0};
    uint16_t full[4] = {32768, 32768, 32768, 32768};
    if (!four) full[0] = 0;  // the pad word of 'pABC'
    const uint32_t layout = four ? FourCC("ABCD") : FourCC("pABC");
    uint16_t labZero[4] = {}, labFull[4] = {};
    ZOLTransformRef t(BuildToLabD50(this));
    t->ConvertPacked(zero, labZero, 1, layout, FourCC("PLAB"), 0);
    t->ConvertPacked(full, labFull, 1, layout, FourCC("PLAB"), 0);
    // Word 1 is L*, after the pad. Zero is white when no colorant is lighter than full colorant;
    // equal values answer no.
    return labZero[1] > labFull[1];
  });
}

bool ZOLProfile::IsGrayInverted(uint32_t intent, uint32_t option) {
  if (grayInverted != kTriUnknown && grayInvertedIntent == intent &&
      grayInvertedOption == option)
    return grayInverted == kTriYes;
  // Runs before any cache field changes, so if it throws, the earlier answer and its intent and
  // option still belong together.
  const bool inverted = IsGrayProfileInverted(this, intent, option);
  grayInverted = inverted ? kTriYes : kTriNo;
  grayInvertedIntent = intent;
  grayInvertedOption = option;
  return inverted;
}

namespace {

template <class Detect>
uint16_t CachedBlackPoint(ZOLProfile* profile, ZOLProfile::BlackPointCache& cache,
                          uint32_t intent, uint32_t first, uint32_t second, Detect&& detect) {
  // Resolved before the lookup, so that 4 and the header's own intent share one entry, and a
  // header intent of 3 also takes the early return below.
  if (intent == 4) intent = HeaderIntent(profile);
  if (intent == 3) return 0;  // absolute colorimetric keeps the black as it is
  // One entry per direction: all three inputs must match, and a different combination replaces it.
  if (cache.valid && cache.intent == intent && cache.firstOption == first &&
      cache.secondOption == second)
    return cache.blackL;
  const uint16_t black = detect(profile, intent, first, second);
  cache.valid = 1;
  cache.blackL = black;
  cache.intent = intent;
  cache.firstOption = first;
  cache.secondOption = second;
  return black;
}

}  // namespace

uint16_t ZOLProfile::GetSourceBlackPoint(uint32_t intentWord, uint32_t firstOption,
                                         uint32_t secondOption) {
  // The low three bits are the source's intent: 0x8201 gives 1 here and 2 for the destination.
  return CachedBlackPoint(this, sourceBlackPoint, intentWord & 7, firstOption, secondOption,
                          DetectSourceBlackPoint);
}

uint16_t ZOLProfile::GetDestinationBlackPoint(uint32_t intentWord, uint32_t firstOption,
                                              uint32_t secondOption) {
  // Bit 15 marks a transform with two intents; bits 8 to 10 are then the destination's.
  const uint32_t intent = (intentWord & 0x8000u) ? (intentWord >> 8) & 7 : intentWord;
  return CachedBlackPoint(this, destinationBlackPoint, intent, firstOption, secondOption,
                          DetectDestinationBlackPoint);
}

bool ZOLProfile::IsColorMatchRGBLike() {
  return CachedTriState(likeColorMatchRGB, [&] { return IsLikeColorMatchRGB(this); });
}

bool ZOLProfile::IsSRGBLike() {
  return CachedTriState(likeSRGB, [&] { return IsLikeSRGB(this); });
}

bool ZOLProfile::CanSimulatePaperWhite() {
  // The qualifier is needed because the member of the same name hides the free function inside the
  // class.
  return CachedTriState(canSimulatePaperWhite, [&] { return zol::CanSimulatePaperWhite(this); });
}

bool ZOLProfile::CanSimulateInkBlack() {
  return CachedTriState(canSimulateInkBlack, [&] { return CanSimulateBlackInk(this); });
}

bool ZOLProfile::IsValidMonitorProfile() {
  return CachedTriState(validMonitorProfile, [&] { return zol::IsValidMonitorProfile(this); });
}

}  // namespace zol
