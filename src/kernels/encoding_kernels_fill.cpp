#include "kernels/encoding_kernels.h"
#include "kernels/kernel_table.h"
#include "kernels/mixer_kernels.h"

namespace zol {

// Records the portable encoding converters (slots 104-143), the general converter (144), the
// layout loader and storer (145, 146) and the mixers (176-180).
void FillEncodingKernels(KernelSet& set) {
  set.SetPortable(104, DitherGray15ToGray8);
  set.SetPortable(105, ConvertGray15ToGray8);
  set.SetPortable(106, DitherGray15ToRGB8);
  set.SetPortable(107, ConvertGray15ToRGB8);
  set.SetPortable(110, DitherRGB15ToRGB8);
  set.SetPortable(111, ConvertRGB15ToRGB8);
  // The N-channel pairs: dithered in slot 104 + 2N, plain in the slot after it.
  for (uint32_t n : {2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
    set.SetPortable(int(104 + 2 * n), Dither15To8xN(n));
    set.SetPortable(int(105 + 2 * n), Convert15To8xN(n));
  }
  set.SetPortable(136, DitherLab15ToLab8);
  set.SetPortable(137, ConvertLab15ToLab8);
  set.SetPortable(slot::ConvertPrgbToPRGB, RGB8ToRGB15);
  set.SetPortable(slot::ConvertFRGBToPrgbDithered, DitherFloatRGBToRGB8);
  set.SetPortable(slot::ConvertFRGBToPrgb, FloatRGBToRGB8);
  set.SetPortable(slot::ConvertFRGBToPRGB, FloatRGBToRGB15);
  set.SetPortable(slot::ConvertPrgbToFRGB, RGB8ToFloatRGB);
  set.SetPortable(slot::ConvertPRGBToFRGB, RGB15ToFloatRGB);
  set.SetPortable(slot::ConvertPixels, ConvertPixels);
  set.SetPortable(slot::LoadFromLayout, LoadFromLayout);
  set.SetPortable(slot::StoreToLayout, StoreToLayout);
  set.SetPortable(slot::ApplySpotMixer8, ApplySpotMixer8);
  set.SetPortable(slot::ApplySpotMixer15, ApplySpotMixer15);
  set.SetPortable(slot::ApplyTintMixer, ApplyTintMixer);
  set.SetPortable(slot::ApplyAlphaMixer, ApplyAlphaMixer);
  set.SetPortable(slot::ApplyCheckerMixer, ApplyCheckerMixer);
}

}  // namespace zol
