// The six LUT file readers: two .3dl dialects, .cube, the 1-D text LUT, .csp with its
// per-channel pre-LUTs, and the XML .look format.
#pragma once
#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "synthesis/lut/lut_parser.h"

namespace zol {

// Base of the two .3dl dialects; never made by itself.
class ZOLLUTParser3dl : public ZOLLUTParser {
 public:
  static constexpr uint32_t kLargestShaperCount = 128;
  uint32_t largestShaperCount = kLargestShaperCount;
  uint16_t largestOutputCode;

 protected:
  ZOLLUTParser3dl(ZOLGlobals* context, uint32_t format, int32_t size, uint16_t largestOutput)
      : ZOLLUTParser(context, format, 3, size), largestOutputCode(largestOutput) {}
};

// The first .3dl dialect: an optional "Mesh" line, a shaper line of input codes, then the
// nodes as integer codes (or fractions), the third channel fastest.
class ZOLLUTParserAutodesk3dl : public ZOLLUTParser3dl {
 public:
  static constexpr int32_t kInitialSize = 17;
  static constexpr uint16_t kInitialLargestOutput = 4095;
  static constexpr uint32_t kDefaultLargestInput = 1023;
  explicit ZOLLUTParserAutodesk3dl(ZOLGlobals* context)
      : ZOLLUTParser3dl(context, kLUTFormat3dl, kInitialSize, kInitialLargestOutput) {}
  void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) override;

  bool foundry = false;
  bool mesh = false;
  bool fraction = false;
  int32_t meshSize = 0;

 private:
  void MeasureShaperLine(std::string_view line, double* largest);
  void ReadShaper(LUTTextStream& stream, double lineLargest);
  void ReadTable(LUTTextStream& stream, uint32_t lpo, uint32_t lto);
};

// The second .3dl dialect, marked by a "SCRATCH" comment: digit-only lines, a shaper line
// whose last value is the largest output code.
class ZOLLUTParserAssimilate3dl : public ZOLLUTParser3dl {
 public:
  explicit ZOLLUTParserAssimilate3dl(ZOLGlobals* context)
      : ZOLLUTParser3dl(context, kLUTFormat3dls, -1, 0) {}
  void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) override;

  bool scratch = false;

 private:
  void ReadShaper(LUTTextStream& stream);
  void ReadTable(LUTTextStream& stream, uint32_t lpo, uint32_t lto);
};

// .cube, 1-D or 3-D, with its domain and any value range.
class ZOLLUTParserCube : public ZOLLUTParser {
 public:
  explicit ZOLLUTParserCube(ZOLGlobals* context) : ZOLLUTParser(context, kLUTFormatCube, -1, -1) {}
  void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) override;
  // A curve c: the 'para' map of the channel's domain onto 0..1.
  void FillLutTag(CLutTag& tag) override;

 private:
  void ReadTable(LUTTextStream& stream, uint32_t lpo, uint32_t lto);
};

// The 1-D text LUT: "LUT: channels entries", then the integer codes channel by channel.
class ZOLLUTParserDefacto1dl : public ZOLLUTParser {
 public:
  static constexpr int32_t kMaxEntries = 65535;
  explicit ZOLLUTParserDefacto1dl(ZOLGlobals* context)
      : ZOLLUTParser(context, kLUTFormat1dls, 1, -1) {}
  void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) override;

  uint16_t largestDataValue = 0;
  int32_t channels = 0;

 private:
  void ReadTable(LUTTextStream& stream);
};

// .csp: three piecewise-linear pre-LUTs, each with an input range of its own, before a 1-D or
// 3-D table. The pre-LUTs are resampled into one even table of 1024 to 65536 entries.
class ZOLLUTParserCsp : public ZOLLUTParser {
 public:
  static constexpr int32_t kInitialResampleSize = 512;
  static constexpr float kNoInputYet = 2147483520.0f;
  struct PreLutEntry {
    float input;
    float output;
    float normalised;
  };

  explicit ZOLLUTParserCsp(ZOLGlobals* context) : ZOLLUTParser(context, kLUTFormatCsp, -1, -1) {}
  ~ZOLLUTParserCsp() override;
  void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) override;
  // B curve c: the 'para' map of the channel's pre-LUT input range onto 0..1.
  void FillLutTag(CLutTag& tag) override;

  // Channel's pre-LUT at the normalised input x; 'parm' outside the pre-LUT.
  float InterpolateCspPreLut(uint32_t channel, double x) const;
  uint16_t ResampledValue(uint64_t k, uint32_t c) const { return resampled[3 * k + c]; }
  uint16_t Table3DValue(uint64_t k, uint32_t c) const { return table3D[3 * k + c]; }

  int32_t resampleSize = kInitialResampleSize;
  float inputMinimum[3] = {kNoInputYet, kNoInputYet, kNoInputYet};
  float inputMaximum[3] = {-kNoInputYet, -kNoInputYet, -kNoInputYet};
  int32_t cspGridPoints[3] = {};
  PreLutEntry* preLut[3] = {};
  int32_t preLutCount[3] = {};
  // Whether a pre-LUT's normalised inputs never fall, which lets lookups bisect.
  bool preLutSorted[3] = {};
  uint16_t* resampled = nullptr;
  uint16_t* table3D = nullptr;

 private:
  void ReadPreLUTs(LUTTextStream& stream);
  void ReadTable(LUTTextStream& stream);
  void ResamplePreLUT();
};

// The XML .look format: a "LUT" (3-D) or "LUT1D" block of a "size" and "data" of hexadecimal
// IEEE singles in little-endian byte order, read with expat.
class ZOLLUTParserLook : public ZOLLUTParser {
 public:
  static constexpr uint32_t kInLUT = 1, kInLUTSize = 2, kInLUTData = 4;
  static constexpr uint32_t kInLUT1D = 8, kInLUT1DSize = 16, kInLUT1DData = 32;
  static constexpr uint32_t kDigitsPerValue = 8;
  static constexpr uint32_t kMax3DSize = 64;
  static constexpr uint32_t kMax1DSize = 65534;

  explicit ZOLLUTParserLook(ZOLGlobals* context) : ZOLLUTParser(context, kLUTFormatLook, -1, -1) {}
  void Parse(const uint8_t* text, uint64_t length, uint32_t lpo, uint32_t lto) override;

  // The expat handlers' work. A fault is recorded (the first one wins) and the XML parse is
  // stopped, since no exception may pass through the C library.
  void StartElement(const char* name);
  void EndElement(const char* name);
  void CharacterData(const char* text, int length);

  uint32_t elementState = 0;
  std::unique_ptr<ZOLTempBuffer> digits3D;
  uint64_t count3D = 0;
  std::unique_ptr<ZOLTempBuffer> digits1D;
  uint64_t count1D = 0;
  uint32_t fault = 0;
  void* xmlParser = nullptr;
  uint64_t textLength = 0;

 private:
  void Fail(uint32_t code);
  void ReadSize(const char* text, int length, uint32_t largest, bool threeD);
  void AppendDigits(const char* text, int length, ZOLTempBuffer* buffer, uint64_t* count);
  void Decode1D(uint32_t lto);
  void Decode3D(uint32_t lpo, uint32_t lto);
  float ValueAt(const ZOLTempBuffer& buffer, uint64_t index) const;
};

}  // namespace zol
