/*
 * Writes a profile's PCS-to-device conversion as a PostScript colour rendering dictionary.
 * GenerateCRD builds and simplifies the step chain and sorts it into the slots of a staged
 * pipeline; WriteCRD then has FitPipelineToCRD reshape those slots, because the dictionary has
 * fixed places for one matrix, its curves and one table. A second matrix, or a table of another
 * kind, throws kErrBPro.
 */
#include "transform/postscript/colour_rendering_dictionary.h"

#include <algorithm>
#include <vector>

#include "core/exception.h"
#include "core/root.h"
#include "kernels/float_sample_block.h"
#include "profile/profile.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/chain/staged_pipeline.h"
#include "transform/colour_math.h"
#include "transform/postscript/colour_space_array.h"
#include "transform/postscript/postscript_buffer.h"
#include "transform/postscript/postscript_writers.h"
#include "transform/readers/step_builders.h"
#include "transform/steps/matrix_steps.h"
#include "transform/steps/md_table.h"
#include "transform/steps/table_1d.h"

namespace zol {

namespace {

constexpr uint32_t kXYZ = FourCC("XYZ ");
constexpr uint32_t kLab = FourCC("Lab ");
constexpr uint32_t kGray = FourCC("GRAY");
// 65535/32768, the top of the 16-bit XYZ range, and its reciprocal.
constexpr double kXYZDecode = 1.999969482421875;
constexpr double kXYZEncode = 0.5000076295109483;
constexpr uint32_t kGridPoints = 33;

bool AnyCurve(ICCStep1DTable* const* curves, int n) {
  for (int c = 0; c < n; ++c)
    if (curves[c]) return true;
  return false;
}

// Overwrites all four target slots, empty ones included, and clears the source so that no curve is
// applied twice.
void MoveCurves(ICCStep1DTable** from, ICCStep1DTable** to) {
  for (int c = 0; c < 4; ++c) {
    to[c] = from[c];
    from[c] = nullptr;
  }
}

// A 33-point grid over Lab whose entries start as the identity on the first three outputs and
// 0 on the others, with as many outputs as the device space has channels, so that folding a
// four-ink table into it keeps every ink.
ICCStepMDTable* NewLabGrid(ZOLGlobals* context, uint32_t outputSpace) {
  const uint32_t m = RequireColorSpaceChannels(outputSpace);
  // The identity below writes three values per entry, so fewer outputs would spill into the next
  // entry.
  if (m < 3) Throw(kErrBPro);
  const uint32_t n = kGridPoints;
  std::vector<uint16_t> grid(size_t(n) * n * n * m, 0);
  // Rounded spread over 0..65535: index 0 gives 0, 16 gives 32768 and 32 gives 65535.
  auto level = [](uint32_t index) {
    return uint16_t((uint64_t(index) * 65535 + kGridPoints / 2) / (kGridPoints - 1));
  };
  size_t at = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (uint32_t j = 0; j < n; ++j)
      for (uint32_t k = 0; k < n; ++k, at += m) {
        grid[at] = level(i);
        grid[at + 1] = level(j);
        grid[at + 2] = level(k);
      }
  const uint32_t points[3] = {n, n, n};
  return MakeGridTableStep(context, grid.data(), points, kLab, outputSpace);
}

double WhiteDivisor(int32_t v) {
  if (v < 1) Throw(kErrBPro);
  return v / 65536.0;
}

bool SameCurve(const ICCStep1DTable* a, const ICCStep1DTable* b) { return a && b && a->Equals(b); }

void WriteCRD(ICCStagedPipeline& p, ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
              uint16_t black, PostScriptBuffer& out) {
  FitPipelineToCRD(p, context);
  const uint32_t m = RequireColorSpaceChannels(p.outputSpace);
  const double* P = p.white;
  out.WriteLine("20 dict");
  out.WriteLine("dup /ColorRenderingType 1 put");
  WriteDictionaryHeader(profile, intent, out);
  double k[3] = {kXYZEncode, kXYZEncode, kXYZEncode};
  if (intent == 3) {
    // The media white divides: a component below one s15.16 unit would make the scale
    // infinite or change its sign.
    int32_t media[3];
    profile->GetMediaWhitePoint(media);
    for (int i = 0; i < 3; ++i) k[i] = P[i] * kXYZEncode / WhiteDivisor(media[i]);
  }
  WriteMatrixLMN(out, k[0], k[1], k[2]);
  double offsets[3] = {0, 0, 0};
  if (p.inputSpace == kXYZ) {
    if (p.matrix1) {
      // The dictionary's matrix has no offset column, so the offset is added in EncodeLMN, ahead
      // of the matrix.
      p.matrix1->AsMatrix().GetInverseOffsets(offsets);
      WriteEncodeProcs(out, "LMN", p.curvesA, offsets);
      WriteMatrix(out, "ABC", p.matrix1->AsMatrix());
    }
  } else {
    ICC3by4Matrix mat;
    mat.SetLabFromF();
    if (p.matrix1) {
      ICC3by4Matrix f;
      f.Assign(mat);
      mat.SetProduct(p.matrix1->AsMatrix(), f);
    }
    mat.GetInverseOffsets(offsets);
    WriteEncodeRange(out, "LMN", offsets);
    out.WriteLine("dup /EncodeLMN [");
    for (int i = 0; i < 3; ++i) {
      out.WriteText("{");
      // Undoes the scale of MatrixLMN and divides by the white. For intent 3 the factor P cancels
      // as well, leaving the value over the media white.
      out.WriteReal(P[i] * kXYZEncode);
      out.WriteLine(" div");
      out.WriteLine("dup 216 24389 div le {24389 2700 div mul}");
      out.WriteLine("{1 3 div exp 116 mul 16 sub 100 div} ifelse");
      out.WriteReal(0.625);
      out.WriteText(" mul");
      if (offsets[i] != 0) {
        out.Space();
        out.WriteReal(offsets[i]);
        out.WriteText(" add");
      }
      out.WriteLine("} bind");
    }
    out.WriteLine("] put");
    WriteMatrix(out, "ABC", mat);
  }
  WriteEncodeProcs(out, "ABC", p.curvesB, nullptr);
  if (p.table) {
    if (p.table->Kind() != stepkind::MDTable) Throw(kErrBPro);
    out.WriteText("dup /RenderTable [");
    WriteTableData(out, *static_cast<ICCStepMDTable*>(p.table));
    out.Space();
    out.WriteInt(m);
    out.NewLine();
    // One procedure per output. When two neighbouring curves are equal, dup repeats the procedure
    // still on the stack; outputs past the four curve slots get an empty one.
    for (uint32_t j = 0; j < m; ++j) {
      if (j > 0 && j < 4 && p.curvesC[j] && SameCurve(p.curvesC[j], p.curvesC[j - 1])) {
        out.WriteLine("dup");
        continue;
      }
      out.WriteText("{");
      if (j < 4 && p.curvesC[j]) p.curvesC[j]->WritePostScript(out);
      out.WriteLine("} bind");
    }
    out.WriteLine("] put");
  }
  // 32768 stands for L* 100, so 3277 is about L* 10. Scaling the white by the resulting Y keeps
  // the black point neutral.
  const double y = ConvertLStarToY(black * 100.0 / 32768.0);
  out.WriteText("dup /BlackPoint [");
  for (int i = 0; i < 3; ++i) {
    if (i) out.Space();
    out.WriteReal(y * P[i]);
  }
  out.WriteLine("] put");
  out.WriteText("dup /WhitePoint [");
  for (int i = 0; i < 3; ++i) {
    if (i) out.Space();
    out.WriteReal(P[i]);
  }
  out.WriteLine("] put");
  ICC3by4Matrix bradford;
  bradford.SetBradford();
  WriteMatrix(out, "PQR", bradford);
  double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  // A linear map reaches its extremes at the corners of the XYZ cube. The bits of corner choose
  // the axes: 5 sets X and Z and leaves Y at 0.
  for (int corner = 0; corner < 8; ++corner) {
    double v[3] = {corner & 1 ? kXYZDecode : 0, corner & 2 ? kXYZDecode : 0,
                   corner & 4 ? kXYZDecode : 0};
    bradford.Apply(&v[0], &v[1], &v[2]);
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  }
  out.WriteText("dup /RangePQR [");
  for (int i = 0; i < 3; ++i) {
    if (i) out.Space();
    out.WriteReal(lo[i]);
    out.Space();
    out.WriteReal(hi[i]);
  }
  out.WriteLine("] put");
  out.WriteLine("dup /TransformPQR [");
  // Elements 3 to 5 of the white and black point arrays on the stack are their P, Q and R values.
  // Outside intent 3, source black goes to destination black and white to white: with source 0 and
  // 1 and destination 0.2 and 1, 0.5 becomes 0.2 + 0.5 x 0.8 = 0.6. Intent 3 drops the blacks and
  // multiplies by destination white over source white.
  for (uint32_t i = 3; i <= 5; ++i) {
    if (intent != 3) {
      out.WriteText("{4 -1 roll ");
      out.WriteInt(i);
      out.WriteText(" get dup 3 1 roll sub 5 -1 roll ");
      out.WriteInt(i);
      out.WriteLine(" get 3 -1 roll sub div");
      out.WriteText("3 -1 roll ");
      out.WriteInt(i);
      out.WriteText(" get 3 -1 roll ");
      out.WriteInt(i);
      out.WriteLine(" get dup 4 1 roll sub mul add} bind");
    } else {
      out.WriteText("{exch pop exch ");
      out.WriteInt(i);
      out.WriteText(" get mul exch pop exch ");
      out.WriteInt(i);
      out.WriteLine(" get div} bind");
    }
  }
  out.WriteLine("] put");
}

}  // namespace

// Runs the whole pipeline over a neutral ramp of 257 L* levels and replaces it by the one curve
// this yields.
void FitGrayPipelineFromLab(ICCStagedPipeline& p, ZOLGlobals* context) {
  ICCStepChain lab;
  if (p.inputSpace == kXYZ) lab.ResetOwnedObject(MakeLabToXYZSteps(context, p.whiteFixed, 0));
  const ICCEngineStep* steps[] = {p.curvesA[0], p.curvesA[1], p.curvesA[2],
                                  p.matrix1,    p.curvesB[0], p.curvesB[1],
                                  p.curvesB[2], p.table,      p.curvesC[0]};
  uint16_t outputs[257];
  for (uint32_t i = 0; i <= 256; ++i) {
    ZOLFloatSampleBlock block(16, 1);
    for (uint32_t c = 0; c < block.stride(); ++c) block.At(0, c) = 0;
    // On this scale 32768 is full: i x 128 reaches it at 256, and 16384 is the neutral middle for
    // a and b.
    block.Set15(0, 0, uint16_t(i * 128));
    block.Set15(0, 1, 16384);
    block.Set15(0, 2, 16384);
    for (const ICCEngineStep* s = lab.Get(); s; s = s->Next()) ICCEngineStep::RunKernel(s, block);
    for (const ICCEngineStep* s : steps)
      if (s) ICCEngineStep::RunKernel(s, block);
    outputs[i] = uint16_t(std::clamp<int64_t>(block.Get16(0, 0), 0, 65535));
  }
  // Sampling needed the old slots until here. The new curve takes L* as its input, hence the
  // switch to Lab, which makes WriteCRD take its Lab branch.
  for (int c = 0; c < 4; ++c) p.curvesA[c] = p.curvesB[c] = p.curvesC[c] = nullptr;
  p.matrix1 = nullptr;
  p.table = nullptr;
  p.curvesB[0] = MakeSampledCurveStep(context, 0, 257, outputs, 0);
  p.AppendExtraStep(p.curvesB[0]);
  p.inputSpace = kLab;
}

void FitPipelineToCRD(ICCStagedPipeline& p, ZOLGlobals* context) {
  if (p.matrix2) Throw(kErrBPro);
  // With no matrix between them, the A curves can act directly before the table, where curvesB is
  // written.
  if (!p.matrix1) MoveCurves(p.curvesA, p.curvesB);
  if (p.outputSpace == kGray) {
    FitGrayPipelineFromLab(p, context);
  } else if (p.inputSpace == kLab && AnyCurve(p.curvesA, 3)) {
    // WriteCRD's Lab branch fills EncodeLMN with its own formula and has no place for curves ahead
    // of the matrix. The matrix, B curves and table are folded into the new grid, and the A curves
    // then index it.
    ICCStepMDTable* grid = NewLabGrid(context, p.outputSpace);
    p.AppendExtraStep(grid);
    ICCEngineStep* steps[5] = {p.matrix1, p.curvesB[0], p.curvesB[1], p.curvesB[2], p.table};
    grid->TransformEntries(steps, 5);
    p.table = grid;
    p.matrix1 = nullptr;
    for (int c = 0; c < 4; ++c) p.curvesB[c] = nullptr;
    MoveCurves(p.curvesA, p.curvesB);
  }
  MoveCurveInversions(p, context);
}

void GenerateCRD(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
                 PostScriptBuffer& buffer) {
  RequirePostScriptProfile(profile);
  // Intent 4 means the profile's own; the header's value then passes the same range check.
  if (intent == 4) intent = profile->Header().intent;
  if (intent > 3) Throw(kErrBPro);
  const uint32_t space = profile->Header().colorSpace;
  const uint16_t black = profile->GetDestinationBlackPoint(intent, 0, 0);
  uint32_t pcs = 0;
  int32_t white[3] = {};
  ICCStepChain chain(
      BuildProfileChain(profile, chaindirection::PCSToDevice, intent, &pcs, white, 0, 0, 0, 0));
  if (space == kGray && profile->IsGrayInverted(0, 0))
    AppendStep(chain, MakeInvertCurveStep(context, 0, 0));
  SimplifyStepChain(chain, pcs, space, 0, 0, context);
  ICCStagedPipeline pipeline;
  pipeline.Build(context, pcs, space, white, chain.Get());
  WriteCRD(pipeline, context, profile, intent, black, buffer);
}

uint32_t ExtractCRD(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent, char* buffer,
                    uint32_t* outLength, uint32_t capacity) {
  return ExtractPostScript(context, profile, intent, buffer, outLength, capacity, GenerateCRD);
}

}  // namespace zol
