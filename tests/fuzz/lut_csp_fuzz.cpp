// libFuzzer target: the fuzzer's bytes as a LUT file for the 'csp' reader (lut_fuzz_common.h).
#include "lut_fuzz_common.h"

ZOL_LUT_FUZZ_TARGET(zol::kLUTFormatCsp)
