/*
 * Turns a profile's device-to-PCS chain into the text of a PostScript colour space array.
 * ExtractCSA hands GenerateCSA to ExtractPostScript, which validates, locks and turns exceptions
 * into codes; GenerateCSA builds, adjusts and simplifies the chain and sorts it into an
 * ICCStagedPipeline. The functions share that pipeline, whose slots run in the order curvesA,
 * matrix1, curvesB, table, curvesC, matrix2, curvesD, matrix3, a null slot being skipped.
 * FitPipelineToCSA has to come before the writing, because WriteCSA has a place only for curvesB,
 * the table, curvesC, matrix2 and curvesD.
 */
#include "transform/postscript/colour_space_array.h"

#include <algorithm>

#include "core/exception.h"
#include "core/root.h"
#include "kernels/float_sample_block.h"
#include "profile/profile.h"
#include "transform/chain/pcs_glue.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/chain/staged_pipeline.h"
#include "transform/colour_math.h"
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
// 65535/32768 and its inverse: the engine's XYZ encoding holds 1.0 as
// 32768/65535.
constexpr double kXYZDecode = 1.999969482421875;
constexpr double kXYZEncode = 0.5000076295109483;
// The black L* (15-bit units) that version-4 perceptual and saturation tables
// assume.
constexpr uint16_t kV4PerceptualBlack = 1028;

// Overwrites all four target slots, nulls included, and empties the source, so that a curve stands
// in one stage only and is not applied twice.
void MoveCurves(ICCStep1DTable** from, ICCStep1DTable** to) {
  for (int c = 0; c < 4; ++c) {
    to[c] = from[c];
    from[c] = nullptr;
  }
}

void ClearCurves(ICCStep1DTable** curves) {
  for (int c = 0; c < 4; ++c) curves[c] = nullptr;
}

bool AnyCurve(ICCStep1DTable* const* curves, int n) {
  for (int c = 0; c < n; ++c)
    if (curves[c]) return true;
  return false;
}

// Null both for an absent table and for a table step of another kind; callers that cannot go on
// without a grid use RequireGrid instead.
ICCStepMDTable* GridOf(ICCEngineStep* table) {
  return table && table->Kind() == stepkind::MDTable ? static_cast<ICCStepMDTable*>(table)
                                                     : nullptr;
}

// The table of the pipeline as a 16-bit grid; 'bPro' for a copy step where a
// grid is needed.
ICCStepMDTable* RequireGrid(ICCStagedPipeline& p) {
  ICCStepMDTable* grid = GridOf(p.table);
  if (!grid) Throw(kErrBPro);
  return grid;
}

// Gives a pipeline without a table one that changes nothing yet, so that later stages can be
// folded into its entries. With 33 points per input, three channels make 33 x 33 x 33 = 35937
// nodes.
ICCStepMDTable* NewIdentityGrid(ICCStagedPipeline& p, ZOLGlobals* context, uint32_t pcs) {
  ICCStepMDTable* grid = MakeIdentityGridStep(context, 33, p.inputSpace, pcs);
  p.AppendExtraStep(grid);
  p.table = grid;
  return grid;
}

ICCStep3by4Matrix* NewIdentityMatrix(ICCStagedPipeline& p, ZOLGlobals* context) {
  ICC3by4Matrix m;
  m.SetIdentity();
  ICCStep3by4Matrix* step = MakeMatrixStep(context, m, 0);
  p.AppendExtraStep(step);
  return step;
}

}  // namespace

void RequirePostScriptProfile(ZOLProfile* profile) {
  const ZOLProfileHeader& h = profile->Header();
  const uint32_t classes[] = {FourCC("mntr"), FourCC("prtr"), FourCC("scnr"), FourCC("spac")};
  const uint32_t spaces[] = {FourCC("3CLR"), FourCC("4CLR"), FourCC("CMYK"), kGray,
                             kLab,           FourCC("RGB "), kXYZ,           FourCC("YCbr")};
  if (std::find(std::begin(classes), std::end(classes), h.deviceClass) == std::end(classes) ||
      std::find(std::begin(spaces), std::end(spaces), h.colorSpace) == std::end(spaces))
    Throw(kErrBPro);
}

// Samples the whole gray path into three curves, one each for X, Y and Z, since a CIEBasedA array
// has no table and no Lab output. All sampling is done before the slots are cleared, because the
// step list is read from them.
void FitGrayPipelineToXYZ(ICCStagedPipeline& p, ZOLGlobals* context) {
  ICCStepChain lab;
  if (p.outputSpace == kLab) lab.ResetOwnedObject(MakeLabToXYZSteps(context, p.whiteFixed, 0));
  const ICCEngineStep* steps[] = {p.curvesB[0], p.table,      p.curvesC[0],
                                  p.curvesC[1], p.curvesC[2], p.matrix2,
                                  p.curvesD[0], p.curvesD[1], p.curvesD[2]};
  uint16_t outputs[3][257];
  // The 257 samples cover 0 to 1 with both ends included: i = 128 gives 16384, half of the 15-bit
  // full scale, and i = 256 gives 32768.
  for (uint32_t i = 0; i <= 256; ++i) {
    ZOLFloatSampleBlock block(16, 1);
    for (uint32_t c = 0; c < block.stride(); ++c) block.At(0, c) = 0;
    block.Set15(0, 0, uint16_t(i * 128));
    for (const ICCEngineStep* s : steps)
      if (s) ICCEngineStep::RunKernel(s, block);
    for (const ICCEngineStep* s = lab.Get(); s; s = s->Next()) ICCEngineStep::RunKernel(s, block);
    // The kernels may leave a value outside 16 bits; without the clamp the cast would wrap a
    // slight overshoot round to nearly black.
    for (uint32_t c = 0; c < 3; ++c)
      outputs[c][i] = uint16_t(std::clamp<int64_t>(block.Get16(0, c), 0, 65535));
  }
  ClearCurves(p.curvesB);
  ClearCurves(p.curvesC);
  ClearCurves(p.curvesD);
  p.table = nullptr;
  // Only the first column is set, so the gray value is copied to all three rows: 0.5 becomes (0.5,
  // 0.5, 0.5), and curvesD then turns the copies into X, Y and Z.
  ICC3by4Matrix spread;
  spread.SetZero();
  for (int r = 0; r < 3; ++r) spread.m[r][0] = 1;
  p.matrix2 = MakeMatrixStep(context, spread, 0);
  p.AppendExtraStep(p.matrix2);
  for (uint32_t c = 0; c < 3; ++c) {
    p.curvesD[c] = MakeSampledCurveStep(context, c, 257, outputs[c], 0);
    p.AppendExtraStep(p.curvesD[c]);
  }
  p.outputSpace = kXYZ;
}

// Moves stages into the slots that WriteCSA can express and folds what has no place there into the
// grid. The steps run in a fixed order, ending with the inversions, since folding and moving
// change which neighbour a curve has.
void FitPipelineToCSA(ICCStagedPipeline& p, ZOLGlobals* context) {
  // A matrix ahead of everything is the plain ABC form: curves, matrix, curves. Renaming it to
  // matrix2 with curvesC and curvesD lets the writer treat it like any other ABC or A array; a
  // table or second matrix behind it does not fit.
  if (p.matrix1) {
    if (p.table || p.matrix2) Throw(kErrBPro);
    p.matrix2 = p.matrix1;
    p.matrix1 = nullptr;
    MoveCurves(p.curvesA, p.curvesC);
    MoveCurves(p.curvesB, p.curvesD);
  } else {
    // Input curves become the DEF or DEFG decoding in front of a table, or the ABC or A decoding
    // when there is none.
    MoveCurves(p.curvesA, p.table ? p.curvesB : p.curvesC);
  }
  if (p.inputSpace == kGray) {
    if (p.table || p.outputSpace == kLab) FitGrayPipelineToXYZ(p, context);
    MoveCurveInversions(p, context);
    return;
  }
  ICCStepMDTable* grid = GridOf(p.table);
  // Stores the grid's entries as Lab, folding in all that follows the table. A grid with two
  // points is left in XYZ: it interpolates straight between its ends, and re-encoding just those
  // ends in Lab would bend everything between them.
  if (p.outputSpace == kXYZ && grid && grid->Layout().gridPoints[0] != 2) {
    ICCStepChain lab(MakeXYZToLabSteps(context, p.whiteFixed, 0));
    ICCEngineStep* steps[13] = {p.curvesC[0], p.curvesC[1], p.curvesC[2], p.matrix2,
                                p.curvesD[0], p.curvesD[1], p.curvesD[2], p.matrix3};
    ICCEngineStep* s = lab.Get();
    // The five slots after the eight pipeline stages take the XYZ to Lab steps; unused ones stay
    // null.
    for (int i = 8; i < 13 && s; ++i, s = s->Next()) steps[i] = s;
    grid->TransformEntries(steps, 13);
    ClearCurves(p.curvesC);
    ClearCurves(p.curvesD);
    p.matrix2 = p.matrix3 = nullptr;
    p.outputSpace = kLab;
  }
  // The array has no room for a matrix after curvesD, so everything behind the table goes into its
  // entries. Without a table an identity grid is made, and curvesC moves in front of it, where the
  // curves stay exact instead of being sampled at 33 points.
  if (p.matrix3) {
    if (!p.table) {
      NewIdentityGrid(p, context, p.outputSpace);
      MoveCurves(p.curvesC, p.curvesB);
    }
    ICCEngineStep* steps[8] = {p.curvesC[0], p.curvesC[1], p.curvesC[2], p.matrix2,
                               p.curvesD[0], p.curvesD[1], p.curvesD[2], p.matrix3};
    RequireGrid(p)->TransformEntries(steps, 8);
    ClearCurves(p.curvesC);
    ClearCurves(p.curvesD);
    p.matrix2 = p.matrix3 = nullptr;
  } else if (p.outputSpace == kLab && AnyCurve(p.curvesD, 3)) {
    if (!p.table) {
      NewIdentityGrid(p, context, kLab);
      MoveCurves(p.curvesC, p.curvesB);
    }
    ICCStepMDTable* table = RequireGrid(p);
    // Two points per input could hold only the ends of the curves about to be folded in, so the
    // grid is refined first.
    if (table->Layout().gridPoints[0] == 2) {
      table = MakeResampledGridStep(context, table, 33);
      p.AppendExtraStep(table);
      p.table = table;
    }
    ICCEngineStep* steps[4] = {p.curvesC[0], p.curvesC[1], p.curvesC[2], p.matrix2};
    table->TransformEntries(steps, 4);
    MoveCurves(p.curvesD, p.curvesC);
    p.matrix2 = nullptr;
  }
  MoveCurveInversions(p, context);
}

// Two equivalent moves are used. Complement flips a curve's output and the stage behind it undoes
// that at its input; Reverse flips the curve's input and the stage before it supplies the flipped
// value. For y = 1 - x both leave y = x, with the inversion next door. The two halves must stay
// paired, or the colours come out inverted.
void MoveCurveInversions(ICCStagedPipeline& p, ZOLGlobals* context) {
  for (uint32_t c = 0; c < 4; ++c) {
    // FitPipelineToCSA leaves curvesA empty, so this case serves other callers.
    if (p.curvesA[c] && p.curvesA[c]->IsDecreasing()) {
      if (!p.matrix1) p.matrix1 = NewIdentityMatrix(p, context);
      p.curvesA[c]->Complement();
      p.matrix1->InvertInput(c);
    }
    if (p.curvesB[c] && p.curvesB[c]->IsDecreasing()) {
      if (p.table) {
        p.curvesB[c]->Complement();
        RequireGrid(p)->ReverseInput(c);
      } else {
        if (!p.matrix1) p.matrix1 = NewIdentityMatrix(p, context);
        p.matrix1->InvertOutput(c);
        p.curvesB[c]->Reverse();
      }
    }
    if (p.curvesC[c] && p.curvesC[c]->IsDecreasing()) {
      if (!p.matrix2 && !p.table) p.matrix2 = NewIdentityMatrix(p, context);
      // A table takes precedence over matrix2 here, as the grid directly precedes curvesC; the
      // matrix follows it, hence the opposite pairing.
      if (p.table) {
        RequireGrid(p)->InvertOutput(c);
        p.curvesC[c]->Reverse();
      } else {
        p.curvesC[c]->Complement();
        p.matrix2->InvertInput(c);
      }
    }
    if (p.curvesD[c] && p.curvesD[c]->IsDecreasing()) {
      if (!p.matrix2 && !p.matrix3) p.matrix2 = NewIdentityMatrix(p, context);
      if (p.matrix2) {
        p.matrix2->InvertOutput(c);
        p.curvesD[c]->Reverse();
      } else {
        p.curvesD[c]->Complement();
        p.matrix3->InvertInput(c);
      }
    }
  }
}

namespace {

// One divisor of the absolute intent's white scaling; below one s15.16 unit it
// would put an infinity or a NaN into the text.
double WhiteDivisor(int32_t v) {
  if (v < 1) Throw(kErrBPro);
  return v / 65536.0;
}

void WriteCSA(ICCStagedPipeline& p, ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
              uint16_t black, PostScriptBuffer& out) {
  FitPipelineToCSA(p, context);
  const uint32_t space = p.inputSpace;
  const uint32_t n = RequireColorSpaceChannels(space);
  double offsets[4] = {0, 0, 0, 0};
  double scales[4] = {1, 1, 1, 1};
  const double* P = p.white;
  const int32_t* W = p.whiteFixed;
  // Taken after the fitting, which can add a table or remove one; it decides whether the closing
  // ifelse is written at the end.
  const bool guarded = p.table && n >= 3;
  if (n == 1) {
    out.WriteLine("[/CIEBasedA 20 dict");
  } else if (!p.table) {
    out.WriteLine("[/CIEBasedABC 20 dict");
  } else if (n == 3) {
    // Leaves true on the stack when the interpreter lacks this colour space family, so that the
    // ifelse after both procedures picks the device space instead of failing on an unknown name.
    out.WriteLine("/CIEBasedDEF /ColorSpaceFamily resourcestatus");
    out.WriteLine("{pop pop false} {true} ifelse");
    out.WriteLine("{[/DeviceRGB]}");
    out.WriteLine("{[/CIEBasedDEF 20 dict");
  } else {
    out.WriteLine("/CIEBasedDEFG /ColorSpaceFamily resourcestatus");
    out.WriteLine("{pop pop false} {true} ifelse");
    out.WriteLine("{[/DeviceCMYK]}");
    out.WriteLine("{[/CIEBasedDEFG 20 dict");
  }
  WriteDictionaryHeader(profile, intent, out);
  if (n == 1) {
    WriteDecodeProcs(out, "A", offsets, scales, p.curvesC);
    if (p.matrix2) {
      WriteMatrix(out, "A", p.matrix2->AsMatrix());
      // PostScript matrices have no translation, so the matrix's offsets are handed to the LMN
      // decoding that follows; without a matrix they stay 0.
      p.matrix2->AsMatrix().GetOffsets(offsets);
    }
    WriteDecodeProcs(out, "LMN", offsets, nullptr, p.curvesD);
  } else {
    // Brings the client's Lab numbers into 0 to 1: L* 50 gives 50 x 0.01 = 0.5, and a* 0 gives (0
    // + 128) / 256 = 0.5.
    if (space == kLab) {
      offsets[1] = offsets[2] = 128;
      scales[0] = 0.01;
      scales[1] = scales[2] = 0.00390625;
    } else if (space == kXYZ) {
      for (double& s : scales) s = kXYZEncode;
    }
    if (p.table) {
      if (n > 4) Throw(kErrBPro);
      WriteDecodeProcs(out, n == 3 ? "DEF" : "DEFG", offsets, scales, p.curvesB);
      out.WriteText("dup /Table [");
      WriteTableData(out, *RequireGrid(p));
      out.WriteLine("] put");
      // The DEF decoding has consumed the input ranges; the table's outputs are already encoded,
      // and scaling them again in the ABC decoding would distort them.
      for (int i = 0; i < 4; ++i) {
        offsets[i] = 0;
        scales[i] = 1;
      }
    }
    WriteDecodeProcs(out, "ABC", offsets, scales, p.curvesC);
    if (p.outputSpace == kXYZ) {
      if (p.matrix2) {
        WriteMatrix(out, "ABC", p.matrix2->AsMatrix());
        p.matrix2->AsMatrix().GetOffsets(offsets);
        WriteDecodeProcs(out, "LMN", offsets, nullptr, p.curvesD);
      }
    } else {
      ICC3by4Matrix m;
      m.SetFFromLab();
      if (p.matrix2) {
        // Both matrices are merged into the single MatrixABC, matrix2 acting first. The copy keeps
        // the factor apart from the product being written to m.
        ICC3by4Matrix f;
        f.Assign(m);
        m.SetProduct(f, p.matrix2->AsMatrix());
      }
      WriteMatrix(out, "ABC", m);
      m.GetOffsets(offsets);
      WriteDecodeRange(out, "LMN", offsets, nullptr);
      out.WriteLine("dup /DecodeLMN [");
      // Undoes the L*-like encoding per component. An input of 0.625 becomes 100, then (116 / 116)
      // cubed = 1, which is the white. The branches meet at 8, where 8 x 27 / 24389 and (24 / 116)
      // cubed are both about 0.008856.
      for (int i = 0; i < 3; ++i) {
        out.WriteText("{");
        if (offsets[i] != 0) {
          out.WriteReal(offsets[i]);
          out.WriteText(" add ");
        }
        out.WriteText("100 mul ");
        out.WriteReal(0.625);
        out.WriteLine(" div");
        out.WriteLine("dup 8 le {27 24389 div mul}");
        out.WriteLine("{16 add 116 div dup dup mul mul} ifelse");
        out.WriteReal(P[i] * kXYZEncode);
        out.WriteLine(" mul} bind");
      }
      out.WriteLine("] put");
    }
  }
  // Takes the engine's XYZ encoding back to real XYZ, cancelling the kXYZEncode factor above. For
  // the absolute intent it also scales from the PCS white to the media white: a medium at 0.9 of
  // the white multiplies that component by 0.9.
  double k[3] = {kXYZDecode, kXYZDecode, kXYZDecode};
  if (intent == 3) {
    int32_t media[3];
    profile->GetMediaWhitePoint(media);
    for (int i = 0; i < 3; ++i) k[i] = media[i] / 65536.0 * kXYZDecode / WhiteDivisor(W[i]);
  }
  WriteMatrixLMN(out, k[0], k[1], k[2]);
  // The black point is neutral: its L* is converted to Y, which scales the white. A black of 1028
  // is L* 3.14, or Y about 0.0035.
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
  // Each entry is stored through dup and put, so the dictionary is still on the stack here and the
  // last bracket gathers it into the array.
  out.WriteLine("] put]");
  if (guarded) out.WriteLine("} ifelse");
}

}  // namespace

void GenerateCSA(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
                 PostScriptBuffer& buffer) {
  RequirePostScriptProfile(profile);
  if (intent == 4) intent = profile->Header().intent;
  // The header writer refuses it too, but only after black point detection
  // would have run.
  if (intent > 3) Throw(kErrBPro);
  const uint32_t space = profile->Header().colorSpace;
  const uint16_t black = profile->GetSourceBlackPoint(intent, 0, 0);
  uint32_t pcs = 0;
  int32_t white[3] = {};
  ICCStepChain chain(
      BuildProfileChain(profile, chaindirection::DeviceToPCS, intent, &pcs, white, 0, 0, 0, 0));
  // Only a gray profile has a gray polarity.
  if (space == kGray && profile->IsGrayInverted(0, 0))
    PrependStep(chain, MakeInvertCurveStep(context, 0, 0));
  // The major version is the top byte. The black is rescaled in scaled XYZ and the result
  // converted back, so pcs still describes the chain's end when the pipeline is built.
  if ((intent == 0 || intent == 2) && (profile->Header().version >> 24) >= 3) {
    if (pcs == kLab) {
      AppendStep(chain, MakeLabToScaledXYZSteps(context, 0));
      AppendStep(chain, MakeBlackScaleStep(context, kV4PerceptualBlack, 0, 0));
      AppendStep(chain, MakeScaledXYZToLabSteps(context, 0));
    } else {
      AppendStep(chain, MakeXYZToScaledStep(context, white, 0));
      AppendStep(chain, MakeBlackScaleStep(context, kV4PerceptualBlack, 0, 0));
      AppendStep(chain, MakeScaledToXYZStep(context, white, 0));
    }
  }
  SimplifyStepChain(chain, space, pcs, 0, 0, context);
  // Declared after the chain, so it is destroyed first; its stages are built from the chain's
  // steps.
  ICCStagedPipeline pipeline;
  pipeline.Build(context, space, pcs, white, chain.Get());
  WriteCSA(pipeline, context, profile, intent, black, buffer);
}

// A failure returns the code and leaves outLength untouched, though text written before an
// overflow may already be in the buffer. The length excludes any terminator, as none is added
// here.
uint32_t ExtractPostScript(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
                           char* buffer, uint32_t* outLength, uint32_t capacity,
                           PostScriptGenerator generate) {
  try {
    ValidateGlobals(context);
    ZOLProfile* p = ValidatedHandle<ZOLProfile>(profile, context);
    ZOLLockGuard lock(context->EngineLock());
    PostScriptBuffer out(reinterpret_cast<uint8_t*>(buffer), buffer ? capacity : 0);
    generate(context, p, intent, out);
    if (outLength) *outLength = uint32_t(out.Length());
    return kOK;
  } catch (const ZOLException& e) {
    return e.code;
  } catch (...) {
    return kErrGen;
  }
}

uint32_t ExtractCSA(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent, char* buffer,
                    uint32_t* outLength, uint32_t capacity) {
  return ExtractPostScript(context, profile, intent, buffer, outLength, capacity, GenerateCSA);
}

}  // namespace zol
