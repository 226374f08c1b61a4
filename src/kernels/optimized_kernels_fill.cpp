#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"

namespace zol {

// The portable kernels of the optimized transforms, slots 147-175 in slot order.
void FillOptimizedKernels(KernelSet& set) {
  set.SetPortable(slot::ApplyXYZtoMatrixRGB, &ApplyXYZtoMatrixRGB);
  set.SetPortable(slot::ApplyMatrixRGBtoXYZ, &ApplyMatrixRGBtoXYZ);
  set.SetPortable(slot::ApplyMatrixRGBtoRGB, &ApplyMatrixRGBtoRGB);
  set.SetPortable(slot::ApplyLabToRGB, &ApplyLabToRGB);
  set.SetPortable(slot::ApplyLabToRGBTetrahedral, &ApplyLabToRGBTetrahedral);
  set.SetPortable(slot::ApplyXYZtoRGB, &ApplyXYZtoRGB);
  set.SetPortable(slot::ApplyXYZtoRGBTetrahedral, &ApplyXYZtoRGBTetrahedral);
  set.SetPortable(slot::ApplyRGBtoLab, &ApplyRGBtoLab);
  set.SetPortable(slot::ApplyRGBtoXYZ, &ApplyRGBtoXYZ);
  set.SetPortable(slot::ApplyRGBtoXYZTetrahedral, &ApplyRGBtoXYZTetrahedral);
  set.SetPortable(slot::ApplyRGBtoRGB, &ApplyRGBtoRGB);
  set.SetPortable(slot::ApplyRGBtoRGBOverRange, &ApplyRGBtoRGBOverRange);
  set.SetPortable(slot::ApplyRGBtoRGBTetrahedral, &ApplyRGBtoRGBTetrahedral);
  set.SetPortable(slot::ApplyRGBtoRGBOverRangeTetrahedral, &ApplyRGBtoRGBOverRangeTetrahedral);
  set.SetPortable(slot::ApplyRGBtoGray, &ApplyRGBtoGray);
  set.SetPortable(slot::ApplyLabToLab, &ApplyLabToLab);
  set.SetPortable(slot::ApplyLabToXYZ, &ApplyLabToXYZ);
  set.SetPortable(slot::ApplyStandardLabToXYZ, &ApplyStandardLabToXYZ);
  set.SetPortable(slot::ApplyCMYKtoLab, &ApplyCMYKtoLab);
  set.SetPortable(slot::ApplyCMYKtoXYZ, &ApplyCMYKtoXYZ);
  set.SetPortable(slot::ApplyCMYKtoXYZSimplex, &ApplyCMYKtoXYZSimplex);
  set.SetPortable(slot::ApplyCMYKtoRGB, &ApplyCMYKtoRGB);
  set.SetPortable(slot::ApplyCMYKtoRGBSimplex, &ApplyCMYKtoRGBSimplex);
  set.SetPortable(slot::ApplyRGBtoCMYK, &ApplyRGBtoCMYK);
  set.SetPortable(slot::ApplyCMYKtoCMYK, &ApplyCMYKtoCMYK);
  set.SetPortable(slot::ApplyXYZtoCMYK, &ApplyXYZtoCMYK);
  set.SetPortable(slot::ApplyLabGamut, &ApplyLabGamut);
  set.SetPortable(slot::ApplyRGBGamut, &ApplyRGBGamut);
  set.SetPortable(slot::ApplyCMYKGamut, &ApplyCMYKGamut);
}

}  // namespace zol
