/*
 * Implements the transform calls: applying, building, combining, optimizing, querying and
 * reference handling. The functions taking a context reject bad arguments, validate handles and
 * work under the engine lock; the exported ones at the end only add Frame and the global engine.
 * Makers go through MakeUnderLock, questions through OnTransform. Applying is different:
 * ApplyPinned pins the transform under the lock, processes pixels without it and then unpins, so a
 * long run does not hold up other calls on the same context.
 */
#include "transform/procs/transform_procs.h"

#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/options.h"
#include "core/startup.h"
#include "kernels/packing_table.h"
#include "profile/profile.h"
#include "transform/composite/concat_transform.h"
#include "transform/composite/merged_transform.h"
#include "transform/engine/color_transform.h"
#include "transform/engine_list.h"
#include "transform/special/mixer_transforms.h"
#include "transform/special/nop_transform.h"
#include "transform/special/parameter_transforms.h"
#include "transform/special/table_transform.h"
#include "transform/transform.h"
#include "transform/transform_services.h"

namespace zol {

namespace {

// The only selector QueryTransform answers.
constexpr uint32_t kQueryPurgeableData = FourCC("ldam");

// The per-call options: the context's block with the call's list applied.
ZOLOptions CallOptions(ZOLGlobals* context, const ZOLOptionList* list) {
  // Works on a copy, so a per-call list leaves the context's defaults as they were. The callers in
  // this file hold the engine lock here, since the block is shared.
  ZOLOptions copy = context->options;
  copy.Apply(context, list);
  return copy;
}

// The spaces that MakeNOPTransform and MakeTableTransform accept. Codes are compared whole,
// including the trailing space of "XYZ " and "Lab ".
bool IsMakerSpace(uint32_t space) {
  switch (space) {
    case FourCC("XYZ "):
    case FourCC("Lab "):
    case FourCC("RGB "):
    case FourCC("GRAY"):
    case FourCC("CMYK"):
    case FourCC("YCbr"):
    case FourCC("3CLR"):
    case FourCC("4CLR"):
      return true;
    default:
      return false;
  }
}

// NaN lies outside too.
bool IsUnitRange(double v) { return v >= 0.0 && v <= 1.0; }

// With 'SetE' on, a made transform that is not a no-op is handed out inside the context's
// cached engine-choice wrapper (for this source, destination, intent word, 'kptc', engine and
// transform kind), so that a later change of engine can rebuild it. That wrapper comes with the
// wrapper caches; until then the plain result is handed out whatever 'SetE' says.
ZOLTransform* HandOutForEngineChoice(ZOLTransformRef made, const ZOLOptions& /*options*/,
                                     ZOLProfile* /*source*/, ZOLProfile* /*destination*/,
                                     uint32_t /*intentWord*/, uint8_t /*kptc*/,
                                     uint32_t /*engineKind*/, uint32_t /*cmmId*/,
                                     uint32_t /*transformKind*/) {
  // Detach gives up the reference without releasing it, so ownership passes to whoever receives
  // the pointer.
  return made.Detach();
}

// With 'SetE' on, a fast form is handed out inside the context's cached optimized wrapper, which
// remembers the transform it was made from and the quality, so that a change of engine can
// optimize again. That wrapper comes with the wrapper caches; until then the fast form itself is
// handed out.
ZOLTransform* HandOutOptimized(ZOLTransformRef optimized, const ZOLOptions& /*options*/,
                               ZOLTransform* /*original*/, uint8_t /*quality*/) {
  return optimized.Detach();
}

// The frame of the methods on one transform: validate, lock, work; onError runs when a
// ZOLException ends the work.
template <class Work, class OnError>
uint32_t OnTransform(ZOLGlobals* context, ZOLTransform* handle, Work&& work, OnError&& onError) {
  const uint32_t status = GuardStatus([&] {
    // Validation comes before the lock and before the first use of the handle; work() only ever
    // sees the validated pointer.
    ZOLTransform* t = ValidatedHandle<ZOLTransform>(handle, context);
    ZOLLockGuard lock(context->EngineLock());
    work(t);
  });
  // Runs after the lock has been released and also when validation failed, so onError may touch
  // only the caller's outputs, not the transform.
  if (status != 0) onError();
  return status;
}

// Makers without handles: the context is validated, check() refuses, make() runs locked.
template <class Check, class Make>
uint32_t MakeTransform(ZOLGlobals* context, ZOLTransform** out, Check&& check, Make&& make) {
  // Refused up front, because there is nowhere to store a result; check() and make() do not run.
  if (!out) return kErrParm;
  return MakeUnderLock(context, out, check, make);
}

// Steps shared by both application methods around the pixel work: under the engine lock the
// options are applied, the dither ticket reset when asked, and the transform pinned; the work
// runs without the engine lock; the transform is unpinned under the engine lock again on every
// path once it was pinned.
template <class Check, class Work>
uint32_t ApplyPinned(ZOLGlobals* context, ZOLTransform* handle, const ZOLOptionList* options,
                     Check&& check, Work&& work) {
  // Both are filled in by the first guarded block and read by the later ones; t is set only once
  // the pin has succeeded.
  ZOLTransform* t = nullptr;
  uint8_t dither = 0;
  const uint32_t pinned = GuardStatus([&] {
    ZOLTransform* valid = ValidatedHandle<ZOLTransform>(handle, context);
    // Follows the handle check, so a bad handle is reported ahead of a bad source pointer or
    // alignment. It still precedes the lock and the pin, which means a refusal has nothing to
    // undo.
    check();
    ZOLLockGuard lock(context->EngineLock());
    const ZOLOptions copy = CallOptions(context, options);
    // Only the dither setting is carried out of the locked block; the other options in the list
    // have no effect on the pixel work.
    dither = copy.dither;
    // The ticket lives in the context and is shared by its calls, so it is reset under the lock. A
    // reset request without dithering is ignored.
    if (copy.dither && copy.resetDither) context->stackGuard.ditherTicket = 1;
    // If Lock throws, the guard returns its status and the function leaves below without calling
    // Unlock, which keeps pins and unpins paired.
    valid->Lock();
    t = valid;
  });
  if (pinned != 0) return pinned;
  // The guard turns a failure of the work into a status, so control still reaches the unpinning
  // step.
  const uint32_t applied = GuardStatus([&] { work(t, dither); });
  const uint32_t unpinned = GuardStatus([&] {
    ZOLLockGuard lock(context->EngineLock());
    t->Unlock();
  });
  // The error of the pixel work is the more useful one and hides a failure to unpin; the latter is
  // reported only when the work succeeded.
  return applied != 0 ? applied : unpinned;
}

}  // namespace

// ---- application ----

uint32_t ApplyTransform(ZOLGlobals* context, ZOLTransform* transform, const void* source,
                        void* destination, uint32_t count, uint32_t sourcePacking,
                        uint32_t destinationPacking, const ZOLOptionList* options) {
  // Tested before the transform handle is looked at, so a null destination gives kErrParm even
  // with a bad handle.
  if (!destination) return kErrParm;
  return ApplyPinned(
      context, transform, options,
      [&] {
        // A null source is allowed only with the null packing, where no pixels are to be read.
        if (!source && sourcePacking != packing::kNull) Throw(kErrParm);
      },
      [&](ZOLTransform* t, uint8_t dither) {
        t->ApplyPackedBuffers(source, destination, count, sourcePacking, destinationPacking,
                              dither);
      });
}

uint32_t ApplyGeneral(ZOLGlobals* context, ZOLTransform* transform,
                      const ZOLBufferDescriptor* source, const ZOLBufferDescriptor* destination,
                      uint32_t rows, uint32_t columns, const ZOLOptionList* options) {
  // Needed here because check() dereferences both descriptors.
  if (!source || !destination) return kErrParm;
  return ApplyPinned(
      context, transform, options,
      [&] {
        // Both alignments are checked before the transform is pinned, so a misaligned buffer is
        // refused before a pixel is written.
        ZOLBufferDescriptor::CheckAlignment(*source);
        ZOLBufferDescriptor::CheckAlignment(*destination);
      },
      [&](ZOLTransform* t, uint8_t dither) {
        t->ApplySerialized(*source, *destination, rows, columns, dither);
      });
}

// ---- transforms from profiles and from other transforms ----

uint32_t MakeColorTransform(ZOLGlobals* context, ZOLTransform** out, ZOLProfile* source,
                            ZOLProfile* destination, uint32_t intentWord,
                            const ZOLOptionList* options) {
  if (!out) return kErrParm;
  ZOLProfile* s = nullptr;
  ZOLProfile* d = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        s = ValidatedHandle<ZOLProfile>(source, context);
        // The destination is optional: d then stays null, is not used to resolve an intent and
        // goes to BuildColorTransform as null.
        if (destination) d = ValidatedHandle<ZOLProfile>(destination, context);
      },
      [&]() -> ZOLTransform* {
        const ZOLOptions o = CallOptions(context, options);
        const bool split = (intentWord & kSplitIntentBit) != 0;
        // The low three bits hold the first intent and, with the split bit set, bits 8 to 10 hold
        // the second. Low bits 0 and a second intent of 1 give i = 0 and j = 1; if both resolve to
        // themselves, the word becomes the split bit | 0x100.
        uint32_t i = intentWord & 7;
        uint32_t j = split ? (intentWord >> 8) & 7 : i;
        // The first intent is resolved against the source profile and the second against the
        // destination.
        i = ResolveIntent(i, s);
        if (d) j = ResolveIntent(j, d);
        // Without the split bit j is dropped, so the source's resolution governs the whole
        // transform. Rebuilding the word also clears the other bits the caller may have set.
        const uint32_t word = split ? (i | kSplitIntentBit | (j << 8)) : i;
        ZOLTransformBuildOptions b;
        // Depends on the first intent after resolution: 3, the absolute one, turns kptc off. The
        // second intent plays no part in this.
        b.kptc = i == 3 ? 0 : o.kptc;
        b.kprs = o.kprs;
        b.ppok = o.ppok;
        b.pall = o.pall;
        b.gr2k = o.gr2k;
        b.ovrn = o.ovrn;
        b.fppf = o.fppf;
        b.rndr = o.rndr;
        b.rle = o.runLength;
        // Local copies, because ResolveEngineChoice receives their addresses; the values it leaves
        // are used both for building and for handing out.
        uint32_t kind = o.engineKind, cmm = o.cmmId;
        ResolveEngineChoice(context, &kind, &cmm);
        ZOLTransformRef made(BuildColorTransform(s, d, word, b, kind, cmm, kColorTransform));
        // The reference is moved, so ownership goes through HandOutForEngineChoice to the caller
        // and made is empty afterwards.
        return HandOutForEngineChoice(std::move(made), o, s, d, word, b.kptc, kind, cmm,
                                      kColorTransform);
      });
}

uint32_t MakeGamutTest(ZOLGlobals* context, ZOLTransform** out, ZOLProfile* source,
                       ZOLProfile* destination, uint32_t intent, const ZOLOptionList* options) {
  if (!out) return kErrParm;
  ZOLProfile* s = nullptr;
  ZOLProfile* d = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        s = ValidatedHandle<ZOLProfile>(source, context);
        // The destination is validated unconditionally here, whereas MakeColorTransform lets a
        // null one through.
        d = ValidatedHandle<ZOLProfile>(destination, context);
      },
      [&]() -> ZOLTransform* {
        const ZOLOptions o = CallOptions(context, options);
        // The intent as a whole: no second intent is decoded here.
        const uint32_t word = intent == 4 ? ResolveIntent(4, s) : intent;
        // Only kptc, kprs and rle are set; the remaining build options keep their defaults, even
        // when the call's list names them.
        ZOLTransformBuildOptions b;
        b.kptc = word == 3 ? 0 : o.kptc;
        b.kprs = o.kprs;
        // Fixed at 1 for a gamut test; the run-length option of the call is not consulted.
        b.rle = 1;
        uint32_t kind = o.engineKind, cmm = o.cmmId;
        ResolveEngineChoice(context, &kind, &cmm);
        ZOLTransformRef made(BuildColorTransform(s, d, word, b, kind, cmm, kGamutTest));
        return HandOutForEngineChoice(std::move(made), o, s, d, word, b.kptc, kind, cmm,
                                      kGamutTest);
      });
}

uint32_t ConcatTransforms(ZOLGlobals* context, ZOLTransform** out, ZOLTransform* first,
                          ZOLTransform* second) {
  if (!out) return kErrParm;
  ZOLTransform* a = nullptr;
  ZOLTransform* b = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        // Both handles are validated before the concatenation starts, the first one first, so its
        // error is the one reported when both are bad. The same transform may be passed twice.
        a = ValidatedHandle<ZOLTransform>(first, context);
        b = ValidatedHandle<ZOLTransform>(second, context);
      },
      [&] { return ZOLConcatTransform::Create(a, b); });
}

uint32_t MergeTransforms(ZOLGlobals* context, ZOLTransform** out, ZOLTransform* transform,
                         ZOLTransform* mixer, uint32_t mode) {
  if (!out) return kErrParm;
  ZOLTransform* main = nullptr;
  ZOLTransform* m = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        main = ValidatedHandle<ZOLTransform>(transform, context);
        // The mixer is an ordinary transform handle and gets the same validation as the main one.
        // In the call below any non-zero mode is reduced to 1.
        m = ValidatedHandle<ZOLTransform>(mixer, context);
      },
      [&] { return ZOLMergedTransform::Create(main, m, mode != 0 ? 1 : 0); });
}

uint32_t OptimizeTransform(ZOLGlobals* context, ZOLTransform** out, ZOLTransform* transform,
                           const ZOLOptionList* options) {
  if (!out) return kErrParm;
  ZOLTransform* t = nullptr;
  return MakeUnderLock(
      context, out, [&] { t = ValidatedHandle<ZOLTransform>(transform, context); },
      [&]() -> ZOLTransform* {
        const ZOLOptions o = CallOptions(context, options);
        // The level is cut down to two grades: 99 gives quality 0, while 100 and above give 1.
        const uint8_t quality = o.optimisationLevel >= 100 ? 1 : 0;
        // A transform that cannot be optimized is handed back itself with one more reference. The
        // caller may therefore receive the same pointer it passed in, yet must release the result
        // like a new one.
        if (!t->CanOptimize()) return static_cast<ZOLTransform*>(t->Retain());
        ZOLTransformRef optimized(t->Optimize(quality));
        return HandOutOptimized(std::move(optimized), o, t, quality);
      });
}

// ---- questions and references ----

uint32_t QueryTransform(ZOLGlobals* context, ZOLTransform* transform, uint32_t selector,
                        uint32_t* answer) {
  // Also protects the error path, which stores 0 through the pointer without another test.
  if (!answer) return kErrParm;
  return OnTransform(
      context, transform,
      [&](ZOLTransform* t) {
        // An unknown selector is refused only after the handle was found valid, and the answer is
        // then set to 0.
        if (selector != kQueryPurgeableData) Throw(kErrUQry);
        *answer = t->HasPurgeableData() ? 1 : 0;
      },
      [&] { *answer = 0; });
}

uint32_t TransformColorSpaces(ZOLGlobals* context, ZOLTransform* transform, uint32_t* sourceSpace,
                              uint32_t* destinationSpace) {
  // Either output may be left out, but a call that asks for nothing is an error. The same rule
  // holds in TransformComponents.
  if (!sourceSpace && !destinationSpace) return kErrParm;
  return OnTransform(
      context, transform,
      [&](ZOLTransform* t) {
        if (sourceSpace) *sourceSpace = t->SourceSpace();
        if (destinationSpace) *destinationSpace = t->DestinationSpace();
      },
      [&] {
        // Zero is no valid four-character space code, so a caller can tell failure from the output
        // alone.
        if (sourceSpace) *sourceSpace = 0;
        if (destinationSpace) *destinationSpace = 0;
      });
}

uint32_t TransformComponents(ZOLGlobals* context, ZOLTransform* transform,
                             uint32_t* inputChannels, uint32_t* outputChannels) {
  if (!inputChannels && !outputChannels) return kErrParm;
  return OnTransform(
      context, transform,
      [&](ZOLTransform* t) {
        // Both counts are obtained before either is stored. The input count comes from the
        // transform itself, the output count from its destination space.
        const uint32_t in = t->GetInputChannels();
        const uint32_t outCount = GetColorSpaceChannels(t->DestinationSpace());
        if (inputChannels) *inputChannels = in;
        if (outputChannels) *outputChannels = outCount;
      },
      [&] {
        if (inputChannels) *inputChannels = 0;
        if (outputChannels) *outputChannels = 0;
      });
}

uint32_t ReferenceTransform(ZOLGlobals* context, ZOLTransform* transform) {
  // There are no outputs to clear, hence the empty error action here and in the three functions
  // that follow.
  return OnTransform(context, transform, [](ZOLTransform* t) { t->AddRef(); }, [] {});
}

uint32_t UnReferenceTransform(ZOLGlobals* context, ZOLTransform* transform) {
  // Gives back one reference, such as the one a maker handed out or ReferenceTransform added.
  // After the last one the handle must not be used again.
  return OnTransform(context, transform, [](ZOLTransform* t) { t->Release(); }, [] {});
}

uint32_t LoadTransform(ZOLGlobals* context, ZOLTransform* transform) {
  // Takes the same kind of pin as ApplyPinned but leaves it in place after the call, so a
  // successful load needs a matching UnloadTransform.
  return OnTransform(context, transform, [](ZOLTransform* t) { t->Lock(); }, [] {});
}

uint32_t UnloadTransform(ZOLGlobals* context, ZOLTransform* transform) {
  // Unlock answers 'gen ' for a transform that is not locked.
  return OnTransform(context, transform, [](ZOLTransform* t) { t->Unlock(); }, [] {});
}

// ---- transforms from parameters ----

uint32_t MakeNOPTransform(ZOLGlobals* context, ZOLTransform** out, uint32_t colorSpace) {
  return MakeTransform(
      context, out,
      [&] {
        if (!IsMakerSpace(colorSpace)) Throw(kErrUSpc);
      },
      [&] {
        // The last argument is 1 for "XYZ " and 0 for the other accepted spaces.
        return ZOLNOPTransform::Create(context, kColorTransform, colorSpace,
                                       colorSpace == FourCC("XYZ ") ? 1 : 0);
      });
}

uint32_t MakeNullWhiteXYZ(ZOLGlobals* context, ZOLTransform** out) {
  // The check is empty because this maker takes no parameters besides the output pointer, which
  // MakeTransform tests.
  return MakeTransform(
      context, out, [] {}, [&] { return ZOLNullWhiteXYZ::Create(context); });
}

uint32_t MakeCompressXYZ(ZOLGlobals* context, ZOLTransform** out, double factor) {
  // No check here either: the factor goes to Create exactly as given.
  return MakeTransform(
      context, out, [] {}, [&] { return ZOLCompressXYZ::Create(context, factor); });
}

uint32_t MakeExtractChannel(ZOLGlobals* context, ZOLTransform** out, uint32_t colorSpace,
                            uint32_t mask) {
  return MakeTransform(
      context, out,
      [&] {
        // The space is tested before the mask, so a wrong space answers kErrUSpc whatever the mask
        // is.
        if (colorSpace != FourCC("CMYK")) Throw(kErrUSpc);
        // Exactly one of the four channel bits must be set: 4 passes, 3 and 0 are refused.
        if (mask != 1 && mask != 2 && mask != 4 && mask != 8) Throw(kErrParm);
      },
      [&] { return ZOLExtractCMYK::Create(context, mask); });
}

uint32_t MakeSubsetChannels(ZOLGlobals* context, ZOLTransform** out, uint32_t colorSpace,
                            uint32_t mask) {
  return MakeTransform(
      context, out,
      [&] {
        if (colorSpace != FourCC("CMYK")) Throw(kErrUSpc);
        // Between one and three of the four channels: 0 would select none, and 15 would select all
        // of them. A mask of 5 passes.
        if (mask < 1 || mask > 14) Throw(kErrParm);
      },
      [&] { return ZOLSubsetCMYK::Create(context, mask); });
}

uint32_t MakeAlphaMixerXYZ(ZOLGlobals* context, ZOLTransform** out, const uint64_t* colour,
                           double alpha) {
  return MakeTransform(
      context, out,
      [&] {
        // The range test is written so that a NaN alpha fails it and is refused along with values
        // such as -0.1 or 1.5.
        if (!colour || !IsUnitRange(alpha)) Throw(kErrParm);
      },
      [&] { return ZOLAlphaMixerXYZ::Create(context, colour, alpha); });
}

uint32_t MakeCheckerMixerXYZ(ZOLGlobals* context, ZOLTransform** out, uint32_t squareSize,
                             const uint64_t* colour1, const uint64_t* colour2) {
  return MakeTransform(
      context, out,
      [&] {
        // Both colours are required, whatever the square size. In the size test that follows, 8 &
        // 7 is 0 and passes, 12 & 11 is 8 and is refused, and 0 passes because 0 & anything is 0.
        if (!colour1 || !colour2) Throw(kErrParm);
        // 0 or a power of two up to 32.
        if (squareSize > 32 || (squareSize & (squareSize - 1)) != 0) Throw(kErrParm);
      },
      [&] { return ZOLCheckerMixerXYZ::Create(context, squareSize, colour1, colour2); });
}

uint32_t MakeSpotMixerXYZ(ZOLGlobals* context, ZOLTransform** out, const uint64_t* colour,
                          double strength, ZOLProfile* grayProfile) {
  if (!out) return kErrParm;
  ZOLProfile* p = nullptr;
  // Calls MakeUnderLock directly, since MakeTransform is for makers without handles and this one
  // takes a profile.
  return MakeUnderLock(
      context, out,
      [&] {
        // Comes first, so a bad profile is reported ahead of a null colour or a strength outside
        // 0..1.
        p = ValidatedHandle<ZOLProfile>(grayProfile, context);
        if (!colour || !IsUnitRange(strength)) Throw(kErrParm);
      },
      [&] { return ZOLSpotMixerXYZ::Create(context, colour, strength, p); });
}

uint32_t MakeTintMixerXYZ(ZOLGlobals* context, ZOLTransform** out, const uint64_t* ramp,
                          double strength) {
  return MakeTransform(
      context, out,
      [&] {
        // Only the pointer can be tested: the ramp carries no length here, so the caller must
        // supply as many values as ZOLTintMixerXYZ reads.
        if (!ramp || !IsUnitRange(strength)) Throw(kErrParm);
      },
      [&] { return ZOLTintMixerXYZ::Create(context, ramp, strength); });
}

uint32_t MakeTableTransform(ZOLGlobals* context, ZOLTransform** out, uint32_t destinationSpace,
                            uint32_t entries, uint32_t dataPacking, const void* data,
                            uint32_t interpolate) {
  return MakeTransform(
      context, out,
      [&] {
        // An empty table is refused like a missing one, and both are reported before the
        // destination space is looked at.
        if (!data || entries == 0) Throw(kErrParm);
        if (!IsMakerSpace(destinationSpace)) Throw(kErrUSpc);
      },
      [&] {
        // The data packing is passed on without a test here, and any non-zero interpolate becomes
        // 1.
        return ZOLTableTransform::Create(context, destinationSpace, entries, dataPacking, data,
                                         interpolate != 0 ? 1 : 0);
      });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_ApplyTransform(ZOLTransform* transform, const void* source, void* destination,
                            uint32_t count, uint32_t sourcePacking, uint32_t destinationPacking,
                            const ZOLOptionList* options) {
  // GlobalEngine() is called inside the lambda, so the engine is fetched once Frame is already
  // running. The other exported functions keep to this order.
  return Frame([&] {
    return ApplyTransform(GlobalEngine(), transform, source, destination, count, sourcePacking,
                          destinationPacking, options);
  });
}

uint32_t ZOL_ApplyGeneral(ZOLTransform* transform, const ZOLBufferDescriptor* source,
                          const ZOLBufferDescriptor* destination, uint32_t rows, uint32_t columns,
                          const ZOLOptionList* options) {
  return Frame([&] {
    return ApplyGeneral(GlobalEngine(), transform, source, destination, rows, columns, options);
  });
}

uint32_t ZOL_MakeColorTransform(ZOLTransform** out, ZOLProfile* source, ZOLProfile* destination,
                                uint32_t intentWord, const ZOLOptionList* options) {
  return Frame([&] {
    // A null destination is passed through as it is; MakeColorTransform gives it a meaning of its
    // own.
    return MakeColorTransform(GlobalEngine(), out, source, destination, intentWord, options);
  });
}

uint32_t ZOL_MakeGamutTest(ZOLTransform** out, ZOLProfile* source, ZOLProfile* destination,
                           uint32_t intent, const ZOLOptionList* options) {
  return Frame(
      [&] { return MakeGamutTest(GlobalEngine(), out, source, destination, intent, options); });
}

uint32_t ZOL_ConcatTransforms(ZOLTransform** out, ZOLTransform* first, ZOLTransform* second) {
  // The order of the arguments matters: colours pass through first and then through second.
  return Frame([&] { return ConcatTransforms(GlobalEngine(), out, first, second); });
}

uint32_t ZOL_MergeTransforms(ZOLTransform** out, ZOLTransform* transform, ZOLTransform* mixer,
                             uint32_t mode) {
  return Frame([&] { return MergeTransforms(GlobalEngine(), out, transform, mixer, mode); });
}

uint32_t ZOL_OptimizeTransform(ZOLTransform** out, ZOLTransform* transform,
                               const ZOLOptionList* options) {
  return Frame([&] { return OptimizeTransform(GlobalEngine(), out, transform, options); });
}

uint32_t ZOL_QueryTransform(ZOLTransform* transform, uint32_t selector, uint32_t* answer) {
  return Frame([&] { return QueryTransform(GlobalEngine(), transform, selector, answer); });
}

uint32_t ZOL_TransformColorSpaces(ZOLTransform* transform, uint32_t* sourceSpace,
                                  uint32_t* destinationSpace) {
  return Frame([&] {
    return TransformColorSpaces(GlobalEngine(), transform, sourceSpace, destinationSpace);
  });
}

uint32_t ZOL_TransformComponents(ZOLTransform* transform, uint32_t* inputChannels,
                                 uint32_t* outputChannels) {
  return Frame([&] {
    return TransformComponents(GlobalEngine(), transform, inputChannels, outputChannels);
  });
}

uint32_t ZOL_ReferenceTransform(ZOLTransform* transform) {
  // Balanced by ZOL_UnReferenceTransform; the pair counts references and is independent of the
  // load and unload pair, which counts pins.
  return Frame([&] { return ReferenceTransform(GlobalEngine(), transform); });
}

uint32_t ZOL_UnReferenceTransform(ZOLTransform* transform) {
  return Frame([&] { return UnReferenceTransform(GlobalEngine(), transform); });
}

uint32_t ZOL_LoadTransform(ZOLTransform* transform) {
  return Frame([&] { return LoadTransform(GlobalEngine(), transform); });
}

uint32_t ZOL_UnloadTransform(ZOLTransform* transform) {
  return Frame([&] { return UnloadTransform(GlobalEngine(), transform); });
}

uint32_t ZOL_MakeNOPTransform(ZOLTransform** out, uint32_t colorSpace) {
  return Frame([&] { return MakeNOPTransform(GlobalEngine(), out, colorSpace); });
}

uint32_t ZOL_MakeNullWhiteXYZ(ZOLTransform** out) {
  return Frame([&] { return MakeNullWhiteXYZ(GlobalEngine(), out); });
}

uint32_t ZOL_MakeCompressXYZ(ZOLTransform** out, double factor) {
  return Frame([&] { return MakeCompressXYZ(GlobalEngine(), out, factor); });
}

uint32_t ZOL_MakeExtractChannel(ZOLTransform** out, uint32_t colorSpace, uint32_t mask) {
  return Frame([&] { return MakeExtractChannel(GlobalEngine(), out, colorSpace, mask); });
}

uint32_t ZOL_MakeSubsetChannels(ZOLTransform** out, uint32_t colorSpace, uint32_t mask) {
  return Frame([&] { return MakeSubsetChannels(GlobalEngine(), out, colorSpace, mask); });
}

uint32_t ZOL_MakeAlphaMixerXYZ(ZOLTransform** out, const uint64_t* colour, double alpha) {
  return Frame([&] { return MakeAlphaMixerXYZ(GlobalEngine(), out, colour, alpha); });
}

uint32_t ZOL_MakeCheckerMixerXYZ(ZOLTransform** out, uint32_t squareSize, const uint64_t* colour1,
                                 const uint64_t* colour2) {
  return Frame(
      [&] { return MakeCheckerMixerXYZ(GlobalEngine(), out, squareSize, colour1, colour2); });
}

uint32_t ZOL_MakeSpotMixerXYZ(ZOLTransform** out, const uint64_t* colour, double strength,
                              ZOLProfile* grayProfile) {
  return Frame(
      [&] { return MakeSpotMixerXYZ(GlobalEngine(), out, colour, strength, grayProfile); });
}

uint32_t ZOL_MakeTintMixerXYZ(ZOLTransform** out, const uint64_t* ramp, double strength) {
  return Frame([&] { return MakeTintMixerXYZ(GlobalEngine(), out, ramp, strength); });
}

uint32_t ZOL_MakeTableTransform(ZOLTransform** out, uint32_t destinationSpace, uint32_t entries,
                                uint32_t dataPacking, const void* data, uint32_t interpolate) {
  return Frame([&] {
    // The argument order of the C interface matches the inner function, except for the engine put
    // in front, so both lists have to be changed together.
    return MakeTableTransform(GlobalEngine(), out, destinationSpace, entries, dataPacking, data,
                              interpolate);
  });
}

}  // extern "C"
