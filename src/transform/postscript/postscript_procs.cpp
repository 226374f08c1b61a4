/*
 * Exports the two PostScript extractors with C linkage. Both run their worker inside Frame, fetch
 * the global engine there and pass the caller's arguments on unchanged, so ExtractCSA and
 * ExtractCRD alone decide how buffer, capacity and outLength are treated.
 */
#include "transform/postscript/postscript_procs.h"

#include "core/interface2.h"
#include "core/startup.h"
#include "transform/postscript/colour_rendering_dictionary.h"
#include "transform/postscript/colour_space_array.h"

using namespace zol;

extern "C" {

uint32_t ZOL_ExtractCSA(ZOLProfile* profile, uint32_t intent, char* buffer, uint32_t* outLength,
                        uint32_t capacity) {
  return Frame(
      [&] { return ExtractCSA(GlobalEngine(), profile, intent, buffer, outLength, capacity); });
}

uint32_t ZOL_ExtractCRD(ZOLProfile* profile, uint32_t intent, char* buffer, uint32_t* outLength,
                        uint32_t capacity) {
  return Frame(
      [&] { return ExtractCRD(GlobalEngine(), profile, intent, buffer, outLength, capacity); });
}

}  // extern "C"
