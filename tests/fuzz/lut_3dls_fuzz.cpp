// libFuzzer target: the fuzzer's bytes as a LUT file for the '3dls' reader (lut_fuzz_common.h).
#include "lut_fuzz_common.h"

ZOL_LUT_FUZZ_TARGET(zol::kLUTFormat3dls)
