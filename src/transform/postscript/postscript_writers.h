// The entries that colour space arrays and colour rendering dictionaries share: Range,
// Decode, Encode and Matrix entries, the sampled table data, and the head of the dictionary.
// Each writes "dup /Key value put" lines that fill the dictionary on top of the operand stack.
//
// A name is a suffix such as "A", "ABC", "DEF", "DEFG", "LMN" or "PQR"; its length is the
// number of channels, and every array argument holds at least that many entries. A null
// offsets array means all 0, a null scales array all 1, a null curves array no curves.
#pragma once
#include <cstdint>

#include "profile/tag_model_services.h"

namespace zol {

class ICCStep1DTable;
class ICCStepMDTable;
class PostScriptBuffer;
class ZOLProfile;

// "dup /Range<name> [lo hi ...] put": the range of (x + offset) scale for x in 0..1, widened
// to include 0..1.
void WriteDecodeRange(PostScriptBuffer& buffer, const char* name, const double* offsets,
                      const double* scales);

// The Decode entry whose procedures compute curve((x + offset) scale), after its Range entry
// when there are offsets or scales. Nothing when every offset is 0, every scale 1 and no curve
// is present. A channel equal to the one before it is written as "dup".
void WriteDecodeProcs(PostScriptBuffer& buffer, const char* name, const double* offsets,
                      const double* scales, const ICCStep1DTable* const* curves);

// "dup /Range<name> [...] put" for the values curve(x) + offset.
void WriteEncodeRange(PostScriptBuffer& buffer, const char* name, const double* offsets);

// The Encode entry whose procedures compute curve(x) + offset, after its Range entry when
// there are offsets; nothing without offsets and curves.
void WriteEncodeProcs(PostScriptBuffer& buffer, const char* name,
                      const ICCStep1DTable* const* curves, const double* offsets);

// "dup /Matrix<name> [...] put": the first n columns of the 3 x 3 part, column by column (the
// PostScript order); the offsets are never written. 'parm' for a name of more than three
// channels.
void WriteMatrix(PostScriptBuffer& buffer, const char* name, const ICC3by4Matrix& m);

// The diagonal MatrixLMN of a, b and c.
void WriteMatrixLMN(PostScriptBuffer& buffer, double a, double b, double c);

// The grid of a 16-bit table step as PostScript strings of bytes, preceded by its grid points:
// "N0 N1 N2 [" then one string per first-input index (4 inputs: one array of strings per
// first-input index), then "]". 'bPro' for a grid of other than 3 or 4 inputs or with float
// entries; 'gen ' while its data are dropped.
void WriteTableData(PostScriptBuffer& buffer, const ICCStepMDTable& table);

// The lookup procedure of a curve: its 257 samples over 0..1 and the interpolation over them.
// The step classes' WritePostScript come here.
void WriteCurveProcedure(PostScriptBuffer& buffer, const ICCStep1DTable& curve);

// The head entries of both dictionary kinds: creation date, rendering intent, description,
// colour space, copyright and profile ID. 'bPro' for an intent above 3; a description or a
// copyright that cannot be read is left out, unless the failure is a resource failure.
void WriteDictionaryHeader(ZOLProfile* profile, uint32_t intent, PostScriptBuffer& buffer);

}  // namespace zol
