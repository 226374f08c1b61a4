/*
 * Turns a LUT text into an RGB-to-RGB device link. The outer methods check their arguments,
 * validate the handles and take the engine lock; the text then goes to a reader chosen by format
 * code or file extension, and the reader's tables are packed into one tag for the profile writer.
 * The reader must stay alive until the profile is built, because it owns the curve blobs and
 * tables handed to the tag. A .3dl text that the first reader refuses may be given once more to a
 * fresh reader of the second dialect.
 */
#include "synthesis/lut/lut_device_link.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/globals.h"
#include "core/interface2.h"
#include "core/memory.h"
#include "core/startup.h"
#include "core/string.h"
#include "platform/file.h"
#include "platform/file_path.h"
#include "profile/big_endian.h"
#include "profile/tag_basic.h"
#include "profile/tag_mpet.h"
#include "profile/tag_tables.h"
#include "synthesis/device_link_writer.h"
#include "synthesis/lut/lut_readers.h"

namespace zol {
namespace {

constexpr uint32_t kIdentityCurveSize = 12;  // 'curv', reserved, count 0

// The 2 x 2 x 2 identity grid in 16 bits, first input slowest.
constexpr uint16_t kIdentityCLUT[24] = {
    0, 0, 0,         0, 0, 65535,         0, 65535, 0,         0, 65535, 65535,
    65535, 0, 0,     65535, 0, 65535,     65535, 65535, 0,     65535, 65535, 65535};

void WriteCurvHeader(uint8_t* blob, uint32_t count) {
  std::memcpy(blob, "curv", 4);
  StoreBE32(blob + 4, 0);
  StoreBE32(blob + 8, count);
}

// In the ICC format a 'curv' of count 0 is the identity, so the 12 header bytes are the whole
// curve. The parser frees the blob through its slot.
uint8_t* IdentityCurve(ZOLLUTParser& parser, ZOLLUTBlob& slot) {
  uint8_t* blob = parser.NewBlob(slot, kIdentityCurveSize);
  WriteCurvHeader(blob, 0);
  return blob;
}

// The stages of an 'mAB ' tag run in the order A curves, grid, M curves, matrix, B curves. The A
// curves come from the reader; the table goes into the grid or the M curves, and the matrix brings
// its codes back to the file's value range.
void BuildLutForm(ZOLLUTParser& parser, CLutTag& lut, uint32_t matrix[12]) {
  lut.SetInputChannels(3);
  lut.SetOutputChannels(3);
  parser.FillLutTag(lut);
  if (parser.dimensions == 3) {
    // The grid field of a lut element is one byte.
    if (parser.size > kLargestLinkGrid) Throw(kErrParm);
    for (uint8_t& g : parser.gridPoints) g = uint8_t(parser.size);
    lut.SetCLUT(parser.gridPoints, 2, parser.table);
    const uint8_t* m = IdentityCurve(parser, parser.mCurveBlobs[0]);
    // One blob serves the three channels, since the curves are equal.
    for (uint8_t c = 0; c < 3; ++c) lut.SetMCurve(c, m, kIdentityCurveSize);
  } else {
    // A 1-D table does not mix channels, so the smallest grid that passes its input through stands
    // in this stage.
    for (uint8_t& g : parser.gridPoints) g = 2;
    lut.SetCLUT(parser.gridPoints, 2, kIdentityCLUT);
    // The 1-D table rides in the M curves, one per channel.
    const uint64_t bytes = kIdentityCurveSize + 2 * uint64_t(parser.size);
    if (bytes > 0x7FFFFFFFu) Throw(kErrParm);
    for (uint8_t c = 0; c < 3; ++c) {
      uint8_t* blob = parser.NewBlob(parser.mCurveBlobs[c], bytes);
      WriteCurvHeader(blob, uint32_t(parser.size));
      for (int32_t i = 0; i < parser.size; ++i) {
        const uint16_t v = parser.TableValue(uint64_t(i), c);
        // Curve entries are big-endian: 0x1234 is stored as 0x12, 0x34.
        blob[12 + 2 * i] = uint8_t(v >> 8);
        blob[13 + 2 * i] = uint8_t(v);
      }
      lut.SetMCurve(c, blob, uint32_t(bytes));
    }
  }
  // Code c stands for minimum + c / 65535 x (maximum - minimum).
  const double range = parser.valueMaximum - parser.valueMinimum;
  // Indices 0, 4 and 8 are the diagonal. For values from -0.5 to 1.5 the diagonal is 2 and the
  // offsets are -0.5, so full code gives 1 x 2 - 0.5 = 1.5. LUTFixed16 throws on a range of 32768
  // or more.
  for (int i = 0; i < 9; ++i) matrix[i] = i % 4 == 0 ? LUTFixed16(range) : 0;
  for (int i = 9; i < 12; ++i) matrix[i] = LUTFixed16(parser.valueMinimum);
  lut.SetMatrix(matrix);
  const uint8_t* b = IdentityCurve(parser, parser.bCurveBlobs[0]);
  for (uint8_t c = 0; c < 3; ++c) lut.SetBCurve(c, b, kIdentityCurveSize);
}

// Sample k of channel c's curve: the resampled pre-LUT, or for a 1-D table the table read at
// the pre-LUT's output.
float CurveSample(const ZOLLUTParserCsp& csp, int32_t k, uint32_t c) {
  const double x = csp.ResampledValue(uint64_t(k), c) / 65535.0;
  // With a 3-D table the grid element follows this curve and applies the value range itself, so
  // the pre-LUT's output stays within 0 to 1 here.
  if (csp.dimensions == 3) return float(x);
  const int32_t last = csp.size - 1;
  const double position = x * last;
  // The position is not negative, so the cast rounds down. With size 5 and x = 0.6 the position is
  // 2.4: entry 2 weighs 0.6 and entry 3 weighs 0.4.
  const int32_t i = int32_t(position);
  double t = 0.0;
  // At the end of the table there is no entry i + 1 to read, so the last entry is taken as it is.
  if (i >= last) {
    t = csp.TableValue(uint64_t(last), c);
  } else {
    const double f = position - i;
    t = csp.TableValue(uint64_t(i), c) * (1.0 - f) + csp.TableValue(uint64_t(i) + 1, c) * f + 0.5;
    // Together with the 0.5 added above, this rounds the interpolated value to a whole 16-bit
    // code.
    t = double(uint32_t(t));
  }
  return float((csp.valueMaximum - csp.valueMinimum) * t / 65535.0 + csp.valueMinimum);
}

void BuildMultiProcessForm(ZOLLUTParserCsp& csp, CMpetTag& tag) {
  ZOLGlobals* context = csp.context;
  // The elements hold single floats: a value range beyond them would be written as infinity.
  if (!std::isfinite(float(csp.valueMaximum - csp.valueMinimum)) ||
      !std::isfinite(float(csp.valueMinimum)))
    Throw(kErrParm);
  tag.SetInputChannels(3);
  tag.SetOutputChannels(3);
  auto* curves = new CCvstMpetElement(context, 3, 3);
  tag.AddElement(curves);
  // Function type 0 of a formula segment is y = (a x + b)^gamma + c, with the numbers in the order
  // gamma, a, b, c.
  const float identity[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // y = x outside the pre-LUT's range
  std::vector<float> samples(size_t(csp.resampleSize));
  for (uint32_t c = 0; c < 3; ++c) {
    // Two breakpoints cut the input axis into three segments, so three are added below in rising
    // order: formula, samples, formula.
    const float breakpoints[2] = {csp.inputMinimum[c], csp.inputMaximum[c]};
    auto* curve = new CCurfSubElement(context, 3, breakpoints);
    curves->SetCurve(curve, c);
    for (int32_t k = 0; k < csp.resampleSize; ++k) samples[size_t(k)] = CurveSample(csp, k, c);
    curve->AddSegment(new CParfSegment(context, 0, identity));
    curve->AddSegment(new CSamfSegment(context, uint32_t(csp.resampleSize), samples.data()));
    curve->AddSegment(new CParfSegment(context, 0, identity));
  }
  // For a 1-D table CurveSample has already applied the table and its value range, so the curves
  // are the whole transform.
  if (csp.dimensions != 3) return;
  for (int i = 0; i < 3; ++i) {
    // The three axes may differ in size, and each is checked before the cast: 256 would become 0
    // in one byte.
    if (csp.cspGridPoints[i] > kLargestLinkGrid) Throw(kErrParm);
    csp.gridPoints[i] = uint8_t(csp.cspGridPoints[i]);
  }
  auto* grid = new CCLUTMpetElement(context, 3, 3);
  tag.AddElement(grid);
  grid->SetTable(csp.gridPoints, csp.table3D, float(csp.valueMaximum - csp.valueMinimum),
                 float(csp.valueMinimum));
}

ZOLOptions CallOptions(ZOLGlobals* context, const ZOLOptionList* list) {
  // The call's list is applied to a copy, so the context's own options stay as they were for later
  // calls.
  ZOLOptions options = context->options;
  options.Apply(context, list);
  return options;
}

void ParseWith(ZOLLUTParser& parser, const uint8_t* text, uint64_t length,
               const ZOLOptions& options) {
  parser.Parse(text, length, options.lpo, options.lto);
}

// A parse failure that the second .3dl dialect may still read; resource failures are final.
bool RetriesAsSecondDialect(const ZOLException& e, const ZOLLUTParser& parser) {
  return parser.format == kLUTFormat3dl && !IsResourceFailure(e.code);
}

}  // namespace

ZOLProfile* BuildDeviceLinkFromParsedLUT(ZOLLUTParser& parser, const ZOLString* description,
                                         const char16_t* fileName) {
  ZOLGlobals* context = parser.context;
  if (parser.dimensions != 1 && parser.dimensions != 3) Throw(kErrParm);
  std::unique_ptr<CProfileTag> tag;
  // Declared outside the branch so that its storage lasts past BuildLutForm, up to the call that
  // builds the profile from the tag.
  uint32_t matrix[12] = {};
  if (parser.format == kLUTFormatCsp) {
    // The format is a plain field, so the cast confirms the reader's real type before its pre-LUT
    // fields are used.
    auto* csp = dynamic_cast<ZOLLUTParserCsp*>(&parser);
    if (!csp) Throw(kErrParm);
    auto mpet = std::make_unique<CMpetTag>(context, FourCC("mpet"), FourCC("D2B0"));
    BuildMultiProcessForm(*csp, *mpet);
    tag = std::move(mpet);
  } else {
    auto lut = std::make_unique<CLutTag>(context, FourCC("mAB "), FourCC("A2B0"));
    BuildLutForm(parser, *lut, matrix);
    tag = std::move(lut);
  }
  ZOLStringRef named;
  if (!description) {
    named.Reset(CreateStringFromUnicode(context, fileName, nullptr));
    description = named.get();
  }
  CDescriptionMLUCTag descriptionTag(context, description);
  return BuildDeviceLinkProfile(context, FourCC("RGB "), FourCC("RGB "), *tag, &descriptionTag);
}

ZOLProfile* BuildDeviceLinkFromLUTFile(ZOLGlobals* context, const ZOLString* pathString,
                                       uint32_t format, const ZOLString* description,
                                       const ZOLOptionList* list) {
  const ZOLFilePath path = ZOLFilePath::FromString(pathString);
  // Each try makes a new reader and reads the file again, so nothing from a failed parse reaches
  // the second. A null result asks for the second dialect; other failures leave as exceptions.
  auto readWith = [&](uint32_t code) {
    std::unique_ptr<ZOLLUTParser> parser(MakeLUTParser(context, path, code));
    if (!parser) Throw(kErrParm);
    uint64_t fileTime = 0, size = 0;
    if (!path.GetFileTimeAndSize(&fileTime, &size)) Throw(kErrParm);
    ZOLTempBuffer buffer(context, size);
    ZOLFile file;
    file.OpenForRead(path);
    file.Read(buffer.data(), size);
    const ZOLOptions options = CallOptions(context, list);
    try {
      ParseWith(*parser, buffer.data(), size, options);
    } catch (const ZOLException& e) {
      // A retry needs format 0. With any other code the failure goes to the caller, even where the
      // extension chose the reader.
      if (format == 0 && RetriesAsSecondDialect(e, *parser)) return std::unique_ptr<ZOLLUTParser>();
      throw;
    }
    return parser;
  };
  std::unique_ptr<ZOLLUTParser> parser = readWith(format);
  if (!parser) parser = readWith(kLUTFormat3dls);
  ZOLFilePath name;
  path.GetFileName(name);
  return BuildDeviceLinkFromParsedLUT(*parser, description, name.Text().c_str());
}

ZOLProfile* BuildDeviceLinkFromLUTBuffer(ZOLGlobals* context, const uint8_t* text,
                                         uint32_t length, const ZOLString* nameString,
                                         const ZOLString* description,
                                         const ZOLOptionList* list) {
  std::unique_ptr<ZOLLUTParser> parser(MakeLUTParserForPath(context, nameString));
  if (!parser) Throw(kErrParm);
  // The lambda holds parser by reference, so its second call uses the reader put there by the
  // handler. Each call works on its own copy of the caller's text.
  auto parse = [&] {
    ZOLTempBuffer buffer(context, length);
    if (length) std::memcpy(buffer.data(), text, length);
    ParseWith(*parser, buffer.data(), length, CallOptions(context, list));
  };
  try {
    parse();
  } catch (const ZOLException& e) {
    if (!RetriesAsSecondDialect(e, *parser)) throw;
    // Replacing the reader also drops any tables the first one had allocated. A failure of the
    // second parse goes to the caller.
    parser = std::make_unique<ZOLLUTParserAssimilate3dl>(context);
    parse();
  }
  ZOLFilePath name;
  ZOLFilePath::FromString(nameString).GetFileName(name);
  // Without a caller's description the file name is the profile's one source of text, so an empty
  // name is refused.
  if (name.IsEmpty() && !description) Throw(kErrParm);
  return BuildDeviceLinkFromParsedLUT(*parser, description, name.Text().c_str());
}

namespace {

// The frame of both methods: validate, lock, build; on a ZOLException *out is null.
template <class Build>
uint32_t RunLinkMaker(ZOLGlobals* context, ZOLProfile** out, ZOLString* handle,
                      ZOLString* description, Build&& build) noexcept {
  try {
    // The context must be valid before its lock is taken, and the handles are checked against it
    // before build uses them.
    ValidateGlobals(context);
    const ZOLString* named = ValidatedHandle<ZOLString>(handle, context);
    const ZOLString* described =
        description ? ValidatedHandle<ZOLString>(description, context) : nullptr;
    ZOLLockGuard lock(context->EngineLock());
    *out = build(named, described);
    return kOK;
  } catch (const ZOLException& e) {
    *out = nullptr;
    return e.code;
  } catch (...) {
    *out = nullptr;
    // A std::bad_alloc from a standard container ends here too, and so returns the general code.
    return kErrGen;
  }
}

}  // namespace

uint32_t MakeDeviceLinkFromLUT(ZOLGlobals* context, ZOLProfile** out, ZOLString* path,
                               uint32_t format, ZOLString* description,
                               const ZOLOptionList* options) {
  // RunLinkMaker writes through out in its handlers, so a null must be caught first. On this early
  // return *out is left untouched.
  if (!out || !path) return kErrParm;
  return RunLinkMaker(context, out, path, description,
                      [&](const ZOLString* p, const ZOLString* d) {
                        return BuildDeviceLinkFromLUTFile(context, p, format, d, options);
                      });
}

uint32_t MakeDeviceLinkFromLUTBuffer(ZOLGlobals* context, ZOLProfile** out, const uint8_t* text,
                                     uint32_t length, ZOLString* name, ZOLString* description,
                                     const ZOLOptionList* options) {
  if (!out || !text || !name) return kErrParm;
  return RunLinkMaker(context, out, name, description,
                      [&](const ZOLString* n, const ZOLString* d) {
                        return BuildDeviceLinkFromLUTBuffer(context, text, length, n, d, options);
                      });
}

}  // namespace zol

using namespace zol;

extern "C" {

uint32_t ZOL_MakeDeviceLinkFromLUT(ZOLProfile** out, ZOLString* path, uint32_t format,
                                   ZOLString* description, const ZOLOptionList* options) {
  // GlobalEngine() is called inside the lambda, so that call also runs under Frame.
  return Frame([&] {
    return MakeDeviceLinkFromLUT(GlobalEngine(), out, path, format, description, options);
  });
}

uint32_t ZOL_MakeDeviceLinkFromLUTBuffer(ZOLProfile** out, const uint8_t* text, uint32_t length,
                                         ZOLString* name, ZOLString* description,
                                         const ZOLOptionList* options) {
  return Frame([&] {
    return MakeDeviceLinkFromLUTBuffer(GlobalEngine(), out, text, length, name, description,
                                       options);
  });
}

}  // extern "C"
