// The shader object through "ZOLShaderInterface", as a host calls it: every class with a shader
// answers the six procedures, failures are host errors that name the method and carry the code,
// the block of a parameter holds every layout a later shader of the same transform can switch it
// to, a shader that outlives its engine is destroyed quietly, and the texts do not follow the
// host's decimal-comma locale.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/engine_fixture.h"
#include "zol/zol_profile.h"
#include "zol/zol_shader.h"
#include "zol/zol_tone.h"
#include "zol/zol_strings.h"
#include "zol/zol_transforms.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLProfile;
using zol::ZOLShaderParameter;
using zol::ZOLString;
using zol::ZOLTransform;

using NewShaderFn = YUXErrorHandle (*)(uint32_t, void*, const ZOLOptionList*, void**);
using WordFn = YUXErrorHandle (*)(void*, uint32_t*);
using StringsFn = YUXErrorHandle (*)(void*, ZOLString**, ZOLString**, uint32_t*);
using ParameterFn = YUXErrorHandle (*)(void*, uint32_t, void*);
using CopyDataFn = YUXErrorHandle (*)(void*, uint32_t, void*, uint32_t*);

constexpr uint32_t kGLSL = FourCC("safs");
constexpr uint32_t kCg = FourCC("scfs");
constexpr uint32_t kHLSL = FourCC("shfs");
constexpr uint32_t kGen = FourCC("gen ");
constexpr uint32_t kParm = FourCC("parm");

uint32_t Code4(const char* c) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
         uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3]));
}

// An option list of up to three pairs, laid out as the interface reads it.
struct Options {
  uint32_t count = 0;
  ZOLOptionPair pairs[3] = {};
  Options(std::initializer_list<ZOLOptionPair> list) {
    for (const ZOLOptionPair& p : list) pairs[count++] = p;
  }
  const ZOLOptionList* get() const { return reinterpret_cast<const ZOLOptionList*>(this); }
};

const Options kBothOptions{{FourCC("ghqo"), 1}, {FourCC("gftf"), 1}};

class ShaderObject : public StartedEngineTest {
 protected:
  void SetUp() override {
    StartedEngineTest::SetUp();
    newShader = Shader<NewShaderFn>("NewShader", "ZOLNewShaderProc");
    family = Shader<WordFn>("Family", "ZOLFamilyProc");
    strings = Shader<StringsFn>("Strings", "ZOLStringsProc");
    count = Shader<WordFn>("NumParameters", "ZOLNumParametersProc");
    parameter = Shader<ParameterFn>("Parameter", "ZOLParameterProc");
    copyData = Shader<CopyDataFn>("CopyData", "ZOLCopyDataProc");
    ASSERT_TRUE(newShader && family && strings && count && parameter && copyData);
  }
  void TearDown() override {
    // Shaders first: each holds a reference to its transform.
    for (void* s : shaders) TheHost().DestroyContainer(s);
    auto unref = Proc2<ZOL_UnReferenceTransformProc2>("UnReferenceTransform");
    auto unrefProfile = Proc2<ZOL_UnReferenceProfileProc2>("UnReferenceProfile");
    for (ZOLTransform* t : transforms) EXPECT_EQ(unref(t), 0u);
    for (ZOLProfile* p : profiles) EXPECT_EQ(unrefProfile(p), 0u);
    shaders.clear();
    transforms.clear();
    profiles.clear();
    StartedEngineTest::TearDown();
  }

  template <class Fn>
  static Fn Shader(const char* method, const char* type) {
    return TheHost().Proc<Fn>("ZOLShaderInterface", method, type);
  }

  // A built-in profile by code, or a corpus profile by file name (null when the file is absent).
  ZOLProfile* Profile(const std::string& name) {
    ZOLProfile* p = nullptr;
    if (name.size() == 4) {
      EXPECT_EQ(Proc2<ZOL_ProfileFromCodeProc2>("ProfileFromCode")(&p, Code4(name.c_str())), 0u)
          << name;
    } else {
      const std::string path = std::string(ZOL_CORPUS_DIR) + "/icc/realworld/" + name;
      const std::vector<uint8_t> bytes = ReadFileBytes(path);
      if (bytes.empty()) return nullptr;
      EXPECT_EQ(Proc2<ZOL_MakeBufferProfileProc2>("MakeBufferProfile")(&p, bytes.data(),
                                                                       uint32_t(bytes.size())),
                0u)
          << name;
    }
    if (p) profiles.push_back(p);
    return p;
  }
  ZOLTransform* Keep(ZOLTransform* t) {
    if (t) transforms.push_back(t);
    return t;
  }
  // The transform between two profiles as the interface makes it, unoptimized.
  ZOLTransform* Plain(const std::string& from, const std::string& to, bool gamut = false,
                      const ZOLOptionList* options = nullptr) {
    ZOLProfile* s = Profile(from);
    ZOLProfile* d = Profile(to);
    if (!s || !d) return nullptr;
    ZOLTransform* t = nullptr;
    if (gamut)
      EXPECT_EQ(Proc2<ZOL_MakeGamutTestProc2>("MakeGamutTest")(&t, s, d, 1, options), 0u);
    else
      EXPECT_EQ(Proc2<ZOL_MakeColorTransformProc2>("MakeColorTransform")(&t, s, d, 1, options),
                0u);
    return Keep(t);
  }
  // Its fast form.
  ZOLTransform* Fast(const std::string& from, const std::string& to, bool gamut = false,
                     const ZOLOptionList* options = nullptr) {
    ZOLTransform* t = Plain(from, to, gamut, options);
    if (!t) return nullptr;
    ZOLTransform* o = nullptr;
    EXPECT_EQ(Proc2<ZOL_OptimizeTransformProc2>("OptimizeTransform")(&o, t, nullptr), 0u);
    return Keep(o);
  }
  ZOLTransform* Concat(ZOLTransform* a, ZOLTransform* b) {
    ZOLTransform* t = nullptr;
    EXPECT_EQ(Proc2<ZOL_ConcatTransformsProc2>("ConcatTransforms")(&t, a, b), 0u);
    return Keep(t);
  }
  // A shader that the fixture destroys after the test.
  void* Make(uint32_t language, ZOLTransform* t, const ZOLOptionList* options = nullptr) {
    void* s = nullptr;
    const YUXErrorHandle e = newShader(language, t, options, &s);
    EXPECT_EQ(e, 0u) << Describe(e);
    if (e) TheHost().ReleaseError(e);
    if (s) shaders.push_back(s);
    return s;
  }
  void Destroy(void* shader) {
    for (auto it = shaders.begin(); it != shaders.end(); ++it)
      if (*it == shader) {
        shaders.erase(it);
        break;
      }
    TheHost().DestroyContainer(shader);
  }

  std::string Text(ZOLString* s) {
    std::vector<char> buffer(1 << 16);
    uint32_t needed = 0;
    // The engine's shader strings have their ASCII form only.
    EXPECT_EQ(Proc2<ZOL_StringASCIIProc2>("StringASCII")(s, buffer.data(), &needed,
                                                          uint32_t(buffer.size())),
              0u);
    EXPECT_EQ(Proc2<ZOL_UnReferenceStringProc2>("UnReferenceString")(s), 0u);
    return buffer.data();
  }
  // Function name and source of a shader.
  std::pair<std::string, std::string> Texts(void* shader) {
    ZOLString* name = nullptr;
    ZOLString* source = nullptr;
    uint32_t n = 0;
    const YUXErrorHandle e = strings(shader, &name, &source, &n);
    EXPECT_EQ(e, 0u) << Describe(e);
    if (e) {
      TheHost().ReleaseError(e);
      return {};
    }
    EXPECT_EQ(n, 1u);
    return {Text(name), Text(source)};
  }
  uint32_t Word(WordFn fn, void* shader) {
    uint32_t v = 0x12345678;
    const YUXErrorHandle e = fn(shader, &v);
    EXPECT_EQ(e, 0u) << Describe(e);
    if (e) TheHost().ReleaseError(e);
    return v;
  }
  // The record of a parameter; its name string is read and released.
  ZOLShaderParameter Parameter(void* shader, uint32_t index, std::string* name = nullptr) {
    ZOLShaderParameter r{};
    const YUXErrorHandle e = parameter(shader, index, &r);
    EXPECT_EQ(e, 0u) << Describe(e) << " index " << index;
    if (e) TheHost().ReleaseError(e);
    if (r.name) {
      const std::string text = Text(r.name);
      if (name) *name = text;
    }
    return r;
  }
  uint32_t SizeOf(void* shader, uint32_t index) {
    uint32_t n = 0;
    const YUXErrorHandle e = copyData(shader, index, nullptr, &n);
    EXPECT_EQ(e, 0u) << Describe(e);
    if (e) TheHost().ReleaseError(e);
    return n;
  }
  std::vector<uint8_t> Copy(void* shader, uint32_t index) {
    std::vector<uint8_t> bytes(SizeOf(shader, index), 0xEE);
    uint32_t n = 0;
    const YUXErrorHandle e = copyData(shader, index, bytes.data(), &n);
    EXPECT_EQ(e, 0u) << Describe(e);
    if (e) TheHost().ReleaseError(e);
    EXPECT_EQ(n, bytes.size());
    return bytes;
  }

  static std::string Describe(YUXErrorHandle e) {
    if (!e) return "no error";
    return TheHost().ErrorMessage(e) + " / " + TheHost().ErrorComponent(e) + " / " +
           CodeText(TheHost().ErrorId(e));
  }
  // A host error of the engine naming the method with the code; the caller's reference is
  // released.
  static void ExpectError(YUXErrorHandle e, const char* method, uint32_t code,
                          const std::string& where) {
    ASSERT_NE(e, 0u) << where << ": succeeded";
    EXPECT_EQ(TheHost().ErrorMessage(e), method) << where;
    EXPECT_EQ(TheHost().ErrorComponent(e), "ZOL") << where;
    EXPECT_EQ(TheHost().ErrorId(e), code) << where << ": " << CodeText(TheHost().ErrorId(e));
    EXPECT_EQ(TheHost().ErrorRefCount(e), 1u) << where;
    TheHost().ReleaseError(e);
  }

  NewShaderFn newShader = nullptr;
  WordFn family = nullptr;
  StringsFn strings = nullptr;
  WordFn count = nullptr;
  ParameterFn parameter = nullptr;
  CopyDataFn copyData = nullptr;
  std::vector<void*> shaders;
  std::vector<ZOLTransform*> transforms;
  std::vector<ZOLProfile*> profiles;
};

const Options kOverRange{{FourCC("ovrn"), 1}};

// glslangValidator's verdict on a GLSL function wrapped in a fragment shader that calls it:
// its exit status (0: compiled, -1: not run) and its output.
int CompileGLSL(const std::string& text, const std::string& name, std::string* log) {
  char path[] = "/tmp/zol_shader_object_XXXXXX.frag";
  const int fd = mkstemps(path, 5);
  if (fd < 0) return -1;
  const std::string source = "#version 120\n" + text + "void main()\n{\n\tvec4 c = gl_Color;\n\t" +
                             name + " (c);\n\tgl_FragColor = c;\n}\n";
  const bool written = write(fd, source.data(), source.size()) == ssize_t(source.size());
  close(fd);
  int status = -1;
  if (written) {
    FILE* p = popen((std::string("glslangValidator ") + path + " 2>&1").c_str(), "r");
    if (p) {
      char buffer[512];
      while (fgets(buffer, sizeof buffer, p)) *log += buffer;
      const int rc = pclose(p);
      status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
  }
  std::remove(path);
  return status;
}

enum FormKind { kColour, kGamut, kNoOp };

struct FormRow {
  const char* from;
  const char* to;
  bool overRange;
  const char* prefix;
  uint32_t family;
  bool glslOnly;
  uint32_t parameters;
  FormKind kind = kColour;  // for the no-op, `from` is its colour space
};

// Each class with a shader, made from real profiles as a host makes it: the names, family and
// counts, every parameter's record and data in each language the class accepts, the data that
// CopyData gives equal to what Parameter wrote, and the refusal of the other languages.
TEST_F(ShaderObject, EveryClassWithAShaderAnswersTheSixProcedures) {
  const FormRow rows[] = {
      {"sRGB", "aRGB", false, "ZOLOptMatrixRGBtoRGB", FourCC("omrr"), false, 3},
      // sRGB's input curves are formulas: the matrix and the output curves only.
      {"sRGB", "aRGB", true, "ZOLOptMatrixRGBtoRGBOverRange", 0, true, 2},
      {"sRGB", "fXYZ", false, "ZOLOptMatrixRGBtoXYZ", FourCC("omrx"), false, 2},
      {"fXYZ", "sRGB", false, "ZOLOptXYZtoMatrixRGB", FourCC("omxr"), false, 2},
      {"sRGB", "mbt9", false, "ZOLOptRGBtoCMYK", FourCC("olrc"), false, 1},
      {"mbt9", "sRGB", false, "ZOLOptCMYKtoRGB", FourCC("olcr"), false, 1},
      {"mbt9", "mbt5", false, "ZOLOptCMYKtoCMYK", FourCC("olcc"), false, 1},
      {"mbt5", "fXYZ", false, "ZOLOptCMYKtoXYZ", FourCC("olcx"), false, 2},
      {"sRGB", "LD50", false, "ZOLOptRGBtoLab", FourCC("orlx"), true, 2},
      {"sRGB", "sGra", false, "ZOLOptRGBtoGray", FourCC("olrg"), true, 2},
      {"LD50", "sRGB", false, "ZOLOptLabToRGB", FourCC("ollr"), true, 2},
      {"fXYZ", "mbt9", false, "ZOLOptXYZtoCMYK", FourCC("olxc"), false, 1},
      {"LD50", "fXYZ", false, "ZOLStdLabToXYZ", FourCC("slxx"), true, 0},
      {"sGra", "sRGB", false, "ZOLOptGrayToRGB", FourCC("olgr"), true, 1},
      {"sGra", "fXYZ", false, "ZOLOptGrayToXYZ", FourCC("olgr"), true, 1},
      {"Kodak_sRGB.icc", "sRGB", false, "ZOLOptRGBtoRGB", FourCC("olrr"), false, 2},
      {"Kodak_sRGB.icc", "sRGB", true, "ZOLOptRGBtoRGBOverRange", 0, true, 2},
      {"Kodak_sRGB.icc", "fXYZ", false, "ZOLOptRGBtoXYZ", FourCC("olrx"), false, 2},
      {"fXYZ", "Kodak_sRGB.icc", false, "ZOLOptXYZtoRGB", FourCC("olxr"), false, 2},
      // Gamut tests' fast forms, by the source's space, and the no-op.
      {"mbt9", "mbt5", false, "ZOLOptCMYKGamut", FourCC("cgam"), true, 1, kGamut},
      {"LD50", "mbt5", false, "ZOLOptLabGamut", FourCC("lgam"), true, 1, kGamut},
      {"sRGB", "mbt9", false, "ZOLOptRGBGamut", FourCC("rgam"), true, 1, kGamut},
      {"RGB ", "", false, "ZOLNOP", FourCC("null"), false, 0, kNoOp},
  };
  for (const FormRow& row : rows) {
    const std::string where = std::string(row.from) + " -> " + row.to +
                              (row.overRange ? " over range" : "");
    SCOPED_TRACE(where);
    ZOLTransform* t = nullptr;
    if (row.kind == kNoOp) {
      EXPECT_EQ(Proc2<ZOL_MakeNOPTransformProc2>("MakeNOPTransform")(&t, Code4(row.from)), 0u);
      Keep(t);
    } else {
      t = Fast(row.from, row.to, row.kind == kGamut,
               row.overRange ? kOverRange.get() : nullptr);
    }
    if (!t) {
      std::printf("  skipped (corpus file absent): %s\n", where.c_str());
      continue;
    }
    for (uint32_t language : {kGLSL, kCg, kHLSL}) {
      SCOPED_TRACE(CodeText(language));
      if (row.glslOnly && language != kGLSL) {
        const uint64_t blocks = TheHost().LiveAllocations();
        void* s = reinterpret_cast<void*>(8);
        ExpectError(newShader(language, t, nullptr, &s), "ZOLShader::ZOLShader", kParm, where);
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(TheHost().LiveAllocations(), blocks) << "the object's memory went back";
        continue;
      }
      void* s = Make(language, t);
      ASSERT_NE(s, nullptr);
      const auto [name, source] = Texts(s);
      ASSERT_EQ(name.rfind(row.prefix, 0), 0u) << name;
      const std::string id = name.substr(std::strlen(row.prefix));
      EXPECT_FALSE(id.empty());
      EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << name;
      EXPECT_NE(source.find(name), std::string::npos) << source;
      if (language == kGLSL) {
        // The text as the host receives it, its function named with this shader's id.
        std::string log;
        EXPECT_EQ(CompileGLSL(source, name, &log), 0)
            << "glslangValidator (Debian glslang-tools) must compile it:\n" << log << source;
      }
      EXPECT_EQ(Word(family, s), row.family);
      ASSERT_EQ(Word(count, s), row.parameters);
      for (uint32_t i = 0; i < row.parameters; ++i) {
        std::string parameterName;
        const ZOLShaderParameter r = Parameter(s, i, &parameterName);
        EXPECT_EQ(parameterName.rfind(name, 0), 0u) << parameterName;
        EXPECT_NE(source.find(parameterName), std::string::npos) << parameterName;
        ASSERT_NE(r.data, nullptr);
        const std::vector<uint8_t> copy = Copy(s, i);
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(std::memcmp(copy.data(), r.data, copy.size()), 0) << "index " << i;
        if (r.kind == zol::kShaderTexture3D || r.kind == zol::kShaderTexture1D) {
          const uint32_t component = r.type == 5121 ? 1 : r.type == 5123 ? 2 : 4;
          const uint32_t texels = r.width * r.height * r.depth * 4;
          EXPECT_EQ(copy.size(), language == kHLSL && !row.glslOnly ? texels : texels * component);
        }
      }
      ZOLShaderParameter untouched{};
      ExpectError(parameter(s, row.parameters, &untouched), "ZOLShader::ParameterData", kParm,
                  where);
      EXPECT_EQ(untouched.name, nullptr);
    }
  }
}

// An HDR transform as a host makes it is a concatenation whose first part is the toning step:
// its shader calls the toning function, then the colour transform's fast form.
TEST_F(ShaderObject, AnHDRTransformExportsTheToningStepFirst) {
  ZOLProfile* s = Profile("sRGB");
  ZOLProfile* d = Profile("sRGB");
  ZOLToneParameters tone{};
  tone.mode = FourCC("exga");
  tone.exposure = 1.0f;
  tone.gamma = 2.2f;
  ZOLTransform* hdr = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeHDRTransformProc2>("MakeHDRTransform")(&hdr, s, d, 1, &tone, nullptr),
            0u);
  Keep(hdr);
  ZOLTransform* fast = nullptr;
  ASSERT_EQ(Proc2<ZOL_OptimizeTransformProc2>("OptimizeTransform")(&fast, hdr, nullptr), 0u);
  Keep(fast);
  void* shader = Make(kGLSL, fast);
  ASSERT_NE(shader, nullptr);
  const auto [name, source] = Texts(shader);
  EXPECT_EQ(name.rfind("ZOLGeneric", 0), 0u) << name;
  // The parts are renamed after the whole; the first is the exposure-and-gamma step.
  const size_t first = source.find("void " + name + "Part1 (inout vec4 color)");
  const size_t second = source.find("void " + name + "Part2 (inout vec4 color)");
  ASSERT_NE(first, std::string::npos) << source;
  ASSERT_NE(second, std::string::npos) << source;
  const std::string toning = source.substr(first, second - first);
  EXPECT_NE(toning.find("pow (min (lum * 2.000000, 1.0), 2.200000)"), std::string::npos)
      << toning;
  EXPECT_NE(toning.find("color.rgb = vec3 (0.0);"), std::string::npos) << toning;
  std::string log;
  EXPECT_EQ(CompileGLSL(source, name, &log), 0) << log << source;
}

// Ids follow one another, so two names differ only in the number; each Parameter call hands out
// a name string of its own over the same block; the shader keeps its transform alive until it
// goes, and then releases it.
TEST_F(ShaderObject, ConsecutiveIdsOneBlockPerIndexAndTheTransformHeldUntilTheEnd) {
  ZOLTransform* t = Fast("sRGB", "mbt9");
  ASSERT_NE(t, nullptr);
  void* a = Make(kGLSL, t);
  void* b = Make(kGLSL, t);
  ASSERT_TRUE(a && b);
  const std::string nameA = Texts(a).first;
  const std::string nameB = Texts(b).first;
  const std::string prefix = "ZOLOptRGBtoCMYK";
  ASSERT_EQ(nameA.rfind(prefix, 0), 0u);
  ASSERT_EQ(nameB.rfind(prefix, 0), 0u);
  EXPECT_EQ(std::stoul(nameB.substr(prefix.size())), std::stoul(nameA.substr(prefix.size())) + 1);

  ZOLShaderParameter first{}, second{};
  ASSERT_EQ(parameter(a, 0, &first), 0u);
  ASSERT_EQ(parameter(a, 0, &second), 0u);
  ASSERT_TRUE(first.name && second.name);
  EXPECT_NE(first.name, second.name) << "two strings, each the host's to release";
  EXPECT_EQ(first.data, second.data);
  EXPECT_EQ(Text(first.name), nameA + "Table");
  EXPECT_EQ(Text(second.name), nameA + "Table");

  // The host lets go of its transform; the shaders still hold theirs.
  auto spaces = Proc2<ZOL_TransformColorSpacesProc2>("TransformColorSpaces");
  auto unref = Proc2<ZOL_UnReferenceTransformProc2>("UnReferenceTransform");
  ASSERT_EQ(unref(t), 0u);
  transforms.erase(std::find(transforms.begin(), transforms.end(), t));
  uint32_t s = 0, d = 0;
  EXPECT_EQ(spaces(t, &s, &d), 0u);
  EXPECT_EQ(d, FourCC("CMYK"));
  const uint64_t live = TheHost().LiveAllocations();
  Destroy(a);
  EXPECT_LT(TheHost().LiveAllocations(), live) << "the object and its block went back";
  EXPECT_EQ(spaces(t, &s, &d), 0u);
  Destroy(b);
  EXPECT_EQ(spaces(t, &s, &d), kGen) << "the last reference went with the last shader";
}

// Refusals of NewShader, each a host error "ZOLShader::ZOLShader" with its code, no instance and
// nothing of the host's held afterwards.
TEST_F(ShaderObject, RefusedConstructionsAnswerTheirCodesAndHoldNothing) {
  ZOLTransform* released = Fast("sRGB", "aRGB");
  ZOLProfile* profile = Profile("sRGB");
  const Options badLevel{{FourCC("optL"), 5}};
  const struct {
    const char* name;
    uint32_t language;
    void* transform;
    const ZOLOptionList* options;
    uint32_t code;
  } cases[] = {
      {"no transform", kGLSL, nullptr, nullptr, kParm},
      {"a released transform", kGLSL, released, nullptr, kGen},
      {"a profile in place of a transform", kGLSL, profile, nullptr, kGen},
      {"an engine transform, which has no shader", kGLSL, Plain("sRGB", "aRGB"), nullptr, kParm},
      {"CMYK to Lab, a fast form without a shader", kGLSL, Fast("mbt9", "LD50"), nullptr, kParm},
      {"gray to a space that is not RGB", kGLSL, Fast("sGra", "mbt9"), nullptr, kParm},
      {"RGB to Lab in Cg", kCg, Fast("sRGB", "LD50"), nullptr, kParm},
      {"a Lab gamut test in HLSL", kHLSL, Fast("LD50", "mbt5", true), nullptr, kParm},
      {"a refused option value", kGLSL, Fast("sRGB", "aRGB"), badLevel.get(), kParm},
  };
  // Released only now, so that no transform made for the table takes its place.
  ASSERT_EQ(Proc2<ZOL_UnReferenceTransformProc2>("UnReferenceTransform")(released), 0u);
  transforms.erase(std::find(transforms.begin(), transforms.end(), released));
  const uint64_t blocks = TheHost().LiveAllocations();
  const uint64_t errors = TheHost().LiveErrors();
  for (const auto& c : cases) {
    void* s = reinterpret_cast<void*>(8);
    ExpectError(newShader(c.language, c.transform, c.options, &s), "ZOLShader::ZOLShader", c.code,
                c.name);
    EXPECT_EQ(s, nullptr) << c.name;
    EXPECT_EQ(TheHost().LiveAllocations(), blocks) << c.name;
    EXPECT_EQ(TheHost().LiveContainers(), 0u) << c.name;
    EXPECT_EQ(TheHost().LiveErrors(), errors) << c.name;
  }
  // Before an engine runs there is no context to validate against.
  lib.Terminate();
  void* s = reinterpret_cast<void*>(8);
  ExpectError(newShader(kGLSL, nullptr, nullptr, &s), "ZOLShader::ZOLShader", kParm,
              "after the engine stopped");
  EXPECT_EQ(s, nullptr);
  transforms.clear();
  profiles.clear();
}

// Refusals of a live shader's methods, each naming its method: out-of-range indexes allocate no
// block, and a failed Strings leaves no string behind.
TEST_F(ShaderObject, MethodsRefuseWithTheirOwnNames) {
  ZOLTransform* t = Fast("sRGB", "fXYZ");  // two parameters
  void* s = Make(kGLSL, t);
  ASSERT_NE(s, nullptr);
  const uint64_t blocks = TheHost().LiveAllocations();
  ZOLShaderParameter r{};
  std::vector<uint8_t> room(1 << 16);
  uint32_t n = 0;
  ZOLString* name = nullptr;
  ZOLString* source = nullptr;
  const struct {
    const char* method;
    YUXErrorHandle error;
  } cases[] = {
      {"ZOLShader::ParameterData", parameter(s, 2, &r)},
      {"ZOLShader::ParameterData", parameter(s, 16, &r)},
      {"ZOLShader::ParameterData", parameter(s, 0, nullptr)},
      {"ZOLShader::CopyData", copyData(s, 2, room.data(), &n)},
      {"ZOLShader::CopyData", copyData(s, 2, nullptr, &n)},
      {"ZOLShader::CopyData", copyData(s, 16, room.data(), nullptr)},
      {"ZOLShader::Strings", strings(s, &name, &source, nullptr)},
  };
  int i = 0;
  for (const auto& c : cases) ExpectError(c.error, c.method, kParm, "case " + std::to_string(i++));
  EXPECT_EQ(TheHost().LiveAllocations(), blocks) << "no block and no string was made";
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(r.name, nullptr);
  // Neither a destination nor a size: refused before the method's own handling, so the host's
  // core error answers it.
  const YUXErrorHandle core0 = TheHost().CoreErrorHandle(0);
  EXPECT_EQ(copyData(s, 0, nullptr, nullptr), core0);
  TheHost().ReleaseError(core0);
  // An instance that is no shader: the host's own error, the outputs preset.
  uint32_t word = 5;
  const YUXErrorHandle e = family(nullptr, &word);
  EXPECT_EQ(TheHost().ErrorMessage(e), "No such instance");
  EXPECT_EQ(word, 0xFFFFFFFFu);
  TheHost().ReleaseError(e);
}

// CopyData: a size alone allocates nothing; a destination alone copies the block, which reads
// zeros before any Parameter call filled it; both give what Parameter wrote.
TEST_F(ShaderObject, CopyDataReportsCopiesAndCopiesZerosBeforeTheFirstFill) {
  ZOLTransform* t = Fast("sRGB", "aRGB");  // InCurves 2048 bytes, Matrix 36, OutCurves 8192
  void* s = Make(kGLSL, t);
  ASSERT_NE(s, nullptr);
  const uint64_t blocks = TheHost().LiveAllocations();
  uint32_t n = 0;
  ASSERT_EQ(copyData(s, 0, nullptr, &n), 0u);
  EXPECT_EQ(n, 2048u);
  ASSERT_EQ(copyData(s, 1, nullptr, &n), 0u);
  EXPECT_EQ(n, 36u);
  EXPECT_EQ(TheHost().LiveAllocations(), blocks) << "a size alone makes no block";

  std::vector<uint8_t> unfilled(2048, 0xEE);
  {
    // Stale bytes where the heap hands out a block of this size next (ASan fills new blocks
    // itself).
    auto* stale = static_cast<volatile uint8_t*>(std::malloc(2048));
    for (int i = 0; i < 2048; ++i) stale[i] = 0xEE;  // volatile: not dropped before the free
    std::free(const_cast<uint8_t*>(stale));
  }
  ASSERT_EQ(copyData(s, 0, unfilled.data(), nullptr), 0u);
  EXPECT_EQ(TheHost().LiveAllocations(), blocks + 1);
  EXPECT_EQ(std::vector<uint8_t>(2048, 0), unfilled) << "a block is cleared when it is made";

  const ZOLShaderParameter r = Parameter(s, 0);
  EXPECT_EQ(TheHost().LiveAllocations(), blocks + 1) << "Parameter fills the block CopyData made";
  const std::vector<uint8_t> filled = Copy(s, 0);
  ASSERT_EQ(filled.size(), 2048u);
  EXPECT_EQ(std::memcmp(filled.data(), r.data, filled.size()), 0);
  EXPECT_NE(filled, unfilled) << "the curves are written";

  float matrix[9] = {};
  Parameter(s, 1);
  ASSERT_EQ(copyData(s, 1, matrix, nullptr), 0u);
  EXPECT_GT(matrix[0], 0.5f) << "a colour matrix has a large diagonal";
}

struct LayoutRow {
  const char* name;
  const char* from;
  const char* to;
  bool concatenated;  // the first shader is made of a concatenation whose first part is the form
  uint32_t index;
  uint32_t small, large;
};

// The 'ghqo' and 'gftf' bytes belong to the transform: a second shader made with them switches
// the first to the larger layout after the first's block was made. The block holds it (the
// ASan run sees no write past it), keeps its address, and afterwards both shaders describe the
// 16-bit layout and copy the same bytes; a third shader without the options switches back.
TEST_F(ShaderObject, ABlockHoldsTheLayoutAnotherShaderSwitchesItTo) {
  const LayoutRow rows[] = {
      {"matrix form OutCurves", "sRGB", "aRGB", false, 2, 8192, 16384},
      {"matrix form OutCurves inside a concatenation", "sRGB", "aRGB", true, 2, 8192, 16384},
      {"grid form Table", "Kodak_sRGB.icc", "sRGB", false, 1, 16384, 32768},
      {"grid form Table inside a concatenation", "Kodak_sRGB.icc", "sRGB", true, 1, 16384, 32768},
  };
  for (const LayoutRow& row : rows) {
    SCOPED_TRACE(row.name);
    ZOLTransform* form = Fast(row.from, row.to);
    if (!form) {
      std::printf("  skipped (corpus file absent): %s\n", row.name);
      continue;
    }
    // A new transform starts with both bytes set; a shader made without the options clears
    // them (a concatenation passes no options to its parts).
    ASSERT_NE(Make(kGLSL, form), nullptr);
    ZOLTransform* first = row.concatenated ? Concat(form, Fast("sRGB", "mbt9")) : form;
    ASSERT_NE(first, nullptr);
    void* a = Make(kGLSL, first);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(SizeOf(a, row.index), row.small);
    const uint64_t bytes = TheHost().LiveBytes();
    const ZOLShaderParameter before = Parameter(a, row.index);
    EXPECT_EQ(before.type, 5121u) << "8-bit texels";
    EXPECT_GE(TheHost().LiveBytes() - bytes, row.large) << "the block holds the larger layout";

    void* b = Make(kGLSL, form, kBothOptions.get());
    ASSERT_NE(b, nullptr);
    const ZOLShaderParameter wide = Parameter(b, row.index);
    EXPECT_EQ(wide.type, 5123u) << "16-bit texels";
    const ZOLShaderParameter after = Parameter(a, row.index);
    EXPECT_EQ(after.data, before.data) << "the block keeps its address";
    EXPECT_EQ(after.type, 5123u) << "the first shader now describes the 16-bit layout too";
    EXPECT_EQ(after.width, wide.width);
    const std::vector<uint8_t> copied = Copy(a, row.index);
    ASSERT_EQ(copied.size(), row.large);
    EXPECT_EQ(std::memcmp(copied.data(), wide.data, copied.size()), 0);
    // Sizing a block tries each setting of the bytes; a refused index leaves them as they were.
    ZOLShaderParameter refused{};
    ExpectError(parameter(a, Word(count, a), &refused), "ZOLShader::ParameterData", kParm,
                row.name);
    EXPECT_EQ(SizeOf(a, row.index), row.large);

    void* c = Make(kGLSL, form);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SizeOf(a, row.index), row.small) << "back to the 8-bit layout";
    EXPECT_EQ(Parameter(a, row.index).type, 5121u);
  }
}

// A shader that outlives its engine: each method answers its host error, and destroying it
// neither throws (a throwing deleter would end the host) nor touches the dead context.
TEST_F(ShaderObject, AShaderThatOutlivesItsEngineFailsEachMethodAndIsDestroyedQuietly) {
  ZOLTransform* t = Fast("sRGB", "aRGB");
  void* s = Make(kGLSL, t);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Proc2<ZOL_TerminateProc2>("Terminate")(), 0u);
  transforms.clear();  // the engine took them down
  profiles.clear();
  uint32_t word = 7;
  ZOLShaderParameter r{};
  uint32_t n = 0;
  ZOLString* name = nullptr;
  ZOLString* source = nullptr;
  const struct {
    const char* method;
    YUXErrorHandle error;
  } cases[] = {
      {"ZOLShader::Family", family(s, &word)},
      {"ZOLShader::Strings", strings(s, &name, &source, &n)},
      {"ZOLShader::NumParameters", count(s, &word)},
      {"ZOLShader::ParameterData", parameter(s, 0, &r)},
      {"ZOLShader::CopyData", copyData(s, 0, nullptr, &n)},
  };
  for (const auto& c : cases) ExpectError(c.error, c.method, kGen, c.method);
  EXPECT_EQ(word, 0u) << "NumParameters preset its answer";
  EXPECT_EQ(name, nullptr);
  const uint64_t live = TheHost().LiveAllocations();
  Destroy(s);
  EXPECT_EQ(TheHost().LiveAllocations(), live - 1) << "the object's own memory went back";
}

// The host process runs under a decimal-comma locale: the texts, numbers written into them
// included, are byte for byte those made under the C locale.
TEST_F(ShaderObject, TextsDoNotFollowTheHostsLocale) {
  char dir[] = "/tmp/zol_shader_locale_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string make =
      std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "localedef (Debian locales) must make de_DE.UTF-8";
  ZOLTransform* matrix = Fast("sRGB", "aRGB");
  // An HDR transform: its toning step writes the exposure and the gamma into its text.
  ZOLToneParameters tone{};
  tone.mode = FourCC("exga");
  tone.exposure = 0.5f;
  tone.gamma = 1.8f;
  ZOLTransform* hdr = nullptr;
  ASSERT_EQ(Proc2<ZOL_MakeHDRTransformProc2>("MakeHDRTransform")(&hdr, Profile("sRGB"),
                                                                 Profile("sRGB"), 1, &tone,
                                                                 nullptr),
            0u);
  Keep(hdr);
  ZOLTransform* fastHDR = nullptr;
  ASSERT_EQ(Proc2<ZOL_OptimizeTransformProc2>("OptimizeTransform")(&fastHDR, hdr, nullptr), 0u);
  Keep(fastHDR);
  std::vector<void*> made = {
      Make(kGLSL, fastHDR),
      Make(kGLSL, Fast("sRGB", "aRGB", false, kOverRange.get())),  // curves and matrix in the text
      Make(kGLSL, matrix),
      Make(kCg, matrix),
      Make(kHLSL, Fast("mbt9", "sRGB")),
      Make(kGLSL, Concat(matrix, Fast("aRGB", "mbt9"))),
  };
  std::vector<std::string> before;
  for (void* s : made) before.push_back(Texts(s).second);
  setenv("LOCPATH", dir, 1);
  const std::string old = setlocale(LC_ALL, nullptr);
  ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale has a decimal comma";
  std::vector<std::string> during;
  for (void* s : made) during.push_back(Texts(s).second);
  setlocale(LC_ALL, old.c_str());
  unsetenv("LOCPATH");
  std::system((std::string("rm -rf ") + dir).c_str());
  ASSERT_EQ(during.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_FALSE(before[i].empty()) << i;
    EXPECT_EQ(during[i], before[i]) << i;
  }
  EXPECT_NE(before[1].find("0."), std::string::npos) << "the over-range text writes numbers";
  EXPECT_NE(before[0].find("1.800000"), std::string::npos) << "the toning text writes its gamma";
}

}  // namespace
}  // namespace zoltest
