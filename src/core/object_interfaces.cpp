// "ZOLBitDepthConverterInterface" and "ZOLShaderInterface": engine objects handed to the host as
// objects of its framework. Their procedures answer host error handles instead of codes.
#include "core/float_mode.h"
#include "core/host_client.h"
#include "core/hosted_object.h"
#include "core/startup.h"
#include "optimized/shader_procs.h"
#include "synthesis/bit_depth_converter.h"

using namespace zol;

extern "C" {

// The converter: made from the host's memory on the global engine, handed out in a container of
// "ZOLBitDepthConverterInterface". A refused construction frees the memory again (the class's
// operator delete) and answers the constructor's host error.
YUXErrorHandle ZOL_NewBitDepthConverterColorSpace(uint32_t code, void* destination,
                                                  const uint8_t* bits, uint32_t intent,
                                                  const ZOLOptionList* options, void** out) {
  return ObjectFrame([&] {
    if (!out) throw YUX_T_MT::CYUXError(kBitDepthConvConstructorMethod, "ZOL", kErrParm);
    *out = nullptr;
    auto* converter = new ZOLBitDepthConv(GlobalEngine(), code,
                                          static_cast<ZOLProfile*>(destination), bits, intent,
                                          options);
    *out = WrapBitDepthConverter(converter);
  });
}

YUXErrorHandle ZOL_NewBitDepthConverterProfile(void* source, void* destination,
                                               const uint8_t* bits, uint32_t intent,
                                               const ZOLOptionList* options, void** out) {
  return ObjectFrame([&] {
    if (!out) throw YUX_T_MT::CYUXError(kBitDepthConvConstructorMethod, "ZOL", kErrParm);
    *out = nullptr;
    auto* converter = new ZOLBitDepthConv(GlobalEngine(), static_cast<ZOLProfile*>(source),
                                          static_cast<ZOLProfile*>(destination), bits, intent,
                                          options);
    *out = WrapBitDepthConverter(converter);
  });
}

YUXErrorHandle ZOL_BitDepthConverterConvert(void* instance, const uint16_t* source,
                                            uint8_t* destination, uint32_t count) {
  return ObjectFrame([&] {
    auto* object = static_cast<ZOLHostedObject*>(
        FindHostedObject(instance, kBitDepthConverterImplName));
    static_cast<ZOLBitDepthConv*>(object)->Convert(source, destination, count);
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
