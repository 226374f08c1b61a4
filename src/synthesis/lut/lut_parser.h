// The LUT file readers' common base. A reader is given a whole file as text, checks it, and
// leaves a 1-D or 3-D table of 16-bit codes with what a device link needs to reproduce the
// file's numbers: the value range that codes 0 and 65535 stand for, the input domain, a shaper
// curve or pre-LUTs. Anything a reader does not accept fails with 'parm'; no reader repairs its
// input.
//
// Parser objects live on the runtime heap; every table and tag blob they hold comes from the
// context's allocator and goes back to it with the parser.
#pragma once
#include <cstdint>

#include "core/exception.h"
#include "synthesis/lut/lut_text.h"
#include "zol/fourcc.h"

namespace zol {

class CLutTag;
class ZOLFilePath;
class ZOLGlobals;
class ZOLString;

inline constexpr uint32_t kLUTFormat3dl = FourCC("3dl ");
inline constexpr uint32_t kLUTFormat3dls = FourCC("3dls");
inline constexpr uint32_t kLUTFormatCube = FourCC("cube");
inline constexpr uint32_t kLUTFormatCsp = FourCC("csp ");
inline constexpr uint32_t kLUTFormat1dls = FourCC("1dls");
inline constexpr uint32_t kLUTFormatLook = FourCC("look");

// The two values the options 'lpo ' and 'lto ' may take.
inline constexpr uint32_t kLUTOptionOff = 0;
inline constexpr uint32_t kLUTOptionOn = 100;

// A block of the context's memory that a parser owns.
struct ZOLLUTBlob {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

class ZOLLUTParser {
 public:
  ZOLLUTParser(ZOLGlobals* context, uint32_t format, int32_t dimensions, int32_t size);
  virtual ~ZOLLUTParser();
  ZOLLUTParser(const ZOLLUTParser&) = delete;
  ZOLLUTParser& operator=(const ZOLLUTParser&) = delete;

  // Reads the whole text; lpo and lto are the call's options 'lpo ' and 'lto '. Throws 'parm'
  // for anything the reader does not accept, 'memF' when memory is refused.
  virtual void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto);
  // Puts the reader's input curves into a lut tag: by default one 'curv' of the curve table as
  // A curves 0, 1 and 2.
  virtual void FillLutTag(CLutTag& tag);

  // size^dimensions x 6 bytes; 'parm' when that does not fit 32 bits.
  uint32_t TableSize() const;
  // The curve table (dimensions x size entries) and the table, replacing earlier ones.
  void AllocTables();

  // Node or entry k, channel c of the table.
  uint16_t TableValue(uint64_t k, uint32_t c) const { return table[3 * k + c]; }

  ZOLGlobals* context;
  uint32_t format;
  int32_t dimensions;
  // One curve of size entries (a shaper or an identity ramp), in host order.
  uint16_t* curveTable = nullptr;
  int32_t size;
  uint8_t gridPoints[3] = {};
  // Three codes per node or entry, first input slowest.
  uint16_t* table = nullptr;
  ZOLLUTBlob aCurveBlobs[3];
  ZOLLUTBlob bCurveBlobs[3];
  ZOLLUTBlob mCurveBlobs[3];
  double valueMinimum = 0.0;
  double valueMaximum = 1.0;
  double domainMinimum[3] = {0.0, 0.0, 0.0};
  double domainMaximum[3] = {1.0, 1.0, 1.0};

  // Allocates a blob of the context into one of the blob fields (freeing what it held).
  uint8_t* NewBlob(ZOLLUTBlob& slot, uint64_t bytes);
  // A context block of count elements of elementSize bytes; 'parm' when the product overflows.
  void* AllocArray(uint64_t count, uint64_t elementSize);

 protected:
  // What a line did: its rest is still to be dropped, or it started the table, which is read.
  enum class LineResult { kDropRest, kTableRead };

  // The line loop of the text readers: each line's first word goes to onLine(stream, word,
  // start of the line). After each line a failed stream ends the parse with 'parm'; a read
  // table ends the loop. With skipIndented a line that starts with a blank or a tab is dropped
  // without reading a word.
  template <class OnLine>
  void ReadLines(LUTTextStream& stream, bool skipIndented, OnLine&& onLine);

  // Fills the curve table with the identity ramp over size entries.
  void FillIdentityRamp();
};

// A code from a value already scaled to 0..65535 (0.5 included), truncated; values outside the
// range are clamped so that rounding never wraps a code.
uint16_t TruncatedCode(double scaled);
// True for a word made only of the characters of allowed.
bool WordHasOnly(const char* word, const char* allowed);
// 'parm' unless count whitespace-separated values could still follow in the stream: a value
// takes at least two characters, its digit and a separator. This bounds every table a reader
// allocates by the size of its text.
void CheckValuesCanFollow(const LUTTextStream& stream, uint64_t count);
// s15Fixed16 as a host-order word: v x 65536 to the nearest integer; 'parm' for |v| >= 32768
// or a value that is not finite, which the field cannot hold.
uint32_t LUTFixed16(double v);
// A 32-byte 'para' element of function type 3 with g = 1, a, b, c = 0, d = 0: y = a x + b.
void WriteLinearParaBlob(uint8_t out[32], double a, double b);

// The reader for a code ('3dl ', '3dls', 'cube', 'csp ', '1dls', 'look'); any other code
// chooses by the path's extension. Null when neither gives a reader.
ZOLLUTParser* MakeLUTParser(ZOLGlobals* context, const ZOLFilePath& path, uint32_t format);
// The reader that the extension of a name chooses; null when none.
ZOLLUTParser* MakeLUTParserForPath(ZOLGlobals* context, const ZOLString* name);
// '3dl ', '1dls', 'cube', 'look', 'csp ' for those extensions in any case, else 0.
uint32_t LUTFormatFromExtension(const ZOLFilePath& path);

template <class OnLine>
void ZOLLUTParser::ReadLines(LUTTextStream& stream, bool skipIndented, OnLine&& onLine) {
  char word[LUTTextStream::kWordSize];
  for (;;) {
    const uint64_t lineStart = stream.Position();
    if (skipIndented && (stream.Peek() == ' ' || stream.Peek() == '\t')) {
      stream.ReadRestOfLine();
    } else {
      stream.ReadLUTToken(word);
      if (!stream.Failed()) {
        if (onLine(stream, static_cast<const char*>(word), lineStart) == LineResult::kTableRead)
          return;
        stream.ReadRestOfLine();
      }
    }
    if (stream.Failed()) Throw(kErrParm);
  }
}

}  // namespace zol
