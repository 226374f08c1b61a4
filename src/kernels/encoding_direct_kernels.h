// The direct converters between the engine's own packings and the external-engine records
// that have no kernel slot. The general converter calls them for its direct pairs.
#pragma once
#include <cstdint>

namespace zol::direct {

// 8-bit to 15-bit expansion, e(v) = (257 v + 1) >> 1.
void Gray8ToGray15(const void* source, void* destination, uint32_t count);
void Gray8ToRGB15(const void* source, void* destination, uint32_t count);
void Lab8ToLab15(const void* source, void* destination, uint32_t count);
// N unpadded bytes to N words (N = 4..15).
using Kernel = void(const void* source, void* destination, uint32_t count);
Kernel* Expand8To15xN(uint32_t channels);

// 15-bit and 16-bit repacking.
void Gray15ToRGB15(const void* source, void* destination, uint32_t count);
void Unpadded15ToPadded15(const void* source, void* destination, uint32_t count);
void Padded15ToUnpadded15(const void* source, void* destination, uint32_t count);
void Wide16ToRGB15(const void* source, void* destination, uint32_t count);
void RGB15ToWide16(const void* source, void* destination, uint32_t count);

// 8-bit repacking.
void Unpadded8ToPadded8(const void* source, void* destination, uint32_t count);
void Padded8ToUnpadded8(const void* source, void* destination, uint32_t count);
void Gray8ToRGB8(const void* source, void* destination, uint32_t count);

// Float conversions.
void Gray15ToFloatGray(const void* source, void* destination, uint32_t count);
void XYZ15ToFloatXYZ(const void* source, void* destination, uint32_t count);
void Gray8ToFloatGray(const void* source, void* destination, uint32_t count);
void FloatGrayToGray15(const void* source, void* destination, uint32_t count);
void FloatXYZToXYZ15(const void* source, void* destination, uint32_t count);

// External-engine records (16 bytes per pixel) to and from the engine's packings.
void GrayRecordToGray15(const void* source, void* destination, uint32_t count);      // CS01
void Gray15ToGrayRecord(const void* source, void* destination, uint32_t count);
void RGBRecordToRGB15(const void* source, void* destination, uint32_t count);        // CS02, CS07
void RGB15ToRGBRecord(const void* source, void* destination, uint32_t count);
void CMYKRecordToCMYK15(const void* source, void* destination, uint32_t count);      // CS03
void CMYK15ToCMYKRecord(const void* source, void* destination, uint32_t count);
void LabRecordToLab15(const void* source, void* destination, uint32_t count);        // CS04
void Lab15ToLabRecord(const void* source, void* destination, uint32_t count);
void LegacyLabRecordToLab15(const void* source, void* destination, uint32_t count);  // CS05
void Lab15ToLegacyLabRecord(const void* source, void* destination, uint32_t count);
void XYZRecordToXYZ15(const void* source, void* destination, uint32_t count);        // CS06
void XYZ15ToXYZRecord(const void* source, void* destination, uint32_t count);
void FourRecordToFour15(const void* source, void* destination, uint32_t count);      // CS08
void Four15ToFourRecord(const void* source, void* destination, uint32_t count);
// N bytes to and from the 5..15-channel records (CS09..CS13).
Kernel* NRecordToN8(uint32_t channels);
Kernel* N8ToNRecord(uint32_t channels);

}  // namespace zol::direct
