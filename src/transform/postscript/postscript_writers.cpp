/*
 * Writes the PostScript dictionary entries into a PostScriptBuffer, which either stores or merely
 * counts the bytes, so the same calls can measure a text and then produce it. The channel count
 * comes from the length of the name suffix, and a missing offset, scale or curve array reads as
 * the identity. The Decode and Encode writers put out their Range entry first, then one procedure
 * or "dup" per channel, and let a curve write its own body. Failures are thrown, and text written
 * before one stays in the buffer.
 */
#include "transform/postscript/postscript_writers.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/exception.h"
#include "core/string.h"
#include "profile/profile.h"
#include "transform/postscript/postscript_buffer.h"
#include "transform/steps/md_table.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

// A PostScript string of hexadecimal data holds at most this many bytes on one line.
constexpr uint32_t kHexBytesPerLine = 36;
// The samples of a curve's lookup procedure: 256 intervals over 0..1.
constexpr uint32_t kCurveIntervals = 256;
constexpr int32_t kFixedOne = 0x100000;  // 1.0 in 12.20
// Five decimals give steps of 0.00001, finer than one step of a 16-bit sample (1/65535, about
// 0.000015).
constexpr uint32_t kCurveDecimals = 5;

// Leaves the array of samples under the input and interpolates it linearly over 0..1,
// clamping the input to the ends.
constexpr const char* kCurveInterpolation[] = {
    "dup 3 -1 roll 0 1 3 copy 3 -1 roll exch ge",
    "{pop pop pop pop pop 256 get}",
    "{pop 3 copy pop le {pop pop pop pop 0 get}",
    "{exch dup 4 -1 roll exch sub 3 1 roll sub div 256 mul dup",
    "floor dup 3 1 roll sub exch cvi dup 1 add 4 -1 roll exch",
    "get 4 -1 roll 3 -1 roll get dup 4 1 roll sub mul add}",
    "ifelse} ifelse",
};

// Indexed by the intent number, so the order is fixed: 0 is Perceptual and 3 AbsoluteColorimetric.
// WriteDictionaryHeader refuses larger numbers before it indexes.
constexpr const char* kIntentNames[] = {"Perceptual", "RelativeColorimetric", "Saturation",
                                        "AbsoluteColorimetric"};

uint32_t Channels(const char* name) { return uint32_t(std::strlen(name)); }

// These three accessors turn an absent array into the neutral value of its kind, so the loops
// below can ask for a channel without testing the pointer.
double OffsetOf(const double* offsets, uint32_t i) { return offsets ? offsets[i] : 0.0; }
double ScaleOf(const double* scales, uint32_t i) { return scales ? scales[i] : 1.0; }
const ICCStep1DTable* CurveOf(const ICCStep1DTable* const* curves, uint32_t i) {
  return curves ? curves[i] : nullptr;
}

// Exact comparison: an offset of -0.0 counts as absent, while a tiny non-zero one makes the caller
// write the full entry.
bool AnyOffset(const double* offsets, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (OffsetOf(offsets, i) != 0.0) return true;
  return false;
}
bool AnyScale(const double* scales, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (ScaleOf(scales, i) != 1.0) return true;
  return false;
}
bool AnyCurve(const ICCStep1DTable* const* curves, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (CurveOf(curves, i)) return true;
  return false;
}

// Both absent, or both present with equal entries.
bool SameCurve(const ICCStep1DTable* a, const ICCStep1DTable* b) {
  // With at least one pointer null, a == b holds just when both are null; Equals is reached only
  // with two real curves.
  if (!a || !b) return a == b;
  return a->Equals(b);
}

void WriteKey(PostScriptBuffer& buffer, const char* key, const char* name) {
  buffer.WriteText(key);
  buffer.WriteText(name);
}

// One string of hexadecimal bytes, "<" to ">" and a line feed, at most 36 bytes a line; a
// 16-bit entry v becomes the byte (v + 128) div 257.
void WriteHexString(PostScriptBuffer& buffer, const uint16_t* entries, uint64_t count) {
  buffer.WriteChar('<');
  char line[2 * kHexBytesPerLine + 1];
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (uint64_t start = 0; start < count; start += kHexBytesPerLine) {
    // The break comes before a chunk, not after it, so a count that is a multiple of 36 leaves no
    // empty line ahead of ">".
    if (start) buffer.NewLine();
    const uint64_t end = std::min<uint64_t>(count, start + kHexBytesPerLine);
    uint32_t used = 0;
    for (uint64_t j = start; j < end; ++j) {
      // Rounds to the nearest byte, since 257 * 255 = 65535: an entry of 128 gives 256 / 257 = 0,
      // 129 gives 257 / 257 = 1 and 65535 gives 65663 / 257 = 255. The result never exceeds 255,
      // so both digit lookups stay inside kHex.
      const uint32_t b = (uint32_t(entries[j]) + 128) / 257;
      line[used++] = kHex[b >> 4];
      line[used++] = kHex[b & 15];
    }
    buffer.Write(line, used);
  }
  buffer.WriteLine(">");
}

// Zero-padded decimal, as printf's "%0*d" would give it, without any locale.
char* PutPadded(char* out, uint32_t v, uint32_t width) {
  char digits[16];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  const uint32_t n = uint32_t(r.ptr - digits);
  // Pads only up to the width and never cuts: 7 at width 2 becomes "07", while 12345 at width 2
  // keeps its five digits. The caller's buffer has to allow for that, and no terminator is written
  // here.
  for (uint32_t k = n; k < width; ++k) *out++ = '0';
  std::memcpy(out, digits, n);
  return out + n;
}

// A profile text that may be missing: null when it cannot be read, except for a resource
// failure, which passes on.
template <class Get>
ZOLString* OptionalText(Get get) {
  try {
    return get();
  } catch (const ZOLException& e) {
    // Swallowing a resource failure would silently yield a different dictionary for the same
    // profile, so only the other failures count as "no text".
    if (IsResourceFailure(e.code)) throw;
    return nullptr;
  }
}

void WriteTextEntry(PostScriptBuffer& buffer, const char* key, ZOLString* text) {
  ZOLStringRef held(text);
  // Decided before the key is written, so a missing text or one without an ASCII form leaves no
  // half-finished line behind.
  if (!held || !held->HasASCII()) return;
  buffer.WriteText(key);
  buffer.WriteStringZ(held->ASCII());
  buffer.WriteLine(" put");
}

}  // namespace

// The bounds are the inputs x at which (x + offset) scale reaches 0 and 1, namely -offset and 1 /
// scale - offset, widened to include 0..1. An offset of 0.5 with scale 1 gives -0.5 and max(0.5,
// 1) = 1; an offset of -0.25 with scale 2 gives min(0.25, 0) = 0 and max(0.75, 1) = 1.
void WriteDecodeRange(PostScriptBuffer& buffer, const char* name, const double* offsets,
                      const double* scales) {
  const uint32_t n = Channels(name);
  WriteKey(buffer, "dup /Range", name);
  buffer.WriteText(" [");
  for (uint32_t i = 0; i < n; ++i) {
    const double offset = OffsetOf(offsets, i);
    if (i) buffer.Space();
    // For an offset of 0 the negation yields -0.0, which WriteReal puts out as a plain "0".
    buffer.WriteReal(std::min(-offset, 0.0));
    buffer.Space();
    // A scale of 0 makes the quotient infinite, and WriteReal then refuses it with 'bPro'.
    buffer.WriteReal(std::max(1.0 / ScaleOf(scales, i) - offset, 1.0));
  }
  buffer.WriteLine("] put");
}

void WriteDecodeProcs(PostScriptBuffer& buffer, const char* name, const double* offsets,
                      const double* scales, const ICCStep1DTable* const* curves) {
  const uint32_t n = Channels(name);
  const bool o = AnyOffset(offsets, n);
  const bool s = AnyScale(scales, n);
  const bool c = AnyCurve(curves, n);
  if (!o && !s && !c) return;
  // Offsets or scales move the accepted input away from 0..1, so the range has to be stated;
  // curves alone keep it and need no Range entry.
  if (o || s) WriteDecodeRange(buffer, name, offsets, scales);
  WriteKey(buffer, "dup /Decode", name);
  // A single channel takes the bare procedure as its value, several take an array of procedures;
  // the closing "put" or "] put" below must match this choice.
  if (n == 1)
    buffer.NewLine();
  else
    buffer.WriteLine(" [");
  for (uint32_t i = 0; i < n; ++i) {
    const double offset = OffsetOf(offsets, i);
    const double scale = ScaleOf(scales, i);
    const ICCStep1DTable* curve = CurveOf(curves, i);
    // "dup" copies the procedure already on the operand stack, so the array still receives one
    // element per channel. Only the neighbour is compared: offsets 0, 0.5, 0.5 give two procedures
    // and a "dup", but 0.5, 0, 0.5 give three procedures.
    if (i > 0 && (!o || offset == OffsetOf(offsets, i - 1)) &&
        (!s || scale == ScaleOf(scales, i - 1)) &&
        (!c || SameCurve(curve, CurveOf(curves, i - 1)))) {
      buffer.WriteLine("dup");
      continue;
    }
    buffer.WriteChar('{');
    bool wrote = false;
    if (o && offset != 0.0) {
      buffer.WriteReal(offset);
      buffer.WriteText(" add");
      wrote = true;
    }
    if (s && scale != 1.0) {
      if (wrote) buffer.Space();
      buffer.WriteReal(scale);
      buffer.WriteText(" mul");
      wrote = true;
    }
    if (c && curve) {
      if (wrote) buffer.NewLine();
      curve->WritePostScript(buffer);
      wrote = true;
    }
    // A neutral channel among others still needs a body; "0 pop" pushes a number and drops it,
    // which leaves the input as it was.
    if (!wrote) buffer.WriteText("0 pop");
    buffer.WriteLine("} bind");
  }
  buffer.WriteLine(n == 1 ? "put" : "] put");
}

void WriteEncodeRange(PostScriptBuffer& buffer, const char* name, const double* offsets) {
  const uint32_t n = Channels(name);
  WriteKey(buffer, "dup /Range", name);
  buffer.WriteText(" [");
  for (uint32_t i = 0; i < n; ++i) {
    const double offset = OffsetOf(offsets, i);
    if (i) buffer.Space();
    // The values curve(x) + offset, with curve(x) in 0..1, widened to include 0..1: an offset of
    // 0.5 gives 0 to 1.5, an offset of -0.25 gives -0.25 to 1.
    buffer.WriteReal(offset <= 0.0 ? offset : 0.0);
    buffer.Space();
    buffer.WriteReal(offset <= 0.0 ? 1.0 : offset + 1.0);
  }
  buffer.WriteLine("] put");
}

// The order is the reverse of WriteDecodeProcs: the curve runs first and the offset is added to
// its result. The value is an array even for a one-letter name.
void WriteEncodeProcs(PostScriptBuffer& buffer, const char* name,
                      const ICCStep1DTable* const* curves, const double* offsets) {
  const uint32_t n = Channels(name);
  const bool o = AnyOffset(offsets, n);
  const bool c = AnyCurve(curves, n);
  if (!o && !c) return;
  if (o) WriteEncodeRange(buffer, name, offsets);
  WriteKey(buffer, "dup /Encode", name);
  buffer.WriteLine(" [");
  for (uint32_t i = 0; i < n; ++i) {
    const double offset = OffsetOf(offsets, i);
    const ICCStep1DTable* curve = CurveOf(curves, i);
    if (i > 0 && (!o || offset == OffsetOf(offsets, i - 1)) &&
        (!c || SameCurve(curve, CurveOf(curves, i - 1)))) {
      buffer.WriteLine("dup");
      continue;
    }
    buffer.WriteChar('{');
    bool wrote = false;
    if (curve) {
      curve->WritePostScript(buffer);
      wrote = true;
    }
    if (o && offset != 0.0) {
      buffer.Space();
      buffer.WriteReal(offset);
      buffer.WriteText(" add");
      wrote = true;
    }
    if (!wrote) buffer.WriteText("0 pop");
    buffer.WriteLine("} bind");
  }
  buffer.WriteLine("] put");
}

void WriteMatrix(PostScriptBuffer& buffer, const char* name, const ICC3by4Matrix& m) {
  const uint32_t n = Channels(name);
  // Column 3 would be the offsets, which a PostScript matrix cannot hold.
  if (n > 3) Throw(kErrParm);
  WriteKey(buffer, "dup /Matrix", name);
  buffer.WriteText(" [");
  if (n > 1) buffer.NewLine();
  // The outer loop runs over channels, so the three numbers of one channel stand together: the
  // name "A" yields m[0][0], m[1][0], m[2][0] on a single line.
  for (uint32_t c = 0; c < n; ++c) {
    for (int r = 0; r < 3; ++r) {
      if (r) buffer.Space();
      buffer.WriteReal(m.m[r][c]);
    }
    if (n > 1) buffer.NewLine();
  }
  buffer.WriteLine("] put");
}

// The nine numbers are a 0 0 0 b 0 0 0 c; being diagonal, the matrix reads the same by rows or by
// columns.
void WriteMatrixLMN(PostScriptBuffer& buffer, double a, double b, double c) {
  buffer.WriteText("dup /MatrixLMN [");
  buffer.WriteReal(a);
  buffer.WriteText(" 0 0 0 ");
  buffer.WriteReal(b);
  buffer.WriteText(" 0 0 0 ");
  buffer.WriteReal(c);
  buffer.WriteLine("] put");
}

void WriteTableData(PostScriptBuffer& buffer, const ICCStepMDTable& table) {
  const ZOLClutParams& p = table.Layout();
  // Both refusals come before the first byte is written. The input count matters below, where the
  // string length and the nesting are worked out for 3 or 4 inputs only.
  if (table.FloatEntries() || (p.inputs != 3 && p.inputs != 4)) Throw(kErrBPro);
  const uint16_t* grid = p.grid;
  if (!grid) Throw(kErrGen);
  for (uint32_t k = 0; k < p.inputs; ++k) {
    if (k) buffer.Space();
    buffer.WriteInt(p.gridPoints[k]);
  }
  buffer.WriteLine(" [");
  // One string per node of the first two inputs (3 inputs: per node of the first), holding the
  // outputs of the remaining inputs' nodes in grid order.
  uint64_t stringBytes = p.outputs;
  // With 3 inputs of 16 points and 3 outputs a string holds 3 * 16 * 16 = 768 bytes; with 4 inputs
  // of 9 points it holds 3 * 9 * 9 = 243, and there are 81 of them in 9 inner arrays.
  for (uint32_t k = p.inputs == 3 ? 1 : 2; k < p.inputs; ++k) stringBytes *= p.gridPoints[k];
  const uint16_t* next = grid;
  for (uint32_t i0 = 0; i0 < p.gridPoints[0]; ++i0) {
    if (p.inputs == 3) {
      WriteHexString(buffer, next, stringBytes);
      // stringBytes also counts grid entries, because one 16-bit entry becomes one byte; the
      // pointer thus walks the grid once from start to end.
      next += stringBytes;
      continue;
    }
    buffer.WriteChar('[');
    for (uint32_t i1 = 0; i1 < p.gridPoints[1]; ++i1) {
      WriteHexString(buffer, next, stringBytes);
      next += stringBytes;
    }
    buffer.WriteChar(']');
  }
  // No line feed and no "put" follow, so the caller continues on the same line.
  buffer.WriteChar(']');
}

void WriteCurveProcedure(PostScriptBuffer& buffer, const ICCStep1DTable& curve) {
  // Held in 64 bits so that i * n cannot wrap. With n = 4096, i = 1 picks entry (4096 + 128) / 256
  // = 16 and i = 256 picks entry 4096, the last one.
  const uint64_t n = curve.LastIndex();
  buffer.WriteChar('{');
  // The interpolation text spells out 256 both as the scale and as the index of the last sample,
  // so kCurveIntervals cannot change without it.
  for (uint32_t i = 0; i <= kCurveIntervals; ++i) {
    // The entry nearest to i/256 (for the small table exactly entry 8 i).
    const uint32_t index = uint32_t((i * n + kCurveIntervals / 2) / kCurveIntervals);
    const int32_t fixed = std::clamp(curve.GetFixed(index), 0, kFixedOne);
    buffer.WriteRealDigits(double(fixed) / double(kFixedOne), kCurveDecimals);
    // Ten samples go on a line. The last one, i = 256, gets neither a space nor a break, since the
    // closing brace follows it directly.
    if (i % 10 == 9)
      buffer.NewLine();
    else if (i < kCurveIntervals)
      buffer.Space();
  }
  buffer.WriteLine("}");
  for (const char* line : kCurveInterpolation) buffer.WriteLine(line);
}

void WriteDictionaryHeader(ZOLProfile* profile, uint32_t intent, PostScriptBuffer& buffer) {
  ZOLDateTime date;
  profile->GetDate(&date);
  const uint16_t fields[6] = {date.year, date.month, date.day, date.hour, date.minute, date.second};
  // Six 16-bit fields of at most five digits take 30 characters, so the terminator fits as well.
  char stamp[6 * 8];
  char* end = stamp;
  // The year is padded to four digits and the rest to two, without separators, so ordinary dates
  // give 14 digits.
  for (int k = 0; k < 6; ++k) end = PutPadded(end, fields[k], k == 0 ? 4 : 2);
  *end = '\0';
  buffer.WriteText("dup /CreationDate ");
  buffer.WriteStringZ(stamp);
  buffer.WriteLine(" put");

  // Has to come before kIntentNames is indexed, which has entries for 0 to 3 only.
  if (intent > 3) Throw(kErrBPro);
  buffer.WriteText("dup /RenderingIntent ");
  buffer.WriteStringZ(kIntentNames[intent]);
  buffer.WriteLine(" put");

  WriteTextEntry(buffer, "dup /Description ",
                 OptionalText([&] { return profile->GetDescription(); }));

  buffer.WriteText("dup /ColorSpace ");
  buffer.WriteCode(profile->Header().colorSpace);
  buffer.WriteLine(" put");

  WriteTextEntry(buffer, "dup /Copyright ", OptionalText([&] { return profile->GetCopyright(); }));

  const uint8_t* id = profile->GetProfileID();
  buffer.WriteText("dup /ProfileID <");
  for (int k = 0; k < 16; ++k) buffer.WriteHexByte(id[k]);
  buffer.WriteLine("> put");
}

}  // namespace zol
