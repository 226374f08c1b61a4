/*
 * Runs whole conversions through the pipeline runner and judges them from outside: by comparing
 * output with and without run compression, by a double-precision model, and by the strip sizes
 * handed to the stages. Tests that need real samples build a Chain and an Image and pass both to
 * CallRunPipeline, whose last argument switches compression on. Strip tests instead overwrite
 * entries of the global gKernelTable with spies that write into the StripLog behind gLog. While
 * spies are installed, gLog must therefore point at a live log before the runner is called.
 */
#include <cmath>
#include "kernel_test_util.h"

namespace zol::test {
namespace {

using PipelineRunner = PortableKernels;

// A colour chain as the transform compiler would build it: 8-bit input tables, a 3x3 matrix
// with offsets, a curve per channel.
struct Chain {
  std::vector<std::vector<float>> tables;
  // The first argument is the last index, not the number of entries: 2048 gives entries 0 to 2048,
  // which lets interpolation read entry i + 1 for i up to 2047.
  GuardedTable curve = GuardedTable::From(2048, [](double x) { return std::pow(x, 1 / 2.2); });
  ZOLPixelOp input = MakeOp(opcode::In8Bit3);
  // The next pointers refer to nodes of this same object, and the operations hold raw pointers
  // obtained from tables and curve. Use a Chain in place: a copy would still refer to the
  // original's storage.
  ZOLPixelOpNode nodes[4] = {};

  Chain() {
    tables.assign(3, std::vector<float>(256));
    for (int k = 0; k < 3; ++k) {
      // The exponents are 2.2, 2.3 and 2.4, so a kernel that mixed up the channels would give a
      // different result.
      for (int v = 0; v < 256; ++v) tables[k][v] = float(std::pow(v / 255.0, 2.2 + 0.1 * k));
      input.params.inputTables.table[k] = tables[k].data();
    }
    nodes[0].op = MakeOp(opcode::MatrixOffsetClamp);
    // Each row sums to 1. With the offset of 0.01 on row 2, white would reach 1.01 there, which
    // gives the clamp something to do.
    const float m[9] = {0.8f, 0.15f, 0.05f, 0.1f, 0.85f, 0.05f, 0.02f, 0.1f, 0.88f};
    std::memcpy(nodes[0].op.params.matrixOffset.matrix, m, sizeof m);
    nodes[0].op.params.matrixOffset.offsets[2] = 0.01f;
    for (uint32_t c = 0; c < 3; ++c) {
      nodes[c + 1].op = MakeOp(opcode::Curve2049);
      nodes[c + 1].op.params.curve2049.channel = c;
      nodes[c + 1].op.params.curve2049.table = curve.entries();
    }
    // Links 0 to 1 to 2 to 3. The last next stays null from the initializer and ends the list.
    for (int i = 0; i < 3; ++i) nodes[i].next = &nodes[i + 1];
  }
};

std::vector<uint8_t> Image(const char* kind, uint32_t count) {
  std::vector<uint8_t> img(size_t(count) * 4);
  // Seeding with the count makes an image repeatable: the same kind and count give the same bytes.
  std::mt19937 rng(count);
  for (uint32_t p = 0; p < count; ++p) {
    uint8_t* px = &img[size_t(p) * 4];
    px[0] = uint8_t(rng());  // the pad byte is ignored
    if (std::string(kind) == "flat") px[1] = 10, px[2] = 200, px[3] = 30;
    else if (std::string(kind) == "noise") px[1] = uint8_t(rng()), px[2] = uint8_t(rng()), px[3] = uint8_t(rng());
    else {  // A A B A A B ..., with longer runs now and then
      // Pixels 2, 5, 8 and so on are B, but pixels 900 to 1000 are A throughout, a run of 101,
      // before the pattern resumes with B at 1001.
      const bool b = (p % 3 == 2) && (p % 1000 < 900);
      px[1] = b ? 1 : 2, px[2] = 3, px[3] = b ? 4 : 5;
    }
  }
  return img;
}

TEST_F(PipelineRunner, RunLengthCompressionNeverChangesTheOutput) {
  Chain chain;
  const ZOLPixelOp outputs[] = {MakeOp(opcode::Out15Bit3), MakeOp(opcode::Out16BitPadded3),
                                MakeOp(opcode::OutFloatPadded3), MakeOp(opcode::Out15Bit4),
                                MakeOp(opcode::Out16BitWide3)};
  const uint32_t outBits[] = {64, 64, 128, 64, 128};
  for (const char* kind : {"flat", "noise", "AAB"}) {
    // A strip holds 256 pixels at three channels, so 255, 256 and 257 lie around one full strip,
    // and 0 must leave the buffers untouched.
    for (uint32_t count : {0u, 1u, 2u, 255u, 256u, 257u, 1000u, 5000u}) {
      const auto img = Image(kind, count);
      for (int o = 0; o < 5; ++o) {
        const size_t bytes = size_t(count) * outBits[o] / 8;
        std::vector<uint8_t> plain(bytes + 16, 0xA5), runs(bytes + 16, 0xA5);
        CallRunPipeline(img.data(), plain.data(), count, 3, 32, outBits[o], &chain.input,
                        &chain.nodes[0], &outputs[o], 0);
        CallRunPipeline(img.data(), runs.data(), count, 3, 32, outBits[o], &chain.input,
                        &chain.nodes[0], &outputs[o], 1);
        ASSERT_EQ(plain, runs) << kind << " image, " << count << " pixels, output " << outputs[o].code;
        // Checking the tail of plain is enough, because the equality above carries the result over
        // to runs.
        for (size_t i = bytes; i < bytes + 16; ++i) ASSERT_EQ(plain[i], 0xA5) << "written past the end";
      }
    }
  }
}

TEST_F(PipelineRunner, CompressionByTheRunnerMatchesForOtherInputs) {
  // 15-bit padded input compresses while unpacking; 16-bit padded input through the runner's pass.
  for (ZOLPixelOpCode in : {opcode::In15Bit3, opcode::In16BitPadded3}) {
    std::vector<uint16_t> src(4 * 700);
    // The values step every 37 pixels, and every hundredth pixel breaks its run by adding 40000.
    // That passes 32768 and can wrap in 16 bits: p = 600, k = 3 gives 14400 + 15000 + 40000 =
    // 69400, stored as 3864. Both runs read the same source, so this does no harm.
    for (size_t p = 0; p < 700; ++p)
      for (int k = 1; k < 4; ++k) src[p * 4 + k] = uint16_t((p / 37) * 900 + k * 5000 + (p % 100 == 0 ? 40000 : 0));
    const ZOLPixelOp input = MakeOp(in), output = MakeOp(opcode::Out16BitWide3);
    ZOLPixelOpNode node{nullptr, MakeOp(opcode::FFromLab)};
    std::vector<uint16_t> a(8 * 700, 1), b(8 * 700, 1);
    CallRunPipeline(src.data(), a.data(), 700, 3, 64, 128, &input, &node, &output, 0);
    CallRunPipeline(src.data(), b.data(), 700, 3, 64, 128, &input, &node, &output, 1);
    ASSERT_EQ(a, b) << "input code " << in;
  }
}

TEST_F(PipelineRunner, ChainMatchesADoublePrecisionReference) {
  Chain chain;
  const auto img = Image("noise", 3000);
  std::vector<uint16_t> out(3000 * 4);
  const ZOLPixelOp output = MakeOp(opcode::Out15Bit3);
  CallRunPipeline(img.data(), out.data(), 3000, 3, 32, 64, &chain.input, &chain.nodes[0], &output, 1);
  const float* m = chain.nodes[0].op.params.matrixOffset.matrix;
  for (uint32_t p = 0; p < 3000; ++p) {
    double lin[3];
    for (int k = 0; k < 3; ++k) lin[k] = chain.tables[k][img[p * 4 + 1 + k]];
    for (int r = 0; r < 3; ++r) {
      double y = m[r * 3] * lin[0] + m[r * 3 + 1] * lin[1] + m[r * 3 + 2] * lin[2];
      y += chain.nodes[0].op.params.matrixOffset.offsets[r];
      y = std::min(1.0, std::max(0.0, y));
      const double s = y * 2048;
      // The limit of 2047 keeps i + 1 inside the table: y = 1 gives s = 2048, i = 2047 and a
      // fraction of 1, hence entry 2048.
      const uint32_t i = std::min<uint32_t>(uint32_t(s), 2047);
      const double c = chain.curve[i] + (chain.curve[i + 1] - chain.curve[i]) * (s - i);
      const double want = std::floor(std::min(1.0, c) * 32768 + 0.5);
      // One code of 32768 is allowed for the difference between float and double arithmetic.
      ASSERT_LE(std::fabs(out[p * 4 + 1 + r] - want), 1.0) << "pixel " << p << " channel " << r;
    }
    ASSERT_EQ(out[p * 4], 0) << "pad word";
  }
}

// Spies that record the strips the runner hands out.
struct StripLog {
  // The spies stop after eight entries per list, because a count of 2^31 is cut into 8388608
  // strips. The total and the maximum still cover the whole run.
  std::vector<uint32_t> inputCounts, processingCounts, outputCounts;
  uint64_t total = 0;
  uint32_t maxCount = 0;
  bool overCapacity = false;
};
// Kernels are plain functions without a user pointer, so the spies find their log here. They
// dereference it unchecked.
StripLog* gLog = nullptr;

void SpyInput(const void*, ZOLStripBuffers* strip, uint32_t n, uint32_t, const ZOLPixelOp*, uint8_t) {
  if (n > uint32_t(strip->samples->capacity())) gLog->overCapacity = true;
  gLog->total += n;
  if (n > gLog->maxCount) gLog->maxCount = n;
  if (gLog->inputCounts.size() < 8) gLog->inputCounts.push_back(n);
}
void SpyProcessing(float*, uint32_t n, uint32_t, const ZOLPixelOp*) {
  if (gLog->processingCounts.size() < 8) gLog->processingCounts.push_back(n);
}
void SpyOutput(void*, ZOLStripBuffers*, uint32_t n, uint32_t, const ZOLPixelOp*) {
  if (gLog->outputCounts.size() < 8) gLog->outputCounts.push_back(n);
}

// The casts hide the spies' signatures from the compiler, so these must be kept equal to the
// kernel signatures by hand.
void InstallSpies(bool processing) {
  gKernelTable.slots[slot::RunInputOp].store(reinterpret_cast<KernelPtr>(&SpyInput));
  gKernelTable.slots[slot::RunOutputOp].store(reinterpret_cast<KernelPtr>(&SpyOutput));
  if (processing)
    gKernelTable.slots[slot::RunProcessingOp].store(reinterpret_cast<KernelPtr>(&SpyProcessing));
}

TEST_F(PipelineRunner, CountsAreCutIntoStripsOfTheBlockCapacity) {
  struct Case {
    uint32_t count, channels;
    std::vector<uint32_t> strips;
  };
  // The expected strips show a capacity that depends on the channels: 256 pixels for 3 and 4, 512
  // for 5, and 320 for 12.
  const Case cases[] = {{0, 3, {}},           {1, 3, {1}},           {256, 4, {256}},
                        {257, 3, {256, 1}},   {600, 5, {512, 88}},   {700, 12, {320, 320, 60}}};
  InstallSpies(true);
  const ZOLPixelOp op = MakeOp(opcode::In8Bit3);
  ZOLPixelOpNode node{nullptr, MakeOp(opcode::MatrixClamp)};
  for (const Case& c : cases) {
    StripLog log;
    gLog = &log;
    CallRunPipeline(nullptr, nullptr, c.count, c.channels, 0, 0, &op, &node, &op, 0);
    EXPECT_EQ(log.inputCounts, c.strips) << c.count << " pixels";
    EXPECT_EQ(log.processingCounts, c.strips) << c.count << " pixels";
    EXPECT_EQ(log.outputCounts, c.strips) << c.count << " pixels";
  }
  gLog = nullptr;
}

TEST_F(PipelineRunner, CountsOfTwoToThe31AndMoreStayWithinTheBlock) {
  InstallSpies(false);
  const ZOLPixelOp op = MakeOp(opcode::In8Bit3);
  // As signed 32-bit numbers these counts are negative, so a signed minimum with the capacity
  // would pick the count. 0xFFFFFFFF is 16777215 strips of 256 and one of 255.
  for (uint32_t count : {0x80000000u, 0xFFFFFFFFu}) {
    StripLog log;
    gLog = &log;
    // Zero bits per pixel: every strip reads and writes the same (unused) place.
    CallRunPipeline(nullptr, nullptr, count, 4, 0, 0, &op, nullptr, &op, 0);
    EXPECT_FALSE(log.overCapacity) << count;
    EXPECT_EQ(log.maxCount, 256u) << count;
    EXPECT_EQ(log.total, uint64_t(count));
  }
  gLog = nullptr;
}

TEST_F(PipelineRunner, IdenticalPixelsAreProcessedOnce) {
  // Only the processing stage is replaced; input and output stay real, so the samples pass through
  // unchanged and the expansion can be checked.
  gKernelTable.slots[slot::RunProcessingOp].store(reinterpret_cast<KernelPtr>(&SpyProcessing));
  Chain chain;
  for (uint32_t channels : {3u, 5u}) {
    StripLog log;
    gLog = &log;
    const auto img = Image("flat", 256);
    std::vector<uint16_t> out(256 * 4);
    std::vector<uint16_t> wide(256 * 8);
    ZOLPixelOpNode node{nullptr, MakeOp(opcode::MatrixClamp)};
    const ZOLPixelOp o3 = MakeOp(opcode::Out15Bit3), w3 = MakeOp(opcode::Out16BitWide3);
    CallRunPipeline(img.data(), out.data(), 256, channels, 32, 64, &chain.input, &node, &o3, 1);
    CallRunPipeline(img.data(), wide.data(), 256, channels, 32, 128, &chain.input, &node, &w3, 1);
    const uint32_t want = channels <= 4 ? 1 : 256;  // runs only at stride 4
    // Both calls append to the same log, hence two equal entries.
    EXPECT_EQ(log.processingCounts, (std::vector<uint32_t>{want, want})) << channels << " channels";
    for (uint32_t p = 1; p < 256; ++p) {
      ASSERT_EQ(std::memcmp(&out[0], &out[p * 4], 8), 0) << p;
      ASSERT_EQ(std::memcmp(&wide[0], &wide[p * 8], 16), 0) << p;
    }
  }
  gLog = nullptr;
}

TEST_F(PipelineRunner, RunBytesOfInputCompressionFollowTheImage) {
  Chain chain;
  struct Case {
    const char* name;
    std::vector<int> colours;  // colour index per pixel
    uint32_t kept;
    std::vector<uint8_t> runs;
  };
  // A run byte counts the copies after the first pixel: ten identical pixels keep 1 with run 9,
  // and A A B keeps 2 with runs 1 and 0.
  const Case cases[] = {{"ten identical", std::vector<int>(10, 0), 1, {9}},
                        {"256 identical", std::vector<int>(256, 0), 1, {255}},
                        {"A A B", {0, 0, 1}, 2, {1, 0}},
                        {"single", {1}, 1, {}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> src;
    for (int colour : c.colours) src.insert(src.end(), {0, uint8_t(10 + colour), 20, 30});
    ZOLFloatSampleBlock block(3, 256);
    uint8_t runs[256] = {};
    ZOLStripBuffers strip{&block, runs, 0};
    const uint32_t n = uint32_t(c.colours.size());
    CallRunInputOp(src.data(), &strip, n, 4, &chain.input, 1);
    EXPECT_EQ(strip.kept, c.kept) << c.name;
    for (size_t i = 0; i < c.runs.size(); ++i) EXPECT_EQ(runs[i], c.runs[i]) << c.name << " run " << i;
    // Self-expanding output: kept 2 with runs 3, 0 writes five pixels.
  }
  ZOLFloatSampleBlock block(3, 2);
  block.At(0, 0) = 1.0f, block.At(0, 1) = 0.5f, block.At(0, 2) = 0.0f;
  block.At(1, 0) = 0.0f, block.At(1, 1) = 0.25f, block.At(1, 2) = 1.0f;
  // Run 3 writes the first kept pixel 1 + 3 = 4 times and run 0 writes the second once, together
  // the count of 5 passed below.
  uint8_t runs[2] = {3, 0};
  ZOLStripBuffers strip{&block, runs, 2};
  uint16_t out[24];
  std::fill(std::begin(out), std::end(out), 0xEEEE);
  const ZOLPixelOp o3 = MakeOp(opcode::Out15Bit3);
  CallRunOutputOp(out, &strip, 5, 4, &o3);
  const uint16_t a[4] = {0, 32768, 16384, 0}, b[4] = {0, 0, 8192, 32768};
  for (int p = 0; p < 4; ++p) EXPECT_EQ(std::memcmp(&out[p * 4], a, 8), 0) << p;
  EXPECT_EQ(std::memcmp(&out[16], b, 8), 0);
  EXPECT_EQ(out[20], 0xEEEE) << "exactly five pixels";
}

TEST_F(PipelineRunner, NullListAndReservedCodeRunOnlyInputAndOutput) {
  Chain chain;
  const auto img = Image("noise", 300);
  const ZOLPixelOp out = MakeOp(opcode::OutFloatPadded3);
  std::vector<float> a(300 * 4), b(300 * 4);
  ZOLPixelOpNode reserved{nullptr, MakeOp(opcode::Reserved21)};
  CallRunPipeline(img.data(), a.data(), 300, 3, 32, 128, &chain.input, nullptr, &out, 0);
  CallRunPipeline(img.data(), b.data(), 300, 3, 32, 128, &chain.input, &reserved, &out, 1);
  EXPECT_EQ(a, b);
  // No arithmetic lies between the table and the float output, so exact equality is required.
  for (uint32_t p = 0; p < 300; ++p)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(a[p * 4 + 1 + k], chain.tables[k][img[p * 4 + 1 + k]]) << p;
}

}  // namespace
}  // namespace zol::test
