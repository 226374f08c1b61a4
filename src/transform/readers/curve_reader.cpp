// 'curv' and 'para' elements into 1-D steps.
#include "core/globals.h"
#include "profile/profile.h"
#include "transform/readers/reader_support.h"
#include "transform/readers/step_builders.h"
#include "transform/readers/tag_readers.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

// Builds one 1-D step from a curve element of a profile. ReadCurveTagStep opens a stream on the
// element, reads its type and skips four bytes, and the reader for that type takes over at byte 8.
// The size argument works both ways: it comes in as the bytes available and goes out as the bytes
// the element used, without padding, so that a caller can find the next curve in a list. Malformed
// data ends in a 'bPro' throw.
constexpr uint32_t kMaxCurveEntries = 65536;

// The entry count chooses the form: none is the identity, one is a gamma, and more are samples of
// the curve.
ICCStep1DTable* ReadSampledCurve(ZOLProfileTagStream& stream, ZOLGlobals* context,
                                 uint32_t& size, uint32_t channel, uint8_t overRange,
                                 uint8_t repair, uint8_t skipFlatEnd) {
  const uint32_t count = stream.ReadU32();
  // The cap also keeps the 32-bit size sum at the end far from overflow: 12 + 2 * 65536 is 131084.
  if (count > kMaxCurveEntries) Throw(kErrBPro);
  // The entries must be in the tag before a buffer is made for them.
  if (uint64_t(count) * 2 > stream.Remaining()) Throw(kErrBPro);
  ICCStep1DTable* step;
  if (count == 0) {
    step = MakeIdentityCurveStep(context, channel);
  } else {
    ZOLStepBuffer<uint16_t> entries(context);
    entries.Allocate(count);
    stream.ReadU16Array(count, entries.data());
    // A lone entry is a gamma in 8.8 fixed point, not a sample: 0x0233 is 563, and 563 / 256 gives
    // about 2.199.
    if (count == 1)
      step = MakeGammaCurveStep(context, channel, entries[0] / 256.0, overRange, repair);
    else
      step = MakeSampledCurveStep(context, channel, count, entries.data(), overRange,
                                  skipFlatEnd);
  }
  // The 12 bytes are the type, the skipped word and the count. A gamma curve therefore reports 14
  // bytes and a curve of 256 entries 524.
  size = 12 + 2 * count;
  return step;
}

ICCStep1DTable* ReadParametricCurve(ZOLProfileTagStream& stream, ZOLGlobals* context,
                                    uint32_t& size, uint32_t channel, uint8_t overRange,
                                    uint8_t repair) {
  // Indexed by the function type. Each case of the switch below reads only as many parameters as
  // its entry here.
  static constexpr uint32_t kParameterCounts[5] = {1, 3, 4, 5, 7};
  const uint32_t function = stream.ReadU16();
  SkipBytes(stream, 2);
  // This must come before the lookup, because the function type is read from the profile and the
  // table has five entries.
  if (function > 4) Throw(kErrBPro);
  const uint32_t count = kParameterCounts[function];
  double p[7] = {};
  for (uint32_t k = 0; k < count; ++k) p[k] = ReadS15Fixed16(stream);
  ICCStep1DTable* step = nullptr;
  switch (function) {
    case 0:
      step = MakeGammaCurveStep(context, channel, p[0], overRange, repair);
      break;
    case 1:
      step = MakePowerCurveType1Step(context, channel, p[0], p[1], p[2], overRange, repair);
      break;
    case 2:
      step = MakeOffsetPowerCurveStep(context, channel, p[0], p[1], p[2], p[3], overRange,
                                      repair);
      break;
    case 3:
      step = MakePowerCurveType3Step(context, channel, p[0], p[1], p[2], p[3], p[4], overRange,
                                     repair);
      break;
    default:
      step = MakeSegmentedPowerCurveStep(context, channel, p[0], p[1], p[2], p[3], p[4], p[5],
                                         p[6], overRange, repair);
      break;
  }
  // Type, skipped word, function type and two more skipped bytes make 12, then 4 bytes for each
  // parameter: function type 3 has five of them and reports 32.
  size = 12 + 4 * count;
  return step;
}

}  // namespace

ICCStep1DTable* ReadCurveTagStep(ZOLProfile* profile, uint32_t offset, uint32_t& size,
                                 uint32_t channel, uint8_t overRange, uint8_t repair) {
  ZOLGlobals* context = profile->Owner();
  ZOLProfileTagStream stream(profile, offset, size);
  const uint32_t type = stream.ReadU32();
  SkipBytes(stream, 4);
  uint32_t used = 0;
  ICCStep1DTable* step;
  if (type == FourCC("curv")) {
    // The continuation of a device link's curves is fitted to their last entries, flat ends
    // included.
    const uint8_t skipFlatEnd = profile->Header().deviceClass != FourCC("link");
    step = ReadSampledCurve(stream, context, used, channel, overRange, repair, skipFlatEnd);
  } else if (type == FourCC("para")) {
    step = ReadParametricCurve(stream, context, used, channel, overRange, repair);
  } else {
    Throw(kErrBPro);
  }
  // Written only after the step exists, so a throw leaves the caller's size as it was.
  size = used;
  return step;
}

// The same reader with the repair switched on; size is both input and output here too.
ICCStep1DTable* ReadTRCCurveStep(ZOLProfile* profile, uint32_t offset, uint32_t& size,
                                 uint32_t channel, uint8_t overRange) {
  return ReadCurveTagStep(profile, offset, size, channel, overRange, 1);
}

}  // namespace zol
