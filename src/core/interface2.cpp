// "ZOLInterface2": the table of named procedures through which the host calls the engine. Each
// procedure is a thin frame around one implementation function: it passes the running engine,
// forwards its arguments and guards the host against any exception that escapes.
#include <exception>
#include "core/float_mode.h"
#include "core/folders.h"
#include "core/host_client.h"
#include "core/interface2.h"
#include "core/pooled.h"
#include "core/startup.h"
#include "core/string_procs.h"
#include "environment/application_procs.h"
#include "environment/database/database_procs.h"
#include "environment/environment_services.h"
#include "environment/monitor_profiles.h"
#include "environment/settings_procs.h"
#include "profile/profile_procs.h"
#include "synthesis/csa_procs.h"
#include "synthesis/lut/lut_device_link.h"
#include "synthesis/maker_procs.h"
#include "synthesis/device_model_files.h"
#include "synthesis/model_procs.h"
#include "synthesis/restriction_procs.h"
#include "synthesis/video_jpx_procs.h"
#include "transform/postscript/postscript_procs.h"
#include "transform/procs/engine_procs.h"
#include "transform/procs/hdr_procs.h"
#include "transform/procs/transform_procs.h"

namespace zol {

uint32_t ProcedureFrame(uint32_t (*body)(void*), void* data) noexcept {
  try {
    return body(data);
  } catch (const std::exception& e) {
    try {
      ReportHostError(e.what());
    } catch (...) {
    }
  } catch (...) {
    ClearFloatStatus();
    try {
      ReportHostError("unknown YUX error");
    } catch (...) {
    }
  }
  return kErrGen;
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_NotImplemented() { return kErrNImp; }

uint32_t ZOL_DefaultCallbacks(ZOLCallbacks* block, uint32_t version) {
  return Frame([&] { return DefaultCallbacks(block, version); });
}

uint32_t ZOL_InitializeEx(const ZOLCallbacks* callbacks, const ZOLOptionList* options) {
  return Frame([&] {
    ZOLGlobals* created = nullptr;
    const uint32_t status = InitializeEx(&created, callbacks, options);
    // Only a new engine replaces the global one; a failed start leaves it as it was.
    if (status == 0) SetGlobalEngine(created);
    return status;
  });
}

uint32_t ZOL_Initialize(const ZOLCallbacks* callbacks) {
  return ZOL_InitializeEx(callbacks, nullptr);
}

uint32_t ZOL_Terminate() {
  return Frame([&] { return Terminate(GlobalEngine()); });
}

uint32_t ZOL_GetZOLGlobals(ZOLGlobals** out) {
  if (!out) return kErrParm;
  *out = GlobalEngine();
  return *out ? kOK : kErrGen;
}

uint32_t ZOL_MonitorProfile(void*, void*) {
  return Frame([&] { return ZOL_NotImplemented(); });
}

uint32_t ZOL_GetOption(uint32_t code, uint32_t* out) {
  return Frame([&] { return GetOption(GlobalEngine(), code, out); });
}

uint32_t ZOL_SetOption(uint32_t code, uint32_t value) {
  return Frame([&] { return SetOption(GlobalEngine(), code, value); });
}

uint32_t ZOL_FindDirectory(char* out, uint32_t code, uint32_t create) {
  return Frame([&] { return FindDirectory(GlobalEngine(), out, code, create); });
}

uint32_t ZOL_FindDirectoryU(ZOLString** out, uint32_t code, uint32_t create) {
  return Frame([&] { return FindDirectoryU(GlobalEngine(), out, code, create); });
}

uint32_t ZOL_SetPathToDirectCallExternalCMM(ZOLString* path) {
  return Frame([&] { return SetPathToDirectCallExternalCMM(GlobalEngine(), path); });
}

uint32_t ZOL_GetDirectExternalCMMPath(ZOLString** out) {
  return Frame([&] { return GetDirectExternalCMMPath(GlobalEngine(), out); });
}

uint32_t ZOL_PurgeCaches(uint32_t limit, uint32_t* outTotal) {
  return Frame([&] { return PurgeCaches(GlobalEngine(), limit, outTotal); });
}

}  // extern "C"

namespace zol {

namespace {

#define ZOL_P2(M, PROC) {#M, "ZOL_" #M "Proc2", reinterpret_cast<void*>(&PROC)}
#define ZOL_P1(M, PROC) {#M, "ZOL_" #M "Proc", reinterpret_cast<void*>(&PROC)}
#define ZOL_NI2(M) ZOL_P2(M, ZOL_NotImplemented)
#define ZOL_NI1(M) ZOL_P1(M, ZOL_NotImplemented)

// Registration order is part of the interface with the host. Methods whose work is not built
// yet answer 'nImp' through ZOL_NotImplemented until their implementation arrives.
const YUXProcTriple kInterface2[] = {
    ZOL_P2(DefaultCallbacks, ZOL_DefaultCallbacks),
    ZOL_P2(Initialize, ZOL_Initialize),
    ZOL_P2(InitializeEx, ZOL_InitializeEx),
    ZOL_P2(Terminate, ZOL_Terminate),
    ZOL_P2(GetOption, ZOL_GetOption),
    ZOL_P2(SetOption, ZOL_SetOption),
    ZOL_P2(SetPathToDirectCallExternalCMM, ZOL_SetPathToDirectCallExternalCMM),
    ZOL_P2(GetDirectExternalCMMPath, ZOL_GetDirectExternalCMMPath),
    ZOL_P2(PurgeCaches, ZOL_PurgeCaches),
    ZOL_P2(BuildDatabase, ZOL_BuildDatabase),
    ZOL_P2(SetBuildDatabaseUserPrefs, ZOL_SetBuildDatabaseUserPrefs),
    ZOL_P2(MakeProfileList, ZOL_MakeProfileList),
    ZOL_P2(ReferenceProfileList, ZOL_ReferenceProfileList),
    ZOL_P2(UnReferenceProfileList, ZOL_UnReferenceProfileList),
    ZOL_P2(ProfileListCount, ZOL_ProfileListCount),
    ZOL_P2(ProfileListItemDescription, ZOL_ProfileListItemDescription),
    ZOL_P2(ProfileListItemCode, ZOL_ProfileListItemCode),
    ZOL_P2(ProfileFromDescription, ZOL_ProfileFromDescription),
    ZOL_P2(ProfileFromCode, ZOL_ProfileFromCode),
    ZOL_P2(OutputToInputCode, ZOL_OutputToInputCode),
    ZOL_P2(EngineCount, ZOL_EngineCount),
    ZOL_P2(EngineInfo, ZOL_EngineInfo),
    ZOL_P2(SetEngine, ZOL_SetEngine),
    ZOL_P2(ProfilesMatch, ZOL_ProfilesMatch),
    ZOL_P2(QueryProfile, ZOL_QueryProfile),
    ZOL_P2(MonitorProfile, ZOL_MonitorProfile),
    ZOL_P2(MainMonitorProfile, ZOL_MainMonitorProfile),
    ZOL_P2(MakeBufferProfile, ZOL_MakeBufferProfile),
    ZOL_P2(MakeRAMProfile, ZOL_MakeRAMProfile),
    ZOL_P2(ValidateProfileHeader, ZOL_ValidateProfileHeader),
    ZOL_P2(MakeROMProfile, ZOL_MakeROMProfile),
    ZOL_P2(ReferenceProfile, ZOL_ReferenceProfile),
    ZOL_P2(UnReferenceProfile, ZOL_UnReferenceProfile),
    ZOL_P2(ProfileSize, ZOL_ProfileSize),
    ZOL_P2(ProfileData, ZOL_ProfileData),
    ZOL_P2(ProfileInputCapable, ZOL_ProfileInputCapable),
    ZOL_P2(ProfileOutputCapable, ZOL_ProfileOutputCapable),
    ZOL_P2(ProfileColorSpace, ZOL_ProfileColorSpace),
    ZOL_P2(ProfileIntent, ZOL_ProfileIntent),
    ZOL_P2(SetProfileIntent, ZOL_SetProfileIntent),
    ZOL_P2(ProfileDescription, ZOL_ProfileDescription),
    ZOL_P2(ProfilesEqual, ZOL_ProfilesEqual),
    ZOL_P2(ProfileFileName, ZOL_ProfileFileName),
    ZOL_P2(ProfileCopyright, ZOL_ProfileCopyright),
    ZOL_P2(ProfileHeader, ZOL_ProfileHeader),
    ZOL_P2(ProfileTagInfo, ZOL_ProfileTagInfo),
    ZOL_P2(ProfileCopyData, ZOL_ProfileCopyData),
    ZOL_P2(SetProfileTag, ZOL_SetProfileTag),
    ZOL_P2(MakeString, ZOL_MakeString),
    ZOL_P2(ReferenceString, ZOL_ReferenceString),
    ZOL_P2(UnReferenceString, ZOL_UnReferenceString),
    ZOL_P2(StringASCII, ZOL_StringASCII),
    ZOL_P2(StringUnicode, ZOL_StringUnicode),
    ZOL_P2(MakeColorTransform, ZOL_MakeColorTransform),
    ZOL_P2(MakeGamutTest, ZOL_MakeGamutTest),
    ZOL_P2(ReferenceTransform, ZOL_ReferenceTransform),
    ZOL_P2(UnReferenceTransform, ZOL_UnReferenceTransform),
    ZOL_P2(LoadTransform, ZOL_LoadTransform),
    ZOL_P2(UnloadTransform, ZOL_UnloadTransform),
    ZOL_P2(TransformColorSpaces, ZOL_TransformColorSpaces),
    ZOL_P2(TransformComponents, ZOL_TransformComponents),
    ZOL_P2(ApplyTransform, ZOL_ApplyTransform),
    ZOL_P2(ApplyGeneral, ZOL_ApplyGeneral),
    ZOL_NI2(ApplyTransformTS),
    ZOL_NI2(ApplyGeneralTS),
    ZOL_P2(ConcatTransforms, ZOL_ConcatTransforms),
    ZOL_P2(MergeTransforms, ZOL_MergeTransforms),
    ZOL_P2(OptimizeTransform, ZOL_OptimizeTransform),
    ZOL_P2(MakeCompressXYZ, ZOL_MakeCompressXYZ),
    ZOL_P2(MakeExtractChannel, ZOL_MakeExtractChannel),
    ZOL_P2(MakeSubsetChannels, ZOL_MakeSubsetChannels),
    ZOL_P2(MakeSpotMixerXYZ, ZOL_MakeSpotMixerXYZ),
    ZOL_P2(MakeAlphaMixerXYZ, ZOL_MakeAlphaMixerXYZ),
    ZOL_P2(MakeCheckerMixerXYZ, ZOL_MakeCheckerMixerXYZ),
    ZOL_P2(MakeNOPTransform, ZOL_MakeNOPTransform),
    ZOL_P2(MakeTableTransform, ZOL_MakeTableTransform),
    ZOL_P2(MakeHDRTransform, ZOL_MakeHDRTransform),
    ZOL_P2(MakeCalRGB, ZOL_MakeCalRGB),
    ZOL_P2(ExtractCalRGB, ZOL_ExtractCalRGB),
    ZOL_P2(MakeSimpleRGB, ZOL_MakeSimpleRGB),
    ZOL_P2(ExtractSimpleRGB, ZOL_ExtractSimpleRGB),
    ZOL_P2(MakeCalGray, ZOL_MakeCalGray),
    ZOL_P2(ExtractCalGray, ZOL_ExtractCalGray),
    ZOL_P2(MakeCalBlack, ZOL_MakeCalBlack),
    ZOL_P2(ExtractCalBlack, ZOL_ExtractCalBlack),
    ZOL_P2(MakeCalLab, ZOL_MakeCalLab),
    ZOL_P2(ExtractCalLab, ZOL_ExtractCalLab),
    ZOL_P2(MakeCalCMYK, ZOL_MakeCalCMYK),
    ZOL_P2(MakeCallbackCMYK, ZOL_MakeCallbackCMYK),
    ZOL_P2(MakeCalCSA, ZOL_MakeCalCSA),
    ZOL_P2(ExtractCSA, ZOL_ExtractCSA),
    ZOL_P2(ExtractCRD, ZOL_ExtractCRD),
    ZOL_P2(MakeSettings, ZOL_MakeSettings),
    ZOL_P2(ReferenceSettings, ZOL_ReferenceSettings),
    ZOL_P2(UnReferenceSettings, ZOL_UnReferenceSettings),
    ZOL_P2(GetSettingsProfile, ZOL_GetSettingsProfile),
    ZOL_P2(SetSettingsProfile, ZOL_SetSettingsProfile),
    ZOL_P2(GetSettingsString, ZOL_GetSettingsString),
    ZOL_P2(SetSettingsString, ZOL_SetSettingsString),
    ZOL_P2(GetSettingsUnsigned32, ZOL_GetSettingsUnsigned32),
    ZOL_P2(SetSettingsUnsigned32, ZOL_SetSettingsUnsigned32),
    ZOL_P2(LoadSettings, ZOL_LoadSettings),
    ZOL_P2(SaveSettings, ZOL_SaveSettings),
    ZOL_P2(MakePresetList, ZOL_MakePresetList),
    ZOL_P2(ReferencePresetList, ZOL_ReferencePresetList),
    ZOL_P2(UnReferencePresetList, ZOL_UnReferencePresetList),
    ZOL_P2(PresetListCount, ZOL_PresetListCount),
    ZOL_P2(PresetListItemFile, ZOL_PresetListItemFile),
    ZOL_P2(PresetFileToName, ZOL_PresetFileToName),
    ZOL_P2(PresetDirectory, ZOL_PresetDirectory),
    ZOL_P2(GetZOLGlobals, ZOL_GetZOLGlobals),
    ZOL_P2(MakeNullWhiteXYZ, ZOL_MakeNullWhiteXYZ),
    ZOL_P2(MakeTintMixerXYZ, ZOL_MakeTintMixerXYZ),
    ZOL_P2(ProfilesEquivalent, ZOL_ProfilesEquivalent),
    ZOL_P2(SetProfileHeader, ZOL_SetProfileHeader),
    ZOL_P2(StringLocalized, ZOL_StringLocalized),
    ZOL_P2(FindDirectory, ZOL_FindDirectory),
    ZOL_P2(QueryTransform, ZOL_QueryTransform),
    ZOL_P2(ProfileID, ZOL_ProfileID),
    ZOL_P2(ProfileFromID, ZOL_ProfileFromID),
    ZOL_P2(RestrictJPEG2000, ZOL_RestrictJPEG2000),
    ZOL_P2(RestrictV2Profile, ZOL_RestrictV2Profile),
    ZOL_P2(ProfileFromJPXLabParams, ZOL_ProfileFromJPXLabParams),
    ZOL_P2(MakeDPX, ZOL_MakeDPX),
    ZOL_P2(ProfileColorants, ZOL_ProfileColorants),
    ZOL_P1(RegisterApplication, ZOL_RegisterApplication),
    ZOL_P1(UnRegisterApplication, ZOL_UnRegisterApplication),
    ZOL_P1(GetCentralConfigState, ZOL_GetCentralConfigState),
    ZOL_P1(SetColorWorkflow, ZOL_SetColorWorkflow),
    ZOL_P1(GetColorWorkflow, ZOL_GetColorWorkflow),
    ZOL_P1(ApplicationCount, ZOL_ApplicationCount),
    ZOL_P1(GetApplications, ZOL_GetApplications),
    ZOL_P2(MakeCDMP, ZOL_MakeCDMP),
    ZOL_P2(ProfileOverRange, ZOL_ProfileOverRange),
    ZOL_P2(MakeLinearRGB, ZOL_MakeLinearRGB),
    ZOL_P1(MakePrinterProfileList, ZOL_MakePrinterProfileList),
    ZOL_P2(ExtractGamma, ZOL_ExtractGamma),
    ZOL_P1(FindDirectoryU, ZOL_FindDirectoryU),
    ZOL_P1(LoadSettingsU, ZOL_LoadSettingsU),
    ZOL_P1(SaveSettingsU, ZOL_SaveSettingsU),
    ZOL_P1(PresetListItemFileAndNameU, ZOL_PresetListItemFileAndNameU),
    ZOL_P1(GetColorWorkflowU, ZOL_GetColorWorkflowU),
    ZOL_P1(SetColorWorkflowU, ZOL_SetColorWorkflowU),
    ZOL_P1(MonitorProfileN, ZOL_MonitorProfileN),
    ZOL_P1(MakeStringUTF8, ZOL_MakeStringUTF8),
    ZOL_P1(MakeStringUTF16, ZOL_MakeStringUTF16),
    ZOL_P1(StringUTF8, ZOL_StringUTF8),
    ZOL_P1(StringUTF16, ZOL_StringUTF16),
    ZOL_P1(MakeDeviceLinkFromLUT, ZOL_MakeDeviceLinkFromLUT),
    ZOL_P1(MakeDeviceLinkFromLUTBuffer, ZOL_MakeDeviceLinkFromLUTBuffer),
    ZOL_P2(ProfileFromJPXJabParams, ZOL_ProfileFromJPXJabParams),
    ZOL_NI2(MakeCineon),
};

static_assert(sizeof(kInterface2) / sizeof(kInterface2[0]) == 152);

}  // namespace

bool RegisterZOLInterface2() {
  return RegisterProcTable(kInterface2, sizeof(kInterface2) / sizeof(kInterface2[0]),
                           "ZOLInterface2");
}

}  // namespace zol
