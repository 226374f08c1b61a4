// What a concatenation tells the fast forms and the shader object about itself: matrix-and-curve
// records composed from its parts' records, and a shader made of its parts' shaders.
#include <cstdio>
#include <cstring>

#include "core/exception.h"
#include "core/globals.h"
#include "core/safe_str.h"
#include "core/string.h"
#include "kernels/optimized_tables.h"
#include "transform/composite/concat_transform.h"
#include "zol/zol_shader.h"

namespace zol {

namespace {

// C = B x A (A applied first), each element (sum + 2^(s-1)) >> s. The products of a 16.16
// matrix and a record coefficient pass 32 bits long before the shift (8.0 is 524288), so the
// sums are 64-bit and the range test is made on the rounded result.
template <class MatrixA, class MatrixB>
bool ComposeMatrix(const MatrixA& a, const MatrixB& b, int s, int16_t out[3][3]) {
  int16_t c[3][3];
  const int64_t half = int64_t(1) << (s - 1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      int64_t sum = 0;
      for (int k = 0; k < 3; ++k) sum += int64_t(b(i, k)) * int64_t(a(k, j));
      const int64_t v = (sum + half) >> s;
      if (v < -32767 || v > 32767) return false;
      c[i][j] = int16_t(v);
    }
  }
  std::memcpy(out, c, sizeof c);
  return true;
}

constexpr size_t kShaderNameBytes = 64;
constexpr size_t kShaderTextBytes = 8192;

// The name of a part's function. A name cut to its buffer could equal another part's, so a name
// that does not fit is refused.
void PartName(char (&out)[kShaderNameBytes], const char* name, const char* suffix) {
  if (!name) Throw(kErrParm);
  out[0] = 0;
  if (SafeStrCat(out, sizeof out, name) != 0 || SafeStrCat(out, sizeof out, suffix) != 0)
    Throw(kErrStrO);
}

// The shader text; a piece that does not fit refuses the whole text rather than cutting it.
struct ShaderText {
  char text[kShaderTextBytes];
  ShaderText() { text[0] = 0; }
  void Append(const char* piece) {
    if (SafeStrCat(text, sizeof text, piece) != 0) Throw(kErrStrO);
  }
};

void AppendPartText(ShaderText* text, ZOLTransform* part, uint32_t language, const char* name) {
  ZOLString* answer = nullptr;
  uint32_t count = 0;
  part->GetShaderStrings(language, name, &answer, &count);
  ZOLStringRef held(answer);
  if (answer && answer->ASCII()) text->Append(answer->ASCII());
}

}  // namespace

bool ZOLConcatTransform::GetMatrixShaperXYZtoRGB(ZOLMatrixShaperXYZtoRGB* record) {
  int32_t a[9];
  if (!first_->GetMatrixXYZtoXYZ(a) || !second_->GetMatrixShaperXYZtoRGB(record)) return false;
  return ComposeMatrix([&](int r, int c) { return a[3 * r + c]; },
                       [&](int r, int c) { return record->matrix[r][c]; }, 16, record->matrix);
}

bool ZOLConcatTransform::GetMatrixShaperRGBtoXYZ(ZOLMatrixShaperRGBtoXYZ* record) {
  int32_t b[9];
  if (!first_->GetMatrixShaperRGBtoXYZ(record) || !second_->GetMatrixXYZtoXYZ(b)) return false;
  return ComposeMatrix([&](int r, int c) { return record->matrix[r][c]; },
                       [&](int r, int c) { return b[3 * r + c]; }, 16, record->matrix);
}

bool ZOLConcatTransform::GetMatrixShaperRGBtoRGB(ZOLMatrixShaperRGBtoRGB* record) {
  ZOLMatrixShaperRGBtoXYZ in;
  ZOLMatrixShaperXYZtoRGB out;
  if (!first_->GetMatrixShaperRGBtoXYZ(&in) || !second_->GetMatrixShaperXYZtoRGB(&out))
    return false;
  int16_t c[3][3];
  if (!ComposeMatrix([&](int r, int k) { return in.matrix[r][k]; },
                     [&](int r, int k) { return out.matrix[r][k]; }, 13, c))
    return false;
  std::memcpy(record->curves, in.curves, sizeof record->curves);
  std::memcpy(record->matrix, c, sizeof c);
  std::memcpy(record->outputTables, out.outputTables, sizeof record->outputTables);
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < kMatrixOutputEntries; ++i)
      record->outputTables16[ch][i] = uint16_t(out.outputTables[ch][i] * 257);
  return true;
}

void ZOLConcatTransform::GetShaderFunctionName(uint32_t, uint32_t id, char* name, uint8_t,
                                               uint8_t) {
  if (!name) Throw(kErrParm);
  // At most 21 bytes with the terminator; printed unsigned, as a shading-language name has no
  // place for a minus sign.
  std::snprintf(name, kShaderNameBytes, "%s%u", "ZOLGeneric", unsigned(id));
}

uint32_t ZOLConcatTransform::GetShaderFamily() { return 0; }

void ZOLConcatTransform::GetShaderStrings(uint32_t language, const char* functionName,
                                          ZOLString** out, uint32_t* count) {
  if (!out || !count) Throw(kErrParm);
  char name1[kShaderNameBytes], name2[kShaderNameBytes];
  PartName(name1, functionName, "Part1");
  PartName(name2, functionName, "Part2");
  ShaderText text;
  AppendPartText(&text, first_, language, name1);
  AppendPartText(&text, second_, language, name2);
  const char* colour = nullptr;
  if (language == kShaderGLSL) colour = " (inout vec4 color)\n";
  if (language == kShaderCg || language == kShaderHLSL) colour = " (inout float4 color)\n";
  if (colour) {
    const char* n1 = name1;
    const char* n2 = name2;
    for (const char* piece : {"void ", functionName, colour, "{\n", "\t", n1, "(color);\n",
                              "\t", n2, "(color);\n", "}\n"})
      text.Append(piece);
  }
  *out = CreateString(Owner(), text.text, nullptr);
  *count = 1;
}

uint32_t ZOLConcatTransform::GetShaderNumParameters(uint32_t language) {
  return first_->GetShaderNumParameters(language) + second_->GetShaderNumParameters(language);
}

uint32_t ZOLConcatTransform::GetShaderParameterDataSize(uint32_t language, uint32_t index) {
  const uint32_t firstCount = first_->GetShaderNumParameters(language);
  if (index < firstCount) return first_->GetShaderParameterDataSize(language, index);
  return second_->GetShaderParameterDataSize(language, index - firstCount);
}

uint32_t ZOLConcatTransform::GetShaderParameterLargestSize(uint32_t language, uint32_t index) {
  const uint32_t firstCount = first_->GetShaderNumParameters(language);
  if (index < firstCount) return first_->GetShaderParameterLargestSize(language, index);
  return second_->GetShaderParameterLargestSize(language, index - firstCount);
}

void ZOLConcatTransform::GetShaderParameter(uint32_t language, const char* functionName,
                                            uint32_t index, ZOLShaderParameter* record) {
  const uint32_t firstCount = first_->GetShaderNumParameters(language);
  char partName[kShaderNameBytes];
  if (index < firstCount) {
    PartName(partName, functionName, "Part1");
    first_->GetShaderParameter(language, partName, index, record);
  } else {
    PartName(partName, functionName, "Part2");
    second_->GetShaderParameter(language, partName, index - firstCount, record);
  }
}

}  // namespace zol
