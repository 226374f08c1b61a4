// What a concatenation exports: matrix-shaper records composed from its parts (against the
// product in double, with coefficients whose products pass 32 bits, and through the kernel
// against the concatenation's own pixels) and the shader made of its parts' shaders (exact text,
// the split of the parameters, and names or texts too long for their buffers refused).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/string.h"
#include "kernels/kernel_table.h"
#include "kernels/optimized_kernels.h"
#include "kernels/optimized_tables.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "transform/chain/profile_chain.h"
#include "transform/chain/simplify.h"
#include "transform/composite/concat_transform.h"
#include "transform/engine/engine_transform.h"
#include "zol/zol_shader.h"

namespace zol {
namespace {

using zoltest::CodeOf;

constexpr uint32_t kRGB = FourCC("RGB ");
constexpr uint32_t kXYZ = FourCC("XYZ ");

// Shader languages are pinned to their four-character codes here, so changing one of these
// constants stops the build instead of changing what callers must pass. The next assertion does
// the same for the parameter kinds.
static_assert(kShaderGLSL == FourCC("safs") && kShaderCg == FourCC("scfs") &&
              kShaderHLSL == FourCC("shfs"));
static_assert(kShaderTexture3D == FourCC("st3d") && kShaderTexture1D == FourCC("st1d") &&
              kShaderMatrix33 == FourCC("sm33") && kShaderMatrix44 == FourCC("sm44"));

// ---- matrix-shaper records ----

using Matrix3 = std::array<std::array<int64_t, 3>, 3>;

// A part that answers chosen records and XYZ-to-XYZ matrices (null: it has none).
class RecordPart : public ZOLTransform {
 public:
  RecordPart(ZOLGlobals* c, uint32_t source, uint32_t destination)
      : ZOLTransform(c, nullptr, kColorTransform, source, destination, 0, 0, 0) {}
  // Flattens the matrix row by row, so m[5] is xyz[1][2]. The values are held in 64 bits but
  // narrowed to 32 here, so a test must choose elements that fit an int32. When the part has no
  // matrix, m is left untouched.
  bool GetMatrixXYZtoXYZ(int32_t m[9]) override {
    if (!hasXYZ) return false;
    for (int i = 0; i < 9; ++i) m[i] = int32_t(xyz[i / 3][i % 3]);
    return true;
  }
  // Copies the whole record, tables included, so the caller's copy does not depend on this part
  // staying alive. Without a record it returns false and writes nothing.
  bool GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* r) override {
    if (!toRGB) return false;
    *r = *toRGB;
    return true;
  }
  bool GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* r) override {
    if (!toXYZ) return false;
    *r = *toXYZ;
    return true;
  }
  // Off by default, as the two record pointers are null by default, so a fresh part answers none
  // of the three queries until a test gives it data.
  bool hasXYZ = false;
  Matrix3 xyz{};
  std::unique_ptr<ZOLMatrixShaperXYZtoRGB> toRGB;
  std::unique_ptr<ZOLMatrixShaperRGBtoXYZ> toXYZ;
};

// The product B x A in double, rounded half up after dividing by 2^s; false outside the i16
// range the records hold.
bool ModelProduct(const Matrix3& a, const Matrix3& b, int s, Matrix3* c) {
  // Rows of b meet columns of a, so with column vectors a is the matrix applied first. The
  // argument order therefore follows the order of the parts in the chain, not the order in which
  // the product is written.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      long double sum = 0;
      for (int k = 0; k < 3; ++k) sum += (long double)b[i][k] * (long double)a[k][j];
      // Adding a half and taking the floor sends halves upwards for both signs: 4.5 becomes 5,
      // while -1.5 becomes -1 and not -2. A rounding that went away from zero would differ on the
      // negative half.
      const long double v = std::floor(sum / std::ldexp(1.0L, s) + 0.5L);
      // The test is on the rounded value and is symmetric, so -32768 is refused although an int16
      // could hold it. A refusal may leave c partly written, so callers must not read it after
      // false.
      if (v < -32767 || v > 32767) return false;
      (*c)[i][j] = int64_t(v);
    }
  return true;
}

// Widens a record's 3 by 3 array to 64-bit elements so that it can be compared as a whole with the
// model's result.
template <class M>
Matrix3 Of(const M& m) {
  Matrix3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m[i][j];
  return out;
}

// Narrows to the int16 elements of a record without a check, so the matrix given must already lie
// within that range.
template <class M>
void Put(M& m, const Matrix3& v) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = int16_t(v[i][j]);
}

class ConcatRecords : public zoltest::ContextTest {
 protected:
  // Returns a bare pointer that the tests hand straight to a ZOLRef, which then looks after its
  // release.
  RecordPart* Part(uint32_t s, uint32_t d) {
    return new (&ctx->MemoryProcs()) RecordPart(ctx, s, d);
  }
  static std::unique_ptr<ZOLMatrixShaperXYZtoRGB> ToRGB(const Matrix3& m) {
    auto r = std::make_unique<ZOLMatrixShaperXYZtoRGB>();
    Put(r->matrix, m);
    // Each channel steps through the bytes at its own rate, 3, 4 or 5 per entry, so exchanged or
    // shifted tables show up in a comparison. Entry 100 of channel 0 is 311, which the mask
    // reduces to 55.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < kMatrixOutputEntries; ++i)
        r->outputTables[c][i] = uint8_t((i * (c + 3) + 11) & 0xFF);
    return r;
  }
  static std::unique_ptr<ZOLMatrixShaperRGBtoXYZ> ToXYZ(const Matrix3& m) {
    auto r = std::make_unique<ZOLMatrixShaperRGBtoXYZ>();
    Put(r->matrix, m);
    // The channels differ only by the added 0, 1 or 2, which is enough for a byte comparison to
    // notice a swap. The largest value is 255 x 64 + 2 = 16322, well inside 16 bits.
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) r->curves[c][i] = uint16_t(i * 64 + c);
    return r;
  }
};

// Cases where the products pass 32 bits: 8.0 in 16.16 is 524288, and 524288 x 25000 is about
// 1.3e10. Summed and rounded in 32 bits, the first case wraps to 3392 and would be accepted.
TEST_F(ConcatRecords, XYZtoRGBComposesInSixtyFourBitsBeforeTheRangeTest) {
  struct Case {
    const char* what;
    Matrix3 a;  // 16.16, applied first
    Matrix3 b;  // the XYZ to RGB record's matrix
    // Stated by hand for each case, so that the model is checked too before it is used to judge
    // the concatenation.
    bool accepted;
  };
  const Matrix3 eight = {{{524288, 0, 0}, {0, 524288, 0}, {0, 0, 524288}}};
  // In the cancelling case the first element is 25000 x 524288 - 25000 x 458752 = 25000 x 65536,
  // which gives 25000 although each product alone passes 32 bits. In the next case 8 x 4095 =
  // 32760 fits, but 8 x 4096 = 32768 is one too many and refuses the whole record. The last case
  // gives 1.5 x 3 = 4.5, kept as 5, and 0.5 x -3 = -1.5, kept as -1.
  const Case cases[] = {
      {"8.0 x 25000 leaves the range", eight, {{{25000, 0, 0}, {0, 100, 0}, {0, 0, 100}}}, false},
      {"8.0 x -25000 leaves the range", eight, {{{-25000, 0, 0}, {0, 100, 0}, {0, 0, 100}}},
       false},
      {"large products that cancel to 25000",
       {{{524288, 0, 0}, {458752, 65536, 0}, {0, 0, 65536}}},
       {{{25000, -25000, 0}, {0, 0, 100}, {0, 0, 25000}}},
       true},
      {"32767 is the largest element", eight, {{{4095, 0, 0}, {0, 4095, 0}, {0, 0, 4096}}},
       false},
      {"exactly 32767 and -32767 are kept", {{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}},
       {{{32767, 0, 0}, {0, -32767, 0}, {0, 0, 1}}}, true},
      {"halves round up", {{{98304, 0, 0}, {0, 32768, 0}, {0, 0, 65536}}},
       {{{3, 0, 0}, {0, -3, 0}, {0, 0, -7}}}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ZOLRef<RecordPart> first(Part(kXYZ, kXYZ)), second(Part(kXYZ, kRGB));
    first->hasXYZ = true;
    first->xyz = k.a;
    second->toRGB = ToRGB(k.b);
    ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
    auto got = std::make_unique<ZOLMatrixShaperXYZtoRGB>();
    Matrix3 want{};
    const bool modelAccepts = ModelProduct(k.a, k.b, 16, &want);
    // The model must agree with the hand-written outcome first; otherwise the model and the
    // concatenation could be wrong together and still match.
    ASSERT_EQ(modelAccepts, k.accepted);
    ASSERT_EQ(chain->GetMatrixShaperXYZtoRGB(got.get()), modelAccepts);
    // A refused composition promises nothing about the contents of the record, so there is nothing
    // further to compare.
    if (!modelAccepts) continue;
    EXPECT_EQ(Of(got->matrix), want);
    // Only the matrix is composed. The output tables act after it, so they must arrive byte for
    // byte from the second part.
    EXPECT_EQ(std::memcmp(got->outputTables, second->toRGB->outputTables, sizeof got->outputTables),
              0);
  }
}

TEST_F(ConcatRecords, EachRecordIsTheProductInDouble) {
  // The fixed seed makes a failing trial repeatable with the same standard library. The
  // distributions may map the generator's numbers differently in another library, so the exact
  // counts of outcomes are not portable.
  std::mt19937 rng(23);
  // In 16.16 this range is about -1.83 to 1.83. Three terms of 120000 x 16000, divided by 65536,
  // can reach about 87890, so sums on both sides of the 32767 limit are possible.
  std::uniform_int_distribution<int32_t> fixed16(-120000, 120000);
  // Stays inside the int16 range, so Put stores each coefficient unchanged and the model works on
  // the same numbers as the record.
  std::uniform_int_distribution<int32_t> coefficient(-16000, 16000);
  int accepted = 0, refused = 0;
  for (int trial = 0; trial < 200; ++trial) {
    Matrix3 xyzA, xyzB, rec1, rec2;
    for (auto* m : {&xyzA, &xyzB})
      for (auto& row : *m)
        for (auto& v : row) v = fixed16(rng);
    for (auto* m : {&rec1, &rec2})
      for (auto& row : *m)
        for (auto& v : row) v = coefficient(rng);
    // XYZ to XYZ, then XYZ to RGB.
    {
      ZOLRef<RecordPart> first(Part(kXYZ, kXYZ)), second(Part(kXYZ, kRGB));
      first->hasXYZ = true;
      first->xyz = xyzA;
      second->toRGB = ToRGB(rec1);
      ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
      auto got = std::make_unique<ZOLMatrixShaperXYZtoRGB>();
      // May stay uninitialised: the model fills all nine elements when it accepts, and they are
      // read only in that case.
      Matrix3 want;
      const bool ok = ModelProduct(xyzA, rec1, 16, &want);
      ASSERT_EQ(chain->GetMatrixShaperXYZtoRGB(got.get()), ok);
      if (ok) {
        EXPECT_EQ(Of(got->matrix), want);
      }
      (ok ? accepted : refused)++;
    }
    // RGB to XYZ, then XYZ to XYZ.
    {
      ZOLRef<RecordPart> first(Part(kRGB, kXYZ)), second(Part(kXYZ, kXYZ));
      first->toXYZ = ToXYZ(rec1);
      second->hasXYZ = true;
      second->xyz = xyzB;
      ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
      auto got = std::make_unique<ZOLMatrixShaperRGBtoXYZ>();
      Matrix3 want;
      const bool ok = ModelProduct(rec1, xyzB, 16, &want);
      ASSERT_EQ(chain->GetMatrixShaperRGBtoXYZ(got.get()), ok);
      if (ok) {
        EXPECT_EQ(Of(got->matrix), want);
        // Here the curves come before the matrix, so they must be those of the first part,
        // unchanged.
        EXPECT_EQ(std::memcmp(got->curves, first->toXYZ->curves, sizeof got->curves), 0);
      }
      (ok ? accepted : refused)++;
    }
    // RGB to XYZ, then XYZ to RGB: 13 bits shifted out.
    {
      ZOLRef<RecordPart> first(Part(kRGB, kXYZ)), second(Part(kXYZ, kRGB));
      first->toXYZ = ToXYZ(rec1);
      second->toRGB = ToRGB(rec2);
      ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
      auto got = std::make_unique<ZOLMatrixShaperRGBtoRGB>();
      Matrix3 want;
      // Both factors are record matrices this time, hence the other shift: 16000 x 16000 / 8192 is
      // 31250 for a single term, so two large terms of the same sign already leave the range.
      const bool ok = ModelProduct(rec1, rec2, 13, &want);
      ASSERT_EQ(chain->GetMatrixShaperRGBtoRGB(got.get()), ok);
      (ok ? accepted : refused)++;
      // Leaves the whole trial, which is harmless only because this is its last block; a block
      // added below would be skipped after a refusal.
      if (!ok) continue;
      EXPECT_EQ(Of(got->matrix), want);
      EXPECT_EQ(std::memcmp(got->curves, first->toXYZ->curves, sizeof got->curves), 0);
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < kMatrixOutputEntries; ++i) {
          ASSERT_EQ(got->outputTables[c][i], second->toRGB->outputTables[c][i]);
          // Multiplying by 257 repeats the byte in both halves of the 16-bit value, so 0 stays 0,
          // 128 becomes 32896 and 255 becomes 65535, the full range.
          ASSERT_EQ(got->outputTables16[c][i], second->toRGB->outputTables[c][i] * 257);
        }
    }
  }
  // Both outcomes occur among the random cases.
  EXPECT_GT(accepted, 150);
  // The three pairs in 200 trials give 600 outcomes in all. Without these lower bounds the test
  // could pass while exercising only one of the two answers.
  EXPECT_GT(refused, 50);
  std::printf("composed records: %d accepted, %d refused\n", accepted, refused);
}

TEST_F(ConcatRecords, APartWithoutItsRecordOrMatrixGivesNone) {
  const Matrix3 unit = {{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
  // Small enough that each composition would be in range if both parts answered: with the unit
  // matrix it stays 100, and 100 x 100 / 8192 rounds to 1. A refusal below can therefore come only
  // from the missing half.
  const Matrix3 small = {{{100, 0, 0}, {0, 100, 0}, {0, 0, 100}}};
  auto toRGB = std::make_unique<ZOLMatrixShaperXYZtoRGB>();
  auto toXYZ = std::make_unique<ZOLMatrixShaperRGBtoXYZ>();
  auto rgb = std::make_unique<ZOLMatrixShaperRGBtoRGB>();
  for (int missing = 0; missing < 2; ++missing) {
    SCOPED_TRACE(missing == 0 ? "first part has none" : "second part has none");
    {
      ZOLRef<RecordPart> first(Part(kXYZ, kXYZ)), second(Part(kXYZ, kRGB));
      // The matrix itself is set either way; this flag alone decides whether the part admits to
      // having it.
      first->hasXYZ = missing != 0;
      first->xyz = unit;
      if (missing == 0) second->toRGB = ToRGB(small);
      ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
      EXPECT_FALSE(chain->GetMatrixShaperXYZtoRGB(toRGB.get()));
    }
    {
      ZOLRef<RecordPart> first(Part(kRGB, kXYZ)), second(Part(kXYZ, kXYZ));
      if (missing != 0) first->toXYZ = ToXYZ(small);
      second->hasXYZ = missing == 0;
      second->xyz = unit;
      ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
      EXPECT_FALSE(chain->GetMatrixShaperRGBtoXYZ(toXYZ.get()));
    }
    {
      ZOLRef<RecordPart> first(Part(kRGB, kXYZ)), second(Part(kXYZ, kRGB));
      if (missing != 0) first->toXYZ = ToXYZ(small);
      if (missing == 0) second->toRGB = ToRGB(small);
      ZOLTransformRef chain(ZOLConcatTransform::Create(first.get(), second.get()));
      EXPECT_FALSE(chain->GetMatrixShaperRGBtoRGB(rgb.get()));
      // The over-range record is never composed.
      auto over = std::make_unique<ZOLMatrixShaperRGBtoRGBOverRange>();
      EXPECT_FALSE(chain->GetMatrixShaperRGBtoRGBOverRange(over.get()));
    }
  }
}

// Real matrix/TRC chains: the composed RGB to RGB record run through its kernel gives the
// concatenation's own pixels.
TEST_F(ConcatRecords, ComposedRecordOfTwoProfilesConvertsLikeTheConcatenation) {
  BuildKernelTable(false);
  ZOLProfileRef srgb(MakeBuiltInSRGBProfile(ctx));
  ZOLProfileRef apple(MakeBuiltInAppleRGBProfile(ctx));
  // Direction 0 builds RGB to XYZ and direction 1 XYZ to RGB. The profile's steps have to be in
  // the chain before it is simplified, and the chain is compiled and its data saved only once it
  // has its final shape. The connection space and white point that come back are not needed here.
  auto chainOf = [&](ZOLProfile* p, uint32_t direction) {
    const uint32_t s = direction == 0 ? kRGB : kXYZ;
    const uint32_t d = direction == 0 ? kXYZ : kRGB;
    ZOLEngineTransform* t = ZOLEngineTransform::New(ctx, s, d, 0, 0, 0);
    uint32_t pcs;
    int32_t white[3];
    AppendStep(t->Chain(), BuildProfileChain(p, direction, 0, &pcs, white, 0, 0, 0, 0));
    SimplifyStepChain(t->Chain(), s, d, 0, 0, ctx);
    t->Compile();
    t->SaveStepData();
    return t;
  };
  ZOLTransformRef forward(chainOf(srgb.get(), 0));
  ZOLTransformRef inverse(chainOf(apple.get(), 1));
  auto toXYZ = std::make_unique<ZOLMatrixShaperRGBtoXYZ>();
  auto toRGB = std::make_unique<ZOLMatrixShaperXYZtoRGB>();
  // These calls both decide whether the test applies and fetch the two records from which the
  // expected matrix is computed below.
  if (!forward->GetMatrixShaperRGBtoXYZ(toXYZ.get()) ||
      !inverse->GetMatrixShaperXYZtoRGB(toRGB.get()))
    GTEST_SKIP() << "built-in RGB profiles are not matrix/TRC";
  ZOLTransformRef chain(ZOLConcatTransform::Create(forward.get(), inverse.get()));
  auto rec = std::make_unique<ZOLMatrixShaperRGBtoRGB>();
  ASSERT_TRUE(chain->GetMatrixShaperRGBtoRGB(rec.get()));
  Matrix3 want;
  ASSERT_TRUE(ModelProduct(Of(toXYZ->matrix), Of(toRGB->matrix), 13, &want));
  EXPECT_EQ(Of(rec->matrix), want);

  std::vector<uint8_t> in;
  // Steps of 15 reach both 0 and 255, giving 18 levels per channel and 18 x 18 x 18 = 5832 pixels.
  // The first byte of each four is padding and stays 0.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15)
        in.insert(in.end(), {0, uint8_t(r), uint8_t(g), uint8_t(b)});
  const uint32_t n = uint32_t(in.size() / 4);
  std::vector<uint8_t> viaKernel(in.size()), viaChain(in.size());
  ApplyMatrixRGBtoRGB(in.data(), viaKernel.data(), n, rec.get());
  chain->ConvertPacked(in.data(), viaChain.data(), n, FourCC("prgb"), FourCC("prgb"), 0);
  int worst = 0;
  // Byte 0 of each pixel is the padding, which the two routes need not write alike, so only the
  // three colour bytes count.
  for (size_t i = 0; i < in.size(); ++i)
    if (i % 4) worst = std::max(worst, std::abs(int(viaKernel[i]) - int(viaChain[i])));
  // The record has its matrix product rounded once to int16, while the concatenation runs the two
  // parts in turn, so the routes round in different places and exact equality is not demanded.
  EXPECT_LE(worst, 2) << "8-bit difference between the record and the two parts";
}

// ---- shader export ----

// A part with a shader of its own: a one-line function of the name it is given, padded to a
// chosen length, and `parameters` parameters whose records carry the name and index asked for.
class ShaderPart : public ZOLTransform {
 public:
  // Source and destination are both RGB, so these parts join in either order and a concatenation
  // of them can itself be a part of another.
  ShaderPart(ZOLGlobals* c, const char* body, uint32_t parameters)
      : ZOLTransform(c, nullptr, kColorTransform, kRGB, kRGB, 0, 0, 0),
        body_(body),
        parameters_(parameters) {}
  void GetShaderStrings(uint32_t language, const char* name, ZOLString** out,
                        uint32_t* count) override {
    // Recorded on each call before anything else happens, so an empty list proves that the request
    // never reached this part.
    namesAsked.push_back(name);
    std::string text = language == kShaderGLSL ? "void " + std::string(name) +
                                                     " (inout vec4 color)\n{\n" + body_ + "}\n"
                                               : body_;
    text += padding;
    *out = CreateString(Owner(), text.c_str(), nullptr);
    *count = 1;
  }
  uint32_t GetShaderNumParameters(uint32_t) override { return parameters_; }
  // The size encodes both the index and the part that answered: with two parameters the sizes are
  // 102 and 202, with one it is 101. A parameter sent to the wrong part, or with an unadjusted
  // index, gives another number.
  uint32_t GetShaderParameterDataSize(uint32_t, uint32_t index) override {
    if (index >= parameters_) Throw(kErrParm);
    return 100 * (index + 1) + parameters_;
  }
  void GetShaderParameter(uint32_t, const char* name, uint32_t index,
                          ZOLShaderParameter* record) override {
    // Refuses before touching the record, so a caller's record stays as it was.
    if (index >= parameters_) Throw(kErrParm);
    record->kind = kShaderMatrix33;
    record->name = CreateString(Owner(), (std::string(name) + "Matrix").c_str(), nullptr);
    // Hands back the index as this part received it, which lets a test see how the chain
    // translated its own index.
    record->width = index;
  }
  std::vector<std::string> namesAsked;
  std::string padding;

 private:
  std::string body_;
  uint32_t parameters_;
};

class ConcatShader : public zoltest::ContextTest {
 protected:
  ShaderPart* Part(const char* body, uint32_t parameters) {
    return new (&ctx->MemoryProcs()) ShaderPart(ctx, body, parameters);
  }
  // The text for the language, or the code it throws.
  std::string Text(ZOLTransform* t, uint32_t language, const char* name, uint32_t* code) {
    ZOLString* s = nullptr;
    uint32_t count = 0;
    *code = CodeOf([&] { t->GetShaderStrings(language, name, &s, &count); });
    // After a throw there may be no string to hold, so the code is reported through the pointer
    // and the text is empty.
    if (*code) return {};
    // Takes over the string's reference so that it is released on return; the characters are
    // copied into the result before that happens.
    ZOLStringRef held(s);
    EXPECT_EQ(count, 1u);
    return s->ASCII();
  }
};

TEST_F(ConcatShader, NameFamilyAndExactTextOfTwoParts) {
  ZOLRef<ShaderPart> a(Part("\tcolor.rgb = color.bgr;\n", 2)), b(Part("\tcolor.r = 1.0;\n", 1));
  ZOLTransformRef chain(ZOLConcatTransform::Create(a.get(), b.get()));
  char name[68];
  // Filling the buffer with a letter leaves no zero byte in it, so the comparisons succeed only if
  // the call writes its own terminator.
  std::memset(name, 'x', sizeof name);
  chain->GetShaderFunctionName(kShaderGLSL, 7, name, 0, 0);
  EXPECT_STREQ(name, "ZOLGeneric7");
  // The top bit is set, so the number would print as negative if it were treated as signed.
  chain->GetShaderFunctionName(kShaderGLSL, 0x80000000u, name, 1, 1);
  EXPECT_STREQ(name, "ZOLGeneric2147483648");
  EXPECT_EQ(chain->GetShaderFamily(), 0u);

  uint32_t code;
  EXPECT_EQ(Text(chain.get(), kShaderGLSL, "ZOLGeneric7", &code),
            "void ZOLGeneric7Part1 (inout vec4 color)\n"
            "{\n"
            "\tcolor.rgb = color.bgr;\n"
            "}\n"
            "void ZOLGeneric7Part2 (inout vec4 color)\n"
            "{\n"
            "\tcolor.r = 1.0;\n"
            "}\n"
            "void ZOLGeneric7 (inout vec4 color)\n"
            "{\n"
            "\tZOLGeneric7Part1(color);\n"
            "\tZOLGeneric7Part2(color);\n"
            "}\n");
  // One text was requested so far, so each part must have been asked exactly once. The requests
  // below add further names to these lists, which is why the check stands here.
  EXPECT_EQ(a->namesAsked, std::vector<std::string>{"ZOLGeneric7Part1"});
  EXPECT_EQ(b->namesAsked, std::vector<std::string>{"ZOLGeneric7Part2"});
  const std::string cgTail =
      "void ZOLGeneric7 (inout float4 color)\n{\n\tZOLGeneric7Part1(color);\n"
      "\tZOLGeneric7Part2(color);\n}\n";
  // In these languages the test parts return their bare bodies, so only the closing function
  // carries a header, with float4 where GLSL has vec4.
  for (uint32_t language : {kShaderCg, kShaderHLSL})
    EXPECT_EQ(Text(chain.get(), language, "ZOLGeneric7", &code),
              "\tcolor.rgb = color.bgr;\n\tcolor.r = 1.0;\n" + cgTail);
  // Another language: the parts' texts and nothing after them.
  EXPECT_EQ(Text(chain.get(), FourCC("none"), "ZOLGeneric7", &code),
            "\tcolor.rgb = color.bgr;\n\tcolor.r = 1.0;\n");
}

TEST_F(ConcatShader, ParametersAreSplitBetweenThePartsWithTheirNames) {
  ZOLRef<ShaderPart> a(Part("", 2)), b(Part("", 1));
  ZOLTransformRef chain(ZOLConcatTransform::Create(a.get(), b.get()));
  EXPECT_EQ(chain->GetShaderNumParameters(kShaderGLSL), 3u);
  struct Want {
    uint32_t size;
    const char* name;
    uint32_t partIndex;
  };
  // The first part owns indices 0 and 1. Index 2 goes to the second part as its index 0, so the
  // size is 100 x 1 + 1 = 101 and the name gets the Part2 suffix.
  const Want want[] = {{102, "ZOLGeneric3Part1Matrix", 0},
                       {202, "ZOLGeneric3Part1Matrix", 1},
                       {101, "ZOLGeneric3Part2Matrix", 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(chain->GetShaderParameterDataSize(kShaderGLSL, i), want[i].size);
    ZOLShaderParameter record{};
    chain->GetShaderParameter(kShaderGLSL, "ZOLGeneric3", i, &record);
    // Held before the assertion, which leaves the test on failure, so the string is released on
    // that path as well.
    ZOLStringRef name(record.name);
    ASSERT_NE(record.name, nullptr);
    EXPECT_STREQ(record.name->ASCII(), want[i].name);
    EXPECT_EQ(record.width, want[i].partIndex);
  }
  // Three parameters make 3 the first index past the end. The record passed with it next must come
  // back without a name.
  EXPECT_EQ(CodeOf([&] { chain->GetShaderParameterDataSize(kShaderGLSL, 3); }), kErrParm);
  ZOLShaderParameter record{};
  EXPECT_EQ(CodeOf([&] { chain->GetShaderParameter(kShaderGLSL, "ZOLGeneric3", 3, &record); }),
            kErrParm);
  EXPECT_EQ(record.name, nullptr);
  // A part without a shader refuses for the whole chain.
  ZOLRef<ZOLTransform> plain(new (&ctx->MemoryProcs())
                                 ZOLTransform(ctx, nullptr, kColorTransform, kRGB, kRGB, 0, 0, 0));
  ZOLTransformRef mixed(ZOLConcatTransform::Create(a.get(), plain.get()));
  EXPECT_EQ(CodeOf([&] { mixed->GetShaderNumParameters(kShaderGLSL); }), kErrParm);
  uint32_t code;
  Text(mixed.get(), kShaderGLSL, "ZOLGeneric3", &code);
  EXPECT_EQ(code, kErrParm);
}

// Each level of nesting lengthens the inner names by "Part1": with "ZOLGeneric7" (11
// characters) ten levels fit a 64-byte name, the eleventh does not and is refused rather than
// cut (a cut name would be shared by two functions).
TEST_F(ConcatShader, DeepNestingIsRefusedWhenANameNoLongerFits) {
  for (int depth : {10, 11}) {
    SCOPED_TRACE(depth);
    ZOLRef<ShaderPart> inner(Part("", 1)), other(Part("", 1));
    ZOLTransformRef chain(ZOLConcatTransform::Create(inner.get(), other.get()));
    // Each round puts the chain so far in front of the same second part. The new concatenation is
    // made before Reset lets go of the old one, which by then lives on as its first part.
    for (int level = 1; level < depth; ++level)
      chain.Reset(ZOLConcatTransform::Create(chain.get(), other.get()));
    uint32_t code;
    const std::string text = Text(chain.get(), kShaderGLSL, "ZOLGeneric7", &code);
    ZOLShaderParameter record{};
    const uint32_t parameterCode =
        CodeOf([&] { chain->GetShaderParameter(kShaderGLSL, "ZOLGeneric7", 0, &record); });
    ZOLStringRef name(record.name);
    std::string innermost = "ZOLGeneric7";
    for (int i = 0; i < depth; ++i) innermost += "Part1";
    if (depth == 10) {
      ASSERT_EQ(code, 0u);
      // 11 + 10 x 5 = 61 characters plus the terminator fit in 64 bytes; an eleventh suffix would
      // make 66.
      ASSERT_EQ(innermost.size(), 61u);
      EXPECT_EQ(inner->namesAsked, std::vector<std::string>{innermost});
      EXPECT_NE(text.find("void " + innermost + " (inout vec4 color)"), std::string::npos);
      EXPECT_EQ(parameterCode, 0u);
      ASSERT_NE(record.name, nullptr);
      // The part adds its own ending, which makes 67 characters, so the 64-byte limit applies to
      // the function names handed down and not to the finished parameter name.
      EXPECT_EQ(std::string(record.name->ASCII()), innermost + "Matrix");
    } else {
      EXPECT_EQ(code, kErrStrO);
      // The refusal comes on the way down, before the innermost part is asked for anything.
      EXPECT_TRUE(inner->namesAsked.empty());
      EXPECT_EQ(parameterCode, kErrStrO);
      EXPECT_EQ(record.name, nullptr);
    }
  }
  // A name given from outside that leaves no room for the suffix.
  ZOLRef<ShaderPart> a(Part("", 1)), b(Part("", 1));
  ZOLTransformRef chain(ZOLConcatTransform::Create(a.get(), b.get()));
  uint32_t code;
  // With the five characters of the suffix, 58 becomes 63 and leaves one byte for the terminator;
  // 59 becomes 64 and leaves none.
  Text(chain.get(), kShaderGLSL, std::string(58, 'n').c_str(), &code);
  EXPECT_EQ(code, 0u);
  Text(chain.get(), kShaderGLSL, std::string(59, 'n').c_str(), &code);
  EXPECT_EQ(code, kErrStrO);
}

// The whole text lives in 8192 bytes: a text of 8191 characters is made, one more is refused
// instead of being cut and reported as made.
TEST_F(ConcatShader, TextLongerThanItsBufferIsRefused) {
  ZOLRef<ShaderPart> a(Part("\tcolor.rgb = color.bgr;\n", 0)), b(Part("", 0));
  ZOLTransformRef chain(ZOLConcatTransform::Create(a.get(), b.get()));
  uint32_t code;
  // Measured while the padding is still empty. Each padding character then lengthens the text by
  // exactly one, so the limit can be hit precisely.
  const size_t base = Text(chain.get(), kShaderGLSL, "ZOLGeneric9", &code).size();
  ASSERT_EQ(code, 0u);
  a->padding = std::string(8191 - base, ' ');
  EXPECT_EQ(Text(chain.get(), kShaderGLSL, "ZOLGeneric9", &code).size(), 8191u);
  EXPECT_EQ(code, 0u);
  a->padding += ' ';
  Text(chain.get(), kShaderGLSL, "ZOLGeneric9", &code);
  EXPECT_EQ(code, kErrStrO);
  // The same when the parts' texts alone overflow, in a language without a wrapper.
  a->padding = std::string(5000, ' ');
  // Either text alone would fit in 8192 bytes; only the second one, added to the first, passes the
  // limit.
  b->padding = std::string(5000, ' ');
  Text(chain.get(), FourCC("none"), "ZOLGeneric9", &code);
  EXPECT_EQ(code, kErrStrO);
}

}  // namespace
}  // namespace zol
