// The readers that turn a profile's transform-carrying tags into engine steps: curves
// ('curv', 'para'), LUT tags ('mft1', 'mft2', 'mAB ', 'mBA ') and multi-process element tags
// ('mpet' with 'cvst', 'matf' and 'clut' elements). Every reader reads through a tag stream, so
// a read beyond the tag is 'bPro'; data that break the tag format or the engine's rules give
// 'bPro', valid data beyond what the engine supports 'uPro'. A failed read leaves nothing built.
//
// offset and size are the tag's entry in the profile's table. The output-side flag is set when
// the tag's input is the PCS (B2Ax, B2Dx, abstract), the input-side flag when its output is the
// PCS (A2Bx, D2Bx, abstract); a device link has neither.
#pragma once
#include <cstdint>

#include "transform/steps/engine_step.h"
#include "transform/steps/table_1d.h"

namespace zol {

class ZOLProfile;

// A 1-D step for the channel from a 'curv' or 'para' element; size comes in as the bytes
// available from offset and goes out as the bytes the curve occupies. The skip-flat-end rule of
// sampled curves applies unless the profile is a device link.
ICCStep1DTable* ReadCurveTagStep(ZOLProfile* profile, uint32_t offset, uint32_t& size,
                                 uint32_t channel, uint8_t overRange, uint8_t repair);
// The same with the monotonic repair asked.
ICCStep1DTable* ReadTRCCurveStep(ZOLProfile* profile, uint32_t offset, uint32_t& size,
                                 uint32_t channel, uint8_t overRange);

// The chain of an 'mft1', 'mft2', 'mAB ' or 'mBA ' tag between the two spaces, with the Lab
// encoding adjustments. pcsWhite is the PCS white as three s15.16 numbers; blackL the black
// point L* in 15-bit form (32768 = L* 100), used by the neutral-black edit.
ICCEngineStep* ReadLutTagSteps(ZOLProfile* profile, uint32_t offset, uint32_t size,
                               uint32_t inputSpace, uint32_t outputSpace,
                               const int32_t pcsWhite[3], uint8_t outputSide, uint8_t inputSide,
                               uint8_t neutralBlack, uint8_t overRange, uint16_t blackL);

// The chain of an 'mpet' tag with the conversions between the engine's PCS encodings and the
// floating-point PCS of the elements. The intent is not read.
ICCEngineStep* ReadMpetTagSteps(ZOLProfile* profile, uint32_t offset, uint32_t size,
                                uint32_t inputSpace, uint32_t outputSpace, uint32_t intent,
                                uint8_t outputSide, uint8_t inputSide);

}  // namespace zol
