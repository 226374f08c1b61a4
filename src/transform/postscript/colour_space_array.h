// PostScript colour space arrays (CIEBasedA, ABC, DEF, DEFG) equivalent to a
// profile's input direction, and the stage rearrangements shared with the
// colour rendering dictionaries: the device-to-PCS chain is sorted into stages,
// refitted to the fixed CIE-based model (stages folded into the grid,
// decreasing curves made rising with the inversion moved next door) and written
// out.
#pragma once
#include <cstdint>

#include "core/globals.h"

namespace zol {

class ICCStagedPipeline;
class PostScriptBuffer;
class ZOLProfile;

// The interface method: the text into buffer (null: only its length), its
// length into outLength on success. 'strO' when it does not fit the capacity,
// 'bPro' for a profile or intent it cannot describe; the engine lock is
// released on every path.
uint32_t ExtractCSA(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent, char* buffer,
                    uint32_t* outLength, uint32_t capacity);

// The frame both extractions share: validates the context and the profile, writes through
// generate under the engine lock into the host's buffer (or only counts with a null buffer) and
// stores the length on success.
using PostScriptGenerator = void (*)(ZOLGlobals*, ZOLProfile*, uint32_t, PostScriptBuffer&);
uint32_t ExtractPostScript(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
                           char* buffer, uint32_t* outLength, uint32_t capacity,
                           PostScriptGenerator generate);

// Intent 4 is the header's intent.
void GenerateCSA(ZOLGlobals* context, ZOLProfile* profile, uint32_t intent,
                 PostScriptBuffer& buffer);

// Whether the profile's class and colour space have a PostScript form; 'bPro'
// when not.
void RequirePostScriptProfile(ZOLProfile* profile);

void FitPipelineToCSA(ICCStagedPipeline& pipeline, ZOLGlobals* context);
void FitGrayPipelineToXYZ(ICCStagedPipeline& pipeline, ZOLGlobals* context);
// Every decreasing curve made rising, its inversion moved into a neighbouring
// matrix or grid (an identity matrix is added where one is needed).
void MoveCurveInversions(ICCStagedPipeline& pipeline, ZOLGlobals* context);

}  // namespace zol
