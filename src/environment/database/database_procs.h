// Implementation functions of the profile database methods of "ZOLInterface2" and their
// procedures.
#pragma once
#include <cstdint>

#include "zol/zol_database.h"

namespace zol {

class ZOLGlobals;
class ZOLProfile;
class ZOLProfileList;
class ZOLString;

uint32_t BuildDatabase(ZOLGlobals* context, ZOLBuildProgressProc progress, void* clientData);
uint32_t SetBuildDatabaseUserPrefs(ZOLGlobals* context, ZOLString* const* folders, uint32_t count);
uint32_t MakeProfileList(ZOLGlobals* context, ZOLProfileList** out, uint32_t selector);
uint32_t ReferenceProfileList(ZOLGlobals* context, ZOLProfileList* list);
uint32_t UnReferenceProfileList(ZOLGlobals* context, ZOLProfileList* list);
uint32_t ProfileListCount(ZOLGlobals* context, ZOLProfileList* list, uint32_t* count);
uint32_t ProfileListItemDescription(ZOLGlobals* context, ZOLProfileList* list, uint32_t index,
                                    ZOLString** out);
uint32_t ProfileListItemCode(ZOLGlobals* context, ZOLProfileList* list, uint32_t index,
                             uint32_t* code);
uint32_t OutputToInputCode(ZOLGlobals* context, uint32_t* code);
uint32_t ProfileFromID(ZOLGlobals* context, ZOLProfile** out, const uint8_t* id);
uint32_t MakePrinterProfileList(ZOLGlobals* context, ZOLProfileList** out, uint32_t* defaultIndex,
                                ZOLString* printerName);

}  // namespace zol

extern "C" {
uint32_t ZOL_BuildDatabase(ZOLBuildProgressProc progress, void* clientData);
uint32_t ZOL_SetBuildDatabaseUserPrefs(zol::ZOLString* const* folders, uint32_t count);
uint32_t ZOL_MakeProfileList(zol::ZOLProfileList** out, uint32_t selector);
uint32_t ZOL_ReferenceProfileList(zol::ZOLProfileList* list);
uint32_t ZOL_UnReferenceProfileList(zol::ZOLProfileList* list);
uint32_t ZOL_ProfileListCount(zol::ZOLProfileList* list, uint32_t* count);
uint32_t ZOL_ProfileListItemDescription(zol::ZOLProfileList* list, uint32_t index,
                                        zol::ZOLString** out);
uint32_t ZOL_ProfileListItemCode(zol::ZOLProfileList* list, uint32_t index, uint32_t* code);
uint32_t ZOL_ProfileFromDescription(zol::ZOLProfile** out, zol::ZOLString* description);
uint32_t ZOL_OutputToInputCode(uint32_t* code);
uint32_t ZOL_ProfileFromID(zol::ZOLProfile** out, const uint8_t* id);
uint32_t ZOL_MakePrinterProfileList(zol::ZOLProfileList** out, uint32_t* defaultIndex,
                                    zol::ZOLString* printerName);
}  // extern "C"
