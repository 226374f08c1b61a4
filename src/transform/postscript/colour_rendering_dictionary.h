// PostScript colour rendering dictionaries (ColorRenderingType 1) equivalent to a profile's
// output direction: from CIE XYZ through the PQR adaptation and the LMN and ABC encodings to a
// RenderTable with a procedure per output. The PCS-to-device chain is sorted into stages and
// refitted with the stage operations of the colour space arrays.
#pragma once
#include <cstdint>

#include "core/globals.h"

namespace zol {

class ICCStagedPipeline;
class PostScriptBuffer;
class ZOLProfile;

// As ExtractCSA, for the output direction.
uint32_t ExtractCRD(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent, char* buffer,
                    uint32_t* outLength, uint32_t capacity);

// Intent 4 is the header's intent.
void GenerateCRD(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
                 PostScriptBuffer& buffer);

void FitPipelineToCRD(ICCStagedPipeline& pipeline, ZOLGlobals* context);
void FitGrayPipelineFromLab(ICCStagedPipeline& pipeline, ZOLGlobals* context);

}  // namespace zol
