/*
 * Builds the built-in engine's transform for a source and destination profile, or hands back a
 * live one made from the same inputs. Create turns profiles and request into a key, searches the
 * context's pool, and on a miss joins source steps, PCS glue and destination steps into one
 * compiled chain. Black-preserving and gray-to-K grids start from that plain transform, which is
 * returned itself when the grid build fails. What changes the result has to be in the key, or the
 * pool would answer with the wrong transform.
 */
#include "transform/engine/engine_create.h"

#include <algorithm>
#include <cstring>

#include "core/crc32.h"
#include "core/exception.h"
#include "core/globals.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/composite/concat_transform.h"
#include "transform/engine/black_preservation.h"
#include "transform/readers/step_builders.h"
#include "transform/steps/table_1d.h"
#include "transform/transform_services.h"

namespace zol {

namespace {

// A fixed byte order keeps the key independent of the machine's own.
void FeedBigEndian(ZOLCrc32& crc, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  crc.Update(b, 4);
}

// The absolute intent adapts through the media white; a profile whose absolute table is a float
// table of its own uses the header illuminant.
void AbsoluteWhite(ZOLProfile* profile, bool isSourceSide, uint8_t preferFloat, int32_t out[3]) {
  // out is filled either way. False means it holds the stored media white, which the float table
  // case below may still replace.
  if (ReadAbsoluteMediaWhite(profile, out)) return;
  const uint32_t tag = ChooseProfileTag(
      profile, isSourceSide ? chaindirection::DeviceToPCS : chaindirection::PCSToDevice, 3,
      preferFloat);
  if (tag == (isSourceSide ? FourCC("D2B3") : FourCC("B2D3")))
    std::memcpy(out, profile->Header().illuminant, 3 * sizeof(int32_t));
}

// Every key field but the two preservation flags.
bool SameBuild(const ZOLEngineTransform& t, const EngineTransformKey& k, uint32_t sourceSpace,
               uint32_t destinationSpace, uint8_t sourceFlat, uint8_t destinationFlat) {
  // Whites and blacks are compared only where the two sides differ, so blacks of 0 and 0 match
  // 1028 and 1028. Create checks the preservation flags itself, because a match in all but those
  // can serve as the base of a grid.
  const EngineTransformKey& e = t.Key();
  if (t.SourceSpace() != sourceSpace || t.DestinationSpace() != destinationSpace ||
      t.SourceFlat() != sourceFlat || t.DestinationFlat() != destinationFlat)
    return false;
  if (e.absoluteWhiteDiffers != k.absoluteWhiteDiffers) return false;
  if (k.absoluteWhiteDiffers &&
      (!EqualXYZNumbers(e.sourceMediaWhite, k.sourceMediaWhite) ||
       !EqualXYZNumbers(e.destinationMediaWhite, k.destinationMediaWhite)))
    return false;
  if (e.blackPointsDiffer != k.blackPointsDiffer) return false;
  if (k.blackPointsDiffer &&
      (e.sourceBlackL != k.sourceBlackL || e.destinationBlackL != k.destinationBlackL))
    return false;
  return e.neutralBlack == k.neutralBlack && e.grayToK == k.grayToK && e.overRange == k.overRange &&
         e.preferFloat == k.preferFloat && e.sceneRendering == k.sceneRendering &&
         e.runLength == k.runLength && e.sourceKey == k.sourceKey &&
         e.destinationKey == k.destinationKey;
}

}  // namespace

// True means the illuminant has replaced the stored white. The values are 16.16 fixed point, so
// 0x10000 is 1.0, and out[1] is Y.
bool ReadAbsoluteMediaWhite(ZOLProfile* profile, int32_t out[3]) {
  profile->GetMediaWhitePoint(out);
  // A display profile whose stored white is not brighter than 1.0 describes its white by the
  // header illuminant.
  if (profile->Header().deviceClass != FourCC("mntr") || out[1] > 0x10000) return false;
  std::memcpy(out, profile->Header().illuminant, 3 * sizeof(int32_t));
  return true;
}

// Hashes a few header fields and the CRC of the tag that would be read, so profiles that differ
// only in, say, their description text share a key. No profile gives 0.
uint32_t ComputeProfileCacheKey(ZOLProfile* profile, uint32_t direction, uint32_t intent,
                                uint8_t preferFloat) {
  if (!profile) return 0;
  const ZOLProfileHeader& h = profile->Header();
  ZOLCrc32 crc;
  FeedBigEndian(crc, h.deviceClass);
  FeedBigEndian(crc, h.colorSpace);
  FeedBigEndian(crc, h.pcs);
  for (int c = 0; c < 3; ++c) FeedBigEndian(crc, uint32_t(h.illuminant[c]));
  const uint32_t tag = ChooseProfileTag(profile, direction, intent, preferFloat);
  // 'rXYZ' stands for the whole matrix model here, whose result depends on three colourants and
  // three curves, so all six tags go in.
  if (tag == FourCC("rXYZ")) {
    for (uint32_t s : {FourCC("rXYZ"), FourCC("gXYZ"), FourCC("bXYZ"), FourCC("rTRC"),
                       FourCC("gTRC"), FourCC("bTRC")})
      FeedBigEndian(crc, profile->GetTagCRC(s));
  } else {
    FeedBigEndian(crc, profile->GetTagCRC(tag));
  }
  return crc.Value();
}

// Makes the PCS to CMYK half for a gray source out of black ink alone: it measures the L of a K
// ramp on the destination and inverts that curve, so a lightness finds its amount of K. It reports
// Lab as its PCS even where the destination uses XYZ, because the curve is indexed by L.
// Unsuitable colour spaces throw before an output is written.
ICCEngineStep* BuildGrayToCMYKChain(ZOLProfile* source, ZOLProfile* destination,
                                    uint32_t destinationIntent, uint32_t* pcs, int32_t white[3],
                                    uint16_t* destinationBlackL, uint8_t overRange) {
  if (source->Header().colorSpace != FourCC("GRAY") ||
      destination->Header().colorSpace != FourCC("CMYK"))
    Throw(kErrBPro);
  const uint32_t destinationPCS = destination->Header().pcs;
  if (destinationPCS != FourCC("Lab ") && destinationPCS != FourCC("XYZ ")) Throw(kErrBPro);
  ZOLGlobals* context = destination->Owner();
  *pcs = FourCC("Lab ");
  std::memcpy(white, destination->Header().illuminant, 3 * sizeof(int32_t));
  ZOLProfileRef lab(MakeBuiltInLabD50Profile(context, 0));
  if (!lab) Throw(kErrUPrC);
  ZOLTransformBuildOptions options;
  options.rle = 1;
  {
    // Full black ink alone, in the 15-bit packing where 32768 is no ink.
    ZOLTransformRef t(
        BuildColorTransform(destination, lab.get(), destinationIntent, options, 0, 0, 0));
    const uint16_t black[4] = {32768, 32768, 32768, 0};
    uint16_t out[4] = {};
    t->ConvertPacked(black, out, 1, FourCC("CMYK"), FourCC("PLAB"), 0);
    *destinationBlackL = out[1];
  }
  options.ovrn = overRange;
  ZOLTransformRef t(
      BuildColorTransform(destination, lab.get(), destinationIntent, options, 0, 0, 0));
  uint8_t ramp[256][4] = {};
  for (int k = 0; k < 256; ++k) ramp[k][3] = uint8_t(k);
  uint16_t labs[256][4] = {};
  t->ConvertPacked(ramp, labs, 256, FourCC("cmyw"), FourCC("PLAB"), 0);
  uint16_t entries[256];
  // Rescales 15-bit L to 16-bit curve entries: 32768 becomes 65535 and 16384 becomes 32767.
  for (int k = 0; k < 256; ++k) entries[k] = uint16_t(uint32_t(labs[k][1]) * 65535u / 32768u);

  // One lightness is copied to four channels. The flat curves turn C, M and Y into 0 for every
  // input, and K gets the inverted ramp.
  ICCStepChain chain(MakeCopyToChannelsStep(context, 4));
  const uint16_t noInk[2] = {0, 0};
  for (uint32_t c = 0; c < 3; ++c) AppendStep(chain, MakeSampledCurveStep(context, c, 2, noInk, 0));
  ICCStep1DTable* k = MakeSampledCurveStep(context, 3, 256, entries, 0);
  AppendStep(chain, k);
  k->Invert();
  // Holds the inverted values to the 0..1 of an ink amount. LastIndex is itself a valid index,
  // hence the <=.
  for (uint32_t i = 0; i <= k->LastIndex(); ++i)
    k->SetValue(i, std::clamp(k->GetValue(i), 0.0, 1.0));
  return chain.ReleaseOwnedObject();
}

ZOLTransform* ZOLEngineTransform::Create(ZOLProfile* source, ZOLProfile* destination,
                                         uint32_t intentWord, const ZOLEngineRequest& r) {
  ZOLGlobals* context = source->Owner();
  uint32_t sourceIntent = intentWord & 7;
  uint32_t destinationIntent =
      (intentWord & kSplitIntentBit) ? (intentWord >> 8) & 7 : sourceIntent;
  uint16_t sourceBlackL = r.sourceBlackL, destinationBlackL = r.destinationBlackL;
  const uint32_t cls = source->Header().deviceClass;
  uint32_t direction = chaindirection::DeviceToPCS;
  // A link or abstract profile brings both ends itself, so a destination is refused. Zeroed
  // intents and blacks let requests that differ only in them share a transform. Any other class
  // must have a destination.
  if (cls == FourCC("link") || cls == FourCC("abst")) {
    if (destination) Throw(kErrBPro);
    sourceIntent = destinationIntent = 0;
    sourceBlackL = destinationBlackL = 0;
    direction = cls == FourCC("link") ? chaindirection::DeviceLink : chaindirection::Abstract;
  } else if (!destination) {
    Throw(kErrBPro);
  }

  EngineTransformKey key;
  if (sourceIntent == 3) {
    AbsoluteWhite(source, true, r.preferFloat, key.sourceMediaWhite);
    if (destination)
      AbsoluteWhite(destination, false, r.preferFloat, key.destinationMediaWhite);
    else
      AbsoluteWhite(source, true, r.preferFloat, key.destinationMediaWhite);
    key.absoluteWhiteDiffers =
        EqualXYZNumbers(key.sourceMediaWhite, key.destinationMediaWhite) ? 0 : 1;
  }
  key.blackPointsDiffer = sourceBlackL != destinationBlackL ? 1 : 0;
  key.sourceBlackL = sourceBlackL;
  key.destinationBlackL = destinationBlackL;
  key.neutralBlack = r.neutralBlack;
  key.preserveBlack = r.preserveBlack;
  key.preserveAll = r.preserveAll;
  key.grayToK = r.grayToK;
  key.overRange = r.overRange;
  key.preferFloat = r.preferFloat;
  key.sceneRendering = r.sceneRendering;
  key.runLength = r.runLength;
  key.sourceKey = ComputeProfileCacheKey(source, direction, sourceIntent, r.preferFloat);
  key.destinationKey = ComputeProfileCacheKey(destination, chaindirection::PCSToDevice,
                                              destinationIntent, r.preferFloat);

  const uint32_t sourceSpace = source->Header().colorSpace;
  // In a link or abstract profile the header's PCS field names the output space.
  const uint32_t destinationSpace =
      destination ? destination->Header().colorSpace : source->Header().pcs;
  const uint8_t sourceFlat = source->IsFlatXYZ() ? 1 : 0;
  const uint8_t destinationFlat = destination && destination->IsFlatXYZ() ? 1 : 0;

  ZOLEngineTransform* base = nullptr;
  const bool preserving = r.preserveBlack || r.preserveAll;
  // An exact match gets a new reference and ends the search. A preserving request also notes a
  // match in all but the flags, but searches on, as an exact one may follow.
  for (ZOLPooled* p = context->engineTransforms; p; p = p->NextOfKind()) {
    auto* t = static_cast<ZOLEngineTransform*>(p);
    if (!SameBuild(*t, key, sourceSpace, destinationSpace, sourceFlat, destinationFlat)) continue;
    if (t->Key().preserveBlack == r.preserveBlack && t->Key().preserveAll == r.preserveAll) {
      t->AddRef();
      return t;
    }
    if (preserving) base = t;
  }
  // A live plain transform of the same profiles is the base of the black-preserving one; when
  // that build fails the plain transform serves.
  if (base) {
    try {
      return BuildCMYKToCMYKBlackPreserving(base, source, destination, intentWord, sourceBlackL,
                                            destinationBlackL, r.runLength, r.preserveAll);
    } catch (...) {
      // base was only borrowed from the pool, so the caller's reference is taken here.
      base->AddRef();
      return base;
    }
  }
  // Between a scene-referred and an output-referred profile the rendering goes through the
  // full-range video profile and sRGB.
  if (r.sceneRendering && destination) {
    const bool sourceScene = source->IsSceneReferred();
    if (sourceScene != destination->IsSceneReferred()) {
      ZOLProfileRef srgb(MakeBuiltInProfile(context, FourCC("sRGB")));
      ZOLProfileRef video(MakeBuiltInProfile(context, FourCC("r7hf")));
      if (!srgb || !video) Throw(kErrUPrC);
      // Clearing sceneRendering stops the inner calls from splitting again, and over-range keeps
      // values beyond 0..1 between them. The halves do not meet in one profile: for a
      // scene-referred source the first ends in the video profile and the second reads the same
      // numbers as sRGB, and that change of reading is the rendering.
      ZOLEngineRequest half = r;
      half.overRange = 1;
      half.sceneRendering = 0;
      ZOLTransformRef first(
          Create(source, sourceScene ? video.get() : srgb.get(), intentWord, half));
      ZOLTransformRef second(
          Create(sourceScene ? srgb.get() : video.get(), destination, intentWord, half));
      return ZOLConcatTransform::Create(first.get(), second.get());
    }
  }

  ZOLTransformRef holder(ZOLEngineTransform::New(context, sourceSpace, destinationSpace, sourceFlat,
                                                 destinationFlat, r.overRange));
  auto* t = static_cast<ZOLEngineTransform*>(holder.get());
  t->Key() = key;
  // This object is the plain transform whatever was asked for. With the flags kept, a later
  // preserving request would match it and get no preservation.
  t->Key().preserveBlack = 0;
  t->Key().preserveAll = 0;

  ZOLPCSSide from{}, to{};
  ICCEngineStep* head = BuildProfileChain(source, direction, sourceIntent, &from.pcs, from.white,
                                          r.neutralBlack, r.overRange, r.preferFloat, sourceBlackL);
  if (!head) Throw(kErrBPro);
  AppendStep(t->Chain(), head);
  if (destination) {
    ICCEngineStep* tailSteps = nullptr;
    if (sourceSpace == FourCC("GRAY") && destinationSpace == FourCC("CMYK") && sourceIntent != 3 &&
        destinationIntent != 3 && r.grayToK) {
      tailSteps = (BuildGrayToCMYKChain(source, destination, destinationIntent, &to.pcs, to.white,
                                        &destinationBlackL, r.overRange));
      // The chain has put the L of full black ink into destinationBlackL, so the key is brought in
      // line with what is built.
      t->Key().destinationBlackL = destinationBlackL;
      t->Key().blackPointsDiffer = sourceBlackL != destinationBlackL ? 1 : 0;
    } else {
      tailSteps = BuildProfileChain(destination, chaindirection::PCSToDevice, destinationIntent,
                                    &to.pcs, to.white, 0, r.overRange, r.preferFloat, 0);
    }
    // The destination steps wait in a chain of their own: the glue goes in front of them, yet
    // needs the PCS and white they report.
    ICCStepChain tail(tailSteps);
    from.blackL = sourceBlackL;
    to.blackL = destinationBlackL;
    std::memcpy(from.mediaWhite, key.sourceMediaWhite, sizeof from.mediaWhite);
    std::memcpy(to.mediaWhite, key.destinationMediaWhite, sizeof to.mediaWhite);
    AppendPCSGlue(t->Chain(), context, from, to, key.absoluteWhiteDiffers, r.overRange);
    AppendStep(t->Chain(), tail.ReleaseOwnedObject());
  }
  // Simplification changes the steps, so it has to come before compiling.
  SimplifyStepChain(t->Chain(), sourceSpace, destinationSpace, r.overRange, r.grayToK, context);
  t->Compile();
  t->SaveStepData();
  // The replacement grids start from the plain transform, which also serves when they fail.
  if (preserving) {
    try {
      return BuildCMYKToCMYKBlackPreserving(t, source, destination, intentWord, sourceBlackL,
                                            destinationBlackL, r.runLength, r.preserveAll);
    } catch (...) {
      return holder.Detach();
    }
  }
  // A gray source got black ink through its own chain above. An RGB source needs a grid, as only
  // its neutral axis is to move into K.
  if (sourceSpace == FourCC("RGB ") && destinationSpace == FourCC("CMYK") && sourceIntent != 3 &&
      destinationIntent != 3 && r.grayToK) {
    try {
      return BuildRGBToCMYKByGrid(t, source, destination, intentWord);
    } catch (...) {
      return holder.Detach();
    }
  }
  return holder.Detach();
}

ZOLTransform* MakeEngineTransform(ZOLProfile* source, ZOLProfile* destination, uint32_t intentWord,
                                  const ZOLEngineRequest& request) {
  return ZOLEngineTransform::Create(source, destination, intentWord, request);
}

}  // namespace zol
