// Multi-process elements: sizes, position tables and element layouts.
#include <gtest/gtest.h>

#include <vector>

#include "profile/icc_bytes.h"
#include "profile/tag_mpet.h"
#include "support/context_fixture.h"

using namespace zol;
using namespace zoltest;

namespace {

// Checks that multi-process elements report and write the expected layout, from the tag down to
// single curve segments. Segments go into curves, curves into a curve set, and curve sets and
// CLUTs into the tag, so inner parts are filled before a size is asked for. The written bytes are
// read back at offsets worked out by hand, and counts or indices beyond the limits must give
// kErrParm.
class TagMpetTest : public ContextTest {};

// Gives a one-segment curve rising linearly from 0 to 1; a single segment has no breakpoints,
// hence the nullptr. n must be at least 2, as n = 1 would divide 0 by 0.
CCurfSubElement* SampledCurve(ZOLGlobals* ctx, uint32_t n) {
  std::vector<float> samples(n);
  for (uint32_t i = 0; i < n; ++i) samples[i] = float(i) / float(n - 1);
  auto* curve = new CCurfSubElement(ctx, 1, nullptr);
  curve->AddSegment(new CSamfSegment(ctx, n, samples.data()));
  return curve;
}

TEST_F(TagMpetTest, CurveSetAndCLUTSizesAndPositions) {
  static const uint8_t grid[3] = {17, 17, 17};
  std::vector<uint16_t> samples(3 * 17 * 17 * 17);
  // The table holds 14739 values, so the modulo never wraps and sample k is simply k; the last
  // check of this test relies on that.
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint16_t(k % 65536);
  CMpetTag tag(ctx, FourCC("mpet"), FourCC("D2B0"));
  tag.SetInputChannels(3);
  tag.SetOutputChannels(3);
  auto* cvst = new CCvstMpetElement(ctx, 3, 3);
  for (uint32_t i = 0; i < 3; ++i) cvst->SetCurve(SampledCurve(ctx, 256), i);
  auto* clut = new CCLUTMpetElement(ctx, 3, 3);
  clut->SetTable(grid, samples.data(), 1.0f, 0.0f);
  tag.AddElement(cvst);
  tag.AddElement(clut);
  // Curve: 12 header bytes plus a segment of 12 + 4 * 256, so 1048. Set: 12 + 3 * 8 for the
  // position table + 3 * 1048 = 3180. CLUT: 28 + 4 * 3 * 17^3 = 58984, with 4-byte floats as
  // values.
  EXPECT_EQ(cvst->curves[0]->GetSize(), 1048u);
  EXPECT_EQ(cvst->GetSize(), 3180u);
  EXPECT_EQ(clut->GetSize(), 58984u);
  const std::vector<uint8_t> b = ElementBytes(tag);
  ASSERT_EQ(b.size(), 62196u);
  EXPECT_EQ(SigAt(b, 0), "mpet");
  EXPECT_EQ(U16At(b, 8), 3);
  EXPECT_EQ(U16At(b, 10), 3);
  EXPECT_EQ(U32At(b, 12), 2u);
  // Pairs of offset and size start at 16, so two elements put the first at 16 + 2 * 8 = 32 and the
  // second at 32 + 3180 = 3212.
  EXPECT_EQ(U32At(b, 16), 32u);
  EXPECT_EQ(U32At(b, 20), 3180u);
  EXPECT_EQ(U32At(b, 24), 3212u);
  EXPECT_EQ(U32At(b, 28), 58984u);

  // The curve set at 32: its own position table counts from its start.
  EXPECT_EQ(SigAt(b, 32), "cvst");
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(U32At(b, 32 + 12 + 8 * i), 36 + 1048 * i) << "curve " << i;
    EXPECT_EQ(U32At(b, 32 + 16 + 8 * i), 1048u) << "curve " << i;
  }
  const size_t curf = 32 + 36;
  EXPECT_EQ(SigAt(b, curf), "curf");
  EXPECT_EQ(U16At(b, curf + 8), 1);
  EXPECT_EQ(SigAt(b, curf + 12), "samf");
  EXPECT_EQ(U32At(b, curf + 20), 256u);
  EXPECT_EQ(F32At(b, curf + 24 + 4 * 255), 1.0f);

  const size_t at = 3212;
  EXPECT_EQ(SigAt(b, at), "clut");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(U8At(b, at + 12 + i), 17);
  // Sixteen grid bytes are written whatever the input count, so the values start at 12 + 16 = 28.
  for (int i = 3; i < 16; ++i) EXPECT_EQ(U8At(b, at + 12 + i), 0);
  EXPECT_EQ(F32At(b, at + 28 + 4 * 1000), float(1000) / 65535.0f);
}

TEST_F(TagMpetTest, SegmentsAndBreakpoints) {
  const float breakpoint[1] = {0.25f};
  const float p0[4] = {2.2f, 1, 0, 0};
  const float p2[5] = {1, 2, 3, 4, 5};
  CCurfSubElement curve(ctx, 2, breakpoint);
  auto* first = new CParfSegment(ctx, 0, p0);
  auto* second = new CParfSegment(ctx, 2, p2);
  // A segment takes 12 bytes plus 4 per parameter: four for function type 0, five for type 2.
  EXPECT_EQ(first->GetSize(), 28u);
  EXPECT_EQ(second->GetSize(), 32u);
  curve.AddSegment(first);
  curve.AddSegment(second);
  CMpetElement& element = curve;
  const uint32_t size = element.GetSize();
  ASSERT_EQ(size, 8u + 4u * 2 + 28u + 32u);
  std::vector<uint8_t> b(size);
  ZOLPtrStream stream(b.data(), size, true, true);
  element.Write(stream);
  EXPECT_EQ(stream.position, size);
  EXPECT_EQ(U16At(b, 8), 2);
  EXPECT_EQ(F32At(b, 12), 0.25f) << "one breakpoint";
  EXPECT_EQ(SigAt(b, 16), "parf");
  EXPECT_EQ(U16At(b, 24), 0);
  EXPECT_EQ(F32At(b, 28), 2.2f);
  // The second segment follows at 16 + 28 = 44; its fifth parameter lies at 44 + 12 + 4 * 4 = 72.
  EXPECT_EQ(SigAt(b, 44), "parf");
  EXPECT_EQ(U16At(b, 52), 2);
  EXPECT_EQ(F32At(b, 72), 5.0f);
  CParfSegment unknown(ctx, 7, p2);
  EXPECT_EQ(unknown.ParameterCount(), 0u);
  EXPECT_EQ(unknown.GetSize(), 0u);
}

TEST_F(TagMpetTest, TableValuesAreScaledInFloat) {
  const uint8_t grid[1] = {2};
  const uint16_t samples[2] = {0, 65535};
  CCLUTMpetElement clut(ctx, 1, 1);
  clut.SetTable(grid, samples, 2.0f, -0.5f);
  // The result is sample / 65535 * 2.0 - 0.5, so it may leave the range 0 to 1.
  EXPECT_EQ(clut.values[0], -0.5f);
  EXPECT_EQ(clut.values[1], 1.5f);
}

TEST_F(TagMpetTest, BeyondTheLimitsIsRefused) {
  const float none[1] = {0};
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"CLUT of 17 inputs", [&] { CCLUTMpetElement e(ctx, 17, 3); }},
      {"17 curves", [&] { CCvstMpetElement e(ctx, 17, 17); }},
      {"17 segments", [&] { CCurfSubElement e(ctx, 17, none); }},
      {"curve index beyond the inputs",
       [&] {
         CCvstMpetElement e(ctx, 2, 2);
         e.SetCurve(SampledCurve(ctx, 2), 2);
       }},
      {"a curve left unset",
       [&] {
         CCvstMpetElement e(ctx, 2, 2);
         // Curve 1 stays empty; that can only show once the set is complete, so GetSize has to
         // refuse it.
         e.SetCurve(SampledCurve(ctx, 2), 0);
         e.GetSize();
       }},
      {"fewer segments than announced",
       [&] {
         const float b[1] = {0.5f};
         CCurfSubElement e(ctx, 2, b);
         e.AddSegment(new CSamfSegment(ctx, 1, b));
         e.GetSize();
       }},
      {"more segments than announced",
       [&] {
         CCurfSubElement e(ctx, 1, none);
         e.AddSegment(new CSamfSegment(ctx, 1, none));
         e.AddSegment(new CSamfSegment(ctx, 1, none));
       }},
      {"CLUT element without a table",
       [&] {
         CCLUTMpetElement e(ctx, 1, 1);
         e.GetSize();
       }},
      {"33rd element",
       [&] {
         CMpetTag tag(ctx, FourCC("mpet"), FourCC("D2B0"));
         for (int i = 0; i < 33; ++i) tag.AddElement(new CCvstMpetElement(ctx, 0, 0));
       }},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.run), kErrParm) << c.name;
}

TEST_F(TagMpetTest, UpToThreeSignatures) {
  // The trailing 0 stands for no third signature and is not counted.
  CMpetTag tag(ctx, FourCC("mpet"), FourCC("D2B0"), FourCC("D2B1"), 0);
  EXPECT_EQ(tag.signatureCount, 2u);
  EXPECT_EQ(tag.signatures[1], FourCC("D2B1"));
}

}  // namespace
