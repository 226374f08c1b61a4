// The written PostScript read back by an outside interpreter: Ghostscript parses the strings,
// numbers, procedures, matrices and table data, runs the procedures, accepts colour spaces made
// of the entries and builds a rendering dictionary of them. Skipped when Ghostscript is not
// installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/string.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/ghostscript_oracle.h"
#include "support/profile_bytes.h"
#include "transform/postscript/postscript_buffer.h"
#include "transform/postscript/postscript_writers.h"
#include "transform/steps/md_table.h"
#include "transform/steps/table_1d.h"

namespace zol {
namespace {

namespace gs = zoltest::gs;

// Prints the bytes of the string on top of the stack as numbers, then a line feed.
constexpr const char* kShowBytes = "/showbytes { { =only ( ) print } forall (\\n) print } def\n";

// getline drops each line feed and adds nothing after the last one, so "a\nb\n" gives two entries.
// The tests rely on that when they compare the entry count with the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Fixture that writes PostScript with the library, hands it to the interpreter as part of a
// program and keeps the steps used for that alive until teardown.
class PostScriptReadBack : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp here, before the base class has set anything up, and the test
    // body is then not run.
    if (!gs::Available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
    ContextTest::SetUp();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skip in SetUp. ctx is still null then, and there is
    // nothing to take down.
    if (!ctx) return;
    // The steps were created with ctx, so they have to go before the base class tears it down.
    owned.clear();
    ContextTest::TearDown();
  }

  // Text of a writing into a large buffer.
  static std::string Written(const std::function<void(PostScriptBuffer&)>& w) {
    std::vector<uint8_t> bytes(1u << 20);
    PostScriptBuffer buffer(bytes.data(), uint32_t(bytes.size()));
    // A writer reports trouble by an error code that CodeOf catches. The check is not fatal, so
    // whatever was written up to that point is still returned.
    const uint32_t code = zoltest::CodeOf([&] { w(buffer); });
    EXPECT_EQ(code, 0u) << "the writing failed";
    // The length comes from the buffer and not from a terminator, so a zero byte in the text does
    // not cut it short.
    return std::string(reinterpret_cast<char*>(bytes.data()), size_t(buffer.Length()));
  }

  // Runs the program; fails the test when the interpreter reports an error.
  static std::string Interpret(const std::string& program) {
    const gs::Result r = gs::Run(program);
    // The output is returned even after a failure, so callers assert the number of lines or values
    // before they index into them.
    EXPECT_EQ(r.status, 0) << "Ghostscript refused the program:\n" << r.out << "\n---\n" << program;
    return r.out;
  }

  // Takes ownership of the step and returns the same pointer with its concrete type. The pointer
  // is good until TearDown clears the list.
  template <class T>
  T* Own(T* step) {
    owned.emplace_back(step);
    return step;
  }
  // A sampled curve with y = x * x. Its 2049 entries run from 0 to 2048 inclusive, so entry 1024
  // stands for x = 0.5 and holds 0.25.
  const ICCStepSmall1DTable* Square() {
    auto* t = Own(NewStep<ICCStepSmall1DTable>(ctx, 0u, curvetype::Sampled));
    for (uint32_t i = 0; i <= 2048; ++i) t->SetValue(i, (i / 2048.0) * (i / 2048.0));
    return t;
  }
  // Builds a 16-bit grid and copies its values to entries, in grid order, as the expectation to
  // compare with. What entries held before is discarded.
  const ICCStepMDTable* Grid(std::vector<uint32_t> points, uint32_t outputs,
                             std::vector<uint16_t>* entries) {
    auto* t = Own(NewStep<ICCStepMDTable>(ctx, uint8_t(0)));
    // The layout comes first because it fixes how much AllocateData has to provide. The two colour
    // signatures stay RGB and Lab whatever the number of channels.
    t->SetLayout(opcode::CLUT, FourCC("RGB "), FourCC("Lab "), uint32_t(points.size()), outputs,
                 points.data());
    t->AllocateData();
    auto* g = static_cast<uint16_t*>(t->Data());
    const uint32_t n = t->GridPointCount() * outputs;
    entries->clear();
    for (uint32_t i = 0; i < n; ++i) {
      // The multiplier scatters the values over the 16-bit range: 13, 7932, 15851 and so on,
      // wrapping at entry 9 to 5748. Neighbours differ widely, so a swapped or shifted entry shows
      // up.
      g[i] = uint16_t((i * 7919u + 13u) % 65536u);
      entries->push_back(g[i]);
    }
    return t;
  }

  std::vector<std::unique_ptr<ICCEngineStep>> owned;
};

// x^2 on 0..1, clamped outside: what the lookup procedure of Square() must compute, within the
// 5-decimal samples and the interpolation over 256 intervals.
double SquareClamped(double x) {
  // The clamp matches the procedure, which returns its first sample below 0 and its last one above
  // 1.
  x = std::clamp(x, 0.0, 1.0);
  return x * x;
}
// Linear interpolation of x * x over steps of 1/256 is off by at most 1/262144, about 4e-6, and
// rounding to five decimals adds up to 5e-6. The rest leaves room for single-precision arithmetic
// and six-digit printing.
constexpr double kCurveTolerance = 2e-5;

TEST_F(PostScriptReadBack, StringsReadBackAsTheirBytes) {
  // Unbalanced parentheses and backslashes would end or change a PostScript string if they were
  // written as they are; the third text would even run an operator. The last one needs its
  // explicit length because it starts with a zero byte.
  std::vector<std::string> texts = {
      "a(b", "a(b)", ") exec (", "a\\b", "((()", "f((x) y)", std::string("\0\n\r\t", 4)};
  std::string all;
  // One more string holds each byte value from 0 to 255 once.
  for (int b = 0; b < 256; ++b) all += char(b);
  texts.push_back(all);
  std::string program = kShowBytes;
  for (const std::string& t : texts)
    program += Written([&](PostScriptBuffer& b) {
                 b.WriteString(reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size()));
               }) +
               " showbytes\n";
  const std::vector<std::string> lines = Lines(Interpret(program));
  ASSERT_EQ(lines.size(), texts.size());
  for (size_t k = 0; k < texts.size(); ++k) {
    const std::vector<double> bytes = gs::Numbers(lines[k]);
    ASSERT_EQ(bytes.size(), texts[k].size()) << "string " << k;
    // The cast to uint8_t comes before the one to double because char may be signed: byte 200
    // would otherwise be compared as -56.
    for (size_t i = 0; i < bytes.size(); ++i)
      EXPECT_EQ(bytes[i], double(uint8_t(texts[k][i]))) << "string " << k << " byte " << i;
  }
}

TEST_F(PostScriptReadBack, NumbersReadBackAsTheirValues) {
  // The values cover both signs, numbers too large for a PostScript integer, and two tiny ones on
  // either side of the point where the writer gives 0.
  const double values[] = {0.5,  1.25, -1e-10, 1.999969482421875, 1800000000.5, 1e20,
                           -2.5, 0.0,  1e-11,  0.12345678905,     100.0,        -0.0};
  std::string program = "[";
  for (double v : values) program += Written([&](PostScriptBuffer& b) { b.WriteReal(v); }) + " ";
  program += "] { = } forall\n";
  const std::vector<double> read = gs::Numbers(Interpret(program));
  ASSERT_EQ(read.size(), std::size(values));
  for (size_t i = 0; i < read.size(); ++i) {
    // Ten decimals are written, so anything below half a unit of the tenth, 5e-11, reads back as
    // 0: 1e-11 vanishes while -1e-10 survives.
    const double expected = std::fabs(values[i]) < 5e-11 ? 0.0 : values[i];
    // The interpreter holds single-precision reals and prints six digits.
    EXPECT_NEAR(read[i], expected, 5e-6 * std::fabs(expected) + 1e-15) << values[i];
  }
}

TEST_F(PostScriptReadBack, TheCurveProcedureInterpolatesTheCurve) {
  const ICCStepSmall1DTable* square = Square();
  // The first and last inputs lie outside 0..1 and test the clamping. 0.001 and 0.999 fall inside
  // the first and last of the 256 intervals, and 0.5 hits sample 128 exactly.
  const double xs[] = {-0.5, 0, 0.001, 0.1, 0.37, 0.5, 0.77, 0.999, 1, 1.5};
  std::string program =
      "/c {" + Written([&](PostScriptBuffer& b) { square->WritePostScript(b); }) + "} bind def\n[";
  // to_string keeps six decimals, which is enough to write these inputs without loss.
  for (double x : xs) program += std::to_string(x) + " ";
  program += "] { c = } forall\n";
  const std::vector<double> ys = gs::Numbers(Interpret(program));
  ASSERT_EQ(ys.size(), std::size(xs));
  for (size_t i = 0; i < ys.size(); ++i)
    EXPECT_NEAR(ys[i], SquareClamped(xs[i]), kCurveTolerance) << "x = " << xs[i];
}

TEST_F(PostScriptReadBack, DecodeAndEncodeProceduresComputeTheirFormulas) {
  const ICCStepSmall1DTable* square = Square();
  // Decode computes curve((x + offset) * scale), while Encode computes curve(x) + offset. Channels
  // 1 and 2 of the decode arrays are equal, so the second of them is written as a dup of the first
  // and is run in that form too.
  const double decodeOffsets[3] = {0, 0.1, 0.1};
  const double decodeScales[3] = {2, 0.5, 0.5};
  const ICCStep1DTable* decodeCurves[3] = {square, nullptr, nullptr};
  const double encodeOffsets[3] = {0, 0.25, -0.125};
  const ICCStep1DTable* encodeCurves[3] = {square, nullptr, square};
  const ICCStep1DTable* single[1] = {square};
  const double singleOffset[1] = {-0.25};
  const double singleScale[1] = {4};

  // The name and the new dictionary stay on the stack. Each entry is written as dup, key, value,
  // put, which leaves the dictionary on top for the next entry and finally for def.
  std::string program = "/d 20 dict\n";
  program += Written([&](PostScriptBuffer& b) {
    WriteDecodeProcs(b, "ABC", decodeOffsets, decodeScales, decodeCurves);
    WriteEncodeProcs(b, "LMN", encodeCurves, encodeOffsets);
    WriteDecodeProcs(b, "A", singleOffset, singleScale, single);
  });
  program += "def\n";
  const double xs[] = {0, 0.2, 0.45, 0.6, 1};
  std::string inputs = "[";
  for (double x : xs) inputs += std::to_string(x) + " ";
  inputs += "]";
  for (int i = 0; i < 3; ++i) {
    // forall pushes one input, then the procedure is fetched on top of it and run. Decode and
    // Encode alternate by channel, which fixes the order of the results.
    program += inputs + " { d /DecodeABC get " + std::to_string(i) + " get exec = } forall\n";
    program += inputs + " { d /EncodeLMN get " + std::to_string(i) + " get exec = } forall\n";
  }
  // DecodeA is a single procedure and not an array, so no index is taken here.
  program += inputs + " { d /DecodeA get exec = } forall\n";
  program +=
      "d /RangeABC get { = } forall d /RangeLMN get { = } forall d /RangeA get { = } forall\n";

  const std::vector<double> out = gs::Numbers(Interpret(program));
  const size_t n = std::size(xs);
  // Seven batches of five results come first, then six numbers for RangeABC, six for RangeLMN and
  // two for RangeA: 49 in all.
  ASSERT_EQ(out.size(), 7 * n + 6 + 6 + 2);
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < n; ++k) {
      const double x = xs[k];
      const double decoded = (x + decodeOffsets[i]) * decodeScales[i];
      const double d = decodeCurves[i] ? SquareClamped(decoded) : decoded;
      const double e = (encodeCurves[i] ? SquareClamped(x) : x) + encodeOffsets[i];
      // Batch 2 * i holds Decode and batch 2 * i + 1 holds Encode of channel i. For i = 1 and k =
      // 2 these are results 12 and 17.
      EXPECT_NEAR(out[2 * i * n + k], d, kCurveTolerance) << "Decode " << i << " at " << x;
      EXPECT_NEAR(out[(2 * i + 1) * n + k], e, kCurveTolerance) << "Encode " << i << " at " << x;
    }
  }
  for (size_t k = 0; k < n; ++k)
    EXPECT_NEAR(out[6 * n + k], SquareClamped((xs[k] - 0.25) * 4), kCurveTolerance) << xs[k];
  // A decode range runs from -offset to 1/scale - offset but is never narrower than 0..1. Offset
  // 0.1 with scale 0.5 gives -0.1 to 1.9, while scale 2 would end at 0.5 and is widened to 1.
  const double ranges[] = {0, 1, -0.1, 1.9, -0.1, 1.9, 0, 1, 0, 1.25, -0.125, 1, 0, 1};
  for (size_t k = 0; k < std::size(ranges); ++k)
    EXPECT_NEAR(out[7 * n + k], ranges[k], 1e-6) << "range value " << k;
}

TEST_F(PostScriptReadBack, TableDataReadsBackAsItsGridBytes) {
  std::vector<uint16_t> three, four;
  const ICCStepMDTable* t3 = Grid({3, 2, 7}, 3, &three);  // 42-byte strings: a line break each
  // Four inputs nest one level deeper: two arrays of three strings, each with 2 * 2 * 4 = 16
  // bytes.
  const ICCStepMDTable* t4 = Grid({2, 3, 2, 2}, 4, &four);
  std::string program = kShowBytes;
  // The writer gives the grid sizes and then the array of strings, so the brackets around it make
  // an array whose element 3, after three sizes, is the data.
  program += "/t3 [" + Written([&](PostScriptBuffer& b) { WriteTableData(b, *t3); }) + "] def\n";
  program += "/t4 [" + Written([&](PostScriptBuffer& b) { WriteTableData(b, *t4); }) + "] def\n";
  program += "t3 0 get =only ( ) print t3 1 get =only ( ) print t3 2 get = t3 3 get length =\n";
  program += "t3 3 get { showbytes } forall\n";
  // Here forall leaves a space after the last size as well, which is why the expected line ends in
  // one.
  program += "t4 0 4 getinterval { =only ( ) print } forall (\\n) print t4 4 get length =\n";
  program += "t4 4 get { { showbytes } forall } forall\n";
  const std::vector<std::string> lines = Lines(Interpret(program));
  ASSERT_EQ(lines.size(), 2u + 3u + 2u + 6u);
  EXPECT_EQ(lines[0], "3 2 7");
  EXPECT_EQ(lines[1], "3");
  std::vector<double> bytes3, bytes4;
  for (int k = 2; k < 5; ++k) {
    const std::vector<double> b = gs::Numbers(lines[k]);
    EXPECT_EQ(b.size(), 42u) << "string " << k - 2;
    bytes3.insert(bytes3.end(), b.begin(), b.end());
  }
  EXPECT_EQ(lines[5], "2 3 2 2 ");
  EXPECT_EQ(lines[6], "2");
  for (int k = 7; k < 13; ++k) {
    const std::vector<double> b = gs::Numbers(lines[k]);
    EXPECT_EQ(b.size(), 16u) << "string " << k - 7;
    bytes4.insert(bytes4.end(), b.begin(), b.end());
  }
  auto check = [](const std::vector<double>& got, const std::vector<uint16_t>& grid) {
    ASSERT_EQ(got.size(), grid.size());
    // Adding 128 before dividing by 257 rounds a 16-bit value to the nearest byte: 7932 gives 8060
    // / 257 = 31, and 65535 gives 255.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], double((grid[i] + 128) / 257)) << "entry " << i << " = " << grid[i];
  };
  check(bytes3, three);
  check(bytes4, four);
}

TEST_F(PostScriptReadBack, ColourSpacesAndARenderingDictionaryOfTheEntriesAreAccepted) {
  const ICCStepSmall1DTable* square = Square();
  const ICCStep1DTable* curves[3] = {square, square, square};
  ICC3by4Matrix m;
  // Rows are outputs and the fourth column is the offset, kept at zero because a PostScript matrix
  // entry has no place for it.
  const double rows[3][4] = {
      {0.4361, 0.3851, 0.1431, 0}, {0.2225, 0.7169, 0.0606, 0}, {0.0139, 0.0971, 0.7141, 0}};
  std::memcpy(m.m, rows, sizeof rows);
  std::vector<uint16_t> entries;
  const ICCStepMDTable* table = Grid({5, 5, 5}, 3, &entries);

  std::vector<uint8_t> profileBytes =
      zoltest::MakeProfile({{zoltest::Sig("wtpt"), zoltest::XYZData(0xF6D6, 0x10000, 0xD32D)}});
  ZOLProfileRef profile(
      MakeMemoryProfileCopy(ctx, profileBytes.data(), uint32_t(profileBytes.size())));
  const double lab[3] = {0, 128, 128};
  // With the offsets above, L from 0 to 100 and a and b from -128 to 128 are brought to 0..1, the
  // domain of the curves and the table.
  const double labScales[3] = {0.01, 0.00390625, 0.00390625};

  // The opening bracket stays unmatched while the entries are added; the last line closes it,
  // leaving a complete colour space array on the stack.
  const std::string abc = Written([&](PostScriptBuffer& b) {
    b.WriteLine("[/CIEBasedABC 20 dict");
    WriteDictionaryHeader(profile.get(), 0, b);
    WriteDecodeProcs(b, "ABC", nullptr, nullptr, curves);
    WriteMatrix(b, "ABC", m);
    WriteMatrixLMN(b, 1.999969482421875, 1.999969482421875, 1.999969482421875);
    b.WriteLine("dup /WhitePoint [0.9642 1 0.8249] put]");
  });
  const std::string def = Written([&](PostScriptBuffer& b) {
    b.WriteLine("[/CIEBasedDEF 20 dict");
    WriteDecodeProcs(b, "DEF", lab, labScales, curves);
    b.WriteText("dup /Table [");
    WriteTableData(b, *table);
    b.WriteLine("] put");
    b.WriteLine("dup /WhitePoint [0.9642 1 0.8249] put]");
  });
  const std::string crd = Written([&](PostScriptBuffer& b) {
    b.WriteLine("20 dict");
    b.WriteLine("dup /ColorRenderingType 1 put");
    WriteDictionaryHeader(profile.get(), 3, b);
    WriteMatrixLMN(b, 0.5000076295109483, 0.5000076295109483, 0.5000076295109483);
    WriteEncodeProcs(b, "ABC", curves, nullptr);
    // The finished array holds three sizes, the strings at index 3, the number of outputs at index
    // 4 and one procedure per output at 5 to 7.
    b.WriteText("dup /RenderTable [");
    WriteTableData(b, *table);
    b.WriteText(" ");
    b.WriteInt(3);
    b.NewLine();
    b.WriteText("{");
    square->WritePostScript(b);
    b.WriteLine("} bind");
    // The array is still open, so each dup simply adds the bound procedure again as its next
    // element.
    b.WriteLine("dup");
    b.WriteLine("dup");
    b.WriteLine("] put");
    b.WriteLine("dup /WhitePoint [0.9642 1 0.8249] put");
  });
  const std::string program =
      abc + "setcolorspace 0.2 0.4 0.6 setcolor\n" + "currentcolorspace 0 get ==\n" +
      "currentcolorspace 1 get dup /MatrixABC get { =only ( ) print } "
      "forall /MatrixLMN get { =only ( ) print } forall (\\n) print\n" +
      def + "setcolorspace 0.5 0.5 0.5 setcolor currentcolorspace 0 get ==\n" +
      "currentcolorspace 1 get /Table get 3 get length ==\n" + crd +
      "dup /RenderingIntent get print (\\n) print\n" + "dup /ProfileID get length ==\n" +
      // This interpreter keeps rendering dictionaries but no longer
      // renders through them, so the dictionary is walked instead.
      "dup /RenderTable get dup 3 get length == dup 4 get ==\n" +
      "dup 5 get 0.3 exch exec = 7 get 0.6 exch exec =\n" +
      "/EncodeABC get 1 get 0.5 exch exec =\n";
  std::vector<std::string> lines = Lines(Interpret(program));
  // One line per value printed, except that all 18 matrix numbers share the second line.
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "/CIEBasedABC");
  const std::vector<double> matrices = gs::Numbers(lines[1]);
  ASSERT_EQ(matrices.size(), 18u);
  // PostScript lists a matrix by columns, so number 3 * c + r is row r of column c: number 1 is
  // rows[1][0], 0.2225.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r)
      EXPECT_NEAR(matrices[3 * c + r], rows[r][c], 1e-6)
          << "MatrixABC column " << c << " row " << r;
  for (int k = 0; k < 9; ++k)
    EXPECT_NEAR(matrices[9 + k], k % 4 == 0 ? 1.999969482421875 : 0.0, 1e-5) << "MatrixLMN " << k;
  // With the matrix line gone, the checks below count from /CIEBasedDEF at index 1.
  lines.erase(lines.begin() + 1);
  EXPECT_EQ(lines[1], "/CIEBasedDEF");
  EXPECT_EQ(lines[2], "5");
  EXPECT_EQ(lines[3], "AbsoluteColorimetric");
  EXPECT_EQ(lines[4], "16");
  EXPECT_EQ(lines[5], "5");
  EXPECT_EQ(lines[6], "3");
  // These come from the first table procedure, its second dup at index 7 and the dup in EncodeABC,
  // so repeated entries are shown to run like the first.
  const std::vector<double> y = gs::Numbers(lines[7] + " " + lines[8] + " " + lines[9]);
  ASSERT_EQ(y.size(), 3u);
  EXPECT_NEAR(y[0], SquareClamped(0.3), kCurveTolerance);
  EXPECT_NEAR(y[1], SquareClamped(0.6), kCurveTolerance) << "the repeated procedure";
  EXPECT_NEAR(y[2], SquareClamped(0.5), kCurveTolerance);
}

}  // namespace
}  // namespace zol
