// The implementation functions of the transform methods of "ZOLInterface2" and their thin
// procedures. Each function answers 'parm' for a null required output before anything else,
// validates its handles, checks its arguments, works under the engine lock and releases it on
// every path; a failed maker stores null in its output.
#pragma once
#include <cstdint>

#include "zol/zol.h"
#include "zol/zol_transforms.h"

namespace zol {

// Each transform operation is declared twice: as a C++ function in zol that takes the engine
// context first, and as an extern "C" procedure with a ZOL_ prefix that takes the same arguments
// without the context. Results come back through pointers, which leaves the uint32_t return value
// free for the status. The three classes are only forward-declared, so they appear here solely as
// pointers and the header does not need their definitions. The two lists match one for one, so a
// changed parameter has to be changed in both.
class ZOLGlobals;
class ZOLProfile;
class ZOLTransform;

// ---- application: the pixel work runs outside the engine lock with the transform pinned ----
uint32_t ApplyTransform(ZOLGlobals* context, ZOLTransform* transform, const void* source,
                        void* destination, uint32_t count, uint32_t sourcePacking,
                        uint32_t destinationPacking, const ZOLOptionList* options);
// The layout comes from one descriptor for each side plus rows and columns, where ApplyTransform
// takes two packing codes and a single count. The destination descriptor is const as well, because
// const here covers the descriptor and not the pixels written.
uint32_t ApplyGeneral(ZOLGlobals* context, ZOLTransform* transform,
                      const ZOLBufferDescriptor* source, const ZOLBufferDescriptor* destination,
                      uint32_t rows, uint32_t columns, const ZOLOptionList* options);

// ---- transforms from profiles and from other transforms ----
uint32_t MakeColorTransform(ZOLGlobals* context, ZOLTransform** out, ZOLProfile* source,
                            ZOLProfile* destination, uint32_t intentWord,
                            const ZOLOptionList* options);
uint32_t MakeGamutTest(ZOLGlobals* context, ZOLTransform** out, ZOLProfile* source,
                       ZOLProfile* destination, uint32_t intent, const ZOLOptionList* options);
// Both operands have the same type, so a call with first and second exchanged still compiles;
// check the order at each call site.
uint32_t ConcatTransforms(ZOLGlobals* context, ZOLTransform** out, ZOLTransform* first,
                          ZOLTransform* second);
// transform and mixer share one type, so the compiler cannot tell them apart; only their position
// in the call decides their roles.
uint32_t MergeTransforms(ZOLGlobals* context, ZOLTransform** out, ZOLTransform* transform,
                         ZOLTransform* mixer, uint32_t mode);
// The result goes to out as a handle of its own. The transform argument is passed by value, so the
// caller's pointer still names the transform that was given.
uint32_t OptimizeTransform(ZOLGlobals* context, ZOLTransform** out, ZOLTransform* transform,
                           const ZOLOptionList* options);

// ---- questions and references ----
uint32_t QueryTransform(ZOLGlobals* context, ZOLTransform* transform, uint32_t selector,
                        uint32_t* answer);
// The two answers are separate pointers of the same type, source first. Exchanging them compiles
// and silently swaps the answers.
uint32_t TransformColorSpaces(ZOLGlobals* context, ZOLTransform* transform, uint32_t* sourceSpace,
                              uint32_t* destinationSpace);
uint32_t TransformComponents(ZOLGlobals* context, ZOLTransform* transform,
                             uint32_t* inputChannels, uint32_t* outputChannels);
uint32_t ReferenceTransform(ZOLGlobals* context, ZOLTransform* transform);
uint32_t UnReferenceTransform(ZOLGlobals* context, ZOLTransform* transform);
uint32_t LoadTransform(ZOLGlobals* context, ZOLTransform* transform);
uint32_t UnloadTransform(ZOLGlobals* context, ZOLTransform* transform);

// ---- transforms from parameters ----
uint32_t MakeNOPTransform(ZOLGlobals* context, ZOLTransform** out, uint32_t colorSpace);
// This is the one maker that takes nothing beyond the context and the output, so a caller has no
// way to vary what it builds.
uint32_t MakeNullWhiteXYZ(ZOLGlobals* context, ZOLTransform** out);
uint32_t MakeCompressXYZ(ZOLGlobals* context, ZOLTransform** out, double factor);
uint32_t MakeExtractChannel(ZOLGlobals* context, ZOLTransform** out, uint32_t colorSpace,
                            uint32_t mask);
uint32_t MakeSubsetChannels(ZOLGlobals* context, ZOLTransform** out, uint32_t colorSpace,
                            uint32_t mask);
// The colour is a bare pointer to 64-bit words. The signature carries no length, so the compiler
// cannot check that the caller's array is long enough.
uint32_t MakeAlphaMixerXYZ(ZOLGlobals* context, ZOLTransform** out, const uint64_t* colour,
                           double alpha);
// Both colours have the same pointer type and follow each other, so their order is a matter of
// position alone.
uint32_t MakeCheckerMixerXYZ(ZOLGlobals* context, ZOLTransform** out, uint32_t squareSize,
                             const uint64_t* colour1, const uint64_t* colour2);
uint32_t MakeSpotMixerXYZ(ZOLGlobals* context, ZOLTransform** out, const uint64_t* colour,
                          double strength, ZOLProfile* grayProfile);
// As with the colours of the other mixers, the ramp arrives without a length of its own.
uint32_t MakeTintMixerXYZ(ZOLGlobals* context, ZOLTransform** out, const uint64_t* ramp,
                          double strength);
// data is untyped: how many bytes it must hold depends on entries and dataPacking together, so
// these three arguments have to be changed as a set.
uint32_t MakeTableTransform(ZOLGlobals* context, ZOLTransform** out, uint32_t destinationSpace,
                            uint32_t entries, uint32_t dataPacking, const void* data,
                            uint32_t interpolate);

}  // namespace zol

extern "C" {
// C linkage leaves the parameter types out of the symbol name. These procedures therefore cannot
// be overloaded, and a caller built against an older parameter list may still link and then pass
// its arguments wrongly. This block also lies outside the namespace, which is why the engine's
// types are written with zol:: here.
uint32_t ZOL_ApplyTransform(zol::ZOLTransform* transform, const void* source, void* destination,
                            uint32_t count, uint32_t sourcePacking, uint32_t destinationPacking,
                            const ZOLOptionList* options);
uint32_t ZOL_ApplyGeneral(zol::ZOLTransform* transform, const zol::ZOLBufferDescriptor* source,
                          const zol::ZOLBufferDescriptor* destination, uint32_t rows,
                          uint32_t columns, const ZOLOptionList* options);
// Without the context, out becomes the first argument; the makers below keep that position too.
uint32_t ZOL_MakeColorTransform(zol::ZOLTransform** out, zol::ZOLProfile* source,
                                zol::ZOLProfile* destination, uint32_t intentWord,
                                const ZOLOptionList* options);
uint32_t ZOL_MakeGamutTest(zol::ZOLTransform** out, zol::ZOLProfile* source,
                           zol::ZOLProfile* destination, uint32_t intent,
                           const ZOLOptionList* options);
uint32_t ZOL_ConcatTransforms(zol::ZOLTransform** out, zol::ZOLTransform* first,
                              zol::ZOLTransform* second);
uint32_t ZOL_MergeTransforms(zol::ZOLTransform** out, zol::ZOLTransform* transform,
                             zol::ZOLTransform* mixer, uint32_t mode);
uint32_t ZOL_OptimizeTransform(zol::ZOLTransform** out, zol::ZOLTransform* transform,
                               const ZOLOptionList* options);
uint32_t ZOL_QueryTransform(zol::ZOLTransform* transform, uint32_t selector, uint32_t* answer);
uint32_t ZOL_TransformColorSpaces(zol::ZOLTransform* transform, uint32_t* sourceSpace,
                                  uint32_t* destinationSpace);
uint32_t ZOL_TransformComponents(zol::ZOLTransform* transform, uint32_t* inputChannels,
                                 uint32_t* outputChannels);
uint32_t ZOL_ReferenceTransform(zol::ZOLTransform* transform);
uint32_t ZOL_UnReferenceTransform(zol::ZOLTransform* transform);
uint32_t ZOL_LoadTransform(zol::ZOLTransform* transform);
uint32_t ZOL_UnloadTransform(zol::ZOLTransform* transform);
uint32_t ZOL_MakeNOPTransform(zol::ZOLTransform** out, uint32_t colorSpace);
uint32_t ZOL_MakeNullWhiteXYZ(zol::ZOLTransform** out);
uint32_t ZOL_MakeCompressXYZ(zol::ZOLTransform** out, double factor);
uint32_t ZOL_MakeExtractChannel(zol::ZOLTransform** out, uint32_t colorSpace, uint32_t mask);
uint32_t ZOL_MakeSubsetChannels(zol::ZOLTransform** out, uint32_t colorSpace, uint32_t mask);
uint32_t ZOL_MakeAlphaMixerXYZ(zol::ZOLTransform** out, const uint64_t* colour, double alpha);
uint32_t ZOL_MakeCheckerMixerXYZ(zol::ZOLTransform** out, uint32_t squareSize,
                                 const uint64_t* colour1, const uint64_t* colour2);
uint32_t ZOL_MakeSpotMixerXYZ(zol::ZOLTransform** out, const uint64_t* colour, double strength,
                              zol::ZOLProfile* grayProfile);
uint32_t ZOL_MakeTintMixerXYZ(zol::ZOLTransform** out, const uint64_t* ramp, double strength);
// The argument order is that of MakeTableTransform from out onwards, with destinationSpace,
// entries, dataPacking and interpolate all plain uint32_t. Two of them exchanged would compile
// without a warning about types.
uint32_t ZOL_MakeTableTransform(zol::ZOLTransform** out, uint32_t destinationSpace,
                                uint32_t entries, uint32_t dataPacking, const void* data,
                                uint32_t interpolate);
}  // extern "C"
