// Generates the bytes of the profiles built into the engine with the engine's own profile
// writer and writes them as a C++ source file of byte arrays.
//
//   make_builtin_profiles OUTPUT.cpp           writes the file
//   make_builtin_profiles --check EXISTING.cpp  exits 1 when the file differs from the output
//
// The profiles carry a fixed date, so the output depends only on this program and the writer.
// Each profile's size is checked against the catalogue before anything is written.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "core/startup.h"
#include "profile/tag_basic.h"
#include "profile/tag_curves.h"
#include "profile/tag_tables.h"
#include "profile/writer.h"
#include "zol/fourcc.h"

using namespace zol;

namespace {

void* Alloc(uint32_t size, void*) { return std::malloc(size); }
void Free(void* block, void*) { std::free(block); }

// The date stamped into every generated profile.
constexpr ZOLDateTime kMadeOn = {2026, 1, 1, 0, 0, 0};

// Copyright texts; the catalogue's sizes fix their lengths.
constexpr char kCopyright[] = "Copyright 2026 The ZOL Project. Free to use";
constexpr char kShortCopyright[] = "ZOL Project";

double Fixed(uint32_t word) { return int32_t(word) / 65536.0; }

struct Generated {
  const char* name;  // of the array and its record
  uint32_t expectedSize;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> Serialize(CProfileWriter& writer) {
  std::vector<uint8_t> out;
  writer.Serialize([&](const uint8_t* bytes, uint32_t size) { out.assign(bytes, bytes + size); });
  return out;
}

// An identity grid of 2 x 2 x 2 nodes with three outputs, in the writer's entry forms.
struct IdentityGrid {
  uint8_t bytes[24];
  uint16_t words[24];
  IdentityGrid() {
    int k = 0;
    for (int i0 = 0; i0 < 2; ++i0)
      for (int i1 = 0; i1 < 2; ++i1)
        for (int i2 = 0; i2 < 2; ++i2) {
          for (int v : {i0, i1, i2}) {
            bytes[k] = uint8_t(v * 255);
            words[k] = uint16_t(v * 65535);
            ++k;
          }
        }
  }
};
const IdentityGrid kIdentity;

// An 'mft1' (precision 1, 256-entry curves) or 'mft2' (2-entry curves) identity table with the
// given diagonal matrix.
void MakeIdentityTable(CTransformTag& tag, uint32_t precision, const double diagonal[3]) {
  tag.SetPrecision(precision);
  tag.SetInputChannels(3);
  tag.outputs = 3;
  tag.SetGridPoints(2);
  if (precision == 1) {
    tag.inputEntries = CTransformTag::kMft1Entries;
    tag.outputEntries = CTransformTag::kMft1Entries;
    tag.clut = kIdentity.bytes;
  } else {
    tag.inputEntries = 2;
    tag.outputEntries = 2;
    tag.clut = kIdentity.words;
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) tag.matrix[r][c] = r == c ? diagonal[r] : 0.0;
}

constexpr double kUnit[3] = {1.0, 1.0, 1.0};

std::vector<uint8_t> LabD50(ZOLGlobals* context, bool lut16) {
  CProfileWriter writer(context, FourCC("spac"), FourCC("Lab "), FourCC("Lab "), 0, &kMadeOn);
  CCopyrightTag cprt(kCopyright);
  CDescriptionTag desc("Lab D50", nullptr);
  CXYZTag wtpt(FourCC("wtpt"), Fixed(kD50Words[0]), Fixed(kD50Words[1]), Fixed(kD50Words[2]));
  // One table serves both directions.
  CTransformTag table(FourCC("A2B0"), FourCC("B2A0"));
  MakeIdentityTable(table, lut16 ? 2 : 1, kUnit);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&cprt, &desc, &wtpt, &table})
    writer.AddTag(t);
  return Serialize(writer);
}

std::vector<uint8_t> XYZSpace(ZOLGlobals* context, const char* description,
                              const double forward[3], const double inverse[3]) {
  CProfileWriter writer(context, FourCC("spac"), FourCC("XYZ "), FourCC("XYZ "), 0, &kMadeOn);
  CCopyrightTag cprt(kCopyright);
  CDescriptionTag desc(description, nullptr);
  CXYZTag wtpt(FourCC("wtpt"), Fixed(kD50Words[0]), Fixed(kD50Words[1]), Fixed(kD50Words[2]));
  CTransformTag a2b0(FourCC("A2B0"));
  CTransformTag b2a0(FourCC("B2A0"));
  MakeIdentityTable(a2b0, 2, forward);
  MakeIdentityTable(b2a0, 2, inverse);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&cprt, &desc, &wtpt, &a2b0, &b2a0})
    writer.AddTag(t);
  return Serialize(writer);
}

struct MatrixRGB {
  const char* description;
  uint32_t platform;
  bool blackPoint;
  const char* copyright;
  uint32_t white[3], red[3], green[3], blue[3];
  uint16_t gamma;  // u8Fixed8
};

std::vector<uint8_t> RGBDisplay(ZOLGlobals* context, const MatrixRGB& m) {
  CProfileWriter writer(context, FourCC("mntr"), FourCC("RGB "), FourCC("XYZ "), 0, &kMadeOn);
  ZOLProfileHeader header = writer.Header();
  header.platform = m.platform;
  CProfileWriter platformed(context, header);
  CDescriptionTag desc(m.description, nullptr);
  CCopyrightTag cprt(m.copyright);
  auto xyz = [](uint32_t signature, const uint32_t v[3]) {
    return CXYZTag(signature, Fixed(v[0]), Fixed(v[1]), Fixed(v[2]));
  };
  CXYZTag wtpt = xyz(FourCC("wtpt"), m.white);
  const uint32_t zero[3] = {0, 0, 0};
  CXYZTag bkpt = xyz(FourCC("bkpt"), zero);
  CXYZTag rXYZ = xyz(FourCC("rXYZ"), m.red);
  CXYZTag gXYZ = xyz(FourCC("gXYZ"), m.green);
  CXYZTag bXYZ = xyz(FourCC("bXYZ"), m.blue);
  CTRCTag rTRC(FourCC("rTRC")), gTRC(FourCC("gTRC")), bTRC(FourCC("bTRC"));
  for (CTRCTag* t : {&rTRC, &gTRC, &bTRC}) t->SetGamma(m.gamma / 256.0, 0.0);
  platformed.AddTag(&desc);
  platformed.AddTag(&cprt);
  platformed.AddTag(&wtpt);
  if (m.blackPoint) platformed.AddTag(&bkpt);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&rXYZ, &gXYZ, &bXYZ, &rTRC, &gTRC, &bTRC})
    platformed.AddTag(t);
  return Serialize(platformed);
}

std::vector<uint8_t> GrayGamma(ZOLGlobals* context, const char* description, uint16_t gamma) {
  CProfileWriter writer(context, FourCC("mntr"), FourCC("GRAY"), FourCC("XYZ "), 0, &kMadeOn);
  CDescriptionTag desc(description, nullptr);
  CCopyrightTag cprt(kCopyright);
  CXYZTag wtpt(FourCC("wtpt"), Fixed(0xF354), Fixed(0x10000), Fixed(0x116CF));
  CXYZTag bkpt(FourCC("bkpt"), 0.0, 0.0, 0.0);
  CTRCTag kTRC(FourCC("kTRC"));
  kTRC.SetGamma(gamma / 256.0, 0.0);
  for (CProfileTag* t : std::initializer_list<CProfileTag*>{&desc, &cprt, &wtpt, &bkpt, &kTRC})
    writer.AddTag(t);
  return Serialize(writer);
}

std::vector<Generated> GenerateAll(ZOLGlobals* context) {
  const double flatForward[3] = {Fixed(0xF6D6), Fixed(0x10000), Fixed(0xD32C)};
  const double flatInverse[3] = {Fixed(0x10981), Fixed(0x10000), Fixed(0x13658)};
  const uint32_t kApple = FourCC("APPL");
  const MatrixRGB appleRGB = {"Apple RGB", kApple, true, kCopyright,
                              {0xF351, 0x10000, 0x116CC}, {0x79BD, 0x4152, 0x04B9},
                              {0x56F8, 0xAC2F, 0x1D03}, {0x2622, 0x127F, 0xB170}, 0x01CD};
  const MatrixRGB quenz1998 = {"Quenz RGB (1998)", kApple, true, kCopyright,
                               {0xF351, 0x10000, 0x116CC}, {0x9C18, 0x4FA5, 0x04FC},
                               {0x348D, 0xA02C, 0x0F95}, {0x2631, 0x102F, 0xBE9C}, 0x0233};
  const MatrixRGB colorMatch = {"ColorMatch RGB", kApple, true, kCopyright,
                                {0xF6DC, 0x10000, 0xD33A}, {0x826B, 0x4663, 0x0636},
                                {0x5223, 0xA879, 0x1BD7}, {0x2248, 0x1125, 0xB120}, 0x01CD};
  // The linear profile names no platform and carries no black point.
  const MatrixRGB linearROMM = {"Linear ROMM-RGB", 0, false, kShortCopyright,
                                {0xF6D6, 0x10000, 0xD32D}, {0xCC36, 0x49BA, 0x0000},
                                {0x229C, 0xB63F, 0x0000}, {0x0803, 0x0007, 0xD32D}, 0x0100};
  std::vector<Generated> out;
  out.push_back({"kBuiltInLabD50", 1972, LabD50(context, false)});
  out.push_back({"kBuiltInLabD50Lut16", 488, LabD50(context, true)});
  out.push_back({"kBuiltInPCSXYZ", 612, XYZSpace(context, "PCS XYZ", kUnit, kUnit)});
  out.push_back({"kBuiltInFlatXYZ", 612, XYZSpace(context, "Flat XYZ", flatForward, flatInverse)});
  out.push_back({"kBuiltInAppleRGB", 552, RGBDisplay(context, appleRGB)});
  out.push_back({"kBuiltInQuenzRGB1998", 560, RGBDisplay(context, quenz1998)});
  out.push_back({"kBuiltInColorMatchRGB", 560, RGBDisplay(context, colorMatch)});
  out.push_back({"kBuiltInLinearROMMRGB", 496, RGBDisplay(context, linearROMM)});
  out.push_back({"kBuiltInGrayGamma18", 408, GrayGamma(context, "Gray Gamma 1.8", 0x01CD)});
  out.push_back({"kBuiltInGrayGamma22", 408, GrayGamma(context, "Gray Gamma 2.2", 0x0233)});
  return out;
}

std::string Render(const std::vector<Generated>& profiles) {
  std::ostringstream s;
  s << "// Generated by tools/make_builtin_profiles from the engine's profile writer: do not\n"
       "// edit. Regenerate with `cmake --build build --target regenerate_builtin_profiles`.\n"
       "#include \"profile/builtin_data/builtin_data.h\"\n\n"
       "namespace zol {\n"
       "namespace {\n";
  for (const Generated& g : profiles) {
    s << "\nconst uint8_t " << g.name << "Bytes[" << g.bytes.size() << "] = {";
    for (size_t i = 0; i < g.bytes.size(); ++i) {
      if (i % 12 == 0) s << "\n   ";
      char hex[8];
      std::snprintf(hex, sizeof hex, " 0x%02X,", g.bytes[i]);
      s << hex;
    }
    s << "\n};\n";
  }
  s << "\n}  // namespace\n\n";
  for (const Generated& g : profiles)
    s << "const ZOLBuiltInBytes " << g.name << " = {" << g.name << "Bytes, " << g.bytes.size()
      << "};\n";
  s << "\n}  // namespace zol\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_builtin_profiles OUTPUT.cpp | --check EXISTING.cpp\n");
    return 2;
  }
  const char* path = argv[argc - 1];

  ZOLCallbacks block;
  DefaultCallbacks(&block, 3);
  block.alloc = &Alloc;
  block.free = &Free;
  block.clientData = nullptr;
  ZOLGlobals* context = nullptr;
  if (CreateEngineContext(&context, &block, nullptr) != 0) {
    std::fprintf(stderr, "make_builtin_profiles: no engine context\n");
    return 1;
  }
  std::string text;
  int status = 0;
  try {
    const std::vector<Generated> profiles = GenerateAll(context);
    for (const Generated& g : profiles) {
      if (g.bytes.size() != g.expectedSize) {
        std::fprintf(stderr, "make_builtin_profiles: %s is %zu bytes, the catalogue says %u\n",
                     g.name, g.bytes.size(), g.expectedSize);
        status = 1;
      }
    }
    text = Render(profiles);
  } catch (const ZOLException& e) {
    char code[5];
    FourCCToText(e.code, code);
    std::fprintf(stderr, "make_builtin_profiles: writer failed with '%s'\n", code);
    status = 1;
  }
  Terminate(context);
  if (status) return status;

  if (check) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream existing;
    existing << in.rdbuf();
    if (existing.str() != text) {
      std::fprintf(stderr, "make_builtin_profiles: %s differs from the generator's output\n", path);
      return 1;
    }
    return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_builtin_profiles: cannot write %s\n", path);
    return 1;
  }
  return 0;
}
