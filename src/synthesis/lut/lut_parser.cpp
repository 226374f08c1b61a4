/*
 * Holds what the LUT readers share: the 16-bit tables and curve blobs with their allocation and
 * release, the conversion of numbers to codes and fixed point, and the choice of a reader by
 * format code or file extension. A reader needs its dimensions and size set before AllocTables,
 * and can fill the table and the identity ramp after it. The base FillLutTag later writes that
 * ramp as the A curves of a tag. Faults leave as exceptions.
 */
#include "synthesis/lut/lut_parser.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/globals.h"
#include "platform/file_path.h"
#include "profile/big_endian.h"
#include "profile/tag_encode.h"
#include "profile/tag_tables.h"
#include "synthesis/lut/lut_readers.h"

namespace zol {

ZOLLUTParser::ZOLLUTParser(ZOLGlobals* c, uint32_t f, int32_t d, int32_t s)
    : context(c), format(f), dimensions(d), size(s) {}

// The buffers go back to the context they came from, so the context must outlive the parser.
ZOLLUTParser::~ZOLLUTParser() {
  context->FreeBuffer(curveTable);
  context->FreeBuffer(table);
  for (ZOLLUTBlob* set : {aCurveBlobs, bCurveBlobs, mCurveBlobs})
    for (int i = 0; i < 3; ++i) context->FreeBuffer(set[i].data);
}

void ZOLLUTParser::Parse(const uint8_t*, uint64_t, uint32_t, uint32_t) {}

void* ZOLLUTParser::AllocArray(uint64_t count, uint64_t elementSize) {
  uint64_t bytes = 0;
  if (!MultiplyChecked(count, elementSize, &bytes)) Throw(kErrParm);
  return context->AllocBuffer(bytes);
}

uint8_t* ZOLLUTParser::NewBlob(ZOLLUTBlob& slot, uint64_t bytes) {
  if (bytes > 0x7FFFFFFFu) Throw(kErrParm);
  // The new block is allocated before the old one is freed, so a failed allocation leaves the slot
  // intact. Earlier pointers into the slot end here.
  uint8_t* data = static_cast<uint8_t*>(context->AllocBuffer(bytes));
  context->FreeBuffer(slot.data);
  slot.data = data;
  slot.size = uint32_t(bytes);
  return data;
}

uint32_t ZOLLUTParser::TableSize() const {
  if (dimensions < 1 || size < 0) Throw(kErrParm);
  // Three channels of two bytes make 6 bytes a node: size 33 in three dimensions takes 6 x 35937 =
  // 215622 bytes.
  uint64_t bytes = 6;
  for (int32_t d = 0; d < dimensions; ++d)
    if (!MultiplyChecked(bytes, uint64_t(size), &bytes) || bytes > 0xFFFFFFFFu) Throw(kErrParm);
  return uint32_t(bytes);
}

void ZOLLUTParser::AllocTables() {
  // A table of fewer than two points per input has no interval to interpolate in (the ramp
  // and the grid divide by size - 1).
  if (dimensions < 1 || size < 2) Throw(kErrParm);
  uint64_t curveBytes = 0;
  if (!MultiplyChecked(uint64_t(dimensions) * uint64_t(size), 2, &curveBytes) ||
      curveBytes > 0xFFFFFFFFu)
    Throw(kErrParm);
  const uint32_t tableBytes = TableSize();
  void* curve = context->AllocBuffer(curveBytes);
  void* values = nullptr;
  // Both new blocks must exist before the old ones are freed; if the second fails, the first is
  // returned and the parser keeps its tables.
  try {
    values = context->AllocBuffer(tableBytes);
  } catch (...) {
    context->FreeBuffer(curve);
    throw;
  }
  context->FreeBuffer(curveTable);
  context->FreeBuffer(table);
  curveTable = static_cast<uint16_t*>(curve);
  table = static_cast<uint16_t*>(values);
  std::memset(curveTable, 0, curveBytes);
  std::memset(table, 0, tableBytes);
}

void ZOLLUTParser::FillIdentityRamp() {
  // In float arithmetic, as the files' own tools compute it.
  const float step = 65535.0f / float(size - 1);
  // With size 5 the step is 16383.75, so entry 1 is 16384.25 cut to 16384, and the last entry is
  // held at 65535.
  for (int32_t i = 0; i < size; ++i) curveTable[i] = TruncatedCode(float(i) * step + 0.5f);
}

void ZOLLUTParser::FillLutTag(CLutTag& tag) {
  uint8_t* blob = NewBlob(aCurveBlobs[0], 12 + 2 * uint64_t(size));
  std::memcpy(blob, "curv", 4);
  StoreBE32(blob + 4, 0);
  StoreBE32(blob + 8, uint32_t(size));
  for (int32_t i = 0; i < size; ++i) {
    blob[12 + 2 * i] = uint8_t(curveTable[i] >> 8);
    blob[13 + 2 * i] = uint8_t(curveTable[i]);
  }
  // The three channels share the one blob, as the ramp is the same for each.
  for (uint8_t c = 0; c < 3; ++c) tag.SetACurve(c, blob, aCurveBlobs[0].size);
}

uint16_t TruncatedCode(double scaled) {
  // The negated test sends NaN to 0 along with negative numbers. Both limits keep the cast below
  // within the range of 16 bits.
  if (!(scaled >= 0.0)) return 0;
  if (scaled >= 65535.0) return 65535;
  return uint16_t(scaled);
}

bool WordHasOnly(const char* word, const char* allowed) {
  // An empty word passes, so the callers sort out empty lines first.
  for (const char* p = word; *p; ++p)
    if (!std::strchr(allowed, *p)) return false;
  return true;
}

void CheckValuesCanFollow(const LUTTextStream& stream, uint64_t count) {
  // A value takes at least one character and a separator, except the last: 9 remaining characters
  // can hold 5 values.
  if (count > stream.Remaining() / 2 + 1) Throw(kErrParm);
}

uint32_t LUTFixed16(double v) {
  // The s15Fixed16 format ends just below 32768; the negated comparison refuses NaN too.
  if (!(std::fabs(v) < 32768.0)) Throw(kErrParm);
  return EncodeS15Fixed16(v);
}

void WriteLinearParaBlob(uint8_t out[32], double a, double b) {
  std::memcpy(out, "para", 4);
  StoreBE32(out + 4, 0);
  out[8] = 0;
  out[9] = 3;
  out[10] = 0;
  out[11] = 0;
  // Function type 3 takes gamma, a, b, c, d: y = (a x + b)^gamma from d upward and c x below it.
  // These values give a straight line from 0 upward and 0 for negative input.
  const double parameters[5] = {1.0, a, b, 0.0, 0.0};
  for (int i = 0; i < 5; ++i) StoreBE32(out + 12 + 4 * i, LUTFixed16(parameters[i]));
}

uint32_t LUTFormatFromExtension(const ZOLFilePath& path) {
  struct Choice {
    const char* extension;
    uint32_t format;
  };
  static constexpr Choice kChoices[] = {{"3DL", kLUTFormat3dl},
                                        {"LUT", kLUTFormat1dls},
                                        {"CUBE", kLUTFormatCube},
                                        {"LOOK", kLUTFormatLook},
                                        {"CSP", kLUTFormatCsp}};
  for (const Choice& c : kChoices)
    if (path.HasExtension(c.extension)) return c.format;
  // No reader has format 0, so NewParser answers it with null.
  return 0;
}

namespace {

ZOLLUTParser* NewParser(ZOLGlobals* context, uint32_t format) {
  switch (format) {
    case kLUTFormat3dl: return new ZOLLUTParserAutodesk3dl(context);
    case kLUTFormat3dls: return new ZOLLUTParserAssimilate3dl(context);
    case kLUTFormatCube: return new ZOLLUTParserCube(context);
    case kLUTFormatCsp: return new ZOLLUTParserCsp(context);
    case kLUTFormat1dls: return new ZOLLUTParserDefacto1dl(context);
    case kLUTFormatLook: return new ZOLLUTParserLook(context);
    default: return nullptr;
  }
}

}  // namespace

ZOLLUTParser* MakeLUTParser(ZOLGlobals* context, const ZOLFilePath& path, uint32_t format) {
  ZOLLUTParser* parser = NewParser(context, format);
  // A code that names a reader wins over the extension. The result is null if neither fits, and
  // otherwise belongs to the caller.
  return parser ? parser : NewParser(context, LUTFormatFromExtension(path));
}

ZOLLUTParser* MakeLUTParserForPath(ZOLGlobals* context, const ZOLString* name) {
  return NewParser(context, LUTFormatFromExtension(ZOLFilePath::FromString(name)));
}

}  // namespace zol
