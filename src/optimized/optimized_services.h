// What the transform engine needs of the optimized transforms: the fast form of a transform
// (src/optimized/optimization_choice.cpp).
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLTransform;

// A new reference: a fast form of the transform, or the transform itself.
ZOLTransform* MakeOptimizedTransform(ZOLTransform* source, uint8_t quality);

// Whether MakeOptimizedTransform would build a fast form for the transform.
bool CanOptimizeTransform(ZOLTransform* source);

// The fast form of a concatenation whose first part is an over-range RGB to RGB transform and
// whose second part is an RGB to RGB transform without over-range. A new reference.
ZOLTransform* MakeOptimizedRGBtoRGBOverRangeConcat(ZOLGlobals* context, ZOLTransform* first,
                                                   ZOLTransform* second, uint8_t quality);

}  // namespace zol
