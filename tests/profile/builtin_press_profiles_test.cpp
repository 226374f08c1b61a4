// The catalogue's listed profiles (headers, sizes, IDs), and the two CMYK press profiles
// measured against their characterisation data with Little CMS as the independent colour
// engine: the forward tables against the measured patches, the colorimetric round trip, the
// coverage limit of every inverse table, neutrals, lightness order and the gamut tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/md5.h"
#include "core/string.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/builtin_header.h"
#include "support/context_fixture.h"
#include "support/profile_bytes.h"

#if ZOL_HAVE_LCMS2
#include <lcms2.h>
#endif

namespace zol {
namespace {

using namespace zoltest;

uint32_t Code(const char* s) { return FourCCFromText(s); }

std::vector<uint8_t> BytesOf(ZOLProfile* p) {
  std::vector<uint8_t> bytes(p->ProfileSize());
  p->Read(0, bytes.size(), bytes.data());
  return bytes;
}

class BuiltInPressProfilesTest : public ContextTest {};

TEST_F(BuiltInPressProfilesTest, EveryListedCodeHasTheCataloguesHeaderSizeAndID) {
  struct Listed {
    const char* code;
    const char* description;
    const char* deviceClass;
    const char* space;
    const char* pcs;
    uint32_t size;
  } listed[] = {
      {"LD50", "Lab D50", "spac", "Lab ", "Lab ", 1972},
      {"sRGB", "sRGB IEC61966-2.1", "mntr", "RGB ", "XYZ ", 3144},
      {"aRGB", "Apple RGB", "mntr", "RGB ", "XYZ ", 552},
      {"QZ98", "Quenz RGB (1998)", "mntr", "RGB ", "XYZ ", 560},
      {"cmat", "ColorMatch RGB", "mntr", "RGB ", "XYZ ", 560},
      {"GG18", "Gray Gamma 1.8", "mntr", "GRAY", "XYZ ", 408},
      {"GG22", "Gray Gamma 2.2", "mntr", "GRAY", "XYZ ", 408},
      {"DG10", "Dot Gain 10%", "prtr", "GRAY", "XYZ ", 912},
      {"DG15", "Dot Gain 15%", "prtr", "GRAY", "XYZ ", 912},
      {"DG20", "Dot Gain 20%", "prtr", "GRAY", "XYZ ", 912},
      {"DG25", "Dot Gain 25%", "prtr", "GRAY", "XYZ ", 912},
      {"DG30", "Dot Gain 30%", "prtr", "GRAY", "XYZ ", 912},
      {"mbt5", "Marbolt 5 Lectrin CMYK", "prtr", "CMYK", "Lab ", 43528},
      {"mbt9", "Lectrin 9 CMYK", "prtr", "CMYK", "Lab ", 86544},
  };
  ASSERT_EQ(CountListedBuiltInProfiles(), std::size(listed));
  for (uint32_t i = 0; i < std::size(listed); ++i) {
    const Listed& e = listed[i];
    EXPECT_EQ(GetListedBuiltInProfileCode(i), Code(e.code)) << i;
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(e.code)));
    ASSERT_TRUE(p) << e.code;
    ExpectCatalogueHeader(*p.get(), e.code, e.size, e.deviceClass, e.space, e.pcs, e.description);
    // Version-2 profiles store an ID of zeros; the ID the engine computes is the MD5 of the
    // bytes with the flags, the intent and the ID field zeroed.
    std::vector<uint8_t> bytes = BytesOf(p.get());
    ASSERT_EQ(bytes.size(), e.size) << e.code;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 84, bytes.begin() + 100), std::vector<uint8_t>(16, 0))
        << e.code;
    std::memset(bytes.data() + 44, 0, 4);
    std::memset(bytes.data() + 64, 0, 4);
    ZOLMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    md5.Final();
    const uint8_t* id = p->GetProfileID();
    EXPECT_EQ(std::vector<uint8_t>(id, id + 16), std::vector<uint8_t>(md5.digest, md5.digest + 16)) << e.code;
  }
}

TEST_F(BuiltInPressProfilesTest, PressProfilesCarryTheirTablesAndNameTheirData) {
  struct Case {
    const char* code;
    ZOLProfile* (*load)(ZOLGlobals*);
    const char* source;
  } cases[] = {{"mbt5", MakeBuiltInMbt5Profile, "TR 005"}, {"mbt9", MakeBuiltInMbt9Profile, "FOGRA39"}};
  for (const Case& c : cases) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(c.code)));
    ASSERT_TRUE(p) << c.code;
    ZOLProfileRef byLoader(c.load(ctx));
    EXPECT_EQ(byLoader.get(), p.get()) << c.code;
    for (const char* tag : {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"})
      EXPECT_EQ(p->GetTagType(Code(tag)), Code("mft1")) << c.code << " " << tag;
    EXPECT_EQ(p->GetTagType(Code("gamt")), Code("mft2")) << c.code;
    EXPECT_NE(p->FindTagEntry(Code("wtpt")), nullptr) << c.code;
    ZOLStringRef copyright(p->GetCopyright());
    ASSERT_NE(copyright->ASCII(), nullptr) << c.code;
    EXPECT_NE(std::string(copyright->ASCII()).find(c.source), std::string::npos) << copyright->ASCII();
  }
}

#if ZOL_HAVE_LCMS2

// ---- the measurement sets, read here on their own -------------------------------------------

struct Patch {
  double cmyk[4];  // percent
  double xyz[3];   // white = 100
};

std::vector<Patch> ReadPatches(const std::string& file) {
  std::ifstream in(std::string(ZOL_SOURCE_DIR) + "/tools/data/press/" + file);
  std::vector<std::string> fields;
  std::vector<Patch> patches;
  std::string line;
  bool format = false, data = false;
  while (std::getline(in, line)) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    std::istringstream words(line);
    std::vector<std::string> t;
    for (std::string w; words >> w;) t.push_back(w);
    if (t.empty()) continue;
    if (t[0] == "BEGIN_DATA_FORMAT") { format = true; continue; }
    if (t[0] == "END_DATA_FORMAT") { format = false; continue; }
    if (t[0] == "BEGIN_DATA") { data = true; continue; }
    if (t[0] == "END_DATA") { data = false; continue; }
    if (format) fields.insert(fields.end(), t.begin(), t.end());
    if (!data || t.size() != fields.size()) continue;
    auto value = [&](const char* name) {
      return std::stod(t[std::find(fields.begin(), fields.end(), name) - fields.begin()]);
    };
    patches.push_back({{value("CMYK_C"), value("CMYK_M"), value("CMYK_Y"), value("CMYK_K")},
                       {value("XYZ_X"), value("XYZ_Y"), value("XYZ_Z")}});
  }
  return patches;
}

// ---- the profiles in Little CMS ----------------------------------------------------------------

struct Press {
  const char* code;
  const char* data;
};
const Press kPresses[] = {{"mbt5", "TR005.ti3"}, {"mbt9", "FOGRA39L.ti3"}};
constexpr double kCoverageLimit = 300.0;  // percent; neither data set's header sets another

class Engine {
 public:
  explicit Engine(const std::vector<uint8_t>& bytes)
      : press_(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()))),
        lab_(cmsCreateLab2Profile(nullptr)) {}
  ~Engine() {
    for (cmsHTRANSFORM t : transforms_) cmsDeleteTransform(t);
    if (press_) cmsCloseProfile(press_);
    cmsCloseProfile(lab_);
  }
  cmsHPROFILE Profile() const { return press_; }
  cmsHTRANSFORM ToLab(int intent) { return Make(press_, TYPE_CMYK_DBL, lab_, TYPE_Lab_DBL, intent); }
  cmsHTRANSFORM ToInk(int intent) { return Make(lab_, TYPE_Lab_DBL, press_, TYPE_CMYK_DBL, intent); }

 private:
  cmsHTRANSFORM Make(cmsHPROFILE a, cmsUInt32Number fa, cmsHPROFILE b, cmsUInt32Number fb, int intent) {
    cmsHTRANSFORM t = cmsCreateTransform(a, fa, b, fb, cmsUInt32Number(intent),
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    if (t) transforms_.push_back(t);
    return t;
  }
  cmsHPROFILE press_;
  cmsHPROFILE lab_;
  std::vector<cmsHTRANSFORM> transforms_;
};

cmsCIELab LabOf(cmsHTRANSFORM t, const double cmyk[4]) {
  cmsCIELab lab;
  cmsDoTransform(t, cmyk, &lab, 1);
  return lab;
}

double DE00(const cmsCIELab& a, const cmsCIELab& b) { return cmsCIE2000DeltaE(&a, &b, 1, 1, 1); }

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / double(v.size());
}
double Percentile95(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[size_t(std::ceil(0.95 * double(v.size()))) - 1];
}

class PressInLittleCMS : public ContextTest {
 protected:
  std::vector<uint8_t> Bytes(const char* code) {
    ZOLProfileRef p(MakeBuiltInProfile(ctx, Code(code)));
    return p ? BytesOf(p.get()) : std::vector<uint8_t>();
  }
};

TEST_F(PressInLittleCMS, ForwardTablesMatchTheMeasuredPatches) {
  for (const Press& press : kPresses) {
    Engine engine(Bytes(press.code));
    ASSERT_NE(engine.Profile(), nullptr) << press.code;
    const std::vector<Patch> patches = ReadPatches(press.data);
    ASSERT_EQ(patches.size(), 1617u) << press.data;
    // The tables are media-relative: the measured XYZ scaled by the white point tag's paper.
    const auto* paper = static_cast<const cmsCIEXYZ*>(cmsReadTag(engine.Profile(), cmsSigMediaWhitePointTag));
    ASSERT_NE(paper, nullptr) << press.code;
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    for (int intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION}) {
      cmsHTRANSFORM toLab = engine.ToLab(intent);
      ASSERT_NE(toLab, nullptr) << press.code;
      std::vector<double> errors;
      for (const Patch& p : patches) {
        const cmsCIEXYZ relative = {p.xyz[0] / 100 * d50->X / paper->X, p.xyz[1] / 100 * d50->Y / paper->Y,
                                    p.xyz[2] / 100 * d50->Z / paper->Z};
        cmsCIELab measured;
        cmsXYZ2Lab(d50, &measured, &relative);
        errors.push_back(DE00(LabOf(toLab, p.cmyk), measured));
      }
      EXPECT_LE(Mean(errors), 1.0) << press.code << " intent " << intent;
      EXPECT_LE(Percentile95(errors), 2.5) << press.code << " intent " << intent;
    }
    // Absolute colorimetry through the white point tag gives the measured colours themselves.
    cmsHTRANSFORM absolute = engine.ToLab(INTENT_ABSOLUTE_COLORIMETRIC);
    ASSERT_NE(absolute, nullptr) << press.code;
    std::vector<double> errors;
    for (const Patch& p : patches) {
      const cmsCIEXYZ xyz = {p.xyz[0] / 100, p.xyz[1] / 100, p.xyz[2] / 100};
      cmsCIELab measured;
      cmsXYZ2Lab(d50, &measured, &xyz);
      errors.push_back(DE00(LabOf(absolute, p.cmyk), measured));
    }
    EXPECT_LE(Mean(errors), 1.0) << press.code << " absolute";
    EXPECT_LE(Percentile95(errors), 2.5) << press.code << " absolute";
  }
}

TEST_F(PressInLittleCMS, ColorimetricRoundTripKeepsInGamutColours) {
  // The colours of a lattice of inks inside the device space (no ink at 0 or 100 %, the total
  // below the limit), where the inverse has no gamut boundary to cross.
  for (const Press& press : kPresses) {
    Engine engine(Bytes(press.code));
    cmsHTRANSFORM toLab = engine.ToLab(INTENT_RELATIVE_COLORIMETRIC);
    cmsHTRANSFORM toInk = engine.ToInk(INTENT_RELATIVE_COLORIMETRIC);
    ASSERT_TRUE(toLab && toInk) << press.code;
    std::vector<double> errors;
    for (int c = 10; c <= 90; c += 10)
      for (int m = 10; m <= 90; m += 10)
        for (int y = 10; y <= 90; y += 10)
          for (int k = 10; k <= 90; k += 10) {
            if (c + m + y + k > kCoverageLimit - 10) continue;
            const double ink[4] = {double(c), double(m), double(y), double(k)};
            const cmsCIELab lab = LabOf(toLab, ink);
            double back[4];
            cmsDoTransform(toInk, &lab, back, 1);
            errors.push_back(DE00(LabOf(toLab, back), lab));
          }
    ASSERT_GT(errors.size(), 3000u);
    EXPECT_LE(Mean(errors), 0.5) << press.code;
    EXPECT_LE(*std::max_element(errors.begin(), errors.end()), 2.0) << press.code;
  }
}

TEST_F(PressInLittleCMS, EveryInverseStaysWithinTheCoverageLimitAndKeepsNeutralsNeutral) {
  for (const Press& press : kPresses) {
    Engine engine(Bytes(press.code));
    cmsHTRANSFORM toLab = engine.ToLab(INTENT_RELATIVE_COLORIMETRIC);
    for (int intent : {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION}) {
      cmsHTRANSFORM toInk = engine.ToInk(intent);
      ASSERT_NE(toInk, nullptr) << press.code;
      double worst = 0;
      for (int l = 0; l <= 100; l += 5)
        for (int a = -128; a <= 127; a += 15)
          for (int b = -128; b <= 127; b += 15) {
            const cmsCIELab lab = {double(l), double(a), double(b)};
            double ink[4];
            cmsDoTransform(toInk, &lab, ink, 1);
            worst = std::max(worst, ink[0] + ink[1] + ink[2] + ink[3]);
          }
      EXPECT_LE(worst, kCoverageLimit + 0.01) << press.code << " intent " << intent;
      // Neutrals come back neutral, in lightness order; the colorimetric inverse gives back
      // the neutrals the press makes as they are.
      double previous = -1;
      for (int l = 0; l <= 100; ++l) {
        const cmsCIELab neutral = {double(l), 0, 0};
        double ink[4];
        cmsDoTransform(toInk, &neutral, ink, 1);
        const cmsCIELab back = LabOf(toLab, ink);
        const cmsCIELab grey = {back.L, 0, 0};
        EXPECT_LE(DE00(back, grey), 1.0) << press.code << " intent " << intent << " L* " << l;
        EXPECT_GE(back.L, previous - 0.05) << press.code << " intent " << intent << " L* " << l;
        previous = back.L;
        if (intent == INTENT_RELATIVE_COLORIMETRIC && l >= 20) {
          EXPECT_LE(DE00(back, neutral), 1.0) << press.code << " L* " << l;
        }
      }
      EXPECT_GT(previous, 98.0) << press.code << " intent " << intent;
    }
  }
}

TEST_F(PressInLittleCMS, ColorimetricClippingKeepsTheHue) {
  constexpr double kPi = 3.14159265358979323846;
  for (const Press& press : kPresses) {
    Engine engine(Bytes(press.code));
    cmsHTRANSFORM toLab = engine.ToLab(INTENT_RELATIVE_COLORIMETRIC);
    cmsHTRANSFORM toInk = engine.ToInk(INTENT_RELATIVE_COLORIMETRIC);
    for (double l : {35.0, 55.0, 75.0})
      for (int hue = 0; hue < 360; hue += 30) {
        // Chroma 110 lies outside every press gamut.
        const cmsCIELab far = {l, 110 * std::cos(hue * kPi / 180), 110 * std::sin(hue * kPi / 180)};
        double ink[4];
        cmsDoTransform(toInk, &far, ink, 1);
        const cmsCIELab made = LabOf(toLab, ink);
        const double chroma = std::hypot(made.a, made.b);
        EXPECT_LT(chroma, 100.0) << press.code << " L* " << l << " hue " << hue;
        double dh = std::atan2(made.b, made.a) * 180 / kPi - hue;
        dh = std::remainder(dh, 360.0);
        EXPECT_LT(std::fabs(dh), 2.0) << press.code << " L* " << l << " hue " << hue << " made " << made.L
                                      << " " << made.a << " " << made.b;
      }
  }
}

TEST_F(PressInLittleCMS, LightnessFallsAlongEveryInkRamp) {
  for (const Press& press : kPresses) {
    Engine engine(Bytes(press.code));
    cmsHTRANSFORM toLab = engine.ToLab(INTENT_PERCEPTUAL);
    for (int channel = 0; channel < 4; ++channel) {
      double previous = 1000, first = 0;
      for (int v = 0; v <= 100; ++v) {
        double ink[4] = {0, 0, 0, 0};
        ink[channel] = v;
        const double l = LabOf(toLab, ink).L;
        if (v == 0) first = l;
        EXPECT_LE(l, previous + 0.05) << press.code << " ink " << channel << " at " << v << "%";
        previous = l;
      }
      EXPECT_LT(previous, first - 4.0) << press.code << " ink " << channel;
    }
  }
}

TEST_F(PressInLittleCMS, GamutTagPassesTheMeasuredColoursAndFlagsOthers) {
  for (const Press& press : kPresses) {
    Engine engine(Bytes(press.code));
    auto* gamut = static_cast<cmsPipeline*>(cmsReadTag(engine.Profile(), cmsSigGamutTag));
    ASSERT_NE(gamut, nullptr) << press.code;
    // The tag's input is the version-2 16-bit Lab encoding.
    auto outside = [&](double l, double a, double b) {
      const cmsFloat32Number in[3] = {cmsFloat32Number(l * 652.80 / 65535.0),
                                      cmsFloat32Number((a + 128.0) * 256.0 / 65535.0),
                                      cmsFloat32Number((b + 128.0) * 256.0 / 65535.0)};
      cmsFloat32Number out[1];
      cmsPipelineEvalFloat(in, out, gamut);
      return double(out[0]);
    };
    const auto* paper = static_cast<const cmsCIEXYZ*>(cmsReadTag(engine.Profile(), cmsSigMediaWhitePointTag));
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    int checked = 0;
    for (const Patch& p : ReadPatches(press.data)) {
      if (p.cmyk[0] + p.cmyk[1] + p.cmyk[2] + p.cmyk[3] > kCoverageLimit) continue;
      const cmsCIEXYZ relative = {p.xyz[0] / 100 * d50->X / paper->X, p.xyz[1] / 100 * d50->Y / paper->Y,
                                  p.xyz[2] / 100 * d50->Z / paper->Z};
      cmsCIELab lab;
      cmsXYZ2Lab(d50, &lab, &relative);
      EXPECT_LT(outside(lab.L, lab.a, lab.b), 1e-6) << press.code << " " << lab.L << " " << lab.a << " " << lab.b;
      ++checked;
    }
    EXPECT_GT(checked, 1500) << press.code;
    struct Lab {
      double l, a, b;
    } far[] = {{50, 100, 0}, {50, -100, 0}, {50, 0, -100}, {30, 0, 100}, {90, -60, -60}, {0, 0, 0}};
    for (const Lab& c : far) EXPECT_GT(outside(c.l, c.a, c.b), 0.999) << press.code << " " << c.l << " " << c.a << " " << c.b;
  }
}

#endif

}  // namespace
}  // namespace zol
