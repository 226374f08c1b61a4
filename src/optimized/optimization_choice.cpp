// The optimization choice: which fast form replaces a transform, decided by its kind, its two
// colour spaces, its over-range and flat-XYZ flags and the matrix-shaper records it can give;
// and the factories that build and fill the chosen form.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "optimized/gamut_forms.h"
#include "optimized/optimization_choice.h"
#include "optimized/optimized_services.h"
#include "optimized/optimized_transforms.h"
#include "optimized/table_builders.h"

namespace zol {

namespace {

using namespace optimized;

constexpr uint32_t k3CLR = FourCC("3CLR"), k4CLR = FourCC("4CLR"), kYCbr = FourCC("YCbr");

ZOLTransform* Same(ZOLTransform* source) { return static_cast<ZOLTransform*>(source->Retain()); }

template <class Form, class... A>
Form* NewForm(ZOLGlobals* context, A&&... args) {
  return new (&context->MemoryProcs()) Form(context, std::forward<A>(args)...);
}

// Constructs the form, fills it with its builder and validates it; a failure deletes it.
template <class Form, class... A>
ZOLTransform* BuildForm(ZOLTransform* source, void (*builder)(Form*, ZOLTransform*), A... args) {
  ZOLTransformRef form(NewForm<Form>(source->Owner(), args...));
  builder(static_cast<Form*>(form.get()), source);
  static_cast<Form*>(form.get())->CompleteFill();
  return form.Detach();
}

// The gray forms: the 256 source bytes converted into the table.
template <class Form, class... A>
ZOLTransform* BuildGrayTable(ZOLTransform* source, uint32_t tablePacking, A... args) {
  ZOLTransformRef form(NewForm<Form>(source->Owner(), args...));
  uint8_t gray[256];
  for (int i = 0; i < 256; ++i) gray[i] = uint8_t(i);
  source->ConvertPacked(gray, static_cast<Form*>(form.get())->MutableTable(), 256,
                        packing::kG8K0, tablePacking, 0);
  return form.Detach();
}

// The work area of the record queries: one record at a time, on the stack of the call.
union MatrixRecords {
  MatrixRecords() {}
  ZOLMatrixShaperRGBtoRGB rgbToRGB;
  ZOLMatrixShaperRGBtoXYZ rgbToXYZ;
  ZOLMatrixShaperXYZtoRGB xyzToRGB;
  ZOLMatrixShaperRGBtoRGBOverRange overRange;
};

ZOLTransform* MakeMatrixRGBtoRGBOverRange(ZOLTransform* source,
                                          const ZOLMatrixShaperRGBtoRGBOverRange& record) {
  ZOLGlobals* context = source->Owner();
  ZOLTransformRef form(NewForm<ZOLOptimizedMatrixRGBtoRGBOverRange>(context, record));
  auto* f = static_cast<ZOLOptimizedMatrixRGBtoRGBOverRange*>(form.get());
  f->HoldSource(Same(source));
  f->HoldInRangeForm(BuildForm<ZOLOptimizedRGBtoRGB>(source, &BuildRGBtoRGBTable, uint8_t(1)));
  return form.Detach();
}

double ProbeLightness(double t) {
  if (t < 0.0) return -ProbeLightness(-t);
  return t >= 0.008856 ? 116.0 * std::cbrt(t) - 16.0 : 903.2963 * t;
}

}  // namespace

bool IsStandardLabToXYZ(ZOLTransform* t) {
  ZOLPooledLockGuard locked(t);
  const auto standard = gKernelTable.Get<ZOLStandardLabToXYZFn>(slot::ApplyStandardLabToXYZ);
  uint8_t lab[256][4];
  uint16_t engine[256][4], closed[256][4];
  for (int l = 0; l < 16; ++l) {
    int n = 0;
    for (int a = 0; a < 16; ++a)
      for (int b = 0; b < 16; ++b, ++n) {
        lab[n][0] = 0;
        lab[n][1] = uint8_t(l * 17);
        lab[n][2] = uint8_t(a * 17);
        lab[n][3] = uint8_t(b * 17);
      }
    t->ConvertPacked(lab, engine, 256, packing::kPlab, packing::kPXYZ, 0);
    standard(lab, closed, 256);
    for (int p = 0; p < 256; ++p)
      for (int c = 1; c < 4; ++c)
        if (std::abs(int(engine[p][c]) - int(closed[p][c])) > 10) return false;
  }
  return true;
}

bool ProbeInksOutsideLab(ZOLTransform* t) {
  if (t->SourceSpace() != kCMYK || t->DestinationSpace() != kXYZ) return false;
  static const uint8_t kInks[6][4] = {{255, 0, 0, 0},   {0, 255, 0, 0},   {0, 0, 255, 0},
                                      {255, 255, 0, 0}, {255, 0, 255, 0}, {0, 255, 255, 0}};
  uint16_t xyz[6][4] = {};
  t->ConvertPacked(kInks, xyz, 6, packing::kCmyw, packing::kPXYZ, 0);
  for (const auto& p : xyz) {
    const double lx = ProbeLightness(p[1] / 32768.0 / 0.9642);
    const double ly = ProbeLightness(p[2] / 32768.0);
    const double lz = ProbeLightness(p[3] / 32768.0 / 0.8249);
    const double a = (lx - ly) * 500.0 / 116.0, b = (ly - lz) * 200.0 / 116.0;
    if (ly < 0.0 || ly > 100.0 || a < -128.0 || a > 128.0 || b < -128.0 || b > 128.0)
      return true;
  }
  return false;
}

ZOLTransform* MakeOptimizedTransform(ZOLTransform* source, uint8_t quality) {
  const uint32_t kind = source->Kind();
  const uint32_t from = source->SourceSpace(), to = source->DestinationSpace();
  if (kind == kGamutTest) {
    if (from == kCMYK) return MakeOptimizedCMYKGamut(source);
    if (from == kLab) return MakeOptimizedLabGamut(source);
    if (from == kRGB) return MakeOptimizedRGBGamut(source);
    return Same(source);
  }
  if (kind != kColorTransform) return Same(source);
  const uint8_t q = quality ? 1 : 0;
  MatrixRecords records;
  switch (from) {
    case kCMYK:
      if (to == kCMYK) return BuildForm<ZOLOptimizedCMYKtoCMYK>(source, &BuildCMYKtoCMYKTable);
      if (to == kLab) return BuildForm<ZOLOptimizedCMYKtoLab>(source, &BuildCMYKtoLabTable);
      if (to == kRGB) return BuildForm<ZOLOptimizedCMYKtoRGB>(source, &BuildCMYKtoRGBTable, q);
      if (to == kXYZ && source->DestinationFlat())
        return BuildForm<ZOLOptimizedCMYKtoXYZ>(source, &BuildCMYKtoLabTable, q);
      break;
    case kGray:
      if (to == k3CLR || to == k4CLR || to == kCMYK || to == kLab || to == kRGB || to == kYCbr) {
        return BuildGrayTable<ZOLOptimizedGrayTo32>(source, DefaultDestinationPacking(to, true),
                                                    to);
      }
      if (to == kGray) return BuildGrayTable<ZOLOptimizedGrayToGray>(source, packing::kG8K0);
      if (to == kXYZ)
        return BuildGrayTable<ZOLOptimizedGrayToXYZ>(source, packing::kPXYZ,
                                                     source->DestinationFlat());
      break;
    case kLab:
      if (to == kLab) return BuildForm<ZOLOptimizedLabToLab>(source, &BuildLabToLabTable);
      if (to == kRGB) return BuildForm<ZOLOptimizedLabToRGB>(source, &BuildLabToRGBTable, q);
      if (to == kXYZ && source->DestinationFlat()) {
        if (IsStandardLabToXYZ(source)) return NewForm<ZOLStandardLabToXYZ>(source->Owner());
        return BuildForm<ZOLOptimizedLabToXYZ>(source, &BuildLabToLabTable);
      }
      break;
    case kRGB:
      if (to == kCMYK) return BuildForm<ZOLOptimizedRGBtoCMYK>(source, &BuildRGBtoCMYKTable);
      if (to == kGray) return BuildForm<ZOLOptimizedRGBtoGray>(source, &BuildRGBtoGrayTable);
      if (to == kLab) return BuildForm<ZOLOptimizedRGBtoLab>(source, &BuildRGBtoLabTable);
      if (to == kRGB) {
        if (source->IsOverRange()) {
          if (source->GetMatrixShaperRGBtoRGBOverRange(&records.overRange))
            return MakeMatrixRGBtoRGBOverRange(source, records.overRange);
          return BuildForm<ZOLOptimizedRGBtoRGBOverRange>(source, &BuildRGBtoRGBOverRangeTable,
                                                          q);
        }
        if (source->GetMatrixShaperRGBtoRGB(&records.rgbToRGB))
          return NewForm<ZOLOptimizedMatrixRGBtoRGB>(source->Owner(), records.rgbToRGB);
        return BuildForm<ZOLOptimizedRGBtoRGB>(source, &BuildRGBtoRGBTable, q);
      }
      if (to == kXYZ) {
        if (source->GetMatrixShaperRGBtoXYZ(&records.rgbToXYZ))
          return NewForm<ZOLOptimizedMatrixRGBtoXYZ>(source->Owner(), records.rgbToXYZ,
                                                     source->DestinationFlat());
        if (source->DestinationFlat())
          return BuildForm<ZOLOptimizedRGBtoXYZ>(source, &BuildRGBtoLabTable, q);
      }
      break;
    case kXYZ:
      if (to == kCMYK && source->SourceFlat())
        return BuildForm<ZOLOptimizedXYZtoCMYK>(source, &BuildLabToCMYKTable);
      if (to == kRGB) {
        if (source->GetMatrixShaperXYZtoRGB(&records.xyzToRGB))
          return NewForm<ZOLOptimizedXYZtoMatrixRGB>(source->Owner(), records.xyzToRGB,
                                                     source->SourceFlat());
        if (source->SourceFlat())
          return BuildForm<ZOLOptimizedXYZtoRGB>(source, &BuildLabToRGBTable, q);
      }
      break;
    default:
      break;
  }
  return Same(source);
}

bool CanOptimizeTransform(ZOLTransform* source) {
  const uint32_t from = source->SourceSpace(), to = source->DestinationSpace();
  if (source->GetInputChannels() != GetColorSpaceChannels(from)) return false;
  const uint32_t kind = source->Kind();
  if (kind == kGamutTest) return from == kCMYK || from == kLab || from == kRGB;
  if (kind != kColorTransform) return false;
  switch (from) {
    case kCMYK:
      if (to == kCMYK || to == kLab || to == kRGB) return true;
      if (to == kXYZ) return source->DestinationFlat() && !ProbeInksOutsideLab(source);
      return false;
    case kGray:
      return to == k3CLR || to == k4CLR || to == kCMYK || to == kGray || to == kLab ||
             to == kRGB || to == kXYZ || to == kYCbr;
    case kLab:
      if (to == kLab || to == kRGB) return true;
      return to == kXYZ && source->DestinationFlat();
    case kRGB: {
      if (to == kCMYK || to == kGray || to == kLab || to == kRGB) return true;
      if (to != kXYZ) return false;
      ZOLMatrixShaperRGBtoXYZ record;
      return source->GetMatrixShaperRGBtoXYZ(&record) || source->DestinationFlat();
    }
    case kXYZ: {
      if (to == kCMYK) return source->SourceFlat() != 0;
      if (to != kRGB) return false;
      ZOLMatrixShaperXYZtoRGB record;
      return source->GetMatrixShaperXYZtoRGB(&record) || source->SourceFlat();
    }
    default:
      return false;
  }
}

ZOLTransform* MakeOptimizedRGBtoRGBOverRangeConcat(ZOLGlobals* context, ZOLTransform* first,
                                                   ZOLTransform* second, uint8_t quality) {
  ZOLTransformRef form(NewForm<ZOLOptimizedRGBtoRGBOverRangeConcat>(context));
  auto* f = static_cast<ZOLOptimizedRGBtoRGBOverRangeConcat*>(form.get());
  ZOLTransformRef a(first->Optimize(quality));
  ZOLTransformRef b(second->Optimize(quality));
  ZOLTransformRef c(ZOLTransform::Concat(a.get(), b.get()));
  ZOLTransformRef d(MakeOptimizedTransform(c.get(), quality));
  // The form hands its in-range pixels to the fast form as 'prgb' through ApplyPacked, which
  // runs the native kernel as it stands. A concatenation that still counts as over-range (a
  // first part without a fast form) gets a float form, whose kernel would read four times the
  // buffer: then the concatenation of the optimized parts is the answer.
  if (!d->IsNativeSource(packing::kPrgb) || !d->IsNativeDestination(packing::kPrgb))
    return c.Detach();
  f->HoldConcatenation(c.Detach());
  f->HoldFastForm(d.Detach());
  return form.Detach();
}

}  // namespace zol
