// "ZOLBitDepthConverterInterface" and "ZOLShaderInterface": engine objects handed to the host as
// objects of its framework. Their procedures answer host error handles instead of codes.
#include "core/float_mode.h"
#include "core/host_client.h"
#include "core/hosted_object.h"
#include "core/startup.h"
#include "optimized/shader_procs.h"

using namespace zol;

extern "C" {

// The converter is made by a subsystem this build does not have yet: the work answers the
// engine's 'nImp', which the frame turns into the host's core error. The shader's procedures
// live with the shader object.
YUXErrorHandle ZOL_NewBitDepthConverterColorSpace(uint32_t, void*, const uint8_t*, uint32_t,
                                                  const ZOLOptionList*, void** out) {
  return ObjectFrame([&] {
    if (out) *out = nullptr;
    Throw(kErrNImp);
  });
}

YUXErrorHandle ZOL_NewBitDepthConverterProfile(void*, void*, const uint8_t*, uint32_t,
                                               const ZOLOptionList*, void** out) {
  return ObjectFrame([&] {
    if (out) *out = nullptr;
    Throw(kErrNImp);
  });
}

YUXErrorHandle ZOL_BitDepthConverterConvert(void* instance, const uint16_t*, uint8_t*, uint32_t) {
  return ObjectFrame([&] {
    FindHostedObject(instance, kBitDepthConverterImplName);
    Throw(kErrNImp);
  });
}

}  // extern "C"

namespace zol {

namespace {

#define ZOL_OBJ(M, T, P) {M, T, reinterpret_cast<void*>(&P)}

const YUXProcTriple kBitDepthConverter[] = {
    ZOL_OBJ("NewColorSpaceConverter", "ZOLNewBitDepthConverterColorSpaceProc",
            ZOL_NewBitDepthConverterColorSpace),
    ZOL_OBJ("NewProfileConverter", "ZOLNewBitDepthConverterProfileProc",
            ZOL_NewBitDepthConverterProfile),
    ZOL_OBJ("Convert", "ZOLBitDepthConverterConvertProc", ZOL_BitDepthConverterConvert),
};

const YUXProcTriple kShader[] = {
    ZOL_OBJ("NewShader", "ZOLNewShaderProc", ZOL_NewShader),
    ZOL_OBJ("Family", "ZOLFamilyProc", ZOL_ShaderFamily),
    ZOL_OBJ("Strings", "ZOLStringsProc", ZOL_ShaderStrings),
    ZOL_OBJ("NumParameters", "ZOLNumParametersProc", ZOL_ShaderNumParameters),
    ZOL_OBJ("Parameter", "ZOLParameterProc", ZOL_ShaderParameter),
    ZOL_OBJ("CopyData", "ZOLCopyDataProc", ZOL_ShaderCopyData),
};

}  // namespace

bool RegisterBitDepthConverterInterface() {
  return RegisterProcTable(kBitDepthConverter, 3, "ZOLBitDepthConverterInterface");
}

bool RegisterShaderInterface() { return RegisterProcTable(kShader, 6, "ZOLShaderInterface"); }

}  // namespace zol
