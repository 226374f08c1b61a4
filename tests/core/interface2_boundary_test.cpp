// The procedure tables as the host sees them.
#include <set>
#include <string>
#include <vector>
#include "support/engine_fixture.h"

namespace zoltest {
namespace {

const char* const kMethods[152] = {
    "DefaultCallbacks", "Initialize", "InitializeEx", "Terminate", "GetOption", "SetOption",
    "SetPathToDirectCallExternalCMM", "GetDirectExternalCMMPath", "PurgeCaches", "BuildDatabase",
    "SetBuildDatabaseUserPrefs", "MakeProfileList", "ReferenceProfileList",
    "UnReferenceProfileList", "ProfileListCount", "ProfileListItemDescription",
    "ProfileListItemCode", "ProfileFromDescription", "ProfileFromCode", "OutputToInputCode",
    "EngineCount", "EngineInfo", "SetEngine", "ProfilesMatch", "QueryProfile", "MonitorProfile",
    "MainMonitorProfile", "MakeBufferProfile", "MakeRAMProfile", "ValidateProfileHeader",
    "MakeROMProfile", "ReferenceProfile", "UnReferenceProfile", "ProfileSize", "ProfileData",
    "ProfileInputCapable", "ProfileOutputCapable", "ProfileColorSpace", "ProfileIntent",
    "SetProfileIntent", "ProfileDescription", "ProfilesEqual", "ProfileFileName",
    "ProfileCopyright", "ProfileHeader", "ProfileTagInfo", "ProfileCopyData", "SetProfileTag",
    "MakeString", "ReferenceString", "UnReferenceString", "StringASCII", "StringUnicode",
    "MakeColorTransform", "MakeGamutTest", "ReferenceTransform", "UnReferenceTransform",
    "LoadTransform", "UnloadTransform", "TransformColorSpaces", "TransformComponents",
    "ApplyTransform", "ApplyGeneral", "ApplyTransformTS", "ApplyGeneralTS", "ConcatTransforms",
    "MergeTransforms", "OptimizeTransform", "MakeCompressXYZ", "MakeExtractChannel",
    "MakeSubsetChannels", "MakeSpotMixerXYZ", "MakeAlphaMixerXYZ", "MakeCheckerMixerXYZ",
    "MakeNOPTransform", "MakeTableTransform", "MakeHDRTransform", "MakeCalRGB", "ExtractCalRGB",
    "MakeSimpleRGB", "ExtractSimpleRGB", "MakeCalGray", "ExtractCalGray", "MakeCalBlack",
    "ExtractCalBlack", "MakeCalLab", "ExtractCalLab", "MakeCalCMYK", "MakeCallbackCMYK",
    "MakeCalCSA", "ExtractCSA", "ExtractCRD", "MakeSettings", "ReferenceSettings",
    "UnReferenceSettings", "GetSettingsProfile", "SetSettingsProfile", "GetSettingsString",
    "SetSettingsString", "GetSettingsUnsigned32", "SetSettingsUnsigned32", "LoadSettings",
    "SaveSettings", "MakePresetList", "ReferencePresetList", "UnReferencePresetList",
    "PresetListCount", "PresetListItemFile", "PresetFileToName", "PresetDirectory",
    "GetZOLGlobals", "MakeNullWhiteXYZ", "MakeTintMixerXYZ", "ProfilesEquivalent",
    "SetProfileHeader", "StringLocalized", "FindDirectory", "QueryTransform", "ProfileID",
    "ProfileFromID", "RestrictJPEG2000", "RestrictV2Profile", "ProfileFromJPXLabParams",
    "MakeDPX", "ProfileColorants", "RegisterApplication", "UnRegisterApplication",
    "GetCentralConfigState", "SetColorWorkflow", "GetColorWorkflow", "ApplicationCount",
    "GetApplications", "MakeCDMP", "ProfileOverRange", "MakeLinearRGB", "MakePrinterProfileList",
    "ExtractGamma", "FindDirectoryU", "LoadSettingsU", "SaveSettingsU",
    "PresetListItemFileAndNameU", "GetColorWorkflowU", "SetColorWorkflowU", "MonitorProfileN",
    "MakeStringUTF8", "MakeStringUTF16", "StringUTF8", "StringUTF16", "MakeDeviceLinkFromLUT",
    "MakeDeviceLinkFromLUTBuffer", "ProfileFromJPXJabParams", "MakeCineon"};

// The methods whose procedure type ends in "Proc" instead of "Proc2".
const std::set<std::string> kProcOnly = {
    "RegisterApplication", "UnRegisterApplication", "GetCentralConfigState", "SetColorWorkflow",
    "GetColorWorkflow", "ApplicationCount", "GetApplications", "MakePrinterProfileList",
    "FindDirectoryU", "LoadSettingsU", "SaveSettingsU", "PresetListItemFileAndNameU",
    "GetColorWorkflowU", "SetColorWorkflowU", "MonitorProfileN", "MakeStringUTF8",
    "MakeStringUTF16", "StringUTF8", "StringUTF16", "MakeDeviceLinkFromLUT",
    "MakeDeviceLinkFromLUTBuffer"};

// Methods whose work is not built yet: they still answer 'nImp'. Each area that builds one
// takes it off this list.
const std::set<std::string> kStillNotImplemented = {};

// Methods that answer 'nImp' by design: they have no work.
const std::set<std::string> kNotImplementedByDesign = {"MonitorProfile", "ApplyTransformTS",
                                                       "ApplyGeneralTS", "MakeCineon"};

class Interface2 : public EngineBoundaryTest {};

TEST_F(Interface2, TriplesAreRegisteredInOrderWithTheirTypes) {
  Start();
  const auto regs = TheHost().RegistrationsOf("ZOLInterface2");
  ASSERT_EQ(regs.size(), 152u);
  for (size_t i = 0; i < 152; ++i) {
    const std::string m = kMethods[i];
    EXPECT_EQ(regs[i].method, m) << "position " << i + 1;
    const std::string type = "ZOL_" + m + (kProcOnly.count(m) ? "Proc" : "Proc2");
    EXPECT_EQ(regs[i].procType, type) << m;
    EXPECT_NE(regs[i].proc, nullptr) << m;
  }
  EXPECT_EQ(kProcOnly.size(), 21u);
  // The wrong ending finds nothing.
  EXPECT_EQ(TheHost().FindProc("ZOLInterface2", "MakeStringUTF8", "ZOL_MakeStringUTF8Proc2"), nullptr);
  EXPECT_EQ(TheHost().FindProc("ZOLInterface2", "MakeString", "ZOL_MakeStringProc"), nullptr);
}

TEST_F(Interface2, ObjectInterfacesAreRegisteredInOrder) {
  Start();
  struct Triple {
    const char* method;
    const char* type;
  };
  const Triple converter[] = {{"NewColorSpaceConverter", "ZOLNewBitDepthConverterColorSpaceProc"},
                              {"NewProfileConverter", "ZOLNewBitDepthConverterProfileProc"},
                              {"Convert", "ZOLBitDepthConverterConvertProc"}};
  const Triple shader[] = {{"NewShader", "ZOLNewShaderProc"},   {"Family", "ZOLFamilyProc"},
                           {"Strings", "ZOLStringsProc"},       {"NumParameters", "ZOLNumParametersProc"},
                           {"Parameter", "ZOLParameterProc"},   {"CopyData", "ZOLCopyDataProc"}};
  const auto c = TheHost().RegistrationsOf("ZOLBitDepthConverterInterface");
  const auto s = TheHost().RegistrationsOf("ZOLShaderInterface");
  ASSERT_EQ(c.size(), 3u);
  ASSERT_EQ(s.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c[i].method, converter[i].method);
    EXPECT_EQ(c[i].procType, converter[i].type);
  }
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s[i].method, shader[i].method);
    EXPECT_EQ(s[i].procType, shader[i].type);
  }
}

TEST_F(Interface2, ExactlyTheListedMethodsStillAnswerNotImplemented) {
  Start();
  void* shared = TheHost().FindProc("ZOLInterface2", "MakeCineon", "ZOL_MakeCineonProc2");
  EXPECT_EQ(TheHost().FindProc("ZOLInterface2", "ApplyTransformTS", "ZOL_ApplyTransformTSProc2"), shared);
  EXPECT_EQ(TheHost().FindProc("ZOLInterface2", "ApplyGeneralTS", "ZOL_ApplyGeneralTSProc2"), shared);
  std::set<std::string> pending;
  for (const auto& r : TheHost().RegistrationsOf("ZOLInterface2"))
    if (r.proc == shared && !kNotImplementedByDesign.count(r.method)) pending.insert(r.method);
  EXPECT_EQ(pending, kStillNotImplemented);
  // 'nImp' whatever the arguments, also for MonitorProfile.
  using Any = uint32_t (*)(void*, void*);
  for (const char* m : {"MonitorProfile", "ApplyTransformTS", "MakeCineon"})
    EXPECT_EQ(Proc2<Any>(m)(nullptr, nullptr), zol::kErrNImp) << m;
}

TEST_F(Interface2, MonitorProfileAnswersNotImplementedBeforeAnEngineExists) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  using Any = uint32_t (*)(void*, void*);
  EXPECT_EQ(Proc2<Any>("MonitorProfile")(nullptr, nullptr), zol::kErrNImp);
}

TEST_F(Interface2, ObjectProceduresAnswerHostErrorsAndPresetOutputs) {
  Start();
  using Family = YUXErrorHandle (*)(void*, uint32_t*);
  using NewShader = YUXErrorHandle (*)(uint32_t, void*, const ZOLOptionList*, void**);
  auto family = TheHost().Proc<Family>("ZOLShaderInterface", "Family", "ZOLFamilyProc");
  auto count = TheHost().Proc<Family>("ZOLShaderInterface", "NumParameters", "ZOLNumParametersProc");
  auto make = TheHost().Proc<NewShader>("ZOLShaderInterface", "NewShader", "ZOLNewShaderProc");
  uint32_t out = 5;
  // An instance that holds no shader: the host's own error, with a reference for the caller.
  YUXErrorHandle e = family(nullptr, &out);
  EXPECT_NE(e, 0u);
  EXPECT_EQ(out, 0xFFFFFFFFu);
  EXPECT_EQ(TheHost().ErrorMessage(e), "No such instance");
  EXPECT_EQ(TheHost().ErrorRefCount(e), 1u);
  TheHost().ReleaseError(e);
  out = 5;
  e = count(nullptr, &out);
  EXPECT_EQ(out, 0u);
  TheHost().ReleaseError(e);
  // A failure that is no host error (the host refusing the shader's memory, the standard
  // allocation failure) answers core error 0, one new reference each time.
  void* instance = reinterpret_cast<void*>(1);
  const YUXErrorHandle core0 = TheHost().CoreErrorHandle(0);
  const uint32_t refs = TheHost().ErrorRefCount(core0);
  TheHost().FailAllocations(yuxhost::AllocFailure::ReturnNull);
  EXPECT_EQ(make(0, nullptr, nullptr, &instance), core0);
  EXPECT_EQ(make(0, nullptr, nullptr, &instance), core0);
  TheHost().FailAllocations(yuxhost::AllocFailure::None);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(TheHost().ErrorRefCount(core0), refs + 2);
  TheHost().ReleaseError(core0);
  TheHost().ReleaseError(core0);
}

}  // namespace
}  // namespace zoltest
