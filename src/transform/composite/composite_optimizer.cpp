#include "transform/composite/composite_optimizer.h"

#include "optimized/optimized_services.h"

namespace zol {

ZOLCompositeOptimizer& CompositeOptimizer() {
  static ZOLCompositeOptimizer services{&CanOptimizeTransform, &MakeOptimizedTransform,
                                        &MakeOptimizedRGBtoRGBOverRangeConcat};
  return services;
}

}  // namespace zol
