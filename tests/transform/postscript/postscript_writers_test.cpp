// The composite PostScript writers: Range, Decode, Encode and Matrix entries, the sampled table
// data, the lookup procedure of a curve and the dictionary head. Every expected text is worked
// out from the writing rules; each case also runs size-only, exact and one byte short.
#include "transform/postscript/postscript_writers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/postscript_text.h"
#include "support/profile_bytes.h"
#include "transform/postscript/postscript_buffer.h"
#include "transform/steps/md_table.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

using zoltest::Refusal;
using zoltest::Text;

// The interpolation that follows the samples of every curve procedure.
const std::string kCurveTail =
    "dup 3 -1 roll 0 1 3 copy 3 -1 roll exch ge\n"
    "{pop pop pop pop pop 256 get}\n"
    "{pop 3 copy pop le {pop pop pop pop 0 get}\n"
    "{exch dup 4 -1 roll exch sub 3 1 roll sub div 256 mul dup\n"
    "floor dup 3 1 roll sub exch cvi dup 1 add 4 -1 roll exch\n"
    "get 4 -1 roll 3 -1 roll get dup 4 1 roll sub mul add}\n"
    "ifelse} ifelse\n";

// A curve procedure of the given 257 sample texts: ten to a line.
std::string CurveProc(const std::vector<std::string>& samples) {
  // 257 samples make 25 lines of ten and a last line of seven, which runs straight into the
  // closing brace without a space or a line break.
  std::string s = "{";
  for (size_t i = 0; i < samples.size(); ++i) {
    s += samples[i];
    if (i % 10 == 9)
      s += "\n";
    else if (i + 1 < samples.size())
      s += " ";
  }
  // The tail finds the input below the sample array. At 1 or above it fetches sample 256, at 0 or
  // below sample 0. Otherwise it multiplies by 256 and mixes two neighbours: 0.37 gives 94.72, so
  // samples 94 and 95 with weight 0.72 on the second.
  return s + "}\n" + kCurveTail;
}

// The end is inclusive: 256 intervals need 257 samples.
std::vector<std::string> Samples(const std::function<const char*(int)>& f) {
  std::vector<std::string> v;
  for (int i = 0; i <= 256; ++i) v.push_back(f(i));
  return v;
}

// Splits the sample list of a curve procedure into words. The text must start with an opening
// brace; reading stops at the first closing one, so nothing of the interpolation is picked up.
std::vector<std::string> Tokens(const std::string& procedure) {
  std::vector<std::string> out;
  const size_t end = procedure.find('}');
  std::string word;
  for (size_t i = 1; i < end; ++i) {
    const char c = procedure[i];
    if (c == ' ' || c == '\n') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // The last sample is followed by the brace and not by a separator, so it is still pending when
  // the loop ends.
  if (!word.empty()) out.push_back(word);
  return out;
}

// Fixture with three ready curves and a list of grids, all released before the context they were
// created with.
class PostScriptWriters : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    constant.ResetOwnedObject(Small([](double) { return 0.3; }));
    // A second object with the same contents as constant. The cases that expect a dup for this
    // pair show that curves are compared by their values and not by their addresses.
    constantToo.ResetOwnedObject(Small([](double) { return 0.3; }));
    step.ResetOwnedObject(Small([](double x) { return x >= 0.5 ? 1.0 : 0.0; }));
  }
  void TearDown() override {
    constant.DeleteOwnedObject();
    constantToo.DeleteOwnedObject();
    step.DeleteOwnedObject();
    tables.clear();
    ContextTest::TearDown();
  }

  // Fills all 2049 entries from f over 0..1. The result is a bare pointer that the caller has to
  // hand to an owner.
  template <class F>
  ICCStepSmall1DTable* Small(F f, uint32_t channel = 0) {
    auto* t = NewStep<ICCStepSmall1DTable>(ctx, channel, curvetype::Sampled);
    for (uint32_t i = 0; i <= 2048; ++i) t->SetValue(i, f(i / 2048.0));
    return t;
  }

  // A 16-bit grid with the given grid points and entries in grid order.
  ICCStepMDTable* Grid(std::vector<uint32_t> points, uint32_t outputs,
                       const std::vector<uint16_t>& entries, uint8_t floatEntries = 0) {
    // The holder goes into tables at once, so the returned pointer is only borrowed and ends with
    // TearDown.
    tables.emplace_back(std::make_unique<ZOLOwnedObject<ICCStepMDTable>>(
        NewStep<ICCStepMDTable>(ctx, floatEntries)));
    ICCStepMDTable* t = tables.back()->Get();
    t->SetLayout(opcode::CLUT, FourCC("RGB "), FourCC("Lab "), uint32_t(points.size()), outputs,
                 points.data());
    t->AllocateData();
    // A float grid gets no values, since its only use is to be refused by the writer.
    if (!floatEntries) {
      auto* g = static_cast<uint16_t*>(t->Data());
      // The count is not checked against the grid, so callers pass no more than the product of the
      // points times the outputs: 24 for {2, 2, 2} with 3 outputs.
      for (size_t i = 0; i < entries.size(); ++i) g[i] = entries[i];
    }
    return t;
  }

  ZOLOwnedObject<ICCStepSmall1DTable> constant, constantToo, step;
  std::vector<std::unique_ptr<ZOLOwnedObject<ICCStepMDTable>>> tables;

  std::string P03() const {
    return CurveProc(Samples([](int) { return "0.3"; }));
  }
  // Sample i is entry 8 * i, so the jump at entry 1024 falls on sample 128, the first one written
  // as 1.
  std::string PStep() const {
    return CurveProc(Samples([](int i) { return i < 128 ? "0" : "1"; }));
  }
};

// ---- the curve procedure --------------------------------------------------------------------

TEST_F(PostScriptWriters, CurveProcedureWrites257SamplesAndTheInterpolation) {
  // 0.3 is 314573 in 12.20, 0.30000019 written with 5 decimals.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { constant->WritePostScript(b); }), P03());
  // Entry 8 i is the sample: the step at entry 1024 is sample 128.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { step->WritePostScript(b); }), PStep());
  // Samples are clamped to 0..1 before they are written.
  ZOLOwnedObject<ICCStepSmall1DTable> beyond(Small([](double x) { return x >= 0.5 ? 1.5 : -0.5; }));
  // 1.5 and -0.5 end up as 1 and 0, so the text is the same as that of the plain step.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { beyond->WritePostScript(b); }), PStep());
}

TEST_F(PostScriptWriters, LargeCurveSamplesTheNearestEntryRoundingHalvesUp) {
  // A size of 1000 means 1001 entries, 0 to 1000. Sample i then sits at i * 1000 / 256, which is
  // seldom a whole entry and so tests the rounding.
  ZOLOwnedObject<ICCStepLarge1DTable> ramp(
      NewStep<ICCStepLarge1DTable>(ctx, 1u, 1000u, curvetype::Sampled));
  for (uint32_t i = 0; i <= 1000; ++i) ramp->SetValue(i, i / 1000.0);
  const std::string text = Text([&](PostScriptBuffer& b) { ramp->WritePostScript(b); });
  const std::vector<std::string> t = Tokens(text);
  // Fatal on purpose: the checks below index up to 256.
  ASSERT_EQ(t.size(), 257u);
  EXPECT_EQ(t[0], "0");
  EXPECT_EQ(t[1], "0.004");    // 1000/256 = 3.9: entry 4
  EXPECT_EQ(t[16], "0.063");   // 16000/256 = 62.5: entry 63
  EXPECT_EQ(t[128], "0.5");    // entry 500
  EXPECT_EQ(t[255], "0.996");  // 996.09: entry 996
  EXPECT_EQ(t[256], "1");
  // The larger curve type differs only in its samples; the interpolation after them is the same
  // text.
  EXPECT_EQ(text.substr(text.size() - kCurveTail.size()), kCurveTail);
}

// ---- Decode and Range -----------------------------------------------------------------------

TEST_F(PostScriptWriters, DecodeEntriesComputeCurveOfOffsetTimesScale) {
  const double half[3] = {0.5, 0.5, 0.5};
  // Together with the scales, 1/100 and 1/256, these bring the usual Lab ranges to 0..1. The first
  // channel differs from the other two, so the dup appears only for the third.
  const double labOffsets[3] = {0, 128, 128};
  const double labScales[3] = {0.01, 0.00390625, 0.00390625};
  // This is 32768/65535. Its reciprocal is the upper range limit, written with ten decimals as
  // 1.9999694824.
  const double xyzScales[3] = {0.5000076295109483, 0.5000076295109483, 0.5000076295109483};
  // Offsets of 0, scales of 1 and null curves change nothing, and the writer is expected to leave
  // out the whole entry, just as for null arrays.
  const double zeros[3] = {0, 0, 0};
  const double ones[3] = {1, 1, 1};
  const ICCStep1DTable* noCurves[3] = {nullptr, nullptr, nullptr};
  const double quarter[3] = {0.25, 0, 0};
  // Once one channel has a curve, the array needs a procedure for each of the others too. Those
  // get {0 pop}, which pushes a number and removes it again, leaving the input as it was.
  const ICCStep1DTable* stepFirst[3] = {step.Get(), nullptr, nullptr};
  const ICCStep1DTable* twoEqual[3] = {constant.Get(), constantToo.Get(), step.Get()};
  const ICCStep1DTable* oneCurve[3] = {constant.Get(), nullptr, nullptr};
  const double halfOffset[1] = {0.5};
  const double two[1] = {2};
  const ICCStep1DTable* constantOnly[1] = {constant.Get()};

  // No channel count is passed anywhere; the length of name decides it, so A reads one element of
  // each array and ABC or DEF reads three.
  struct Case {
    const char* what;
    const char* name;
    const double* offsets;
    const double* scales;
    const ICCStep1DTable* const* curves;
    std::string expected;
  };
  // The range of a channel is min(0, -offset) to max(1, 1/scale - offset). Offset 0.25 without a
  // scale gives -0.25 to 0.75, widened to 1. Range is missing where only curves are given, as 0..1
  // is then already right.
  const Case cases[] = {
      {"equal scales", "ABC", nullptr, half, nullptr,
       "dup /RangeABC [0 2 0 2 0 2] put\n"
       "dup /DecodeABC [\n{0.5 mul} bind\ndup\ndup\n] put\n"},
      {"Lab", "ABC", labOffsets, labScales, nullptr,
       "dup /RangeABC [0 100 -128 128 -128 128] put\n"
       "dup /DecodeABC [\n{0.01 mul} bind\n{128 add 0.00390625 mul} bind\ndup\n] put\n"},
      {"XYZ", "ABC", nullptr, xyzScales, nullptr,
       "dup /RangeABC [0 1.9999694824 0 1.9999694824 0 1.9999694824] put\n"
       "dup /DecodeABC [\n{0.5000076295 mul} bind\ndup\ndup\n] put\n"},
      {"nothing", "ABC", zeros, ones, noCurves, ""},
      {"nothing, null arrays", "DEFG", nullptr, nullptr, nullptr, ""},
      {"one channel", "A", nullptr, nullptr, constantOnly,
       "dup /DecodeA\n{" + P03() + "} bind\nput\n"},
      {"offset and curve", "ABC", quarter, nullptr, stepFirst,
       "dup /RangeABC [-0.25 1 0 1 0 1] put\n"
       "dup /DecodeABC [\n{0.25 add\n" +
           PStep() + "} bind\n{0 pop} bind\ndup\n] put\n"},
      {"equal curves", "DEF", nullptr, nullptr, twoEqual,
       "dup /DecodeDEF [\n{" + P03() + "} bind\ndup\n{" + PStep() + "} bind\n] put\n"},
      {"offset, scale and curve", "A", halfOffset, two, constantOnly,
       "dup /RangeA [-0.5 1] put\n"
       "dup /DecodeA\n{0.5 add 2 mul\n" +
           P03() + "} bind\nput\n"},
      {"a curve and none", "ABC", nullptr, nullptr, oneCurve,
       "dup /DecodeABC [\n{" + P03() + "} bind\n{0 pop} bind\ndup\n] put\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text([&](PostScriptBuffer& b) {
                WriteDecodeProcs(b, c.name, c.offsets, c.scales, c.curves);
              }),
              c.expected)
        << c.what;

  // Called directly, the range writer gives the plain 0..1 pairs that WriteDecodeProcs leaves out.
  EXPECT_EQ(Text([](PostScriptBuffer& b) { WriteDecodeRange(b, "LMN", nullptr, nullptr); }),
            "dup /RangeLMN [0 1 0 1 0 1] put\n");
  // A zero scale has no range: its 1/0 is refused rather than written.
  const double zeroScale[3] = {1, 0, 1};
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteDecodeRange(b, "ABC", nullptr, zeroScale); }),
            kErrBPro);
}

// ---- Encode ---------------------------------------------------------------------------------

TEST_F(PostScriptWriters, EncodeEntriesComputeCurvePlusOffset) {
  // The first two channels are equal and give a dup. The third has nothing to add but still needs
  // its {0 pop}.
  const double offsets[3] = {0.1, 0.1, 0};
  const ICCStep1DTable* twoEqual[3] = {constant.Get(), constantToo.Get(), step.Get()};
  const ICCStep1DTable* stepFirst[3] = {step.Get(), nullptr, nullptr};
  // A negative offset lowers the bottom of the range to -0.125. The top would be 0.875 and is kept
  // at 1.
  const double lastNegative[3] = {0, 0, -0.125};
  const ICCStep1DTable* constantOnly[1] = {constant.Get()};
  const double halfOffset[1] = {0.5};

  struct Case {
    const char* what;
    const char* name;
    const ICCStep1DTable* const* curves;
    const double* offsets;
    std::string expected;
  };
  // The offset comes after the curve here, the reverse of Decode. A space always precedes it,
  // hence "{ 0.1 add}" when there is no curve. A single channel is still written as an array,
  // unlike DecodeA.
  const Case cases[] = {
      {"offsets", "LMN", nullptr, offsets,
       "dup /RangeLMN [0 1.1 0 1.1 0 1] put\n"
       "dup /EncodeLMN [\n{ 0.1 add} bind\ndup\n{0 pop} bind\n] put\n"},
      {"curves", "ABC", twoEqual, nullptr,
       "dup /EncodeABC [\n{" + P03() + "} bind\ndup\n{" + PStep() + "} bind\n] put\n"},
      {"curve and offsets", "ABC", stepFirst, lastNegative,
       "dup /RangeABC [0 1 0 1 -0.125 1] put\n"
       "dup /EncodeABC [\n{" +
           PStep() + "} bind\n{0 pop} bind\n{ -0.125 add} bind\n] put\n"},
      {"one channel", "A", constantOnly, halfOffset,
       "dup /RangeA [0 1.5] put\ndup /EncodeA [\n{" + P03() + " 0.5 add} bind\n] put\n"},
      {"nothing", "LMN", nullptr, nullptr, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteEncodeProcs(b, c.name, c.curves, c.offsets); }),
              c.expected)
        << c.what;

  // One channel each with a negative, a zero and a positive offset: only the bottom moves for the
  // first and only the top for the last.
  const double mixed[3] = {-0.25, 0, 0.5};
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteEncodeRange(b, "LMN", mixed); }),
            "dup /RangeLMN [-0.25 1 0 1 0 1.5] put\n");
}

// ---- Matrix entries -------------------------------------------------------------------------

TEST_F(PostScriptWriters, MatricesAreWrittenColumnByColumnWithoutOffsets) {
  ICC3by4Matrix m;
  // Counting up by rows makes the transposition visible: the first column written is 1 4 7. The
  // fourth column holds offsets and must not turn up in the text.
  const double rows[3][4] = {{1, 2, 3, 9}, {4, 5, 6, 9}, {7, 8, 9, 9}};
  std::memcpy(m.m, rows, sizeof rows);
  // Real coefficients with negative signs, and an offset of 0.5 that occurs nowhere else and would
  // stand out if it were written.
  ICC3by4Matrix cone;
  const double coneRows[3][4] = {{0.8951, 0.2664, -0.1614, 0.5},
                                 {-0.7502, 1.7135, 0.0367, 0.5},
                                 {0.0389, -0.0685, 1.0296, 0.5}};
  std::memcpy(cone.m, coneRows, sizeof coneRows);

  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteMatrix(b, "ABC", m); }),
            "dup /MatrixABC [\n1 4 7\n2 5 8\n3 6 9\n] put\n");
  // A one-channel space needs just the first column, written on a single line.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteMatrix(b, "A", m); }),
            "dup /MatrixA [1 4 7] put\n");
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteMatrix(b, "PQR", cone); }),
            "dup /MatrixPQR [\n0.8951 -0.7502 0.0389\n0.2664 1.7135 -0.0685\n"
            "-0.1614 0.0367 1.0296\n] put\n");
  // There is no matrix for four channels, so the name is refused as a bad parameter and not as bad
  // profile data.
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteMatrix(b, "DEFG", m); }), kErrParm);

  // The three arguments are the diagonal; the other six numbers are written as plain zeros.
  EXPECT_EQ(Text([](PostScriptBuffer& b) { WriteMatrixLMN(b, 1.999969482421875, 1, 0.5); }),
            "dup /MatrixLMN [1.9999694824 0 0 0 1 0 0 0 0.5] put\n");
  // A white of zero makes a division give inf or NaN: the entry is refused, not written.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteMatrixLMN(b, 1, nan, 1); }), kErrBPro);
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) {
              WriteMatrixLMN(b, 1, 1, std::numeric_limits<double>::infinity());
            }),
            kErrBPro);
}

// ---- table data -----------------------------------------------------------------------------

std::string HexRun(int from, int to) {  // bytes from..to-1 as hexadecimal pairs
  static const char* kHex = "0123456789ABCDEF";
  std::string s;
  // The end is exclusive, so HexRun(0, 36) and HexRun(36, 72) join without a gap or an overlap.
  for (int b = from; b < to; ++b) {
    s += kHex[(b >> 4) & 15];
    s += kHex[b & 15];
  }
  return s;
}

std::vector<uint16_t> ByteRamp(int n) {  // entry j stands for byte j exactly
  std::vector<uint16_t> v;
  // A multiple of 257 survives the reduction to a byte unchanged: (257 * b + 128) / 257 is b. The
  // modulo keeps the product within 16 bits.
  for (int j = 0; j < n; ++j) v.push_back(uint16_t(257 * (j % 256)));
  return v;
}

TEST_F(PostScriptWriters, TableDataIsOneHexStringPerFirstInputNode) {
  // (v + 128) div 257 at the rounding edges, then bytes 0x10 to 0x1F.
  std::vector<uint16_t> edges = {0, 128, 129, 385, 386, 65406, 65407, 65535};
  // Sixteen more values bring the total to 24, which is 8 grid points times 3 outputs.
  for (int k = 16; k < 32; ++k) edges.push_back(uint16_t(257 * k));
  const ICCStepMDTable* small = Grid({2, 2, 2}, 3, edges);
  // 128 still gives 00 because 256 / 257 is 0, while 129 reaches 257 and gives 01. In the same way
  // 385 stays at 01 and 386 becomes 02; 65406 is FE and 65407 is already FF. Each string holds 2 *
  // 2 * 3 = 12 bytes.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteTableData(b, *small); }),
            "2 2 2 [\n<0000010102FEFFFF10111213>\n<1415161718191A1B1C1D1E1F>\n]");

  // 37 bytes a string: 36 on the first line, one on the next.
  const ICCStepMDTable* odd = Grid({2, 1, 37}, 1, ByteRamp(74));
  // The line break falls inside the angle brackets, where PostScript ignores white space, so the
  // string is still 37 bytes long.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteTableData(b, *odd); }),
            "2 1 37 [\n<" + HexRun(0, 36) + "\n" + HexRun(36, 37) + ">\n<" + HexRun(37, 73) + "\n" +
                HexRun(73, 74) + ">\n]");
  // 72 bytes: two full lines and no break before the closing bracket.
  const ICCStepMDTable* even = Grid({2, 8, 9}, 1, ByteRamp(144));
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteTableData(b, *even); }),
            "2 8 9 [\n<" + HexRun(0, 36) + "\n" + HexRun(36, 72) + ">\n<" + HexRun(72, 108) + "\n" +
                HexRun(108, 144) + ">\n]");

  // Four inputs: an array of strings per first-input node.
  const ICCStepMDTable* four = Grid({2, 2, 2, 2}, 1, ByteRamp(16));
  // Each string covers the last two inputs, 2 * 2 * 1 = 4 bytes, and there is one for each node of
  // the second input inside each array.
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteTableData(b, *four); }),
            "2 2 2 2 [\n[<00010203>\n<04050607>\n][<08090A0B>\n<0C0D0E0F>\n]]");
}

TEST_F(PostScriptWriters, TableDataRefusesGridsItCannotWrite) {
  const ICCStepMDTable* floats = Grid({2, 2, 2}, 3, {}, 1);
  // The writer reduces 16-bit entries to bytes, so a grid of floats is refused even though its
  // shape would do.
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteTableData(b, *floats); }), kErrBPro);
  const ICCStepMDTable* two = Grid({2, 2}, 3, ByteRamp(12));
  // Only three and four inputs have a table form here, so two inputs are refused, and five further
  // down.
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteTableData(b, *two); }), kErrBPro);
  const ICCStepMDTable* five = Grid({2, 2, 2, 2, 2}, 1, ByteRamp(32));
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteTableData(b, *five); }), kErrBPro);
  ICCStepMDTable* dropped = Grid({2, 2, 2}, 3, ByteRamp(24));
  // The layout is that of a grid that can be written, so only the missing data is left to be
  // refused, and with a different code from the shape errors.
  dropped->FreeData();
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteTableData(b, *dropped); }), kErrGen);
}

// ---- the dictionary head --------------------------------------------------------------------

std::vector<uint8_t> DescTag(const std::string& ascii) {
  // Builds a text description tag by hand: the head, the length of the text, the text itself and
  // the empty remaining forms.
  std::vector<uint8_t> v = zoltest::Typed("desc", {0, 0, 0, 0});
  // The count includes the terminating zero, so "Display" is stored with 8 and an empty text with
  // 1.
  const uint32_t n = uint32_t(ascii.size() + 1);
  // ICC numbers are big-endian, so the highest byte goes first: 8 becomes 0, 0, 0, 8.
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(n >> s));
  v.insert(v.end(), ascii.begin(), ascii.end());
  v.push_back(0);
  v.resize(v.size() + 8 + 2 + 1 + 67, 0);  // no Unicode and no script form
  return v;
}

std::vector<uint8_t> TextTag(const std::string& ascii) {
  std::vector<uint8_t> v = zoltest::Typed("text", {0, 0, 0, 0});
  v.insert(v.end(), ascii.begin(), ascii.end());
  // The text type has no count; the zero byte ends it.
  v.push_back(0);
  return v;
}

// Fixture for the dictionary head, with profiles built in memory from header fields and a few
// tags.
class PostScriptHeader : public zoltest::ContextTest {
 protected:
  // Returns a bare pointer; each test puts it straight into a ZOLProfileRef.
  ZOLProfile* Open(const std::vector<uint8_t>& bytes) {
    return MakeMemoryProfileCopy(ctx, bytes.data(), uint32_t(bytes.size()));
  }
  static zoltest::HeaderFields Fields() {
    zoltest::HeaderFields h;
    h.version = 0x04200000;  // a stored ID counts from version 3 on
    const uint8_t id[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                            0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    std::memcpy(h.id, id, 16);
    return h;
  }
};

TEST_F(PostScriptHeader, HeadEntriesComeFromTheProfile) {
  using zoltest::Sig;
  ZOLProfileRef p(Open(zoltest::MakeProfile(
      {{Sig("desc"), DescTag("Display (sRGB)")}, {Sig("cprt"), TextTag(") exec (")}}, Fields())));
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteDictionaryHeader(p.get(), 1, b); }),
            "dup /CreationDate (20200506070809) put\n"
            "dup /RenderingIntent (RelativeColorimetric) put\n"
            "dup /Description (Display (sRGB)) put\n"
            "dup /ColorSpace (RGB ) put\n"
            "dup /Copyright (\\) exec \\() put\n"
            "dup /ProfileID <0123456789ABCDEFFEDCBA9876543210> put\n");

  const std::pair<uint32_t, const char*> intents[] = {
      {0, "(Perceptual)"}, {2, "(Saturation)"}, {3, "(AbsoluteColorimetric)"}};
  for (const auto& [intentCode, text] : intents) {
    // A lambda cannot capture a structured binding in C++17, so the code is copied to an ordinary
    // variable first.
    const uint32_t intent = intentCode;
    const std::string head =
        Text([&](PostScriptBuffer& b) { WriteDictionaryHeader(p.get(), intent, b); });
    EXPECT_NE(head.find(std::string("dup /RenderingIntent ") + text + " put\n"), std::string::npos)
        << intent;
  }
  // Intents end at 3. The first value beyond and the largest possible one are both refused.
  for (uint32_t intent : {4u, 0xFFFFFFFFu})
    EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteDictionaryHeader(p.get(), intent, b); }),
              kErrBPro)
        << intent;
}

TEST_F(PostScriptHeader, UnreadableTextsAreLeftOutAndTheComputedIDIsUsed) {
  using zoltest::Sig;
  zoltest::HeaderFields h;  // no stored ID: the computed one is written
  h.colorSpace = Sig("CMYK");
  // Hour 23, minute 0 and second 5 check that short parts are padded to two digits: 230005.
  h.date[0] = 1999;
  h.date[1] = 12;
  h.date[2] = 31;
  h.date[3] = 23;
  h.date[4] = 0;
  h.date[5] = 5;
  const std::vector<uint8_t> bytes =
      zoltest::MakeProfile({{Sig("desc"), DescTag("")}, {Sig("cprt"), {'t', 'e'}}}, h);
  ZOLProfileRef p(Open(bytes));
  std::string id;
  // The expectation is computed from the same bytes that were opened and then spelled as
  // upper-case hexadecimal.
  for (uint8_t b : zoltest::ExpectedProfileID(bytes)) {
    static const char* kHex = "0123456789ABCDEF";
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  EXPECT_EQ(Text([&](PostScriptBuffer& b) { WriteDictionaryHeader(p.get(), 0, b); }),
            "dup /CreationDate (19991231230005) put\n"
            "dup /RenderingIntent (Perceptual) put\n"
            "dup /ColorSpace (CMYK) put\n"
            "dup /ProfileID <" +
                id + "> put\n");
}

TEST_F(PostScriptHeader, AResourceFailureOfTheDescriptionPassesOn) {
  using zoltest::Sig;
  ZOLProfileRef p(Open(zoltest::MakeProfile({{Sig("desc"), DescTag("Display")}}, Fields())));
  // Set only after the profile has been opened, so the failing allocation happens inside the
  // writer.
  alloc.refuseAfter = 0;
  // An unreadable description is dropped silently, but running out of memory is not a property of
  // the profile, so that error has to reach the caller.
  EXPECT_EQ(Refusal([&](PostScriptBuffer& b) { WriteDictionaryHeader(p.get(), 0, b); }), kErrMemF);
  // Restores the allocator before the profile and the context are taken down.
  alloc.refuseAfter = -1;
}

}  // namespace
}  // namespace zol
