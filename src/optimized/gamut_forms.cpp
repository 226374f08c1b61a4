#include "optimized/gamut_forms.h"

#include <cmath>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/scratch.h"
#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "optimized/shader_texts.h"

namespace zol {

// ---- the threshold ----------------------------------------------------------------------------

namespace {
// The context whose gamut forms answer unthresholded on this thread (a sampling build runs).
thread_local const ZOLGlobals* tUnthresholded = nullptr;
}  // namespace

ZOLGamutThresholdOverride::ZOLGamutThresholdOverride(const ZOLGlobals* context)
    : previous_(tUnthresholded) {
  tUnthresholded = context;
}

ZOLGamutThresholdOverride::~ZOLGamutThresholdOverride() { tUnthresholded = previous_; }

uint32_t GamutThresholdFor(const ZOLGlobals* context) {
  if (tUnthresholded == context) return 0;
  return context->gamutThreshold.load(std::memory_order_relaxed);
}

// ---- the forms --------------------------------------------------------------------------------

template <class Traits>
ZOLGamutForm<Traits>::ZOLGamutForm(ZOLGlobals* context)
    : ZOLTransform(context, nullptr, kGamutTest, Traits::kSource, FourCC("GRAY"), 0, 0, 1) {
  static_assert(kSlices * kSliceBytes == kStorageBytes);
}

template <class Traits>
ZOLGamutForm<Traits>::~ZOLGamutForm() {
  storage_.Unmap(tables_.slices);
}

template <class Traits>
void ZOLGamutForm<Traits>::Reload() {
  storage_.Map(tables_.slices);
  try {
    ValidateTables(tables_);
  } catch (...) {
    storage_.Unmap(tables_.slices);
    throw;
  }
}

template <class Traits>
void ZOLGamutForm<Traits>::Purge() {
  storage_.Unmap(tables_.slices);
}

template <class Traits>
void ZOLGamutForm<Traits>::ApplyNative(const void* source, void* destination, uint32_t count,
                                       uint32_t, uint32_t) {
  gKernelTable.Get<ZOLGamutKernelFn>(Traits::kSlot)(source, destination, count, &tables_,
                                                    GamutThresholdFor(Owner()));
}

template <class Traits>
void ZOLGamutForm<Traits>::CompleteFill() {
  ZOLPooledLockGuard check(this);
}

// ---- the shader -------------------------------------------------------------------------------

namespace {
constexpr ZOLShaderForm GamutShaderForm(uint32_t source) {
  return source == FourCC("CMYK")   ? ZOLShaderForm::kCMYKGamut
         : source == FourCC("Lab ") ? ZOLShaderForm::kLabGamut
                                    : ZOLShaderForm::kRGBGamut;
}
}  // namespace

template <class Traits>
void ZOLGamutForm<Traits>::GetShaderFunctionName(uint32_t language, uint32_t id, char* name,
                                                 uint8_t ghqo, uint8_t gftf) {
  if (NameShaderForm(GamutShaderForm(Traits::kSource), language, id, name)) {
    shaderQuality_[0] = ghqo;
    shaderQuality_[1] = gftf;
  }
}

template <class Traits>
uint32_t ZOLGamutForm<Traits>::GetShaderFamily() {
  return ShaderFormInfo(GamutShaderForm(Traits::kSource)).family;
}

template <class Traits>
void ZOLGamutForm<Traits>::GetShaderStrings(uint32_t language, const char* functionName,
                                            ZOLString** out, uint32_t* count) {
  ShaderFormStrings(Owner(), GamutShaderForm(Traits::kSource), language, functionName, out, count);
}

template <class Traits>
uint32_t ZOLGamutForm<Traits>::GetShaderNumParameters(uint32_t) {
  return ShaderFormInfo(GamutShaderForm(Traits::kSource)).parameters;
}

template <class Traits>
uint32_t ZOLGamutForm<Traits>::GetShaderParameterDataSize(uint32_t language, uint32_t index) {
  return ShaderFormParameterSize(GamutShaderForm(Traits::kSource), language, index,
                                 shaderQuality_[0], shaderQuality_[1]);
}

template <class Traits>
void ZOLGamutForm<Traits>::GetShaderParameter(uint32_t language, const char* functionName,
                                              uint32_t index, ZOLShaderParameter* record) {
  // The slice pointers are read once the export's lock has mapped them.
  ZOLShaderSource source;
  source.slices = tables_.slices;
  ExportShaderFormParameter(this, GamutShaderForm(Traits::kSource), source, language,
                            functionName, index, record);
}

template class ZOLGamutForm<optimized::GamutTraits<FourCC("CMYK"), ZOLCMYKGamutTables, 175>>;
template class ZOLGamutForm<optimized::GamutTraits<FourCC("Lab "), ZOLLabGamutTables, 173>>;
template class ZOLGamutForm<optimized::GamutTraits<FourCC("RGB "), ZOLRGBGamutTables, 174>>;

// ---- builders ---------------------------------------------------------------------------------

namespace {

template <class Form>
Form* NewForm(ZOLGlobals* context) {
  return new (&context->MemoryProcs()) Form(context);
}

// The row of N nodes of the last channel at fixed other coordinates, in the 16-bit sample
// packing: 'CMYK' (four words) or a pad word and three channels ('PLAB', 'PRGB').
template <int N>
struct Row {
  uint16_t px[N][4];
};

// Samples an existing gamut test row by row into a new form of the same source space.
template <class Form, int Dims>
ZOLTransform* SampleGamutTest(ZOLTransform* test, uint32_t packing, const uint16_t* nodes) {
  constexpr int N = Form::kSlices;
  ZOLGlobals* context = test->Owner();
  context->stackGuard.Check(0);
  ZOLTransformRef form(NewForm<Form>(context));
  Form* f = static_cast<Form*>(form.get());
  f->EnsureStorage();
  ZOLPooledLockGuard locked(test);
  // Gamut forms inside the sampled test answer graded values, on this thread only.
  ZOLGamutThresholdOverride graded(context);
  Row<N> row;
  uint8_t mask[N];
  for (int i = 0; i < N; ++i) {
    ZOLScratchMapping slice(f->Storage(), Form::SliceOffset(i), Form::kSliceBytes, true);
    auto* out = static_cast<uint8_t*>(slice.Pointer());
    const int rows = Dims == 4 ? N * N : N;
    for (int r = 0; r < rows; ++r) {
      for (int k = 0; k < N; ++k) {
        uint16_t* p = row.px[k];
        if (Dims == 4) {
          p[0] = nodes[i];
          p[1] = nodes[r / N];
          p[2] = nodes[r % N];
          p[3] = nodes[k];
        } else {
          p[0] = 0;
          p[1] = nodes[i];
          p[2] = nodes[r];
          p[3] = nodes[k];
        }
      }
      test->ConvertPacked(row.px, mask, N, packing, packing::kG8K0, 0);
      std::memcpy(out + size_t(r) * N, mask, N);
    }
  }
  f->CompleteFill();
  return form.Detach();
}

constexpr uint16_t kLabAxisStep = 1024;  // the Lab grid's 33 nodes: 1024 k on L, a and b

}  // namespace

ZOLTransform* BuildOptimizedCMYKGamut(ZOLTransform* test) {
  uint16_t nodes[16];
  for (uint32_t k = 0; k < 16; ++k) nodes[k] = uint16_t((32768u * k + 7u) / 15u);
  return SampleGamutTest<ZOLOptimizedCMYKGamut, 4>(test, packing::kCMYK, nodes);
}

ZOLTransform* BuildOptimizedLabGamut(ZOLTransform* test) {
  uint16_t nodes[33];
  for (uint32_t k = 0; k < 33; ++k) nodes[k] = uint16_t(kLabAxisStep * k);
  return SampleGamutTest<ZOLOptimizedLabGamut, 3>(test, packing::kPLAB, nodes);
}

ZOLTransform* BuildOptimizedRGBGamut(ZOLTransform* test) {
  uint16_t nodes[32];
  for (uint32_t k = 0; k < 32; ++k) nodes[k] = uint16_t((32768u * k + 15u) / 31u);
  return SampleGamutTest<ZOLOptimizedRGBGamut, 3>(test, packing::kPRGB, nodes);
}

double LabDistance(const uint16_t a[4], const uint16_t b[4]) {
  const double dL = (double(a[1]) - double(b[1])) * 100.0 / 32768.0;
  const double da = (double(a[2]) - double(b[2])) / 128.0;
  const double db = (double(a[3]) - double(b[3])) / 128.0;
  return std::sqrt(dL * dL + da * da + db * db);
}

ZOLTransform* BuildRoundTripLabGamut(ZOLTransform* roundTrip) {
  using Form = ZOLOptimizedLabGamut;
  constexpr int N = Form::kSlices;
  ZOLGlobals* context = roundTrip->Owner();
  context->stackGuard.Check(0);
  ZOLTransformRef form(NewForm<Form>(context));
  Form* f = static_cast<Form*>(form.get());
  f->EnsureStorage();
  ZOLPooledLockGuard locked(roundTrip);

  auto fillRow = [](Row<N>& row, int i, int j) {
    for (int k = 0; k < N; ++k) {
      row.px[k][0] = 0;
      row.px[k][1] = uint16_t(kLabAxisStep * i);
      row.px[k][2] = uint16_t(kLabAxisStep * j);
      row.px[k][3] = uint16_t(kLabAxisStep * k);
    }
  };
  // The noise floor: how far the trip still moves a colour that has already been round it
  // twice.
  double floor = 0.0;
  Row<N> row, third;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      fillRow(row, i, j);
      roundTrip->ConvertPacked(row.px, row.px, N, packing::kPLAB, packing::kPLAB, 0);
      roundTrip->ConvertPacked(row.px, row.px, N, packing::kPLAB, packing::kPLAB, 0);
      roundTrip->ConvertPacked(row.px, third.px, N, packing::kPLAB, packing::kPLAB, 0);
      for (int k = 0; k < N; ++k) {
        const double d = LabDistance(row.px[k], third.px[k]);
        if (d > floor) floor = d;
      }
    }
  floor += 2.0;

  Row<N> nodes;
  for (int i = 0; i < N; ++i) {
    ZOLScratchMapping slice(f->Storage(), Form::SliceOffset(i), Form::kSliceBytes, true);
    auto* out = static_cast<uint8_t*>(slice.Pointer());
    for (int j = 0; j < N; ++j) {
      fillRow(nodes, i, j);
      roundTrip->ConvertPacked(nodes.px, row.px, N, packing::kPLAB, packing::kPLAB, 0);
      for (int k = 0; k < N; ++k) {
        double v = 128.0 + 32.0 * (floor - LabDistance(nodes.px[k], row.px[k]));
        if (v <= 0.0) v = 0.0;
        if (v >= 255.0) v = 255.0;
        out[j * N + k] = uint8_t(std::floor(v + 0.5));
      }
    }
  }
  f->CompleteFill();
  return form.Detach();
}

}  // namespace zol
