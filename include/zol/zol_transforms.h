// The procedure types of the transform methods of "ZOLInterface2". Transforms are handles that
// the host releases with UnReferenceTransform; every transform handed out is a new reference.
// Colours of the mixers are one 'PXYZ' pixel: a pad word, then X, Y and Z with 0x8000 = 1.0.
#pragma once
#include <cstdint>

#include "zol/zol.h"
#include "zol/zol_pixels.h"
#include "zol/zol_tone.h"

namespace zol {
class ZOLProfile;
class ZOLTransform;
}  // namespace zol

extern "C" {

// Intent word: bits 0..2 the intent (0 perceptual, 1 relative colorimetric, 2 saturation,
// 3 absolute colorimetric, 4 the profile's header intent); with bit 15 set, bits 8..10 hold the
// destination side's intent. destination may be null (a transform to the profile's PCS).
typedef uint32_t (*ZOL_MakeColorTransformProc2)(zol::ZOLTransform** out, zol::ZOLProfile* source,
                                                zol::ZOLProfile* destination, uint32_t intentWord,
                                                const ZOLOptionList* options);
typedef uint32_t (*ZOL_MakeGamutTestProc2)(zol::ZOLTransform** out, zol::ZOLProfile* source,
                                           zol::ZOLProfile* destination, uint32_t intent,
                                           const ZOLOptionList* options);
typedef uint32_t (*ZOL_ReferenceTransformProc2)(zol::ZOLTransform* transform);
typedef uint32_t (*ZOL_UnReferenceTransformProc2)(zol::ZOLTransform* transform);
// Pins the transform's cached data until the matching UnloadTransform.
typedef uint32_t (*ZOL_LoadTransformProc2)(zol::ZOLTransform* transform);
typedef uint32_t (*ZOL_UnloadTransformProc2)(zol::ZOLTransform* transform);
// Either output may be null, not both.
typedef uint32_t (*ZOL_TransformColorSpacesProc2)(zol::ZOLTransform* transform,
                                                  uint32_t* sourceSpace,
                                                  uint32_t* destinationSpace);
typedef uint32_t (*ZOL_TransformComponentsProc2)(zol::ZOLTransform* transform,
                                                 uint32_t* inputChannels,
                                                 uint32_t* outputChannels);
// count pixels of one packed row; a null source needs the source packing 'null'.
typedef uint32_t (*ZOL_ApplyTransformProc2)(zol::ZOLTransform* transform, const void* source,
                                            void* destination, uint32_t count,
                                            uint32_t sourcePacking, uint32_t destinationPacking,
                                            const ZOLOptionList* options);
typedef uint32_t (*ZOL_ApplyGeneralProc2)(zol::ZOLTransform* transform,
                                          const zol::ZOLBufferDescriptor* source,
                                          const zol::ZOLBufferDescriptor* destination,
                                          uint32_t rows, uint32_t columns,
                                          const ZOLOptionList* options);
typedef uint32_t (*ZOL_ConcatTransformsProc2)(zol::ZOLTransform** out, zol::ZOLTransform* first,
                                              zol::ZOLTransform* second);
// mode 0: the mixer's coverage is one more source plane; otherwise main's source.
typedef uint32_t (*ZOL_MergeTransformsProc2)(zol::ZOLTransform** out, zol::ZOLTransform* main,
                                             zol::ZOLTransform* mixer, uint32_t mode);
// 'optL' of at least 100 asks for the higher quality.
typedef uint32_t (*ZOL_OptimizeTransformProc2)(zol::ZOLTransform** out,
                                               zol::ZOLTransform* transform,
                                               const ZOLOptionList* options);
// Selector 'ldam': 1 when the transform holds data that can be purged, else 0.
typedef uint32_t (*ZOL_QueryTransformProc2)(zol::ZOLTransform* transform, uint32_t selector,
                                            uint32_t* answer);
typedef uint32_t (*ZOL_MakeNOPTransformProc2)(zol::ZOLTransform** out, uint32_t colorSpace);
typedef uint32_t (*ZOL_MakeNullWhiteXYZProc2)(zol::ZOLTransform** out);
typedef uint32_t (*ZOL_MakeCompressXYZProc2)(zol::ZOLTransform** out, double factor);
// mask: 1 C, 2 M, 4 Y, 8 K.
typedef uint32_t (*ZOL_MakeExtractChannelProc2)(zol::ZOLTransform** out, uint32_t colorSpace,
                                                uint32_t mask);
typedef uint32_t (*ZOL_MakeSubsetChannelsProc2)(zol::ZOLTransform** out, uint32_t colorSpace,
                                                uint32_t mask);
typedef uint32_t (*ZOL_MakeAlphaMixerXYZProc2)(zol::ZOLTransform** out, const uint64_t* colour,
                                               double alpha);
// squareSize 0, 1, 2, 4, 8, 16 or 32.
typedef uint32_t (*ZOL_MakeCheckerMixerXYZProc2)(zol::ZOLTransform** out, uint32_t squareSize,
                                                 const uint64_t* colour1,
                                                 const uint64_t* colour2);
typedef uint32_t (*ZOL_MakeSpotMixerXYZProc2)(zol::ZOLTransform** out, const uint64_t* colour,
                                              double strength, zol::ZOLProfile* grayProfile);
// ramp: 256 'PXYZ' pixels.
typedef uint32_t (*ZOL_MakeTintMixerXYZProc2)(zol::ZOLTransform** out, const uint64_t* ramp,
                                              double strength);
typedef uint32_t (*ZOL_MakeTableTransformProc2)(zol::ZOLTransform** out,
                                                uint32_t destinationSpace, uint32_t entries,
                                                uint32_t dataPacking, const void* data,
                                                uint32_t interpolate);

// High-dynamic-range float RGB toned into 0..1 by the tone parameters, then the source
// profile's tone curves, then the colour transform from source to destination at the intent.
typedef uint32_t (*ZOL_MakeHDRTransformProc2)(zol::ZOLTransform** out, zol::ZOLProfile* source,
                                              zol::ZOLProfile* destination, uint32_t intent,
                                              const ZOLToneParameters* parameters,
                                              const ZOLOptionList* options);

}  // extern "C"
