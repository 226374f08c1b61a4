/*
 * Turns two profiles, an intent word and options into one transform, and finds the darkest
 * lightness a profile can reach. BuildColorTransform settles intents and options, then answers
 * with a no-op, a gamut test, a single transform, or two external halves around a built-in Lab
 * step. Profile transforms pass through the gray inversion wrapper to the engine choice, where a
 * failed external engine can give way to the built-in one. The detectors use the same wrapper to
 * build transforms to Lab and measure them. L is 15-bit, with 32768 for L* 100, and a and b are
 * neutral at 16384.
 */
#include "transform/engine/color_transform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/exception.h"
#include "core/globals.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "optimized/gamut_forms.h"
#include "profile/tag_model_services.h"
#include "transform/composite/concat_transform.h"
#include "transform/composite/invert_gray.h"
#include "transform/engine/external_seam.h"
#include "transform/special/nop_transform.h"

namespace zol {

namespace {

constexpr uint16_t kV4PerceptualBlack = 1028;
constexpr uint16_t kMeasuredBlackCap = 16339;
constexpr uint16_t kNeutral = 16384;

ZOLProfile* LabD50(ZOLGlobals* context) {
  ZOLProfile* lab = MakeBuiltInLabD50Profile(context, 0);
  if (!lab) Throw(kErrUPrC);
  return lab;
}

ZOLEngineRequest AuxiliaryRequest() {
  ZOLEngineRequest r;
  r.runLength = 1;
  return r;
}

// A helper transform of black point detection: every option off but run-length.
ZOLTransform* Auxiliary(ZOLProfile* source, ZOLProfile* destination, uint32_t intent,
                        uint32_t engineKind, uint32_t cmmID) {
  return MakeTransformWithGrayInversion(source, destination, intent, engineKind, cmmID,
                                        AuxiliaryRequest());
}

bool IsCMYKOrNColor(ZOLProfile* p) {
  return p->Header().colorSpace == FourCC("CMYK") || p->IsNColor();
}

ZOLTransform* BuildGamutTest(ZOLProfile* source, ZOLProfile* destination, uint32_t combined,
                             uint32_t i1, uint32_t i2, uint8_t kptc, uint32_t engineKind,
                             uint32_t cmmID);

}  // namespace

ZOLTransform* MakeGamutTestTransform(ZOLProfile* a, ZOLProfile* b, uint32_t intentWord,
                                     uint32_t engineKind, uint32_t cmmID) {
  // The route is a to b to a, so both ends lie in a's space and a colour can be compared with what
  // b made of it.
  ZOLTransformRef there(MakeTransformWithGrayInversion(a, b, intentWord, engineKind, cmmID,
                                                       AuxiliaryRequest()));
  ZOLTransformRef back(MakeTransformWithGrayInversion(b, a, intentWord, engineKind, cmmID,
                                                      AuxiliaryRequest()));
  ZOLTransformRef trip(ZOLConcatTransform::Create(there.get(), back.get()));
  return BuildRoundTripLabGamut(trip.get());
}

namespace {

// Source to Lab, an optional black point step in Lab, then the Lab round trip through the
// destination measured by the round-trip gamut builder.
ZOLTransform* BuildGamutTest(ZOLProfile* source, ZOLProfile* destination, uint32_t combined,
                             uint32_t i1, uint32_t i2, uint8_t kptc, uint32_t engineKind,
                             uint32_t cmmID) {
  ZOLProfileRef lab(LabD50(source->Owner()));
  ZOLTransformBuildOptions plain;
  plain.rle = 1;
  ZOLTransformRef t(
      BuildColorTransform(source, lab.get(), combined, plain, engineKind, cmmID, kColorTransform));
  bool blackStep = false;
  uint16_t s = 0, d = 0;
  uint32_t i2Prime = i2;
  if (kptc) {
    s = source->GetSourceBlackPoint(i1, engineKind, cmmID);
    // Intents 0 and 2 are tested through intent 1, and 3 stays as it is. The black d and the round
    // trip at the end must use the same i2Prime, or the step would aim at a black the trip does
    // not have.
    i2Prime = (i2 == 0 || i2 == 2) ? 1 : i2;
    d = destination->GetDestinationBlackPoint(i2Prime, engineKind, cmmID);
    blackStep = true;
  } else if (i2 == 0 || i2 == 2) {
    s = destination->GetDestinationBlackPoint(i1, engineKind, cmmID);
    i2Prime = 1;
    d = destination->GetDestinationBlackPoint(1, engineKind, cmmID);
    blackStep = true;
  }
  // Equal blacks need no step. Otherwise a Lab to Lab transform of the built-in engine (kind 0)
  // carries s to d.
  if (blackStep && s != d) {
    ZOLEngineRequest r = AuxiliaryRequest();
    r.sourceBlackL = s;
    r.destinationBlackL = d;
    ZOLTransformRef black(MakeTransformWithGrayInversion(lab.get(), lab.get(), 1, 0, 0, r));
    t = ZOLTransformRef(ZOLConcatTransform::Create(t.get(), black.get()));
  }
  ZOLTransformRef g(MakeGamutTestTransform(lab.get(), destination, i2Prime, engineKind, cmmID));
  return ZOLConcatTransform::Create(t.get(), g.get());
}

}  // namespace

// The header intent is outside input: a value that is not one of the four intents counts as
// perceptual, so it can neither reach bit 15 of the intent word nor select a table of an intent
// that does not exist.
uint32_t ResolveIntent(uint32_t intent, const ZOLProfile* profile) {
  if (intent != 4) return intent;
  const uint32_t header = profile->Header().intent;
  return header <= 3 ? header : 0;
}

ZOLTransform* MakeTransformForEngine(ZOLProfile* source, ZOLProfile* destination,
                                     uint32_t intentWord, uint32_t engineKind, uint32_t cmmID,
                                     const ZOLEngineRequest& request, ZOLExternalMaker maker) {
  // The external maker receives neither the request nor its black points, so black compensation
  // for it has to be built around it, as BuildColorTransform does. An exception that is not a
  // ZOLException passes through without the fallback.
  if (engineKind != 0) {
    try {
      return (maker ? maker : MakeExternalTransform)(source, destination, intentWord, engineKind,
                                                     cmmID);
    } catch (const ZOLException& e) {
      if (IsResourceFailure(e.code)) throw;
    }
  }
  return MakeEngineTransform(source, destination, intentWord, request);
}

ZOLTransform* MakeTransformWithGrayInversion(ZOLProfile* source, ZOLProfile* destination,
                                             uint32_t intentWord, uint32_t engineKind,
                                             uint32_t cmmID, const ZOLEngineRequest& request) {
  ZOLTransformRef t(
      MakeTransformForEngine(source, destination, intentWord, engineKind, cmmID, request));
  if (!destination) return t.Detach();
  ZOLGlobals* context = source->Owner();
  // The inverter stands in front of t for the source and behind it for the destination, so a gray
  // to gray pair can get both.
  if (source->IsGrayInverted(engineKind, cmmID)) {
    ZOLTransformRef invert(ZOLInvertGrayTransform::Create(context));
    t = ZOLTransformRef(ZOLConcatTransform::Create(invert.get(), t.get()));
  }
  if (destination->IsGrayInverted(engineKind, cmmID)) {
    ZOLTransformRef invert(ZOLInvertGrayTransform::Create(context));
    t = ZOLTransformRef(ZOLConcatTransform::Create(t.get(), invert.get()));
  }
  return t.Detach();
}

// Compares the L of both ends of the gray scale: the profile is inverted if gray 0 comes out
// brighter than gray 32768, and equal L counts as not inverted. Display profiles and those of
// version 3 or later are answered without building a transform.
bool IsGrayProfileInverted(ZOLProfile* profile, uint32_t engineKind, uint32_t cmmID) {
  const ZOLProfileHeader& h = profile->Header();
  if (h.colorSpace != FourCC("GRAY") || h.deviceClass == FourCC("mntr") || (h.version >> 24) >= 3)
    return false;
  ZOLProfileRef lab(LabD50(profile->Owner()));
  // MakeTransformWithGrayInversion would ask the source whether it is inverted, the very question
  // being answered here, so this goes one level lower.
  ZOLTransformRef t(
      MakeTransformForEngine(profile, lab.get(), 1, engineKind, cmmID, AuxiliaryRequest()));
  const uint16_t gray[2] = {0, 32768};
  uint16_t out[2][4] = {};
  t->ConvertPacked(gray, out, 2, FourCC("G15K"), FourCC("PLAB"), 0);
  return out[0][1] > out[1][1];
}

ZOLTransform* BuildColorTransform(ZOLProfile* source, ZOLProfile* destination, uint32_t intentWord,
                                  const ZOLTransformBuildOptions& options, uint32_t engineKind,
                                  uint32_t cmmID, uint32_t kind) {
  ZOLGlobals* context = source->Owner();
  // Both intents resolve against the source's header, the destination's included. Equal ones
  // collapse to a plain word: a split 1 and 1 becomes 1, while 0 and 1 give the split bit plus
  // 0x100. No 4 is left afterwards, so the recursive calls below cannot pick up the Lab profile's
  // header intent.
  const uint32_t i1 = ResolveIntent(intentWord & 7, source);
  const uint32_t i2 = ResolveIntent(
      (intentWord & kSplitIntentBit) ? (intentWord >> 8) & 7 : intentWord & 7, source);
  const uint32_t combined = i1 == i2 ? i1 : (i1 | kSplitIntentBit | (i2 << 8));

  ZOLTransformBuildOptions o = options;
  const uint32_t sourceSpace = source->Header().colorSpace;
  const uint32_t destinationSpace = destination ? destination->Header().colorSpace : 0;
  // The absolute intent aims at measured colour, which moving the black would change, and without
  // a destination there is no black to move toward.
  if (!destination || i1 == 3) {
    o.kptc = o.kprs = o.ppok = o.pall = 0;
  } else {
    if (o.kprs) {
      o.kprs = sourceSpace == FourCC("CMYK") && source->Header().pcs == FourCC("Lab ") &&
                       (destinationSpace == FourCC("RGB ") || destinationSpace == FourCC("XYZ ") ||
                        destinationSpace == FourCC("GRAY"))
                   ? 1
                   : 0;
      if (o.kprs) o.kptc = 1;
    }
    const bool bothCMYK = sourceSpace == FourCC("CMYK") && destinationSpace == FourCC("CMYK");
    if (!bothCMYK) o.ppok = o.pall = 0;
    if (o.ppok || o.pall) o.kptc = 1;
  }
  if (o.gr2k &&
      !(destination && destinationSpace == FourCC("CMYK") && sourceSpace != FourCC("CMYK")))
    o.gr2k = 0;
  // The external maker has no parameter for these options, so asking for one of them moves the
  // build to the built-in engine.
  if (o.ppok || o.pall || o.gr2k) {
    engineKind = cmmID = 0;
    o.ovrn = 0;
  }

  ZOLEngineRequest r;
  r.neutralBlack = o.kprs;
  r.preserveBlack = o.ppok;
  r.preserveAll = o.pall;
  r.grayToK = o.gr2k;
  r.overRange = o.ovrn;
  r.preferFloat = o.fppf;
  r.sceneRendering = o.rndr;
  r.runLength = o.rle;

  if (!destination) {
    r.sceneRendering = 0;
    r.runLength = 1;
    return MakeTransformWithGrayInversion(source, nullptr, i1, engineKind, cmmID, r);
  }
  // Tested before the gamut case, so a gamut request between identical profiles gives the no-op
  // too.
  if (destination == source || (sourceSpace == destinationSpace &&
                                source->GetFingerprint() == destination->GetFingerprint()))
    return ZOLNOPTransform::Create(context, kind, sourceSpace, source->IsFlatXYZ() ? 1 : 0);
  if (kind == kGamutTest) return BuildGamutTest(source, destination, combined, i1, i2, o.kptc,
                                                engineKind, cmmID);
  if (kind != kColorTransform) Throw(kErrParm);

  // Without detection the blacks depend on version and intent. At intent 0 a version 2 source and
  // a version 4 destination give 0 and 1028, so black is still mapped; at intent 1 both are 0.
  if (!o.kptc) {
    r.sourceBlackL = GetV4PerceptualBlack(source, i1);
    r.destinationBlackL = GetV4PerceptualBlack(destination, i2);
    r.neutralBlack = 0;
    return MakeTransformWithGrayInversion(source, destination, combined, engineKind, cmmID, r);
  }
  const uint16_t s = source->GetSourceBlackPoint(combined, engineKind, cmmID);
  const uint16_t d = destination->GetDestinationBlackPoint(combined, engineKind, cmmID);
  // With equal blacks even an external engine can go straight from source to destination. The
  // built-in engine takes unequal ones in the request and maps them inside its own chain.
  if (s == d || engineKind == 0) {
    r.sourceBlackL = s;
    r.destinationBlackL = d;
    return MakeTransformWithGrayInversion(source, destination, combined, engineKind, cmmID, r);
  }
  // An external engine on both sides of the built-in compensation in Lab.
  ZOLProfileRef lab(LabD50(context));
  uint8_t firstScene = 0, secondScene = 0;
  if (o.rndr) {
    const bool sourceScene = source->IsSceneReferred();
    if (sourceScene != destination->IsSceneReferred()) (sourceScene ? firstScene : secondScene) = 1;
  }
  // kptc is not copied into half: t2 maps s to d, and a half that compensated as well would do it
  // twice.
  ZOLTransformBuildOptions half;
  half.ovrn = o.ovrn;
  half.fppf = o.fppf;
  half.rle = o.rle;
  half.rndr = firstScene;
  ZOLTransformRef t1(BuildColorTransform(source, lab.get(), combined, half, engineKind, cmmID, 0));
  ZOLEngineRequest middle;
  middle.sourceBlackL = s;
  middle.destinationBlackL = d;
  middle.overRange = o.ovrn;
  middle.preferFloat = o.fppf;
  middle.runLength = o.rle;
  ZOLTransformRef t2(MakeTransformWithGrayInversion(lab.get(), lab.get(), 1, 0, 0, middle));
  half.rndr = secondScene;
  ZOLTransformRef t3(
      BuildColorTransform(lab.get(), destination, combined, half, engineKind, cmmID, 0));
  ZOLTransformRef t12(ZOLConcatTransform::Create(t1.get(), t2.get()));
  return ZOLConcatTransform::Create(t12.get(), t3.get());
}

// ---- black point detection ----

uint16_t GetV4PerceptualBlack(ZOLProfile* profile, uint32_t intent) {
  return (intent == 0 || intent == 2) && (profile->Header().version >> 24) > 2 ? kV4PerceptualBlack
                                                                               : 0;
}

// Converts both extremes of the source space to Lab and keeps the darker, so it need not know
// whether full values mean light or ink. An unknown space returns 0 and leaves the neutral pixel
// of L 0 in out.
uint16_t MeasureBlackPoint(ZOLTransform* t, uint16_t out[4]) {
  if (out) {
    out[0] = 0;
    out[1] = 0;
    out[2] = out[3] = kNeutral;
  }
  const uint32_t space = t->SourceSpace();
  uint16_t px[2][16] = {};
  uint32_t packing = 0;
  auto fill = [&](uint32_t first, uint32_t n) {
    for (uint32_t c = first; c < first + n; ++c) px[1][c] = 32768;
  };
  if (space == FourCC("GRAY")) {
    packing = FourCC("G15K");
    fill(0, 1);
  } else if (space == FourCC("RGB ") || space == FourCC("XYZ ")) {
    packing = space == FourCC("RGB ") ? FourCC("PRGB") : FourCC("PXYZ");
    fill(1, 3);
  } else if (space == FourCC("Lab ") || space == FourCC("YCbr")) {
    packing = space == FourCC("Lab ") ? FourCC("PLAB") : FourCC("pABC");
    px[0][2] = px[0][3] = px[1][2] = px[1][3] = kNeutral;
    px[1][1] = 32768;
  } else if (space == FourCC("CMYK") || space == FourCC("4CLR")) {
    packing = space;
    fill(0, 4);
  } else if (space == FourCC("2CLR") || space == FourCC("3CLR")) {
    packing = space;
    fill(0, space == FourCC("2CLR") ? 2 : 3);
  } else {
    static const char kDigits[] = "56789ABCDEF";
    const char* at = nullptr;
    for (const char* p = kDigits; *p; ++p)
      if (space == ((uint32_t(uint8_t(*p)) << 24) | (FourCC("0CLR") & 0x00FFFFFFu))) at = p;
    if (!at) return 0;
    packing = space;
    // The digit's place gives the channel count: 'A' is at index 5, so 'ACLR' fills 5 + 5 = 10
    // channels.
    fill(0, uint32_t(at - kDigits) + 5);
  }
  uint16_t lab[2][4] = {};
  t->ConvertPacked(px, lab, 1, packing, FourCC("PLAB"), 0);
  t->ConvertPacked(px[1], lab[1], 1, packing, FourCC("PLAB"), 0);
  uint16_t* kept = lab[0][1] < lab[1][1] ? lab[0] : lab[1];
  // The tint is dropped for a CMYK source alone. A round trip starts from Lab, so there it
  // survives into out and can steer the ramp fit.
  if (space == FourCC("CMYK")) kept[2] = kept[3] = kNeutral;
  const uint16_t L = std::min<uint16_t>(kept[1], kMeasuredBlackCap);
  kept[1] = L;
  if (out) std::copy(kept, kept + 4, out);
  return L;
}

uint16_t DetectSourceBlackPoint(ZOLProfile* p, uint32_t intent, uint32_t engineKind,
                                uint32_t cmmID) {
  ZOLProfileRef lab(LabD50(p->Owner()));
  ZOLTransformRef t(Auxiliary(p, lab.get(), intent, engineKind, cmmID));
  // Ink profiles are measured by a round trip, Lab to ink at intent 0 and back. The black is then
  // what the profile's own table prints for L 0, not all inks at full.
  if (p->IsOutputCapable() && IsCMYKOrNColor(p)) {
    ZOLTransformRef back(Auxiliary(lab.get(), p, 0, engineKind, cmmID));
    ZOLTransformRef round(ZOLConcatTransform::Create(back.get(), t.get()));
    return MeasureBlackPoint(round.get(), nullptr);
  }
  return MeasureBlackPoint(t.get(), nullptr);
}

uint16_t DetectDestinationBlackPoint(ZOLProfile* p, uint32_t intent, uint32_t engineKind,
                                     uint32_t cmmID) {
  const uint32_t space = p->Header().colorSpace;
  const bool grayWithoutCurve = space == FourCC("GRAY") && !p->IsTRCGray();
  const bool rgbTable = space == FourCC("RGB ") && !p->IsMatrixTRCRGB();
  if (!grayWithoutCurve && !rgbTable && !IsCMYKOrNColor(p))
    return p->GetSourceBlackPoint(intent, engineKind, cmmID);
  ZOLProfileRef lab(LabD50(p->Owner()));
  ZOLTransformRef t(Auxiliary(p, lab.get(), 1, engineKind, cmmID));
  // The first guess of the black. It stays neutral L 0 for intents other than 1 and for gray;
  // otherwise a measured pixel replaces it.
  uint16_t e[4] = {0, 0, kNeutral, kNeutral};
  if (intent == 1) {
    if (IsCMYKOrNColor(p)) {
      ZOLTransformRef back(Auxiliary(lab.get(), p, 0, engineKind, cmmID));
      ZOLTransformRef round(ZOLConcatTransform::Create(back.get(), t.get()));
      MeasureBlackPoint(round.get(), e);
    } else if (space == FourCC("RGB ")) {
      MeasureBlackPoint(t.get(), e);
    }
  }
  ZOLTransformRef forward(Auxiliary(lab.get(), p, intent, engineKind, cmmID));
  // The ramp enters the device at the intent under test and comes back at intent 1, so the fit
  // sees how the output table treats dark tones.
  ZOLTransformRef rt(ZOLConcatTransform::Create(forward.get(), t.get()));
  return EstimateBlackByRampFit(rt.get(), e, intent);
}

// Sends a lightness ramp through the round trip and fits a parabola to the dark part of the
// answers, scaled to 0..1. The result is the input L where that parabola reaches 0, held to at
// most 16384. Answers that do not rise, too few points or an unsolvable fit give 0.
uint16_t EstimateBlackByRampFit(ZOLTransform* rt, const uint16_t e[4], uint32_t intent) {
  const int32_t d = 32768 - int32_t(e[1]);
  int32_t ka = 0, kb = 0;
  if (d > 0) {
    // The ramp's tint runs in a line from neutral at white through the estimate. With L 16384 and
    // a 17384, ka is 1000 * 32768 / 16384 = 2000, so at v = 16384 the ramp has a = 1000 + 16384 =
    // 17384 again. The clamps below keep a and b within 0..32768.
    ka = (int32_t(e[2]) - 16384) * 32768 / d;
    kb = std::min((int32_t(e[3]) - 16384) * 32768 / d, 16384);
  }
  ka = std::clamp(ka, -16384, 16384);
  kb = std::clamp(kb, -16384, 16384);
  uint16_t ramp[256][4];
  int32_t input[256];
  for (int32_t i = 0; i < 256; ++i) {
    // Spreads the steps over exactly 0..32768: 255 gives 65536 / 2 = 32768.
    const int32_t v = (257 * i + 1) >> 1;
    input[i] = v;
    ramp[i][0] = 0;
    ramp[i][1] = uint16_t(v);
    ramp[i][2] = uint16_t((((32768 - v) * ka) >> 15) + 16384);
    ramp[i][3] = uint16_t((((32768 - v) * kb) >> 15) + 16384);
  }
  rt->ConvertPacked(ramp, ramp, 256, FourCC("PLAB"), FourCC("PLAB"), 0);
  int32_t L[256];
  for (int i = 0; i < 256; ++i) L[i] = ramp[i][1];
  const int32_t Lw = L[255];
  if (Lw <= L[0]) return 0;
  // Lowers each entry to its brighter neighbour where needed, so the curve never falls and L[0] is
  // its minimum. Lw was above the old L[0], so range is positive and safe to divide by.
  for (int i = 254; i >= 0; --i) L[i] = std::min(L[i], L[i + 1]);
  const int32_t L0 = L[0];
  const int32_t range = Lw - L0;
  if (intent == 1) {
    // At intent 1 a round trip that stays within 1310 (about L* 4) of the ramp needs no fit, and
    // the estimate stands. The lowest fifth is ignored: with L0 = 2000 and Lw = 32000, inputs
    // above 8000 are compared.
    const int32_t from = L0 + int32_t(0.2 * range);
    bool differs = false;
    for (int i = 0; i < 256 && !differs; ++i)
      if (input[i] > from && std::abs(input[i] - L[i]) > 1310) differs = true;
    if (!differs) return e[1];
  }
  // The band of y that enters the fit leaves out the flat floor and the lighter tones, which would
  // pull the parabola off the bend.
  const double lo = intent == 1 ? 0.1 : 0.03, hi = intent == 1 ? 0.5 : 0.25;
  double sx[5] = {}, sxy[3] = {};
  int n = 0;
  for (int i = 1; i <= 254; ++i) {
    const double y = double(L[i] - L0) / range;
    const double x = i / 255.0;
    if (y < lo || y >= hi) continue;
    ++n;
    double p = 1;
    for (int k = 0; k < 5; ++k, p *= x) sx[k] += p;
    sxy[0] += y;
    sxy[1] += x * y;
    sxy[2] += x * x * y;
  }
  if (n < 3) return 0;
  ICC3by4Matrix m;
  // Least squares for y = A*x*x + B*x + C, highest power first, so the right side must run from
  // sxy[2] down to sxy[0].
  const double rows[3][3] = {{sx[4], sx[3], sx[2]}, {sx[3], sx[2], sx[1]}, {sx[2], sx[1], sx[0]}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = rows[r][c];
  if (!m.Invert()) return 0;
  double abc[3] = {sxy[2], sxy[1], sxy[0]};
  m.ApplyToVector(abc);
  const double A = abc[0], B = abc[1], C = abc[2];
  double x0;
  // Nearly a straight line, whose root is usable only if it rises.
  if (std::fabs(A) <= 1e-6) {
    if (B <= 1e-6) return 0;
    x0 = -C / B;
  } else {
    // Of the two roots this takes the one where the curve rises, whatever the sign of A, since the
    // slope there is +sqrt(disc). A = 1, B = 0.4, C = -0.05 give disc 0.36 and x0 = (0.6 - 0.4) /
    // 2 = 0.1, returned as 3277.
    const double disc = B * B - 4 * A * C;
    if (disc <= 0) return 0;
    x0 = (std::sqrt(disc) - B) / (2 * A);
  }
  x0 = std::clamp(x0, 0.0, 0.5);
  return uint16_t(std::lround(x0 * 32768));
}

}  // namespace zol
