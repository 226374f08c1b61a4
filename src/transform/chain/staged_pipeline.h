// A simplified single-profile chain sorted into the fixed stages of the ICC multi-stage model:
// curves A, matrix 1, curves B, a table, curves C, matrix 2, curves D, matrix 3. The PostScript
// writers and the simple-model fitters need each step's role rather than a pixel pipeline, so
// they read and rearrange these slots, and evaluate single colours through them in doubles.
#pragma once
#include <cstdint>

#include "profile/tag_model_services.h"
#include "transform/steps/engine_step.h"

namespace zol {

class ICCStep1DTable;
class ICCStep3by4Matrix;
class ZOLProfile;

class ICCStagedPipeline {
 public:
  ICCStagedPipeline();
  ~ICCStagedPipeline();
  ICCStagedPipeline(const ICCStagedPipeline&) = delete;
  ICCStagedPipeline& operator=(const ICCStagedPipeline&) = delete;

  // Sorts the chain (owned by the caller, which keeps it alive longer than the pipeline) into
  // the slots; 'gen ' for a chain that does not fit the stage order.
  void Build(ZOLGlobals* context, uint32_t inputSpace, uint32_t outputSpace, const int32_t white[3],
             ICCEngineStep* first);
  // PCS XYZ (1.0 = white luminance) of one input colour.
  void Evaluate(double out[3], double x, double y, double z);
  // Steps made by a fitter, deleted with the pipeline.
  void AppendExtraStep(ICCEngineStep* step);

  ZOLGlobals* context = nullptr;
  uint32_t inputSpace = 0;
  uint32_t outputSpace = 0;
  int32_t whiteFixed[3] = {};
  double white[3] = {};
  ICCStep1DTable* curvesA[4] = {};
  ICCStep3by4Matrix* matrix1 = nullptr;
  ICCStep1DTable* curvesB[4] = {};
  // An ICCStepMDTable or an ICCStep1toNCopy.
  ICCEngineStep* table = nullptr;
  ICCStep1DTable* curvesC[4] = {};
  ICCStep3by4Matrix* matrix2 = nullptr;
  ICCStep1DTable* curvesD[4] = {};
  ICCStep3by4Matrix* matrix3 = nullptr;

 private:
  ICCStepChain extraChain_;
  ICCStepChain labChain_;
};

// The map from the pipeline's PCS white to the profile's media white: the 'chad' adaptation
// when the profile has one, the diagonal ratio of the whites for version 4, and Bradford for
// version 2. 'bPro' for a white component below one s15.16 unit, a singular 'chad' or a failed
// Bradford adaptation.
void ComputeMediaWhiteAdaptation(const ICCStagedPipeline& pipeline, ZOLProfile* profile,
                                 ICC3by4Matrix* out);

}  // namespace zol
