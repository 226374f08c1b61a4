/*
 * Sorts a chain of steps into fixed slots, evaluates single colours through them, and derives the
 * matrix between PCS white and media white. Build must run before Evaluate; it files each step by
 * its kind and by what is already filed. Evaluate runs curves A, matrix 1, curves B, table, curves
 * C, matrix 2, curves D and matrix 3, passing over empty slots. The slots only point at the steps,
 * so the chain given to Build must outlive their use.
 */
#include "transform/chain/staged_pipeline.h"

#include <algorithm>

#include "core/exception.h"
#include "kernels/float_sample_block.h"
#include "profile/big_endian.h"
#include "profile/profile.h"
#include "transform/chain/pcs_glue.h"
#include "transform/colour_math.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/table_1d.h"

namespace zol {

namespace {

constexpr uint32_t kLabSpace = FourCC("Lab ");
constexpr uint32_t kChad = FourCC("chad");
constexpr uint32_t kSf32 = FourCC("sf32");
// Undoes the engine's XYZ encoding (1.0 held as 32768/65535).
constexpr double kXYZDecode = 65535.0 / 32768.0;

void ApplyCurves(ICCStep1DTable* const curves[4], double v[3]) {
  for (int c = 0; c < 3; ++c)
    if (curves[c]) v[c] = curves[c]->Evaluate(v[c]);
}

void ApplyMatrix(const ICCStep3by4Matrix* step, double v[3]) {
  if (step) step->AsMatrix().Apply(&v[0], &v[1], &v[2]);
}

// Runs steps on the three values, clamped to 0..1, in a one-pixel block of 16 channels.
void RunOnBlock(const ICCEngineStep* first, const ICCEngineStep* last, double v[3]) {
  ZOLFloatSampleBlock block(16, 1);
  for (uint32_t c = 0; c < block.stride(); ++c) block.At(0, c) = 0;
  for (uint32_t c = 0; c < 3; ++c) block.SetDouble(0, c, std::clamp(v[c], 0.0, 1.0));
  for (const ICCEngineStep* s = first; s; s = s->Next()) {
    ICCEngineStep::RunKernel(s, block);
    if (s == last) break;
  }
  for (uint32_t c = 0; c < 3; ++c) v[c] = block.GetDouble(0, c);
}

}  // namespace

ICCStagedPipeline::ICCStagedPipeline() = default;
ICCStagedPipeline::~ICCStagedPipeline() = default;

void ICCStagedPipeline::Build(ZOLGlobals* ctx, uint32_t input, uint32_t output, const int32_t w[3],
                              ICCEngineStep* first) {
  context = ctx;
  inputSpace = input;
  outputSpace = output;
  for (int i = 0; i < 3; ++i) {
    whiteFixed[i] = w[i];
    white[i] = w[i] / 65536.0;
  }
  for (int c = 0; c < 4; ++c) curvesA[c] = curvesB[c] = curvesC[c] = curvesD[c] = nullptr;
  matrix1 = matrix2 = matrix3 = nullptr;
  table = nullptr;
  for (ICCEngineStep* step = first; step; step = step->Next()) {
    switch (step->Kind()) {
      case stepkind::Matrix3by4: {
        // Two matrices with no table become matrix1 and matrix2; after a table the first matrix is
        // matrix2 even if matrix1 is empty.
        ICCStep3by4Matrix** slot;
        if (matrix2)
          slot = &matrix3;
        else if (!matrix1 && !table)
          slot = &matrix1;
        else
          slot = &matrix2;
        // matrix1 and matrix2 are chosen only while free, so this stops a matrix that follows
        // matrix3.
        if (*slot) Throw(kErrGen);
        *slot = static_cast<ICCStep3by4Matrix*>(step);
        break;
      }
      case stepkind::Small1DTable:
      case stepkind::Large1DTable: {
        auto* curve = static_cast<ICCStep1DTable*>(step);
        const uint32_t c = curve->Channel();
        if (c >= 4) Throw(kErrGen);
        ICCStep1DTable** stage;
        if (matrix2)
          stage = curvesD;
        else if (!table && matrix1)
          stage = curvesB;
        else if (!table)
          stage = curvesA;
        else
          stage = curvesC;
        // Two curves for one channel in the same stage cannot share a slot, so curve sets that
        // follow each other directly must be merged beforehand.
        if (stage[c]) Throw(kErrGen);
        stage[c] = curve;
        break;
      }
      case stepkind::MDTable:
      case stepkind::Copy1toN:
        // Evaluate runs the table before matrix2, so a table found after that matrix would run out
        // of order.
        if (table || matrix2) Throw(kErrGen);
        table = step;
        break;
      default:
        Throw(kErrGen);
    }
  }
}

void ICCStagedPipeline::Evaluate(double out[3], double x, double y, double z) {
  double v[3] = {x, y, z};
  ApplyCurves(curvesA, v);
  ApplyMatrix(matrix1, v);
  ApplyCurves(curvesB, v);
  // Passing the table as both ends runs that step alone; its successors in the chain have slots of
  // their own.
  if (table) RunOnBlock(table, table, v);
  ApplyCurves(curvesC, v);
  ApplyMatrix(matrix2, v);
  ApplyCurves(curvesD, v);
  ApplyMatrix(matrix3, v);
  if (outputSpace == kLabSpace) {
    // Built by the first call that needs it and kept for later ones.
    if (!labChain_.Get()) labChain_.ResetOwnedObject(MakeLabToXYZSteps(context, whiteFixed, 0));
    RunOnBlock(labChain_.Get(), nullptr, v);
  }
  // An encoded 32768 / 65535 comes out as 1.0.
  for (int i = 0; i < 3; ++i) out[i] = v[i] * kXYZDecode;
}

// The pipeline keeps these steps in a chain of its own, which Evaluate does not run.
void ICCStagedPipeline::AppendExtraStep(ICCEngineStep* step) { AppendStep(extraChain_, step); }

void ComputeMediaWhiteAdaptation(const ICCStagedPipeline& pipeline, ZOLProfile* profile,
                                 ICC3by4Matrix* out) {
  int32_t media[3];
  profile->GetMediaWhitePoint(media);
  const int32_t* pcs = pipeline.whiteFixed;
  for (int i = 0; i < 3; ++i)
    if (media[i] < 1 || pcs[i] < 1) Throw(kErrBPro);
  ICC3by4Matrix diag;
  diag.SetZero();
  // Takes the PCS white to the media white; equal whites give the identity.
  for (int i = 0; i < 3; ++i) diag.m[i][i] = double(media[i]) / double(pcs[i]);

  // The 44 bytes are an 8-byte type header and nine s15.16 numbers, so the read takes exactly the
  // rest of the tag. A tag of another size or type is ignored and the version decides below.
  if (profile->FindTagSize(kChad) == 44 && profile->GetTagType(kChad) == kSf32) {
    uint8_t bytes[36];
    profile->Read(profile->FindTagOffset(kChad) + 8, sizeof bytes, bytes);
    ICC3by4Matrix chad;
    chad.SetZero();
    // The cast keeps the sign: 0xFFFF8000 becomes -0.5.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        chad.m[r][c] = int32_t(LoadBE32(bytes + 4 * (3 * r + c))) / 65536.0;
    // The tag adapts towards the PCS white, so the way back needs its inverse.
    if (!chad.Invert()) Throw(kErrBPro);
    out->SetProduct(chad, diag);
    return;
  }
  // Without that tag, version 2 profiles get a Bradford matrix computed from the two whites and
  // the others the plain diagonal.
  if ((profile->Header().version >> 24) != 2) {
    out->Assign(diag);
    return;
  }
  if (!ComputeBradfordAdaptation(out, pcs[0] / 65536.0, pcs[1] / 65536.0, pcs[2] / 65536.0,
                                 media[0] / 65536.0, media[1] / 65536.0, media[2] / 65536.0))
    Throw(kErrBPro);
}

}  // namespace zol
