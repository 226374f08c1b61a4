// Procedure types of the profile database methods of "ZOLInterface2": building the database of
// installed profiles, profile lists by selector or by printer, and the lookups by description
// and by profile ID. Profile lists are handles that the host releases with
// UnReferenceProfileList.
#pragma once
#include <cstdint>

#include "zol/zol.h"

namespace zol {
class ZOLProfile;
class ZOLProfileList;
class ZOLString;
}  // namespace zol

extern "C" {

// Called once per profile file while the folders are scanned (index 0, 1, ... of count files);
// an answer of 0 stops the build with 'abrt'.
typedef uint32_t (*ZOLBuildProgressProc)(uint32_t index, uint32_t count, void* clientData);

typedef uint32_t (*ZOL_BuildDatabaseProc2)(ZOLBuildProgressProc progress, void* clientData);
typedef uint32_t (*ZOL_SetBuildDatabaseUserPrefsProc2)(zol::ZOLString* const* folders,
                                                       uint32_t count);
typedef uint32_t (*ZOL_MakeProfileListProc2)(zol::ZOLProfileList** out, uint32_t selector);
typedef uint32_t (*ZOL_ReferenceProfileListProc2)(zol::ZOLProfileList* list);
typedef uint32_t (*ZOL_UnReferenceProfileListProc2)(zol::ZOLProfileList* list);
typedef uint32_t (*ZOL_ProfileListCountProc2)(zol::ZOLProfileList* list, uint32_t* count);
typedef uint32_t (*ZOL_ProfileListItemDescriptionProc2)(zol::ZOLProfileList* list, uint32_t index,
                                                        zol::ZOLString** out);
typedef uint32_t (*ZOL_ProfileListItemCodeProc2)(zol::ZOLProfileList* list, uint32_t index,
                                                 uint32_t* code);
typedef uint32_t (*ZOL_ProfileFromDescriptionProc2)(zol::ZOLProfile** out,
                                                    zol::ZOLString* description);
typedef uint32_t (*ZOL_OutputToInputCodeProc2)(uint32_t* code);
typedef uint32_t (*ZOL_ProfileFromIDProc2)(zol::ZOLProfile** out, const uint8_t* id);
typedef uint32_t (*ZOL_MakePrinterProfileListProc)(zol::ZOLProfileList** out,
                                                   uint32_t* defaultIndex,
                                                   zol::ZOLString* printerName);

}  // extern "C"
