// The optimizer services that the composites ask when they optimize. They go through one table
// so that the composites' choice between their branches can be exercised with any answer of the
// optimizer; the table holds the optimizer's own services unless a test replaces them.
#pragma once
#include <cstdint>

namespace zol {

class ZOLGlobals;
class ZOLTransform;

struct ZOLCompositeOptimizer {
  bool (*canOptimize)(ZOLTransform* transform);
  ZOLTransform* (*makeOptimized)(ZOLTransform* transform, uint8_t quality);
  ZOLTransform* (*makeOverRangeConcat)(ZOLGlobals* context, ZOLTransform* first,
                                       ZOLTransform* second, uint8_t quality);
};

// The table in use. Replaced only by tests, before any composite is optimized.
ZOLCompositeOptimizer& CompositeOptimizer();

}  // namespace zol
