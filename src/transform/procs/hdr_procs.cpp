/*
 * Builds one transform out of three: HDR toning, the source profile's tone curves and the colour
 * conversion to the destination. Handles are checked first; the parts are then made under the lock
 * and joined from the back, the curves with the colour transform, then the toning in front.
 */
#include "transform/procs/hdr_procs.h"

#include "core/exception.h"
#include "core/globals.h"
#include "core/interface2.h"
#include "core/making_frame.h"
#include "core/options.h"
#include "core/startup.h"
#include "profile/profile.h"
#include "synthesis/device_link_writer.h"
#include "transform/composite/concat_transform.h"
#include "transform/engine/color_transform.h"
#include "transform/engine_list.h"
#include "transform/special/hdr_toning.h"
#include "transform/transform_services.h"

namespace zol {

uint32_t MakeHDRTransform(ZOLGlobals* context, ZOLTransform** out, ZOLProfile* source,
                          ZOLProfile* destination, uint32_t intent,
                          const ZOLToneParameters* parameters, const ZOLOptionList* options) {
  if (!out) return kErrParm;
  ZOLProfile* s = nullptr;
  ZOLProfile* d = nullptr;
  return MakeUnderLock(
      context, out,
      [&] {
        s = ValidatedHandle<ZOLProfile>(source, context);
        d = ValidatedHandle<ZOLProfile>(destination, context);
      },
      [&]() -> ZOLTransform* {
        // The toning step, then the source's tone curves as a device link of their own.
        ZOLTransformRef toning(
            ZOLHDRToningTransform::Create(context, s->Header().colorSpace, parameters));
        // The toned values must pass through the source's curves before the colour transform, so
        // the curves are wrapped as a device link and built like an ordinary transform, with
        // intent 1 and no destination.
        ZOLProfileRef curves(MakeTRCDeviceLinkProfile(context, s, 1));
        ZOLTransformBuildOptions plain;
        plain.rle = 1;
        ZOLTransformRef toneCurves(BuildColorTransform(curves.get(), nullptr, 1, plain, 0, 0, 0));
        // Then the colour transform with the call's options.
        ZOLOptions o = context->options;
        o.Apply(context, options);
        const uint32_t word = ResolveIntent(intent, s);
        ZOLTransformBuildOptions b;
        // Intent 3, the absolute one, is built with kptc off whatever the option says; the test
        // uses the resolved intent, not the one passed in.
        b.kptc = word == 3 ? 0 : o.kptc;
        b.rle = o.runLength;
        uint32_t kind = o.engineKind, cmm = o.cmmId;
        // Takes both values by address, so the engine finally used may differ from the options.
        ResolveEngineChoice(context, &kind, &cmm);
        ZOLTransformRef colour(BuildColorTransform(s, d, word, b, kind, cmm, 0));
        ZOLTransformRef tail(ZOLConcatTransform::Create(toneCurves.get(), colour.get()));
        return ZOLConcatTransform::Create(toning.get(), tail.get());
      });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeHDRTransform(ZOLTransform** out, ZOLProfile* source, ZOLProfile* destination,
                              uint32_t intent, const ZOLToneParameters* parameters,
                              const ZOLOptionList* options) {
  return Frame([&] {
    return MakeHDRTransform(GlobalEngine(), out, source, destination, intent, parameters,
                            options);
  });
}

}  // extern "C"
