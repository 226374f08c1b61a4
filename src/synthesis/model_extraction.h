// Simple models read back out of ICC profiles: calibrated gray, a black ink curve, calibrated
// RGB, calibrated Lab and a single gamma. Each worker compiles the profile's forward chain,
// simplifies it, sorts it into the stages of a staged pipeline, evaluates colours through it
// and fits the model, answering whether the model reproduces the profile exactly. The records
// are those the calibrated makers take, so an extracted model can be fed back to its maker.
// The model parts give the profile makers a profile's tone curves and matrix/TRC model.
#pragma once
#include <cstdint>

#include "profile/tag_curves.h"
#include "zol/zol_synthesis.h"

namespace zol {

class ICCStagedPipeline;
class ZOLProfile;

// Kinds of the model a profile keeps from its last extraction.
namespace keptmodel {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kCalRGB = 1;
inline constexpr uint32_t kCalGray = 2;
inline constexpr uint32_t kCalLab = 3;
}  // namespace keptmodel

// The gamma of a tone response t sampled at i / (n - 1); exact is cleared when the samples do
// not follow the pure power (it is otherwise left as the caller set it). The sRGB curve and
// fewer than three samples give 2.2, not exact.
double FitGamma(const double* t, uint32_t n, uint8_t* exact);

// The 256-entry inverse of a rising tone response t sampled at i / 255: entry j is the input
// at which the response reaches j / 255 (2-byte entries, full scale 65535).
void InvertToneResponse(const double* t, uint16_t* entries);

// Fitters on a built pipeline (the record's triples adapted to the profile's media white).
bool FitCalGray(ICCStagedPipeline& pipeline, ZOLProfile* profile, ZOLCalGray* out);
bool FitCalBlack(ICCStagedPipeline& pipeline, ZOLProfile* profile, ZOLCalBlack* out);
bool FitCalRGB(ICCStagedPipeline& pipeline, ZOLProfile* profile, ZOLCalRGB* out);
bool FitCalLab(ICCStagedPipeline& pipeline, ZOLProfile* profile, ZOLCalLab* out);
double GammaFromPipeline(ICCStagedPipeline& pipeline, ZOLProfile* profile);

// Workers: 'bPro' for a profile of the wrong space or PCS and for every fault of the chain.
// The CalRGB, CalGray and CalLab workers answer the profile's kept model when it is of their
// kind and replace it after a successful fit.
bool ExtractCalGrayParams(ZOLProfile* profile, ZOLCalGray* out);
bool ExtractCalBlackParams(ZOLProfile* profile, ZOLCalBlack* out);
bool ExtractCalRGBParams(ZOLProfile* profile, ZOLCalRGB* out);
bool ExtractCalLabParams(ZOLProfile* profile, ZOLCalLab* out);
double ExtractGammaValue(ZOLProfile* profile);

// Model parts for the makers: false when the profile does not fit or the extraction fails; a
// resource failure ('memF', 'stkF', 'scrF') is thrown on.
bool ExtractInverseToneCurves(ZOLProfile* profile, uint32_t intent, ProfileMatrixTRC* out);
bool ExtractMatrixTRC(ZOLProfile* profile, uint32_t intent, ProfileMatrixTRC* out);
bool ExtractGrayTRC(ZOLProfile* profile, uint32_t intent, ProfileGrayTRC* out);
// The profile's table for the direction (forward 1: device to PCS; 0: PCS to device) and intent
// as a lut description: input curves, a matrix, a sampled grid and output curves.
bool ExtractLutDescription(ZOLProfile* profile, uint32_t intent, uint8_t forward,
                           ProfileLutDescription* out);

// The methods of "ZOLInterface2" (context first); exact may be null.
uint32_t ExtractCalGray(ZOLGlobals* context, ZOLProfile* profile, ZOLCalGray* out,
                        uint32_t* exact);
uint32_t ExtractCalBlack(ZOLGlobals* context, ZOLProfile* profile, ZOLCalBlack* out,
                         uint32_t* exact);
uint32_t ExtractCalRGB(ZOLGlobals* context, ZOLProfile* profile, ZOLCalRGB* out,
                       uint32_t* exact);
uint32_t ExtractCalLab(ZOLGlobals* context, ZOLProfile* profile, ZOLCalLab* out,
                       uint32_t* exact);
uint32_t ExtractSimpleRGB(ZOLGlobals* context, ZOLProfile* profile, ZOLSimpleRGB* out,
                          uint32_t* exact);
uint32_t ExtractGamma(ZOLGlobals* context, ZOLProfile* profile, double* gamma, int32_t fitCurve);

}  // namespace zol
