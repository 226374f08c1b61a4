// The LUT file readers: what each format's text leaves in the reader's table, curve and value
// range, and the texts each must refuse with 'parm'.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/exception.h"
#include "platform/file_path.h"
#include "profile/tag_tables.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "synthesis/lut/lut_fixtures.h"
#include "synthesis/lut/lut_readers.h"

namespace {

using namespace zol;
using luttest::NodeValue;
using luttest::RGB;
using zoltest::CodeOf;

// Gives a status in readable form for failure messages: the four characters in quotes, or a bare 0
// when nothing was thrown. The buffer has a fifth byte because the text is joined as a C string
// and needs its terminator.
std::string CodeText(uint32_t code) {
  char t[5];
  FourCCToText(code, t);
  return code ? std::string("'") + t + "'" : std::string("0");
}

// The fixture supplies ctx and alloc through its base. ParseOK and StatusOf both go through Parse,
// so a test picks one by what it wants back: a filled reader, or just the code of a refusal.
class LUTParserTest : public zoltest::ContextTest {
 protected:
  // A reader of the format over the text; status is what Parse threw (0 for none).
  std::unique_ptr<ZOLLUTParser> Parse(uint32_t format, const std::string& text, uint32_t lpo = 0,
                                      uint32_t lto = 0, uint32_t* status = nullptr) {
    // The path is left empty, so the format code alone decides which reader is made.
    std::unique_ptr<ZOLLUTParser> p(MakeLUTParser(ctx, ZOLFilePath(), format));
    EXPECT_TRUE(p);
    const uint32_t s = CodeOf([&] {
      p->Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), lpo, lto);
    });
    // The reader is returned even when Parse threw, and its table may then be only partly filled.
    // A caller must look at status before it trusts the contents.
    if (status) *status = s;
    return p;
  }
  // Returns null after a refusal, having already recorded the failure with its code and the start
  // of the text. Callers therefore ASSERT_TRUE the pointer before they dereference it.
  std::unique_ptr<ZOLLUTParser> ParseOK(uint32_t format, const std::string& text, uint32_t lpo = 0,
                                        uint32_t lto = 0) {
    uint32_t s = 0;
    auto p = Parse(format, text, lpo, lto, &s);
    // substr cuts its count to what is there, so texts shorter than 300 characters are printed
    // whole.
    EXPECT_EQ(s, 0u) << CodeText(s) << " for\n" << text.substr(0, 300);
    // The move is needed: inside a conditional expression p counts as an ordinary variable, and a
    // unique_ptr cannot be copied.
    return s == 0 ? std::move(p) : nullptr;
  }
  // Drops the reader and keeps the code, 0 when the text was accepted. Refusal tests compare the
  // result with kErrParm.
  uint32_t StatusOf(uint32_t format, const std::string& text, uint32_t lpo = 0, uint32_t lto = 0) {
    uint32_t s = 0;
    Parse(format, text, lpo, lto, &s);
    return s;
  }
};

// Rescales a code from 0..largest to 0..65535, rounding to nearest by adding a half before the
// cast truncates. 13 of 40 gives 21298.875 and so 21299. The code must lie within 0..largest,
// since a result beyond 16 bits has no defined conversion.
uint16_t Code16(double code, double largest) { return uint16_t(code * 65535.0 / largest + 0.5); }

// ---- choice of reader ------------------------------------------------------------------

TEST_F(LUTParserTest, ChoosesTheReaderByCodeOrElseByExtension) {
  // The rows fix the precedence. A known format code wins over the extension, an unknown one such
  // as 'what' falls back to the extension, and the extension is compared without regard to case.
  struct Case {
    const char* path;
    uint32_t format;
    uint32_t expected;  // 0: no reader
  } cases[] = {
      {"a.3dl", 0, kLUTFormat3dl},        {"a.3DL", 0, kLUTFormat3dl},
      {"a.Cube", 0, kLUTFormatCube},      {"a.csp", 0, kLUTFormatCsp},
      {"a.lut", 0, kLUTFormat1dls},       {"a.look", 0, kLUTFormatLook},
      {"a.txt", 0, 0},                    {"noextension", 0, 0},
      {"a.cube", kLUTFormat3dls, kLUTFormat3dls},
      {"a.txt", kLUTFormatLook, kLUTFormatLook},
      {"a.3dl", FourCC("what"), kLUTFormat3dl},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZOLLUTParser> p(MakeLUTParser(ctx, ZOLFilePath::FromUTF8(c.path), c.format));
    // No matching reader is reported as a null pointer, not as an exception, so these rows stop
    // before p is used.
    if (!c.expected) {
      EXPECT_FALSE(p) << c.path;
      continue;
    }
    ASSERT_TRUE(p) << c.path;
    EXPECT_EQ(p->format, c.expected) << c.path;
  }
  std::unique_ptr<ZOLLUTParser> d(MakeLUTParser(ctx, ZOLFilePath(), kLUTFormat3dl));
  // These are the values a .3dl reader holds before any Parse call.
  EXPECT_EQ(d->size, 17);
  EXPECT_EQ(static_cast<ZOLLUTParser3dl*>(d.get())->largestOutputCode, 4095);
}

// ---- .3dl ------------------------------------------------------------------------------

TEST_F(LUTParserTest, ThreeDlShaperAndNodesAreTheFileCodesScaledTo16Bits) {
  // The same table is written with and without its mesh line. The numbers read must not differ,
  // only the mesh flag.
  for (bool mesh : {false, true}) {
    auto p = ParseOK(kLUTFormat3dl, luttest::Write3dl(mesh));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->dimensions, 3);
    ASSERT_EQ(p->size, 17);
    EXPECT_EQ(p->curveTable[0], 0);
    // The shaper holds 10-bit codes 64 apart, so entry 1 is 64 of 1023, about 4100 in 16 bits. The
    // last entry is 1023 itself rather than 1024, which is why it lands exactly on 65535.
    EXPECT_NEAR(p->curveTable[1], 64 * 65535.0 / 1023 + 0.5, 1.0);
    EXPECT_EQ(p->curveTable[16], 65535);
    EXPECT_EQ(static_cast<ZOLLUTParser3dl*>(p.get())->largestOutputCode, 4095);
    EXPECT_EQ(static_cast<ZOLLUTParserAutodesk3dl*>(p.get())->mesh, mesh);
    for (int r = 0; r < 17; ++r)
      for (int g = 0; g < 17; ++g)
        for (int b = 0; b < 17; ++b) {
          // The index below makes blue the fastest input. The expected value is first rounded to a
          // whole code of 4095, because the file stores integers, and only then scaled. Scaling
          // the exact fraction directly could differ by several 16-bit codes.
          const RGB v = NodeValue(17, r, g, b);
          for (int c = 0; c < 3; ++c)
            ASSERT_EQ(p->TableValue((r * 17 + g) * 17 + b, c),
                      Code16(double(std::lround(v.v[c] * 4095)), 4095))
                << r << " " << g << " " << b << " channel " << c;
        }
  }
}

TEST_F(LUTParserTest, ThreeDlFractionShaperSwitchesShaperAndNodesToFractions) {
  std::string t = "0 0.5 1\n";
  // Three shaper values mean a grid of 3, hence 27 triples.
  for (int k = 0; k < 27; ++k) t += "0.25 0.5 1\n";
  auto p = ParseOK(kLUTFormat3dl, t);
  ASSERT_TRUE(p);
  EXPECT_TRUE(static_cast<ZOLLUTParserAutodesk3dl*>(p.get())->fraction);
  EXPECT_EQ(p->size, 3);
  // 0.5 x 65535 is 32767.5, which rounds up to 32768. In the same way 0.25 gives 16383.75 and so
  // 16384.
  EXPECT_EQ(p->curveTable[1], 32768);
  EXPECT_EQ(p->TableValue(26, 0), 16384);
  EXPECT_EQ(p->TableValue(26, 2), 65535);
}

TEST_F(LUTParserTest, ThreeDlFoundryShaperGivesTheLargestInputAndOutputCode) {
  // A shaper reaching 4095 is accepted here because of the Foundry comment. Without such a comment
  // a shaper value of 1024 is already refused, as a row of the refusal table shows.
  std::string t = "# Foundry LUT\n0 2047 4095\n";
  for (int k = 0; k < 27; ++k) t += "0 2048 4095\n";
  auto p = ParseOK(kLUTFormat3dl, t);
  ASSERT_TRUE(p);
  EXPECT_EQ(static_cast<ZOLLUTParser3dl*>(p.get())->largestOutputCode, 4095);
  EXPECT_NEAR(p->curveTable[1], 2047 * 65535.0 / 4095, 1.0);
  EXPECT_EQ(p->TableValue(0, 1), Code16(2048, 4095));
}

// The same text goes to both .3dl dialects. The first must refuse it, and the second accepts it
// only while the leading comment line is present.
TEST_F(LUTParserTest, ScratchFilesBelongToTheSecondDialectOnly) {
  const std::string scratch = luttest::Write3dlScratch();
  EXPECT_EQ(StatusOf(kLUTFormat3dl, scratch), kErrParm);
  auto p = ParseOK(kLUTFormat3dls, scratch);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->size, 16);
  EXPECT_EQ(static_cast<ZOLLUTParser3dl*>(p.get())->largestOutputCode, 4095);
  EXPECT_EQ(p->curveTable[15], 65535);
  // Three different coordinates are used so that swapped axes would select another node: (3 x 16 +
  // 7) x 16 + 11 is 891.
  const RGB v = NodeValue(16, 3, 7, 11);
  EXPECT_EQ(p->TableValue((3 * 16 + 7) * 16 + 11, 1), Code16(double(std::lround(v.v[1] * 4095)), 4095));
  // Without its comment the second dialect is not recognised.
  EXPECT_EQ(StatusOf(kLUTFormat3dls, scratch.substr(scratch.find('\n') + 1)), kErrParm);
}

// ---- .cube -----------------------------------------------------------------------------

TEST_F(LUTParserTest, CubeNodesFollowTheOptions) {
  // Node (r, g, b) of the file, first input fastest; lpo 100 turns it to the table's order,
  // lto 100 reverses the channels.
  const std::string t = luttest::WriteCube3D(5);
  // Both options are tried at 0 and 100 in each combination, which shows that node order and
  // channel order are changed independently.
  struct Case {
    uint32_t lpo, lto;
  } cases[] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
  for (const Case& c : cases) {
    auto p = ParseOK(kLUTFormatCube, t, c.lpo, c.lto);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->valueMinimum, 0.0);
    EXPECT_EQ(p->valueMaximum, 1.0);
    const int r = 1, g = 2, b = 4;
    // With r = 1, g = 2, b = 4 the file place is (4 x 5 + 2) x 5 + 1 = 111, while the table order
    // gives (1 x 5 + 2) x 5 + 4 = 39. The two indices differ, so a reader that ignored lpo would
    // fail.
    const uint64_t k = (b * 5 + g) * 5 + r;  // the triple's place in the file
    const uint64_t node = c.lpo ? uint64_t((r * 5 + g) * 5 + b) : k;
    const RGB v = NodeValue(5, r, g, b);
    for (int i = 0; i < 3; ++i) {
      // With lto 100 the first value of a triple is stored in channel 2 and the last in channel 0.
      // The middle one stays in place.
      const int channel = c.lto ? 2 - i : i;
      // The tolerance allows the half code lost in rounding to 16 bits and a little more for the
      // decimals written in the text.
      EXPECT_NEAR(p->TableValue(node, channel), v.v[i] * 65535, 0.6)
          << "lpo " << c.lpo << " lto " << c.lto << " value " << i;
    }
  }
  // Values other than 0 and 100 are refused, not rounded to the nearer of the two.
  EXPECT_EQ(StatusOf(kLUTFormatCube, t, 50, 0), kErrParm);
  EXPECT_EQ(StatusOf(kLUTFormatCube, t, 0, 1), kErrParm);
}

TEST_F(LUTParserTest, CubeValueRangeWidensOnlyBeyondZeroToOne) {
  // The range starts as 0..1 and each end moves only when a value lies outside it. In the last row
  // the values run from -0.25 to 0.75, so the minimum drops while the maximum stays at 1.
  struct Case {
    double scale, offset, minimum, maximum;
  } cases[] = {
      {1.0, 0.0, 0.0, 1.0},
      {0.6, 0.2, 0.0, 1.0},   // 0.2..0.8 keeps [0, 1]
      {1.5, 0.0, 0.0, 1.5},
      {1.0, -0.25, -0.25, 1.0},
  };
  for (const Case& c : cases) {
    auto p = ParseOK(kLUTFormatCube, luttest::WriteCube3D(2, c.scale, c.offset));
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->valueMinimum, c.minimum, 1e-9) << c.scale << " " << c.offset;
    EXPECT_NEAR(p->valueMaximum, c.maximum, 1e-9) << c.scale << " " << c.offset;
    // The white node holds the largest value: its red code is scaled into the range.
    const double white = 1.0 * c.scale + c.offset;
    // Node 7 is (1, 1, 1) in a grid of 2, the same place in either node order. In the last row
    // white is 0.75, so its code is (0.75 + 0.25) / 1.25 = 0.8 of 65535, or 52428.
    EXPECT_NEAR(p->TableValue(7, 0), (white - c.minimum) / (c.maximum - c.minimum) * 65535, 0.6);
  }
}

TEST_F(LUTParserTest, CubeKeepsItsDomainAndMapsItOntoTheUnitRange) {
  auto p = ParseOK(kLUTFormatCube,
                   luttest::WriteCube3D(2, 1, 0, "DOMAIN_MIN -0.5 0 0.25\nDOMAIN_MAX 1.5 2 0.75\n"));
  ASSERT_TRUE(p);
  // These domain limits are exact in binary, so they can be compared without a tolerance.
  EXPECT_EQ(p->domainMinimum[0], -0.5);
  EXPECT_EQ(p->domainMaximum[1], 2.0);
  CLutTag tag(ctx, FourCC("mAB "), FourCC("A2B0"));
  tag.SetInputChannels(3);
  tag.SetOutputChannels(3);
  // The domain ends up in the tag as a linear map a x + b on each input, with a = 1 / (max - min)
  // and b = -min x a. Red runs from -0.5 to 1.5, giving 0.5 and 0.25. Blue runs from 0.25 to 0.75,
  // giving 2 and -0.5.
  p->FillLutTag(tag);
  // Red: a = 1 / 2, b = 0.25, as s15Fixed16 in a type-3 'para'.
  const uint8_t* red = tag.aCurves.blobs[0];
  // 32 bytes are a 12-byte header and five 4-byte parameters, so g, a and b sit at offsets 12, 16
  // and 20.
  ASSERT_EQ(tag.aCurves.sizes[0], 32u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(red), 4), "para");
  // The function type is a big-endian 16-bit number at bytes 8 and 9, so its low byte is the
  // second one.
  EXPECT_EQ(red[9], 3);
  // Joins four big-endian bytes and reinterprets them as signed, which the negative b of blue
  // needs. The result is the value times 65536, so 1.0 reads as 65536 and -0.5 as -32768.
  auto word = [](const uint8_t* b) { return int32_t(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]); };
  EXPECT_EQ(word(red + 12), 65536);        // g
  EXPECT_EQ(word(red + 16), 32768);        // a
  EXPECT_EQ(word(red + 20), 16384);        // b
  EXPECT_EQ(word(tag.aCurves.blobs[2] + 16), 131072);  // blue: a = 1 / 0.5
  EXPECT_EQ(word(tag.aCurves.blobs[2] + 20), -32768);  // blue: b = -0.5
}

TEST_F(LUTParserTest, Cube1DEntriesAndAFurtherSizeLineReplacesTheFirst) {
  // The 3-D size line is followed by a complete 1-D text. The later size line must replace both
  // the dimensions and the size, or the nine entries would be read as a grid of 2.
  auto p = ParseOK(kLUTFormatCube, "LUT_3D_SIZE 2\n" + luttest::WriteCube1D(9));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dimensions, 1);
  EXPECT_EQ(p->size, 9);
  // Entry 4 of 9 sits at input 4 / 8 = 0.5.
  EXPECT_NEAR(p->TableValue(4, 1), luttest::Curve(1, 0.5) * 65535, 0.6);
}

// ---- 1-D text --------------------------------------------------------------------------

TEST_F(LUTParserTest, OneDimensionalTextFillsChannelTwoFirst) {
  // The header gives three channels of four entries, and the values follow as one block for each
  // channel. The first block goes to channel 2 and the last to channel 0.
  auto p = ParseOK(kLUTFormat1dls, "LUT: 3 4\n0 1 2 3\n10 11 12 13\n20 21 22 40\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(static_cast<ZOLLUTParserDefacto1dl*>(p.get())->largestDataValue, 40);
  // The scale is the largest value found in the whole table, here 40, and not a fixed bit depth: 3
  // of 40 becomes 4915 and 13 of 40 becomes 21299.
  EXPECT_EQ(p->TableValue(3, 2), Code16(3, 40));
  EXPECT_EQ(p->TableValue(3, 1), Code16(13, 40));
  EXPECT_EQ(p->TableValue(3, 0), 65535);
  EXPECT_EQ(p->curveTable[1], 21845);  // the identity ramp: 1 x 65535 / 3
  // A file with one channel fills all three from the same values.
  auto one = ParseOK(kLUTFormat1dls, "LUT: 1 2\n0 1023\n");
  ASSERT_TRUE(one);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(one->TableValue(1, c), 65535);
}

// ---- .csp ------------------------------------------------------------------------------

TEST_F(LUTParserTest, CspRampPreLutResamplesTo1024EntriesAndKeepsItsValueRange) {
  auto p = ParseOK(kLUTFormatCsp, luttest::WriteCsp3D(3));
  ASSERT_TRUE(p);
  auto* csp = static_cast<ZOLLUTParserCsp*>(p.get());
  EXPECT_EQ(csp->resampleSize, 1024);
  EXPECT_EQ(csp->ResampledValue(0, 0), 0);
  EXPECT_EQ(csp->ResampledValue(1023, 2), 65535);
  // The ramp pre-LUT leaves its input unchanged, so entry 512 should hold its own position, about
  // 32800.
  EXPECT_NEAR(csp->ResampledValue(512, 1), 512.0 / 1023 * 65535, 1.0);
  // A table within 0.2..0.8 is scaled to its own range, unlike .cube and .look.
  std::string t = "CSPLUTV100\n1D\n";
  // The three pre-LUTs are two-point identities, so the table alone sets what is tested below.
  for (int c = 0; c < 3; ++c) t += "2\n0 1\n0 1\n";
  t += "2\n0.2 0.5 0.2\n0.8 0.5 0.6\n";
  auto q = ParseOK(kLUTFormatCsp, t);
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->valueMinimum, 0.2, 1e-9);
  EXPECT_NEAR(q->valueMaximum, 0.8, 1e-9);
  EXPECT_EQ(q->TableValue(0, 0), 0);
  EXPECT_EQ(q->TableValue(1, 0), 65535);
  // The value is 0.6 in a range of 0.2 to 0.8, so (0.6 - 0.2) / 0.6 is two thirds, or 43690.
  EXPECT_EQ(q->TableValue(1, 2), 43690);
}

TEST_F(LUTParserTest, CspNodesGoFromInputZeroFastestToTheTablesOrder) {
  auto p = ParseOK(kLUTFormatCsp, luttest::WriteCsp3D(4));
  ASSERT_TRUE(p);
  auto* csp = static_cast<ZOLLUTParserCsp*>(p.get());
  // In the file this node is triple (0 x 4 + 1) x 4 + 3 = 7, with input 0 fastest. It is looked up
  // below at (3 x 4 + 1) x 4 + 0 = 52.
  const RGB v = NodeValue(4, 3, 1, 0);  // r = 3, g = 1, b = 0
  // The stored codes are relative to the range found in the file, so the expected value has to be
  // mapped through the same range.
  const double range = csp->valueMaximum - csp->valueMinimum;
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(csp->Table3DValue((3 * 4 + 1) * 4 + 0, c), (v.v[c] - csp->valueMinimum) / range * 65535, 1.0);
}

TEST_F(LUTParserTest, CspLinesStartingWithABlankAreSkippedAndTheHeaderComesFirst) {
  std::string indented = luttest::WriteCsp3D(2);
  // The insertion lands just before the 3D keyword. If the indented 1D were obeyed instead of
  // skipped, the dimensions checked below would be 1.
  indented.insert(indented.find("3D"), " 1D\n\tBEGIN\n");
  auto p = ParseOK(kLUTFormatCsp, indented);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dimensions, 3);
  // 14 characters are the length of the CSPLUTV100 and 3D lines with their newlines. They are put
  // back in the opposite order, so the keyword comes before the header.
  EXPECT_EQ(StatusOf(kLUTFormatCsp, "3D\nCSPLUTV100\n" + luttest::WriteCsp3D(2).substr(14)), kErrParm);
  EXPECT_EQ(StatusOf(kLUTFormatCsp, "CSPLUTV100\nEND\n"), kErrParm);
}

TEST_F(LUTParserTest, CspManyFineFirstIntervalsResampleFiner) {
  // 201 pre-LUT points crowded into the first 1/2000 of the range, then one long step: the
  // first hundred intervals are narrower than 1/1023, so resampling goes finer.
  std::string in, out;
  // to_string keeps six decimals, so points 0.0000025 apart are written in steps of two or three
  // millionths. They still rise, and the last is 0.0005.
  for (int i = 0; i <= 200; ++i) {
    in += std::to_string(i / 400000.0) + " ";
    out += std::to_string(i / 400000.0) + " ";
  }
  // The count is 202: the 201 crowded points and the final 1. Inputs and outputs are the same
  // numbers, so the curve is an identity and only its spacing is unusual.
  std::string preLut = "202\n" + in + "1\n" + out + "1\n";
  // Channels 1 and 2 keep plain two-point ramps, so channel 0 alone must be enough to raise the
  // resample size.
  std::string t = "CSPLUTV100\n1D\n" + preLut + "2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 0 0\n1 1 1\n";
  auto p = ParseOK(kLUTFormatCsp, t);
  ASSERT_TRUE(p);
  EXPECT_GT(static_cast<ZOLLUTParserCsp*>(p.get())->resampleSize, 1024);
}

// ---- .look -----------------------------------------------------------------------------

TEST_F(LUTParserTest, LookValuesAreLittleEndianFloatBits) {
  // 1.0f has the bits 3F800000, and the file writes the lowest byte first.
  EXPECT_EQ(luttest::LookHex(1.0f), "0000803F");
  // Each value takes eight digits, so two entries of three values need 48. The second entry is
  // 1.0, 0.5 and 1.5. The quotes around the size and the data are part of the element text and
  // must be tolerated.
  std::string t = "<look><LUT1D><size>\"2\"</size><data>\"000000000000000000000000"
                  "0000803F0000003F0000C03F\"</data></LUT1D></look>";
  // A 1-D .look is read with lpo 0 and lto 100, while the 3-D tables in the next test need 100 for
  // both.
  auto p = ParseOK(kLUTFormatLook, t, 0, 100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dimensions, 1);
  EXPECT_EQ(p->valueMaximum, 1.5);  // 0000C03F
  EXPECT_EQ(p->TableValue(1, 0), 43690);  // 1.0 of 1.5
  EXPECT_EQ(p->TableValue(1, 1), 21845);  // 0.5 of 1.5
  EXPECT_EQ(p->TableValue(1, 2), 65535);
}

// Covers what a 3-D .look demands: both options at 100, and a grid no larger than the format
// allows, since 17 is refused here while 4 is read.
TEST_F(LUTParserTest, Look3DTableAndItsOptionsAndSizes) {
  const std::string t = luttest::WriteLook(4, 0);
  auto p = ParseOK(kLUTFormatLook, t, 100, 100);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->dimensions, 3);
  EXPECT_EQ(p->size, 4);
  const RGB v = NodeValue(4, 2, 0, 3);
  // The node (2, 0, 3) is at (2 x 4 + 0) x 4 + 3 = 35, with blue fastest.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p->TableValue((2 * 4 + 0) * 4 + 3, c), v.v[c] * 65535, 0.6);
  EXPECT_EQ(StatusOf(kLUTFormatLook, t, 0, 0), kErrParm);
  EXPECT_EQ(StatusOf(kLUTFormatLook, t, 0, 100), kErrParm);
  EXPECT_EQ(StatusOf(kLUTFormatLook, luttest::WriteLook(17, 0), 100, 100), kErrParm);
  // When a file carries both tables, the 1-D one of 17 entries is what the reader ends up with.
  // That size is fine for a curve although it is refused for a grid.
  auto both = ParseOK(kLUTFormatLook, luttest::WriteLook(2, 17), 100, 100);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->dimensions, 1);
  EXPECT_EQ(both->size, 17);
  EXPECT_EQ(StatusOf(kLUTFormatLook, "<look><LUT><size>2</size><data>00", 100, 100), kErrParm);
}

// ---- refusals and the faults they guard against ----------------------------------------

// n values of 0, each with its separator.
std::string Zeros(int n) {
  std::string t;
  // Callers choose n to fit the shaper they write: two shaper values need 2 x 2 x 2 triples, so 24
  // zeros, and a grid of 3 needs 81.
  for (int i = 0; i < n; ++i) t += "0 ";
  return t;
}

// Puts v in the first channel of the last entry of an otherwise valid 1-D table, so a refusal can
// only come from v. With "1" it also serves as a valid ending after domain lines.
std::string Cube2WithValue(const char* v) {
  return std::string("LUT_1D_SIZE 2\n0 0 0\n") + v + " 1 1\n";
}

// Replaces the pre-LUT of channel 0 and the table, and keeps two-point ramps for channels 1 and 2.
// The caller's strings must bring their own counts and newlines.
std::string CspWith(const char* preLut0, const char* table) {
  return std::string("CSPLUTV100\n1D\n") + preLut0 + "2\n0 1\n0 1\n2\n0 1\n0 1\n" + table;
}

TEST_F(LUTParserTest, RefusesWhatNoReaderAccepts) {
  // Some rows turn on exact numbers. Two .look entries hold 2 x 3 x 8 = 48 digits, so 49 is one
  // too many. -3e38 and 3e38 each fit a float, but their difference of 6e38 does not. 0000807F is
  // the bit pattern of infinity and 0000C07F of a NaN, low byte first.
  struct Case {
    const char* what;
    uint32_t format;
    std::string text;
    // Rows that leave the options out use 0. The .look rows give the options their table type
    // needs, so that the text and not the options causes the refusal.
    uint32_t lpo = 0, lto = 0;
  } cases[] = {
      // counts below 2, negative ones too
      {"cube 3-D size 1", kLUTFormatCube, "LUT_3D_SIZE 1\n0 0 0\n"},
      {"cube 1-D size 0", kLUTFormatCube, "LUT_1D_SIZE 0\n0 0 0\n"},
      {"cube 1-D size -3", kLUTFormatCube, "LUT_1D_SIZE -3\n0 0 0\n"},
      {"1dl one entry", kLUTFormat1dls, "LUT: 1 1\n5\n"},
      {"3dl one shaper value", kLUTFormat3dl, "512\n0 0 0\n"},
      {"3dls one shaper value", kLUTFormat3dls, "#SCRATCH\n4095\n0 0 0\n"},
      {"csp pre-LUT of one", kLUTFormatCsp, CspWith("1\n0\n0\n", "2\n0 0 0\n1 1 1\n")},
      {"csp pre-LUT of -1", kLUTFormatCsp, CspWith("-1\n", "2\n0 0 0\n1 1 1\n")},
      {"csp 1-D size 1", kLUTFormatCsp, CspWith("2\n0 1\n0 1\n", "1\n0 0 0\n")},
      {"csp grid of 1", kLUTFormatCsp,
       "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n2 1 2\n" + std::string(60, '0')},
      {"look 1-D size 1", kLUTFormatLook,
       "<look><LUT1D><size>1</size><data>0000803F0000803F0000803F</data></LUT1D></look>", 0, 100},
      {"look without digits", kLUTFormatLook, "<look><LUT></LUT></look>", 100, 100},
      // tables larger than the text could fill
      {"cube size 2000 in a short text", kLUTFormatCube, "LUT_3D_SIZE 2000\n0 0 0\n"},
      {"1dl 65535 entries in a short text", kLUTFormat1dls, "LUT: 3 65535\n0 1 2\n"},
      {"csp pre-LUT of 10^8", kLUTFormatCsp, CspWith("100000000\n0 1\n0 1\n", "2\n0 0 0\n1 1 1\n")},
      {"csp grid 1000^3", kLUTFormatCsp,
       "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n1000 1000 1000\n0 0 0\n"},
      {"csp grid overflowing 32 bits", kLUTFormatCsp,
       "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n2000000 2000000 2000000\n0\n"},
      {"look size 64 in a short text", kLUTFormatLook,
       "<look><LUT><size>64</size><data>0000803F</data></LUT></look>", 100, 100},
      // divisions
      {"3dl Foundry shaper of zeros", kLUTFormat3dl, "# Foundry\n0 0\n" + Zeros(24)},
      {"3dls largest code 0", kLUTFormat3dls, "#SCRATCH\n0 0\n0 0 0\n"},
      {"1dl table of zeros", kLUTFormat1dls, "LUT: 1 2\n0 0\n"},
      {"csp equal pre-LUT inputs", kLUTFormatCsp, CspWith("2\n0.5 0.5\n0 1\n", "2\n0 0 0\n1 1 1\n")},
      {"csp one value only", kLUTFormatCsp, CspWith("2\n0 1\n0 1\n", "2\n0.5 0.5 0.5\n0.5 0.5 0.5\n")},
      // values that are not finite
      {"cube nan", kLUTFormatCube, Cube2WithValue("nan")},
      {"cube -inf", kLUTFormatCube, Cube2WithValue("-inf")},
      {"cube 1e999", kLUTFormatCube, Cube2WithValue("1e999")},
      {"cube domain inf", kLUTFormatCube, "DOMAIN_MAX inf 1 1\n" + Cube2WithValue("1")},
      {"3dl shaper inf", kLUTFormat3dl, "0 0.5 inf\n"},
      {"csp float overflow", kLUTFormatCsp, CspWith("2\n0 1e40\n0 1\n", "2\n0 0 0\n1 1 1\n")},
      {"csp pre-LUT extremes too far apart", kLUTFormatCsp,
       CspWith("2\n-3e38 3e38\n0 1\n", "2\n0 0 0\n1 1 1\n")},
      {"3dl Foundry shaper below zero", kLUTFormat3dl, "# Foundry\n-5 -3\n" + Zeros(24)},
      {"look infinity", kLUTFormatLook,
       "<look><LUT1D><size>2</size><data>000000000000000000000000"
       "0000807F0000803F0000803F</data></LUT1D></look>", 0, 100},
      {"look nan", kLUTFormatLook,
       "<look><LUT1D><size>2</size><data>000000000000000000000000"
       "0000C07F0000803F0000803F</data></LUT1D></look>", 0, 100},
      // .look digits with no place
      {"look digits beyond the size", kLUTFormatLook,
       "<look><LUT1D><size>2</size><data>" + std::string(49, '0') + "</data></LUT1D></look>", 0, 100},
      {"look digits before the size", kLUTFormatLook,
       "<look><LUT1D><data>" + std::string(48, '0') + "</data><size>2</size></LUT1D></look>", 0, 100},
      {"look nested LUT", kLUTFormatLook, "<look><LUT><LUT></LUT></LUT></look>", 100, 100},
      {"look XML error", kLUTFormatLook, "<look><LUT>", 100, 100},
      // syntax of the formats
      {"3dl option", kLUTFormat3dl, "0 1023\n" + Zeros(24), 100, 0},
      {"3dl mesh count", kLUTFormat3dl, "Mesh 4 12\n0 512 1023\n0 0 0\n"},
      {"3dl mesh out of range", kLUTFormat3dl, "Mesh 7 12\n"},
      {"3dl mesh after the shaper", kLUTFormat3dl, "0 1023\nMesh 1 12\n" + Zeros(81)},
      {"3dl code above 4095", kLUTFormat3dl, "0 1023\n4096 " + Zeros(23)},
      {"3dl shaper above 1023", kLUTFormat3dl, "0 1024\n" + Zeros(24)},
      {"3dl keyword", kLUTFormat3dl, "LUT8\n0 1023\n"},
      {"cube keyword", kLUTFormatCube, "LUT_3D_INPUT_RANGE 0 1\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n"},
      {"cube table before size", kLUTFormatCube, "0 0 0\n1 1 1\n"},
      {"cube too few values", kLUTFormatCube, "LUT_1D_SIZE 2\n0 0 0\n1 1\n"},
      {"cube empty domain", kLUTFormatCube, "DOMAIN_MIN 1 0 0\n" + Cube2WithValue("1")},
      {"1dl without header", kLUTFormat1dls, "0 1\n"},
      {"1dl channel count", kLUTFormat1dls, "LUT: 2 2\n0 1 0 1\n"},
      {"csp keyword", kLUTFormatCsp, "CSPLUTV100\n3D\nLUT\n"},
      {"csp digits before 3D", kLUTFormatCsp, "CSPLUTV100\n2\n"},
      {"csp descending channel 0", kLUTFormatCsp, CspWith("2\n1 0\n0 1\n", "2\n0 0 0\n1 1 1\n")},
      {"empty text", kLUTFormatCube, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusOf(c.format, c.text, c.lpo, c.lto), kErrParm) << c.what;
    // The text must be refused before memory is taken for the size it claims. A grid of 2000 would
    // mean 24 billion values, while the limit here is 1 MiB.
    EXPECT_LT(alloc.maxSize, 1u << 20) << c.what << ": a table sized by the file's claim";
  }
}

TEST_F(LUTParserTest, ReadsOnlyTheGivenLength) {
  const std::string t = "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n";
  std::unique_ptr<ZOLLUTParser> p(MakeLUTParser(ctx, ZOLFilePath(), kLUTFormatCube));
  // Leaving off the last three bytes removes the sixth value. It is still in memory just past the
  // given length, so a reader that ran on would find it and wrongly succeed. Parse is called
  // directly because the fixture's helpers pass the full size.
  EXPECT_EQ(CodeOf([&] { p->Parse(reinterpret_cast<const uint8_t*>(t.data()), t.size() - 3, 0, 0); }),
            kErrParm);
}

TEST_F(LUTParserTest, CspPreLutOutputsBeyondTheUnitRangeClampInsteadOfWrapping) {
  // The outputs run from -0.5 to 1.5, so both ends of the resampled curve fall outside what 16
  // bits can hold.
  auto p = ParseOK(kLUTFormatCsp, CspWith("2\n0 1\n-0.5 1.5\n", "2\n0 0 0\n1 1 1\n"));
  ASSERT_TRUE(p);
  auto* csp = static_cast<ZOLLUTParserCsp*>(p.get());
  EXPECT_EQ(csp->ResampledValue(0, 0), 0);         // -0.5: not the low bits of -32767
  EXPECT_EQ(csp->ResampledValue(1023, 0), 65535);  // 1.5: not 98302 - 65536
  EXPECT_NEAR(csp->ResampledValue(511, 0), 32703, 1);  // inside: 511/1023 x 2 - 0.5
  // An input past the end of the pre-LUT is refused, unlike an output out of range, which is
  // clamped.
  EXPECT_EQ(CodeOf([&] { csp->InterpolateCspPreLut(0, 1.5); }), kErrParm);
}

TEST_F(LUTParserTest, CspPreLutStepsHoldTheLowerEntryInsteadOfDividingByZero) {
  // Two entries of one input: the interval between them has no width.
  auto p = ParseOK(kLUTFormatCsp, CspWith("3\n0.5 0.5 1\n0.1 0.3 1\n", "2\n0 0 0\n1 1 1\n"));
  ASSERT_TRUE(p);
  auto* csp = static_cast<ZOLLUTParserCsp*>(p.get());
  // Position 0 falls on the interval from 0.5 to 0.5, where interpolation would divide zero by
  // zero. The lower entry's output is returned as it stands, so 0.1 and not 0.3, and an exact
  // float comparison is possible.
  EXPECT_EQ(csp->InterpolateCspPreLut(0, 0.0), 0.1f);
  EXPECT_EQ(csp->ResampledValue(0, 0), 6554);  // 0.1 x 65535, not a NaN's code
}

TEST_F(LUTParserTest, CurveMapsThatS15Fixed16CannotHoldAreRefused) {
  // Parse accepts this narrow domain, because its limits are valid in themselves. The slope 1 /
  // 0.00001 is too large only for the tag, whose s15Fixed16 numbers stop just below 32768, so the
  // refusal comes from FillLutTag.
  auto p = ParseOK(kLUTFormatCube, "DOMAIN_MIN 0 0 0\nDOMAIN_MAX 0.00001 1 1\n" + Cube2WithValue("1"));
  ASSERT_TRUE(p);
  CLutTag tag(ctx, FourCC("mAB "), FourCC("A2B0"));
  tag.SetInputChannels(3);
  EXPECT_EQ(CodeOf([&] { p->FillLutTag(tag); }), kErrParm);  // a = 100000
  // The same limit reached from a pre-LUT: inputs spanning 0.00002 need a slope of 50000.
  auto q = ParseOK(kLUTFormatCsp, CspWith("2\n0 0.00002\n0 1\n", "2\n0 0 0\n1 1 1\n"));
  ASSERT_TRUE(q);
  CLutTag other(ctx, FourCC("mAB "), FourCC("A2B0"));
  other.SetOutputChannels(3);
  EXPECT_EQ(CodeOf([&] { q->FillLutTag(other); }), kErrParm);  // a = 50000
}

// ---- the number scanner ----------------------------------------------------------------

TEST(LUTTextStreamTest, ReadsNumbersLikeAStreamInTheCLocale) {
  // A read takes the longest prefix that is a number and leaves the rest for the next read. So
  // "1e" gives 1 and leaves the e, "0x10" is a decimal 0 followed by x10, and a comma ends the
  // number. 1e-400 is too small for a double and is accepted as 0, while 1e309 below is refused as
  // too large.
  struct Case {
    const char* text;
    bool ok;
    double value;
    const char* rest;  // what the next word read finds
  } cases[] = {
      {"  \n\t1.5abc", true, 1.5, "abc"}, {"+3", true, 3, ""},      {"-0.25e1 x", true, -2.5, "x"},
      {".5", true, 0.5, ""},              {"5.", true, 5, ""},      {"1e", true, 1, "e"},
      {"1e-400", true, 0, ""},            {"abc", false, 0, ""},    {"-", false, 0, ""},
      {"0x10", true, 0, "x10"},           {"1,5", true, 1, ",5"},
  };
  for (const Case& c : cases) {
    LUTTextStream s{std::string_view(c.text)};
    // -1 is not expected by any row, so a read that reported success without storing a value would
    // be noticed.
    double v = -1;
    ASSERT_EQ(s.ReadDouble(&v), c.ok) << c.text;
    if (!c.ok) {
      // Text that is not a number only makes the read return false and marks the stream as failed.
      // The row ends there, since further reads from a failed stream fail too.
      EXPECT_TRUE(s.Failed());
      continue;
    }
    EXPECT_EQ(v, c.value) << c.text;
    char word[LUTTextStream::kWordSize];
    s.ReadLUTToken(word);
    EXPECT_STREQ(word, c.rest) << c.text;
  }
  // These throw 'parm' instead of returning false, because the text is a number that the type
  // cannot hold or that is not finite. Most of the integer rows are one step past a limit, such as
  // 65536 for 16 bits, and 4e38 fits a double but not a float.
  struct Refused {
    const char* text;
    int type;  // 0 double, 1 float, 2 int, 3 u16, 4 u32
  } refused[] = {{"nan", 0}, {"-Inf", 0}, {"infinity", 1}, {"1e309", 0}, {"4e38", 1},
                 {"2147483648", 2}, {"-2147483649", 2}, {"65536", 3}, {"4294967296", 4},
                 {"99999999999999999999999", 4}};
  for (const Refused& r : refused) {
    LUTTextStream s{std::string_view(r.text)};
    // The results are left unset because only the thrown code is looked at.
    double d;
    float f;
    int32_t i;
    uint16_t u16;
    uint32_t u32;
    const uint32_t code = CodeOf([&] {
      switch (r.type) {
        case 0: s.ReadDouble(&d); break;
        case 1: s.ReadFloat(&f); break;
        case 2: s.ReadInt(&i); break;
        case 3: s.ReadU16(&u16); break;
        default: s.ReadU32(&u32); break;
      }
    });
    EXPECT_EQ(code, kErrParm) << r.text;
  }
  LUTTextStream negative{std::string_view("-1")};
  uint16_t u = 0;
  EXPECT_FALSE(negative.ReadU16(&u));  // no sign for unsigned values
  int32_t i = 0;
  // "-1" is a valid signed number, so this read fails only because of the earlier failure.
  EXPECT_FALSE(negative.ReadInt(&i));  // a failed stream stays failed
  // Clear removes the failed state and the sign is still there to be read, so the refused unsigned
  // read did not use up the text.
  negative.Clear();
  EXPECT_TRUE(negative.ReadInt(&i));
  EXPECT_EQ(i, -1);
}

}  // namespace
