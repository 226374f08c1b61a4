// The PostScript form of the curve steps. Both table sizes write the same procedure: 257 of
// their entries, the nearest to i/256, and the interpolation over them.
#include "transform/postscript/postscript_writers.h"
#include "transform/steps/table_1d.h"

namespace zol {

void ICCStepSmall1DTable::WritePostScript(PostScriptBuffer& buffer) const {
  WriteCurveProcedure(buffer, *this);
}

void ICCStepLarge1DTable::WritePostScript(PostScriptBuffer& buffer) const {
  WriteCurveProcedure(buffer, *this);
}

}  // namespace zol
