// AVX2 variants of the hot kernels of the optimized transforms, eight pixels per step. They give
// exactly the portable kernels' bytes; they are installed over the portable and SSE2 kernels of
// their slots only when the processor and the system support AVX2 (checked once per process).
#pragma once
#include <cstdint>

namespace zol {

struct KernelSet;

// True when the processor has AVX2 and the system saves its registers.
bool CpuHasAvx2();

// Records the AVX2 variants into the set (slots 149, 168, 170, 171).
void FillAvx2Kernels(KernelSet& set);

namespace avx2 {

void ApplyMatrixRGBtoRGBAVX2(const void* source, void* destination, uint32_t count,
                             const void* tables);  // 149
void ApplyCMYKtoRGBAVX2(const void* source, void* destination, uint32_t count,
                        const void* tables);       // 168
void ApplyRGBtoCMYKAVX2(const void* source, void* destination, uint32_t count,
                        const void* tables);       // 170
void ApplyCMYKtoCMYKAVX2(const void* source, void* destination, uint32_t count,
                         const void* tables);      // 171

}  // namespace avx2

}  // namespace zol
