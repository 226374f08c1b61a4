// Hand-built tags with their expected steps or codes: the readers' format rules, the clipped
// ends of sampled curves, the Lab encodings of each tag kind, the neutral-black edit and the
// domain rules of multi-process curves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "transform/readers/step_builders.h"
#include "transform/readers/tag_bytes.h"
#include "transform/steps/md_table.h"
#include "zol/fourcc.h"

namespace zol {
namespace {

using namespace zoltest;

using Reader = std::function<ICCEngineStep*(ZOLProfile*, uint32_t, uint32_t)>;
using Check = std::function<void(const ICCEngineStep*)>;

// Binds a curve reader's over-range flag, so that the table can call each reader with only a
// profile, offset and size. The flag is captured by value because the lambda runs after this
// function has returned. The size goes through a local copy because ReadCurveTagStep writes the
// bytes it used back into that argument.
Reader Curve(uint8_t overRange) {
  return [overRange](ZOLProfile* p, uint32_t offset, uint32_t size) -> ICCEngineStep* {
    uint32_t used = size;
    return ReadCurveTagStep(p, offset, used, 0, overRange, 1);
  };
}

// As Curve, for LUT tags. The three trailing defaults leave the neutral-black edit and over-range
// off, so only the cases about them pass them.
Reader Lut(uint32_t in, uint32_t out, uint8_t outputSide, uint8_t inputSide,
           uint8_t neutralBlack = 0, uint8_t overRange = 0, uint16_t blackL = 0) {
  return [=](ZOLProfile* p, uint32_t offset, uint32_t size) {
    // D50 in 16.16 fixed point: 0xF6D6 / 65536 = 0.9642, 1.0 and 0xD32D / 65536 = 0.8249.
    const int32_t white[3] = {0xF6D6, 0x10000, 0xD32D};
    return ReadLutTagSteps(p, offset, size, in, out, white, outputSide, inputSide,
                           neutralBlack, overRange, blackL);
  };
}

// As Curve, for multi-process tags. A flag of 1 goes with a Lab space on that side in the cases
// below.
Reader Mpet(uint32_t in, uint32_t out, uint8_t outputSide, uint8_t inputSide) {
  return [=](ZOLProfile* p, uint32_t offset, uint32_t size) {
    return ReadMpetTagSteps(p, offset, size, in, out, 0, outputSide, inputSide);
  };
}

const ICC3by4Matrix kIdentity = [] {
  ICC3by4Matrix m;
  m.SetIdentity();
  return m;
}();

// Takes either table size, since which one a reader picks is not under test. The cases index the
// result from 0 to 2048, where index i stands for x = i / 2048.
const ICCStep1DTable* AsTable(const ICCEngineStep* s) {
  EXPECT_TRUE(s->Kind() == stepkind::Small1DTable || s->Kind() == stepkind::Large1DTable);
  return static_cast<const ICCStep1DTable*>(s);
}

// Walks the chain to its first multi-dimensional table, whatever scales and curves stand before
// it, and gives null when there is none.
const ICCStepMDTable* FindGrid(const ICCEngineStep* chain) {
  for (; chain; chain = chain->Next())
    if (chain->Kind() == stepkind::MDTable) return static_cast<const ICCStepMDTable*>(chain);
  return nullptr;
}

// Runs the pixels through the whole chain, so a case can state a result without fixing which steps
// produce it. The output channel count comes from the first expected pixel, so expected must not
// be empty and needs one entry per input pixel.
void ExpectPixels(const ICCEngineStep* chain, const std::vector<PixelF>& in,
                  const std::vector<PixelF>& expected, double tolerance) {
  const uint32_t channels = uint32_t(expected.at(0).size());
  const std::vector<PixelF> out = RunChain(chain, in, channels);
  for (size_t p = 0; p < in.size(); ++p)
    for (uint32_t c = 0; c < channels; ++c)
      EXPECT_NEAR(out[p][c], expected[p][c], tolerance) << "pixel " << p << " channel " << c;
}

// ---- tags -----------------------------------------------------------------------------------

std::vector<uint16_t> LabLTable(bool whiteAtFF00) {
  // 257 entries; with whiteAtFF00 the entry at 0xFF00 reaches the top.
  std::vector<uint16_t> t(257);
  for (uint32_t i = 0; i <= 256; ++i) {
    const double x = i / 256.0;
    // 65535 / 65280 is 257 / 256. Entry 255 becomes 65534 with the factor and 65279 without it,
    // which is the difference the reader has to detect.
    const double v = whiteAtFF00 ? x * 65535.0 / 65280.0 : x;
    // The clamp matters at entry 256, where the scaled value is 65791 and would wrap to 255 in 16
    // bits, turning the top of the ramp black.
    t[i] = uint16_t(std::lround(std::min(1.0, v) * 65535.0));
  }
  return t;
}

// RGB output with three grid points, so that a node lies at the middle of each axis, where neutral
// a and b belong. Only the L table changes with the flag, so a difference in the steps comes from
// it.
std::vector<uint8_t> Mft2LabToRGB(bool whiteAtFF00) {
  Mft2Spec s;
  s.grid = 3;
  s.inputTables = {LabLTable(whiteAtFF00), Ramp(257), Ramp(257)};
  s.clut = IdentityClut(3);
  s.outputTables = {Ramp(2), Ramp(2), Ramp(2)};
  return Mft2Bytes(s);
}

// Leaves the spec's grid and channel counts at their defaults, which have to agree with the
// 2-point, three-channel grid given here.
std::vector<uint8_t> Mft2Identity() {
  Mft2Spec s;
  s.inputTables = {Ramp(2), Ramp(2), Ramp(2)};
  s.clut = IdentityClut(2);
  s.outputTables = {Ramp(2), Ramp(2), Ramp(2)};
  return Mft2Bytes(s);
}

// CMYK to Lab, 2 points per input; the K-max nodes darker than white unless kDarker is false.
std::vector<uint8_t> Mft2CMYKToLab(bool kDarker) {
  Mft2Spec s;
  s.inputs = 4;
  s.inputTables = {Ramp(2), Ramp(2), Ramp(2), Ramp(2)};
  for (uint32_t node = 0; node < 16; ++node) {
    // The last input varies fastest in a grid, so the lowest bit of the node index is K at its
    // maximum.
    const bool kMax = node & 1;
    s.clut.push_back(kMax && kDarker ? 0x2000 : 0xF000);
    // Each node gets its own a and b, so a moved or edited node shows. They stop at 0x7F00 and
    // 0x8100 for node 15, so a 0x8000 found later can only come from the neutral-black edit.
    s.clut.push_back(uint16_t(0x7000 + node * 0x100));
    s.clut.push_back(uint16_t(0x9000 - node * 0x100));
  }
  s.outputTables = {Ramp(2), Ramp(2), Ramp(2)};
  return Mft2Bytes(s);
}

// The five zero offsets say that no curves, matrix or grid are present. Such a tag has nothing
// that could turn 3 channels into 4.
std::vector<uint8_t> MABHeaderOnly(uint32_t in, uint32_t out) {
  TagWriter w;
  w.Sig("mAB ").Zeros(4).U8(in).U8(out).Zeros(2).U32(0).U32(0).U32(0).U32(0).U32(0);
  return w.b;
}

// y = x as one segment of the formula type 0.
Segment Line() { return Parf(0, {1.0f, 1.0f, 0.0f, 0.0f}); }

// Wraps one segmented curve as a one-channel tag, to be read as gray to gray.
std::vector<uint8_t> CurveSetTag(const std::vector<uint8_t>& curf) {
  return MpetBytes(1, 1, {CvstBytes({curf})});
}

// A 'D2B0' of RGB to Lab whose matrix sends every input to Lab 50, 0, 0.
std::vector<uint8_t> ConstantLabD2B() {
  // The nine zeros are the matrix rows and the last three numbers the offsets added after them, so
  // the input drops out.
  return MpetBytes(3, 3, {MatfBytes(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0})});
}

std::vector<uint8_t> LabIdentityMpet() {
  return MpetBytes(3, 3, {MatfBytes(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})});
}

// ---- the table ------------------------------------------------------------------------------

struct Case {
  std::string name;
  std::vector<uint8_t> tag;
  // Already bound to its spaces and flags, so curve, LUT and multi-process tags share one loop.
  Reader read;
  uint32_t code;  // 0: steps, checked by check
  Check check;
  uint32_t deviceClass = Sig("mntr");
};

// The checks run after this function has returned, so their lambdas may hold copies but no
// references to locals.
std::vector<Case> Cases() {
  const uint32_t kLab = FourCC("Lab "), kRGB = FourCC("RGB "), kCMYK = FourCC("CMYK");
  std::vector<Case> c;

  // 'curv' and 'para'.
  c.push_back({"curv of 0 entries is the identity", CurvBytes({}), Curve(0), 0,
               [](const ICCEngineStep* s) { EXPECT_TRUE(s->IsIdentity()); }});
  // A single entry is a gamma in 8.8 fixed point, not a sample: 0x0100 / 256 = 1.0.
  c.push_back({"curv of 1 entry 0x0100 is gamma 1.0", CurvBytes({0x0100}), Curve(0), 0,
               [](const ICCEngineStep* s) { EXPECT_TRUE(s->IsIdentity()); }});
  {
    // Only the 12-byte header is written. The entries that the count promises do not exist, so the
    // reader must refuse without reading them.
    TagWriter w;
    w.Sig("curv").Zeros(4).U32(65537);
    c.push_back({"curv of 65537 entries", w.b, Curve(0), kErrBPro, nullptr});
  }
  c.push_back({"curv shorter than its count", [] {
                 auto b = CurvBytes({1, 2, 3, 4});
                 // Byte 11 is the low byte of the big-endian count. Ten entries would need 32
                 // bytes, while the four present end at byte 20.
                 b[11] = 10;
                 return b;
               }(),
               Curve(0), kErrBPro, nullptr});
  c.push_back({"five entries with flat ends continue the slopes without over-range",
               CurvBytes({0, 0, 20000, 65535, 65535}), Curve(0), 0,
               [](const ICCEngineStep* s) {
                 // Five entries make four segments, each 512 table indices wide, so entry 2 sits
                 // at index 1024.
                 const ICCStep1DTable* t = AsTable(s);
                 EXPECT_EQ(t->CurveType(), curvetype::Sampled);
                 // x = 0 lies one segment below the 0 -> 20000 segment, x = 1 one above the
                 // 20000 -> 65535 one.
                 EXPECT_NEAR(t->GetValue(0), -20000.0 / 65535.0, 1e-6);
                 // The last slope is 65535 - 20000 = 45535 per segment. Carried one segment past
                 // the top it gives 111070 / 65535, about 1.695, so the table must hold values
                 // above 1.
                 EXPECT_NEAR(t->GetValue(2048), (20000.0 + 2 * 45535.0) / 65535.0, 1e-6);
                 EXPECT_NEAR(t->GetValue(1024), 20000.0 / 65535.0, 1e-6);
               }});
  c.push_back({"five entries with flat ends stay flat inside the runs with over-range",
               CurvBytes({0, 0, 20000, 65535, 65535}), Curve(1), 0,
               [](const ICCEngineStep* s) {
                 // Indices 256 and 1900 lie inside the flat runs, which cover 0 to 512 and 1536 to
                 // 2048. The comparisons are exact because a clipped entry must come through
                 // unchanged.
                 const ICCStep1DTable* t = AsTable(s);
                 EXPECT_EQ(t->CurveType(), curvetype::SampledPower);
                 EXPECT_EQ(t->GetValue(0), 0.0);
                 EXPECT_EQ(t->GetValue(256), 0.0);
                 EXPECT_EQ(t->GetValue(2048), 1.0);
                 EXPECT_EQ(t->GetValue(1900), 1.0);
               }});
  // One clipped run: there is no sloped segment to continue, and none beyond the entries may
  // be read.
  for (const std::vector<uint16_t>& run :
       {std::vector<uint16_t>{0, 0}, {65535, 65535}, {0, 0, 0}, {65535, 65535, 65535, 65535}}) {
    // The expected value is computed into the capture itself. Capturing run would leave a dangling
    // reference once the loop's list is gone.
    c.push_back({"one clipped run of " + std::to_string(run.size()) + " entries " +
                     std::to_string(run[0]),
                 CurvBytes(run), Curve(0), 0, [v = run[0] / 65535.0](const ICCEngineStep* s) {
                   const ICCStep1DTable* t = AsTable(s);
                   for (uint32_t i = 0; i <= 2048; i += 64) EXPECT_EQ(t->GetValue(i), v) << i;
                 }});
  }
  // A flat end that starts early puts the fit's lower slope window on the front guard.
  c.push_back({"a flat end from entry 21, fitted with over-range", [] {
                 // A hundred entries are 2048 / 99 = 20.7 table indices apart, so index 21 is the
                 // first one at the top and nearly the whole table is flat.
                 std::vector<uint16_t> e(100, 65535);
                 e[0] = 0;
                 return CurvBytes(e);
               }(),
               Curve(1), 0, [](const ICCEngineStep* s) {
                 const ICCStep1DTable* t = AsTable(s);
                 EXPECT_EQ(t->CurveType(), curvetype::SampledPower);
                 EXPECT_EQ(t->EndIndex(), 30u);
                 // A slope measured over a flat or empty stretch could divide by zero, which would
                 // show here as an infinity or a NaN.
                 for (float v : {t->Extrapolation()[0], t->Extrapolation()[1],
                                 t->Extrapolation()[2], t->Extrapolation()[3]})
                   EXPECT_TRUE(std::isfinite(v));
               }});
  // ICC defines the function types 0 to 4, so 5 is the first unknown one.
  c.push_back({"para type 5", ParaBytes(5, {1, 1, 1, 1, 1, 1, 1, 1}), Curve(0), kErrBPro,
               nullptr});
  // Type 1 changes from its constant part to its power part at x = -b / a, which has no value when
  // a is 0.
  c.push_back({"para type 1 with a = 0", ParaBytes(1, {2.2, 0, 0.1}), Curve(0), kErrBPro,
               nullptr});
  // x to the power 0 is 1 for any positive x, so the curve would carry no information.
  c.push_back({"para with g = 0", ParaBytes(0, {0}), Curve(0), kErrBPro, nullptr});
  c.push_back({"para type 3 keeps its formula with over-range",
               ParaBytes(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}), Curve(1), 0,
               [](const ICCEngineStep* s) {
                 EXPECT_EQ(AsTable(s)->CurveType(), curvetype::ParametricLinear);
                 // The three inputs take three paths: 1.5 runs the power part past the range to
                 // about 2.537, -0.5 gives the mirrored power value of about -0.214, and 0.02 lies
                 // below the 0.04045 break and uses the linear part.
                 const double x = 1.5;
                 ExpectPixels(s, {{x}, {-0.5}, {0.02}},
                              {{std::pow(x / 1.055 + 0.055 / 1.055, 2.4)},
                               {-std::pow(0.5 / 1.055 + 0.055 / 1.055, 2.4)},
                               {0.02 / 12.92}},
                              1e-4);
               }});
  c.push_back({"unknown curve type", [] {
                 auto b = CurvBytes({1, 2});
                 b[0] = 'x';
                 return b;
               }(),
               Curve(0), kErrBPro, nullptr});

  // LUT tags.
  c.push_back({"mAB 3 to 4 without a grid", MABHeaderOnly(3, 4), Lut(kRGB, kCMYK, 0, 1),
               kErrBPro, nullptr});
  // Byte 10 of an mft2 tag is its grid point count. One point leaves no cell to interpolate in.
  c.push_back({"mft2 with 1 grid point", [] {
                 auto b = Mft2Identity();
                 b[10] = 1;
                 return b;
               }(),
               Lut(kRGB, kRGB, 0, 0), kErrBPro, nullptr});
  // The tag has three inputs and CMYK needs four.
  c.push_back({"mft2 whose counts do not match the spaces", Mft2Identity(),
               Lut(kCMYK, kRGB, 0, 0), kErrBPro, nullptr});
  c.push_back({"mft2 Lab input: the L table reaching the top at 0xFF00 gets the 256/257 curve",
               Mft2LabToRGB(true), Lut(kLab, kRGB, 1, 0), 0, [](const ICCEngineStep* s) {
                 // An L scale, three input tables, the two scales that land the table's neutral
                 // (0x8000 of a 257-entry ramp) on the middle node, the grid, three output tables.
                 EXPECT_EQ(ChainLength(s), 10u);
                 // The older 16-bit Lab encoding puts L* 100 at 0xFF00, and 0xFF00 / 0xFFFF = 256
                 // / 257. The extra curve brings a full-scale L down to where this table reaches
                 // its top.
                 const ICCStep1DTable* l = AsTable(s);
                 EXPECT_EQ(l->Channel(), 0u);
                 EXPECT_NEAR(l->GetValue(2048), 256.0 / 257.0, 1e-6);
               }});
  c.push_back({"mft2 Lab input: the L table keeping 0xFF00 gets no L curve", Mft2LabToRGB(false),
               Lut(kLab, kRGB, 1, 0), 0,
               [](const ICCEngineStep* s) {
                 // One step fewer than above, as the L scale is absent and the chain starts with
                 // the input tables.
                 EXPECT_EQ(ChainLength(s), 9u);
                 EXPECT_EQ(AsTable(s)->GetValue(2048), 1.0);  // the L input table itself
               }});
  c.push_back({"mft2 Lab identity on the PCS side is an identity", Mft2Identity(),
               Lut(kLab, kLab, 0, 1), 0, [](const ICCEngineStep* s) {
                 // The scaling into the table's Lab encoding and the one out of it must cancel.
                 // The tolerance is a little over one 16-bit step, 1 / 65535 = 1.5e-5.
                 const std::vector<PixelF> in = {
                     {0.5, 0.5, 0.5}, {1.0, 0.5, 0.5}, {0.3, 0.2, 0.8}, {0.0, 0.75, 0.25}};
                 ExpectPixels(s, in, in, 2e-5);
               }});
  // The same tag and pixels with the two side flags exchanged, so both ways of placing the Lab
  // scales are covered.
  c.push_back({"mft2 Lab identity on the device side is an identity", Mft2Identity(),
               Lut(kLab, kLab, 1, 0), 0, [](const ICCEngineStep* s) {
                 const std::vector<PixelF> in = {
                     {0.5, 0.5, 0.5}, {1.0, 0.5, 0.5}, {0.3, 0.2, 0.8}, {0.0, 0.75, 0.25}};
                 ExpectPixels(s, in, in, 2e-5);
               }});
  c.push_back({"mAB gray to Lab through a single-input grid", [] {
                 TagWriter w;
                 w.Sig("mAB ").Zeros(4).U8(1).U8(3).Zeros(2);
                 // The fourth offset is the grid's. It starts at byte 32, right after the 12
                 // header bytes and the five offsets.
                 w.U32(0).U32(0).U32(0).U32(32).U32(0);
                 // The grid: 3 points, 2-byte entries; L rises, a and b stay at 0x8080.
                 w.U8(3).Zeros(15).U8(2).Zeros(3);
                 for (uint16_t l : {0, 0x6000, 0xFFFF}) w.U16(l).U16(0x8080).U16(0x8080);
                 return w.b;
               }(),
               Lut(FourCC("GRAY"), kLab, 0, 1), 0, [](const ICCEngineStep* s) {
                 // The gray value is first spread over the output channels. Input 0.25 lies
                 // halfway between the nodes at 0 and 0.5, so L is half of 0x6000, which is
                 // 0x3000.
                 EXPECT_EQ(s->Kind(), stepkind::Copy1toN);
                 // (a* + 128)/255 at 0x8080 is a* 0.
                 ExpectPixels(s, {{0.25}, {0.5}, {1.0}},
                              {{0x3000 / 65535.0, 0.5, 0.5},
                               {0x6000 / 65535.0, 0.5, 0.5},
                               {1.0, 0.5, 0.5}},
                              2e-5);
               }});
  c.push_back({"CMYK to Lab with the neutral-black flag and darker K-max nodes",
               Mft2CMYKToLab(true), Lut(kCMYK, kLab, 0, 1, 1, 0, 8192), 0,
               [](const ICCEngineStep* s) {
                 const ICCStepMDTable* grid = FindGrid(s);
                 ASSERT_NE(grid, nullptr);
                 // Data() needs a non-const step. The cast is only for reading the nodes, three
                 // values each.
                 auto* g = static_cast<const uint16_t*>(const_cast<ICCStepMDTable*>(grid)->Data());
                 for (uint32_t node = 0; node < 16; ++node) {
                   // K-max nodes turn neutral at the given black: 0.25 * 0.99 * 65535 = 16219.9,
                   // rounded to 16220, where 0.25 is the 8192 passed in over 32768. The other
                   // nodes must stay as built.
                   if (node & 1) {
                     // 99 % of L* 25, in the 16-bit Lab of the grid.
                     EXPECT_EQ(g[node * 3], 16220) << node;
                     EXPECT_EQ(g[node * 3 + 1], 0x8000) << node;
                     EXPECT_EQ(g[node * 3 + 2], 0x8000) << node;
                   } else {
                     EXPECT_EQ(g[node * 3], 0xF000) << node;
                     EXPECT_EQ(g[node * 3 + 1], 0x7000 + node * 0x100) << node;
                   }
                 }
               }});
  // Variant 0 has dark K-max nodes but no flag. Variant 1 has the flag, but all its nodes share L
  // 0xF000, so K-max is not darker than white. In neither may the edit happen.
  for (int variant = 0; variant < 2; ++variant) {
    c.push_back({variant ? "neutral black leaves lighter K-max nodes"
                         : "neutral black is only asked by the flag",
                 Mft2CMYKToLab(variant == 0), Lut(kCMYK, kLab, 0, 1, variant, 0, 8192), 0,
                 [](const ICCEngineStep* s) {
                   auto* g = static_cast<const uint16_t*>(
                       const_cast<ICCStepMDTable*>(FindGrid(s))->Data());
                   // The a value is enough to tell, because an edited node would hold 0x8000 there
                   // and none starts with it.
                   for (uint32_t node = 0; node < 16; ++node)
                     EXPECT_EQ(g[node * 3 + 1], 0x7000 + node * 0x100) << node;
                 }});
  }

  // Multi-process tags.
  c.push_back({"D2B0 sending every input to Lab 50, 0, 0", ConstantLabD2B(),
               Mpet(kRGB, kLab, 0, 1), 0, [](const ICCEngineStep* s) {
                 // The chain carries L* 50 as 0.5 and also a* or b* 0 as 0.5, so the three equal
                 // numbers are not a gray in RGB terms.
                 ExpectPixels(s, {{0, 0, 0}, {1, 0.3, 0.7}},
                              {{0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}, 1e-6);
               }});
  c.push_back({"abstract Lab identity through float Lab, negative a* and b* included",
               LabIdentityMpet(), Mpet(kLab, kLab, 1, 1), 0, [](const ICCEngineStep* s) {
                 // Values below 0.5 in the last two channels are negative a* or b*, which would be
                 // lost if the float Lab in between were clipped at 0.
                 const std::vector<PixelF> in = {
                     {0.5, 0.5, 0.5}, {0.9, 0.1, 0.95}, {0.2, 0.45, 0.55}, {1.0, 0.0, 1.0}};
                 ExpectPixels(s, in, in, 1e-5);
               }});
  c.push_back({"samf between two formula segments continues the curve",
               CurveSetTag(CurfBytes({0.25f, 0.75f}, {Line(), Samf({0.5f, 0.75f}), Line()})),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), 0, [](const ICCEngineStep* s) {
                 // A sampled segment does not store its starting point, which comes from the end
                 // of the segment before. Here that is 0.25 at x = 0.25, followed by the samples
                 // at 0.5 and 0.75, so 0.375 falls halfway between 0.25 and 0.5.
                 ExpectPixels(s, {{0.1}, {0.3}, {0.375}, {0.6}, {0.9}},
                              {{0.1}, {0.3}, {0.375}, {0.6}, {0.9}}, 1e-6);
               }});
  // The first segment has no predecessor to supply its starting value, and it reaches down without
  // a lower bound.
  c.push_back({"samf first", CurveSetTag(CurfBytes({0.5f}, {Samf({0.2f, 0.3f}), Line()})),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), kErrBPro, nullptr});
  // The last segment has no upper breakpoint, so its samples could not be spaced.
  c.push_back({"samf last", CurveSetTag(CurfBytes({0.5f}, {Line(), Samf({0.7f, 1.0f})})),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), kErrBPro, nullptr});
  c.push_back({"samf alone", CurveSetTag(CurfBytes({}, {Samf({0.7f, 1.0f})})),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), kErrBPro, nullptr});
  // The middle segment would have no width.
  c.push_back({"equal breakpoints",
               CurveSetTag(CurfBytes({0.5f, 0.5f}, {Line(), Line(), Line()})),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), kErrBPro, nullptr});
  c.push_back({"curf of no segments", CurveSetTag(CurfBytes({}, {}, 0)),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), kErrBPro, nullptr});
  // A lone segment covers all inputs, and for x below 0 a power of 2.2 has no real value. Line()
  // passes because its exponent is 1.
  c.push_back({"fractional power of a base negative on the first segment",
               CurveSetTag(CurfBytes({}, {Parf(0, {2.2f, 1.0f, 0.0f, 0.0f})})),
               Mpet(FourCC("GRAY"), FourCC("GRAY"), 0, 0), kErrBPro, nullptr});
  // 5 x 3 coefficients and 3 offsets make 18, so the size is right and only the input count is
  // refused, with a code different from that for malformed data.
  c.push_back({"matf with 5 inputs", MpetBytes(5, 3, {MatfBytes(5, 3, std::vector<float>(18))}),
               Mpet(FourCC("5CLR"), kRGB, 0, 0), kErrUPro, nullptr});
  // Nine values are the matrix without its three offsets; 12 are needed.
  c.push_back({"matf of the wrong size", MpetBytes(3, 3, {MatfBytes(3, 3, std::vector<float>(9))}),
               Mpet(kRGB, kRGB, 0, 0), kErrBPro, nullptr});
  c.push_back({"clut with a grid count of 0",
               MpetBytes(3, 3, {ClutElementBytes(3, 3, {0, 2, 2}, {})}), Mpet(kRGB, kRGB, 0, 0),
               kErrBPro, nullptr});
  // 2 x 1 x 2 nodes of three values make 12, so the data fits and the grid count alone is the
  // reason for the refusal.
  c.push_back({"clut with a grid count of 1",
               MpetBytes(3, 3, {ClutElementBytes(3, 3, {2, 1, 2}, std::vector<float>(12))}),
               Mpet(kRGB, kRGB, 0, 0), kErrBPro, nullptr});
  c.push_back({"clut of 2 x 2 x 2 float nodes",
               MpetBytes(3, 3, {ClutElementBytes(3, 3, {2, 2, 2}, [] {
                           std::vector<float> v;
                           // Float nodes are stored from 0 to 1, so the 16-bit identity grid is
                           // scaled down.
                           for (uint16_t x : IdentityClut(2)) v.push_back(x / 65535.0f);
                           return v;
                         }())}),
               Mpet(kRGB, kRGB, 0, 0), 0, [](const ICCEngineStep* s) {
                 ExpectPixels(s, {{0.25, 0.5, 0.75}}, {{0.25, 0.5, 0.75}}, 1e-6);
               }});
  // The 3 to 1 matrix is well formed, but the tag promises three outputs.
  c.push_back({"element chain that ends with the wrong count",
               MpetBytes(3, 3, {MatfBytes(3, 1, {1, 1, 1, 0})}), Mpet(kRGB, kRGB, 0, 0),
               kErrBPro, nullptr});
  return c;
}

class ReaderEdgeCases : public ContextTest {};

TEST_F(ReaderEdgeCases, EachTagGivesItsStepsOrItsCode) {
  for (const Case& k : Cases()) {
    SCOPED_TRACE(k.name);
    HeaderFields h;
    h.deviceClass = k.deviceClass;
    OneTagProfile t = MakeOneTagProfile(ctx, k.tag, h);
    // Owns the steps outside the lambda, so they are still alive when the check looks at them.
    ICCStepChain chain;
    const uint32_t code =
        CodeOf([&] { chain.ResetOwnedObject(k.read(t.profile.get(), t.offset, t.size)); });
    // Compared as text so that a failure names the codes. A case that expects steps has code 0.
    EXPECT_EQ(CodeText(code), CodeText(k.code));
    if (code == 0 && k.check) {
      ASSERT_NE(chain.Get(), nullptr);
      k.check(chain.Get());
    }
  }
}

// A sampled segment's count comes from the profile: one that its element's bytes cannot back
// is refused before a buffer is made for it, however large.
TEST_F(ReaderEdgeCases, SampleCountsBeyondTheElementAreRefusedBeforeAllocating) {
  // Each count fails differently if checked carelessly: times 4 bytes, 0x40000000 wraps to 0 in 32
  // bits and 0xFFFFFFFF to just below the limit, 50000000 asks for 200 MB without wrapping, and 3
  // is one more than the two samples present.
  for (uint32_t count : {0xFFFFFFFFu, 0x40000000u, 50000000u, 3u}) {
    SCOPED_TRACE(count);
    std::vector<uint8_t> curf = CurfBytes({0.25f, 0.75f}, {Line(), Samf({0.5f, 0.6f}), Line()});
    // The count field of the sampled segment: after the curve header, two breakpoints and the
    // first segment (8 + 4 + 16 bytes).
    PutBE32(curf.data() + 12 + 8 + 28 + 8, count);
    OneTagProfile t = MakeOneTagProfile(ctx, CurveSetTag(curf));
    // Reset after the profile is built, so that only the reader's own requests are measured.
    alloc.maxSize = 0;
    const uint32_t code = CodeOf([&] {
      ICCStepChain chain(ReadMpetTagSteps(t.profile.get(), t.offset, t.size, FourCC("GRAY"),
                                          FourCC("GRAY"), 0, 0, 0));
    });
    EXPECT_EQ(CodeText(code), CodeText(kErrBPro));
    // The bound of 1 MiB leaves room for ordinary small allocations.
    EXPECT_LT(alloc.maxSize, 1u << 20);
  }
}

// The size a curve reports is what a curve list walks by.
TEST_F(ReaderEdgeCases, CurvesReportTheBytesTheyOccupy) {
  // A curv takes 12 bytes and 2 per entry, a para 12 and 4 per parameter: 12 + 3 * 2 = 18 and 12 +
  // 7 * 4 = 40. The 18 is not rounded up to a multiple of 4, so a list has to add its own padding.
  const std::vector<std::pair<std::vector<uint8_t>, uint32_t>> curves = {
      {CurvBytes({}), 12}, {CurvBytes({1, 2, 3}), 18}, {ParaBytes(0, {2.2}), 16},
      {ParaBytes(4, {2.4, 1, 0, 1, 0.04, 0, 0}), 40}};
  for (const auto& [bytes, expected] : curves) {
    std::vector<uint8_t> padded = bytes;
    // The extra 20 bytes make the tag longer than its curve. Without them a reader that left the
    // size untouched would pass.
    padded.resize(bytes.size() + 20, 0);
    OneTagProfile t = MakeOneTagProfile(ctx, padded);
    // Goes in as the bytes available and comes back as the bytes the curve occupies.
    uint32_t size = t.size;
    ICCStepChain step(ReadCurveTagStep(t.profile.get(), t.offset, size, 0, 0, 1));
    EXPECT_EQ(size, expected);
  }
}

}  // namespace
}  // namespace zol
