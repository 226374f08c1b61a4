// The built-in profile catalogue: a switch from code to loader, the loaders over the embedded
// bytes. The two code tables of the colour environment are in builtin_codes.cpp.
#include "profile/builtin_profiles.h"

#include "core/exception.h"
#include "core/globals.h"
#include "profile/builtin_data/builtin_data.h"
#include "profile/profile.h"
#include "synthesis/synthesis_services.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// The embedded bytes are used in place; the header's size field bounds them. A profile whose
// bytes are not generated yet has none.
ZOLProfile* Load(ZOLGlobals* context, const ZOLBuiltInBytes& bytes) {
  if (!bytes.data) return nullptr;
  return MakeMemoryProfileWrap(context, bytes.data, kUnboundedProfileSize);
}

}  // namespace

ZOLProfile* MakeBuiltInLabD50Profile(ZOLGlobals* context, uint8_t lut16) {
  return Load(context, lut16 ? kBuiltInLabD50Lut16 : kBuiltInLabD50);
}
ZOLProfile* MakeBuiltInPCSXYZProfile(ZOLGlobals* context) { return Load(context, kBuiltInPCSXYZ); }
ZOLProfile* MakeBuiltInFlatXYZProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInFlatXYZ);
}
ZOLProfile* MakeBuiltInAppleRGBProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInAppleRGB);
}
ZOLProfile* MakeBuiltInQuenzRGB1998Profile(ZOLGlobals* context) {
  return Load(context, kBuiltInQuenzRGB1998);
}
ZOLProfile* MakeBuiltInColorMatchRGBProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInColorMatchRGB);
}
ZOLProfile* MakeBuiltInMbt5Profile(ZOLGlobals* context) { return Load(context, kBuiltInMbt5); }
ZOLProfile* MakeBuiltInMbt9Profile(ZOLGlobals* context) { return Load(context, kBuiltInMbt9); }
ZOLProfile* MakeBuiltInLinearROMMRGBProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInLinearROMMRGB);
}

ZOLProfile* MakeBuiltInSRGBProfile(ZOLGlobals* context) { return Load(context, kBuiltInSRGB); }
ZOLProfile* MakeBuiltInSGrayProfile(ZOLGlobals* context) { return Load(context, kBuiltInSGray); }
ZOLProfile* MakeBuiltInROMMRGBProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInROMMRGB);
}
ZOLProfile* MakeBuiltInESRGBProfile(ZOLGlobals* context) { return Load(context, kBuiltInESRGB); }
ZOLProfile* MakeBuiltInScRGBProfile(ZOLGlobals* context) { return Load(context, kBuiltInScRGB); }
ZOLProfile* MakeBuiltInSYCC8Profile(ZOLGlobals* context) { return Load(context, kBuiltInSYCC8); }
ZOLProfile* MakeBuiltInESYCC8Profile(ZOLGlobals* context) {
  return Load(context, kBuiltInESYCC8);
}
ZOLProfile* MakeBuiltInESYCC8ConverterProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInESYCC8Converter);
}
ZOLProfile* MakeBuiltInSYCC16Profile(ZOLGlobals* context) {
  return Load(context, kBuiltInSYCC16);
}
ZOLProfile* MakeBuiltInDeuteranopiaProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInDeuteranopia);
}
ZOLProfile* MakeBuiltInProtanopiaProfile(ZOLGlobals* context) {
  return Load(context, kBuiltInProtanopia);
}

ZOLProfile* MakeBuiltInProfile(ZOLGlobals* context, uint32_t code) {
  switch (code) {
    case FourCC("LD50"):
      return MakeBuiltInLabD50Profile(context, 0);
    case FourCC("pXYZ"):
      return MakeBuiltInPCSXYZProfile(context);
    case FourCC("fXYZ"):
      return MakeBuiltInFlatXYZProfile(context);
    case FourCC("aRGB"):
      return MakeBuiltInAppleRGBProfile(context);
    case FourCC("QZ98"):
      return MakeBuiltInQuenzRGB1998Profile(context);
    case FourCC("cmat"):
      return MakeBuiltInColorMatchRGBProfile(context);
    case FourCC("mbt5"):
      return MakeBuiltInMbt5Profile(context);
    case FourCC("mbt9"):
      return MakeBuiltInMbt9Profile(context);
    case FourCC("lrRG"):
      return MakeBuiltInLinearROMMRGBProfile(context);
    case FourCC("GG18"):
      return Load(context, kBuiltInGrayGamma18);
    case FourCC("GG22"):
      return Load(context, kBuiltInGrayGamma22);
    case FourCC("DG10"):
      return Load(context, kBuiltInDotGain10);
    case FourCC("DG15"):
      return Load(context, kBuiltInDotGain15);
    case FourCC("DG20"):
      return Load(context, kBuiltInDotGain20);
    case FourCC("DG25"):
      return Load(context, kBuiltInDotGain25);
    case FourCC("DG30"):
      return Load(context, kBuiltInDotGain30);
    case FourCC("sRGB"):
      return MakeBuiltInSRGBProfile(context);
    case FourCC("sGra"):
      return MakeBuiltInSGrayProfile(context);
    case FourCC("rRGB"):
      return MakeBuiltInROMMRGBProfile(context);
    case FourCC("esRG"):
      return MakeBuiltInESRGBProfile(context);
    case FourCC("scF4"):
      return MakeBuiltInScRGBProfile(context);
    case FourCC("sYC8"):
      return MakeBuiltInSYCC8Profile(context);
    case FourCC("esY8"):
      return MakeBuiltInESYCC8Profile(context);
    case FourCC("cbde"):
      return MakeBuiltInDeuteranopiaProfile(context);
    case FourCC("cbpr"):
      return MakeBuiltInProtanopiaProfile(context);
    case FourCC("r6nS"):
    case FourCC("r6nf"):
    case FourCC("r6ns"):
    case FourCC("r6pS"):
    case FourCC("r6pf"):
    case FourCC("r6ps"):
    case FourCC("r7hS"):
    case FourCC("r7hf"):
    case FourCC("r7hs"):
      return MakeVideoProfile(context, code);
    default:
      return nullptr;
  }
}

uint32_t ZOLGlobals::FlatXYZFingerprint() {
  if (flatXYZFingerprint == 0) {
    ZOLProfileRef flat(MakeBuiltInFlatXYZProfile(this));
    if (!flat) Throw(kErrUPrC);
    flatXYZFingerprint = flat->GetFingerprint();
  }
  return flatXYZFingerprint;
}

}  // namespace zol
