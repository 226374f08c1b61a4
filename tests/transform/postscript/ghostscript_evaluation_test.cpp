// Ghostscript's evaluation of the colour space arrays and colour rendering dictionaries of every
// test profile against the engine's own transforms, in CIEDE2000. Ghostscript (test-only,
// Debian `ghostscript`) loads each text and walks it by the CIE-based model of the PostScript
// Language Reference in tests/transform/postscript/cie_based_model.ps, running the emitted
// procedures and interpolating the tables.
//
// Arrays: 9^3 inputs (17 gray levels, 5^4 for CMYK) through the array against the profile to
// the built-in Lab D50 at the same intent. Dictionaries: XYZ inside the profile's gamut (the
// profile's own device grid through its forward transform) through the dictionary, with a
// source white of D50 and a source black of 0, against the built-in Lab D50 to the profile at
// the same intent, with black point compensation for intents 0 to 2, because TransformPQR maps
// the source black onto the profile's black; both device results are taken back to Lab through
// the profile's relative colorimetric forward transform. Where the rules differ by design the
// reference follows the texts' rule (stated at each model below): the absolute intent of
// display profiles, and the RangeLMN limits of the arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/kernel_table.h"
#include "kernels/packing_table.h"
#include "profile/builtin_profiles.h"
#include "profile/profile.h"
#include "support/codes.h"
#include "support/context_fixture.h"
#include "support/corpus.h"
#include "support/ghostscript_oracle.h"
#include "support/lcms_oracle.h"
#include "transform/chain/chain_test_support.h"
#include "transform/engine/color_transform.h"
#include "transform/postscript/colour_rendering_dictionary.h"
#include "transform/postscript/colour_space_array.h"
#include "transform/readers/tag_walk.h"

#if ZOL_HAVE_LCMS2
namespace zol {
namespace {

constexpr uint32_t kGray = FourCC("GRAY");
constexpr uint32_t kCMYK = FourCC("CMYK");
constexpr uint32_t kRGB = FourCC("RGB ");
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

uint32_t Channels(uint32_t space) { return space == kGray ? 1 : space == kCMYK ? 4 : 3; }

uint32_t Packing15(uint32_t space) {
  return space == kGray ? packing::kG15K : space == kCMYK ? packing::kCMYK : packing::kPRGB;
}

// Device values as PostScript gives them (0..1, 1 = full ink for CMYK) to and from the
// engine's 15-bit packings (gray one word a pixel, the others four).
void PackDevice(uint32_t space, const double* v, uint16_t* px) {
  auto q = [](double x) { return uint16_t(std::lround(std::clamp(x, 0.0, 1.0) * 32768)); };
  if (space == kGray) {
    px[0] = q(v[0]);
  } else if (space == kCMYK) {
    for (int c = 0; c < 4; ++c) px[c] = uint16_t(32768 - q(v[c]));
  } else {
    px[0] = 0;
    for (int c = 0; c < 3; ++c) px[c + 1] = q(v[c]);
  }
}

void UnpackDevice(uint32_t space, const uint16_t* px, double* v) {
  if (space == kGray) {
    v[0] = px[0] / 32768.0;
  } else if (space == kCMYK) {
    for (int c = 0; c < 4; ++c) v[c] = 1.0 - px[c] / 32768.0;
  } else {
    for (int c = 0; c < 3; ++c) v[c] = px[c + 1] / 32768.0;
  }
}

void PackLab(const double* lab, uint16_t* px) {
  px[0] = 0;
  px[1] = uint16_t(std::lround(std::clamp(lab[0], 0.0, 100.0) / 100.0 * 32768));
  for (int c = 1; c < 3; ++c)
    px[c + 1] = uint16_t(std::lround((std::clamp(lab[c], -128.0, 128.0) + 128.0) / 256.0 * 32768));
}

void UnpackLab(const uint16_t* px, double* lab) {
  lab[0] = px[1] / 32768.0 * 100.0;
  lab[1] = px[2] / 32768.0 * 256.0 - 128.0;
  lab[2] = px[3] / 32768.0 * 256.0 - 128.0;
}

// The device grid: 9 levels a channel, 17 for gray, 5 for CMYK.
std::vector<std::array<double, 4>> DeviceGrid(uint32_t space) {
  const uint32_t n = Channels(space), levels = n == 1 ? 17 : n == 4 ? 5 : 9;
  uint32_t total = 1;
  for (uint32_t c = 0; c < n; ++c) total *= levels;
  std::vector<std::array<double, 4>> out(total);
  for (uint32_t i = 0; i < total; ++i) {
    uint32_t rest = i;
    for (uint32_t c = 0; c < n; ++c) {
      out[i][c] = double(rest % levels) / (levels - 1);
      rest /= levels;
    }
  }
  return out;
}

std::string Harness() {
  std::ifstream in(ZOL_SOURCE_DIR "/tests/transform/postscript/cie_based_model.ps");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The PQ dictionaries are measured but not held: the inverse PQ curve is steeper near black
// than the 257-sample lookup procedure of the format follows (max 3.5 and 4.2, means 0.42 and
// 0.48). Their arrays, and the HLG and Cineon log profiles both ways, are held.
bool SteepEncoding(const std::string& name, bool dictionary) {
  return dictionary && name.find("PQ") != std::string::npos;
}

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.7g", v);
  return b;
}

// One text to evaluate: its program lines, and what the numbers are compared with.
struct Case {
  std::string label;
  std::string form;
  uint32_t space = 0;
  uint32_t outputs = 0;  // numbers per line Ghostscript prints
  std::vector<std::array<double, 3>> want;  // Lab of the reference, one per line
  std::vector<std::array<double, 4>> inputs;  // CSA: device inputs; CRD: the XYZ
  std::string program;
  bool held = true;
  std::string worst;  // the input of the largest difference, with both Lab values
};

std::string Worst(const Case& c, size_t k, const double* got) {
  char b[200];
  std::snprintf(b, sizeof b, "at %.4g %.4g %.4g %.4g: Ghostscript Lab %.2f %.2f %.2f, engine %.2f %.2f %.2f",
                c.inputs[k][0], c.inputs[k][1], c.inputs[k][2], c.inputs[k][3], got[0], got[1],
                got[2], c.want[k][0], c.want[k][1], c.want[k][2]);
  return b;
}

// The absolute intent of a display profile whose media white is not brighter than 1.0 differs
// by design: the engine's transforms adapt such a profile through its header illuminant (its
// absolute rendering is the relative one), while the PostScript texts scale XYZ by the stored
// media white over the PCS white, as the CIE-based model's absolute rendering does. For these
// profiles the reference is the engine's transform followed (arrays) or preceded
// (dictionaries) by that scaling; scale receives it.
bool DisplayWhiteModel(ZOLProfile* p, double scale[3]) {
  int32_t media[3];
  p->GetMediaWhitePoint(media);
  const int32_t* illuminant = p->Header().illuminant;
  if (p->Header().deviceClass != FourCC("mntr") || media[1] > 0x10000 ||
      std::min({illuminant[0], illuminant[1], illuminant[2]}) < 1)
    return false;
  for (int k = 0; k < 3; ++k) scale[k] = double(media[k]) / double(p->Header().illuminant[k]);
  return true;
}

// The Lab of a colour after the RangeLMN limits of an array whose LMN are the CIE f values
// (a Lab table or decoding), read from the text: each f value's "L*" 116 f - 16 is written
// as v = L 0.625/100 - offset, limited to the range, and decoded again; nothing for other
// arrays.
void LimitToRangeLMN(const std::string& text, double lab[3]) {
  const size_t range = text.find("dup /RangeLMN [");
  const size_t decode = text.find("dup /DecodeLMN [\n{");
  if (range == std::string::npos || decode == std::string::npos ||
      text.find("116 div dup dup mul mul", decode) == std::string::npos)
    return;
  const size_t close = text.find(']', range);
  const std::vector<double> r = zoltest::gs::Numbers(text.substr(range + 15, close - range - 15));
  if (r.size() < 6) return;
  double offsets[3] = {0, 0, 0};
  // Each procedure starts the line after "[" or after the previous "} bind".
  size_t at = decode + 17;
  for (int i = 0; i < 3; ++i) {
    const std::vector<double> n = zoltest::gs::Numbers(text.substr(at + 1, 40));
    if (text.compare(at + 1, 3, "100") != 0 && !n.empty()) offsets[i] = n[0];
    at = text.find("} bind\n", at);
    if (at == std::string::npos) return;
    at += 7;
  }
  const double fy = (lab[0] + 16) / 116;
  const double f[3] = {fy + lab[1] / 500, fy, fy - lab[2] / 200};
  double xyz[3];
  for (int i = 0; i < 3; ++i) {
    double v = (116 * f[i] - 16) * 0.625 / 100 - offsets[i];
    v = std::clamp(v, r[2 * i], r[2 * i + 1]);
    const double l = (v + offsets[i]) * 100 / 0.625;
    const double t = (l + 16) / 116;
    xyz[i] = kD50[i] * (l <= 8 ? l * 27 / 24389 : t * t * t);
  }
  zoltest::XYZToLab(xyz, kD50, lab);
}

class GhostscriptEvaluation : public zoltest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    BuildKernelTable(false);
    lab_.Reset(MakeBuiltInLabD50Profile(ctx, 0));
  }
  void TearDown() override {
    held_.clear();
    lab_.Reset(nullptr);
    ContextTest::TearDown();
  }

  ZOLProfile* Open(const std::string& path) {
    ZOLProfile* p = nullptr;
    if (zoltest::CodeOf([&] { held_.emplace_back(zoltest::ProfileOf(ctx, zoltest::ReadFileBytes(path))); p = held_.back().get(); }))
      return nullptr;
    return p;
  }

  // Colours through the engine's transform from one profile to the other; false when the
  // engine builds none.
  bool Convert(ZOLProfile* from, uint32_t fromSpace, ZOLProfile* to, uint32_t toSpace,
               uint32_t intent, bool bpc, const std::vector<uint16_t>& in,
               std::vector<uint16_t>* out) {
    ZOLTransformBuildOptions options;
    options.kptc = bpc ? 1 : 0;
    ZOLTransformRef t;
    if (zoltest::CodeOf([&] { t.Reset(BuildColorTransform(from, to, intent, options, 0, 0, 0)); }))
      return false;
    const uint32_t wi = fromSpace == kGray ? 1 : 4, wo = toSpace == kGray ? 1 : 4;
    const uint32_t count = uint32_t(in.size() / wi);
    out->assign(size_t(wo) * count, 0);
    const uint32_t pi = fromSpace == FourCC("Lab ") ? packing::kPLAB : Packing15(fromSpace);
    const uint32_t po = toSpace == FourCC("Lab ") ? packing::kPLAB : Packing15(toSpace);
    return zoltest::CodeOf([&] { t->ConvertPacked(in.data(), out->data(), count, pi, po, 0); }) ==
           0;
  }

  // Lab of device colours through the profile's forward transform at the intent.
  bool DeviceToLab(ZOLProfile* p, uint32_t space, uint32_t intent,
                   const std::vector<std::array<double, 4>>& device,
                   std::vector<std::array<double, 3>>* lab) {
    const uint32_t wi = space == kGray ? 1 : 4;
    std::vector<uint16_t> in(wi * device.size()), out;
    for (size_t i = 0; i < device.size(); ++i) {
      uint16_t px[4];
      PackDevice(space, device[i].data(), px);
      std::copy_n(px, wi, &in[wi * i]);
    }
    if (!Convert(p, space, lab_.get(), FourCC("Lab "), intent, false, in, &out)) return false;
    lab->resize(device.size());
    for (size_t i = 0; i < device.size(); ++i) UnpackLab(&out[4 * i], (*lab)[i].data());
    return true;
  }

  // The array of the profile at the intent, with the engine's Lab of each grid input.
  bool AddCSA(ZOLProfile* p, const std::string& name, uint32_t intent, std::vector<Case>* cases) {
    const uint32_t space = p->Header().colorSpace;
    uint32_t length = 0;
    if (ExtractCSA(ctx, p, intent, nullptr, &length, 0)) return false;
    std::string text(length, '\0');
    if (ExtractCSA(ctx, p, intent, text.data(), &length, length)) return false;
    Case c;
    c.label = name + " CSA intent " + std::to_string(intent);
    c.form = text.rfind("[/CIEBasedABC", 0) == 0   ? "CSA ABC"
             : text.rfind("[/CIEBasedA ", 0) == 0  ? "CSA A"
             : text.find("/CIEBasedDEFG") == 0     ? "CSA DEFG"
                                                   : "CSA DEF";
    c.space = space;
    c.outputs = 3;
    c.inputs = DeviceGrid(space);
    if (!DeviceToLab(p, space, intent, c.inputs, &c.want)) return false;
    double scale[3];
    if (intent == 3 && DisplayWhiteModel(p, scale)) {
      c.form += " (display white model)";
      for (auto& lab : c.want) {
        double xyz[3];
        zoltest::LabToXYZ(lab.data(), kD50, xyz);
        for (int k = 0; k < 3; ++k) xyz[k] *= scale[k];
        zoltest::XYZToLab(xyz, kD50, lab.data());
        uint16_t px[4];
        PackLab(lab.data(), px);  // the engine's Lab range, as for Ghostscript's answer
        UnpackLab(px, lab.data());
      }
    }
    // The engine's Lab near black holds colours whose XYZ is negative (b* 12.6 at L* 1.45 in a
    // CMYK perceptual table); the array's RangeLMN, as the CIE-based model applies it, limits
    // them (Z at 0, X somewhat below). The reference takes the same limits.
    for (auto& lab : c.want) LimitToRangeLMN(text, lab.data());
    c.program = text + "setcsa\n";
    const uint32_t n = Channels(space);
    for (const auto& v : c.inputs) {
      for (uint32_t k = 0; k < n; ++k) c.program += Num(v[k]) + " ";
      c.program += "evalcsa 3 show\n";
    }
    c.held = !SteepEncoding(name, false);
    cases->push_back(std::move(c));
    return true;
  }

  // The dictionary of the profile at the intent, fed with XYZ of the profile's gamut; the
  // reference is the engine's device result for the same colours.
  bool AddCRD(ZOLProfile* p, const std::string& name, uint32_t intent, std::vector<Case>* cases) {
    const uint32_t space = p->Header().colorSpace;
    uint32_t length = 0;
    if (ExtractCRD(ctx, p, intent, nullptr, &length, 0)) return false;
    std::string text(length, '\0');
    if (ExtractCRD(ctx, p, intent, text.data(), &length, length)) return false;
    Case c;
    c.label = name + " CRD intent " + std::to_string(intent);
    c.form = text.find("/RenderTable") != std::string::npos ? "CRD table"
             : space == kGray                                 ? "CRD gray"
                                                              : "CRD matrix";
    c.space = space;
    c.outputs = Channels(space);
    // The colours: absolute ones for the absolute intent, else relative to the media white.
    std::vector<std::array<double, 3>> labs;
    if (!DeviceToLab(p, space, intent == 3 ? 3 : 1, DeviceGrid(space), &labs)) return false;
    std::vector<uint16_t> in(4 * labs.size()), out;
    for (size_t i = 0; i < labs.size(); ++i) PackLab(labs[i].data(), &in[4 * i]);
    if (!Convert(lab_.get(), FourCC("Lab "), p, space, intent, intent <= 2, in, &out))
      return false;
    const uint32_t wo = space == kGray ? 1 : 4;
    std::vector<std::array<double, 4>> device(labs.size());
    for (size_t i = 0; i < labs.size(); ++i) UnpackDevice(space, &out[wo * i], device[i].data());
    if (!DeviceToLab(p, space, 1, device, &c.want)) return false;
    c.program = text + "setcrd\n";
    double scale[3];
    const bool model = intent == 3 && DisplayWhiteModel(p, scale);
    if (model) c.form += " (display white model)";
    for (const auto& l : labs) {
      double lab[3], xyz[3];
      UnpackLab(&in[4 * (&l - labs.data())], lab);
      zoltest::LabToXYZ(lab, kD50, xyz);
      c.inputs.push_back({xyz[0], xyz[1], xyz[2], 0});
      if (model)
        for (int k = 0; k < 3; ++k) xyz[k] *= scale[k];
      c.program += Num(xyz[0]) + " " + Num(xyz[1]) + " " + Num(xyz[2]) +
                   (space == kGray ? " evalcrd pop pop 1 show\n"
                                   : " evalcrd " + std::to_string(c.outputs) + " show\n");
    }
    c.held = !SteepEncoding(name, true);
    cases->push_back(std::move(c));
    return true;
  }

  // Runs the cases in a few interpreter runs and measures each against its reference; returns
  // the spreads by case.
  std::vector<zoltest::lcms::Spread> Measure(std::vector<Case>& cases) {
    std::vector<zoltest::lcms::Spread> spreads(cases.size());
    const std::string harness = Harness();
    EXPECT_FALSE(harness.empty()) << "the PostScript harness is missing";
    constexpr size_t kBatch = 24;
    for (size_t first = 0; first < cases.size(); first += kBatch) {
      const size_t last = std::min(cases.size(), first + kBatch);
      std::string program = harness;
      for (size_t i = first; i < last; ++i)
        program += "(=== " + std::to_string(i) + "\\n) print\nmark {\n" + cases[i].program +
                   "} stopped {(FAILED\\n) print} if cleartomark\n";
      const zoltest::gs::Result r = zoltest::gs::Run(program);
      EXPECT_EQ(r.status, 0) << r.out.substr(0, 1000);
      std::map<size_t, std::string> blocks;
      size_t at = 0;
      while ((at = r.out.find("=== ", at)) != std::string::npos) {
        const size_t eol = r.out.find('\n', at);
        const size_t index = std::stoul(r.out.substr(at + 4, eol - at - 4));
        const size_t next = r.out.find("=== ", eol);
        blocks[index] = r.out.substr(eol + 1, next == std::string::npos ? std::string::npos
                                                                          : next - eol - 1);
        at = eol;
      }
      for (size_t i = first; i < last; ++i) {
        Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::vector<double> v = zoltest::gs::Numbers(blocks[i]);
        if (v.size() != c.inputs.size() * c.outputs) {
          ADD_FAILURE() << "Ghostscript gave " << v.size() << " numbers:\n"
                        << blocks[i].substr(0, 600);
          continue;
        }
        if (c.form.rfind("CSA", 0) == 0) {
          for (size_t k = 0; k < c.inputs.size(); ++k) {
            const double xyz[3] = {v[3 * k], v[3 * k + 1], v[3 * k + 2]};
            double lab[3];
            zoltest::XYZToLab(xyz, kD50, lab);
            uint16_t px[4];
            PackLab(lab, px);  // the engine's Lab range
            UnpackLab(px, lab);
            const double d = zoltest::lcms::DeltaE2000(lab, c.want[k].data());
            if (d > spreads[i].max) c.worst = Worst(c, k, lab);
            spreads[i].Add(d);
          }
        } else {
          std::vector<std::array<double, 4>> device(c.inputs.size());
          for (size_t k = 0; k < c.inputs.size(); ++k)
            for (uint32_t j = 0; j < c.outputs; ++j) device[k][j] = v[c.outputs * k + j];
          std::vector<std::array<double, 3>> got;
          ZOLProfile* p = crdProfiles_[i];
          if (!DeviceToLab(p, c.space, 1, device, &got)) {
            ADD_FAILURE() << "no forward transform";
            continue;
          }
          for (size_t k = 0; k < c.inputs.size(); ++k) {
            const double d = zoltest::lcms::DeltaE2000(got[k].data(), c.want[k].data());
            if (d > spreads[i].max) c.worst = Worst(c, k, got[k].data());
            spreads[i].Add(d);
          }
        }
      }
    }
    return spreads;
  }

  ZOLProfileRef lab_;
  std::vector<ZOLProfileRef> held_;
  std::map<size_t, ZOLProfile*> crdProfiles_;
};

std::vector<std::string> Profiles() {
  std::vector<std::string> all = zoltest::CorpusFiles("realworld");
  for (const std::string& f : zoltest::PackageProfiles({"icc-profiles-free", "colord-data"}))
    all.push_back(f);
  return all;
}

// The table forms carry Lab in 8 bits over 0..255 for -128..128, so a* = b* = 0 is written as
// byte 128, which reads back as +0.5: neutral colours of every table form differ by about 0.88
// (a constant mean 0.87 on a profile whose colours are all near neutral), within the target.
//
// Texts whose difference from the engine's transform comes from the fixed PostScript forms,
// by profile and side ("CSA" or "CRD", all intents): printed, not held to the targets.
struct Exception {
  const char* name;
  const char* side;
  const char* why;
};
const Exception kByDesign[] = {
    // An XYZ table on a 16-point grid is converted to Lab at its nodes for the array, so the
    // CIE-based table interpolates in Lab where the engine interpolates in XYZ; between the
    // dark nodes the two differ by up to 9 (max 8.98 at RGB 0, 0.125, 0.125; mean 0.51).
    {"BenQ_RL2455.icc", "CSA", "XYZ grid interpolated in Lab"},
    // The version-4 sRGB profiles' colorimetric tables are a 2-point grid between curves,
    // matrix and curves: the array's table holds the matrix outputs in 8 bits, limited to its
    // 0..1 range, ahead of the steep trailing curves, and the dictionary's Lab grid holds 8-bit
    // values ahead of the steep inverse TRC output procedures; near black that costs up to
    // 3.9 (arrays) and 8.9 (dictionaries), means 0.24 and 0.61 to 0.72.
    {"sRGB_ICC_v4_Appearance.icc", "CSA", "8-bit table ahead of steep curves"},
    {"sRGB_ICC_v4_Appearance.icc", "CRD", "8-bit table ahead of steep curves"},
    {"sRGB_ICC_v4_beta.icc", "CSA", "8-bit table ahead of steep curves"},
    {"sRGB_ICC_v4_beta.icc", "CRD", "8-bit table ahead of steep curves"},
    {"sRGB_v4_ICC_preference.icc", "CSA", "8-bit table ahead of steep curves"},
    {"sRGB_v4_ICC_preference.icc", "CRD", "8-bit table ahead of steep curves"},
    // This profile's B2A1 folds near the display yellow (green output 0.85 at Lab 98.1 -17.5
    // 104 and 0.99 at 97.4 -19.2 100; the engine's transform gives the same numbers as Little
    // CMS there, with and without black point compensation). The dictionary's 8-bit table does
    // not follow the fold: its absolute form, fed the uncompensated colours, reaches max 14.8
    // (mean 0.18); the relative form, whose compensated colours stay off the fold, is held.
    {"DisplayCal_ASUS_NonMonotonic.icc CRD intent 3", "", "the table folds"},
};

const char* ByDesign(const std::string& label) {
  for (const Exception& e : kByDesign)
    if (label.rfind(std::string(e.name) + (*e.side ? " " : "") + e.side, 0) == 0) return e.why;
  return nullptr;
}

// Differences not explained yet: printed as such and not held, so that each stays visible.
const char* const kUnexplained[] = {nullptr};

bool IsUnexplained(const std::string& label) {
  for (const char* u : kUnexplained)
    if (u && label == u) return true;
  return false;
}

struct FormTarget {
  double mean, max;
};

FormTarget TargetOf(const std::string& form) {
  if (form.rfind("CSA DEF", 0) == 0 || form.rfind("CRD table", 0) == 0) return {1.0, 3.0};
  return {0.5, 0.5};
}

// Every device profile's arrays (relative colorimetric; perceptual on version-2 profiles;
// absolute) and dictionaries (the same intents) measured; each form held to its target.
TEST_F(GhostscriptEvaluation, ArraysAndDictionariesAgreeWithTheEngine) {
  if (!zoltest::gs::Available()) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  const std::vector<std::string> files = Profiles();
  if (files.empty()) GTEST_SKIP() << "no corpus and no Debian profiles";
  std::vector<Case> cases;
  for (const std::string& path : files) {
    ZOLProfile* p = Open(path);
    if (!p) continue;
    const ZOLProfileHeader& h = p->Header();
    if (h.colorSpace != kGray && h.colorSpace != kRGB && h.colorSpace != kCMYK) continue;
    const std::string name = Name(path);
    for (uint32_t intent : {1u, 0u, 3u}) {
      if (intent == 0 && (h.version >> 24) != 2) continue;
      AddCSA(p, name, intent, &cases);
      if (AddCRD(p, name, intent, &cases)) crdProfiles_[cases.size() - 1] = p;
    }
  }
  ASSERT_FALSE(cases.empty());
  const std::vector<zoltest::lcms::Spread> spreads = Measure(cases);
  struct Summary {
    std::set<std::string> names;
    int texts = 0;
    double meanSum = 0, meanMax = 0, max = 0;
    uint64_t count = 0;
  };
  std::map<std::string, Summary> forms;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const zoltest::lcms::Spread& s = spreads[i];
    if (s.n == 0) continue;
    const char* why = c.held ? ByDesign(c.label) : "steep encoding";
    const bool unexplained = IsUnexplained(c.label);
    std::printf("%s (%s): CIEDE2000 mean %.3f max %.3f%s%s%s\n", c.label.c_str(),
                c.form.c_str(), s.Mean(), s.max, why ? " (by design: " : "", why ? why : "",
                why ? ")" : unexplained ? " (unexplained, not held)" : "");
    if (why || unexplained) continue;
    const FormTarget t = TargetOf(c.form);
    if (s.max > t.max) std::printf("  largest %s\n", c.worst.c_str());
    EXPECT_LE(s.Mean(), t.mean) << c.label;
    EXPECT_LE(s.max, t.max) << c.label;
    const std::string base = c.form.substr(0, c.form.find(" ("));
    Summary& f = forms[base + (c.label.find("intent 3") != std::string::npos ? " absolute"
                                                                                : " intents 0-1")];
    f.names.insert(c.label.substr(0, c.label.find(" C")));
    ++f.texts;
    f.meanSum += s.Mean() * double(s.n);
    f.count += s.n;
    f.meanMax = std::max(f.meanMax, s.Mean());
    f.max = std::max(f.max, s.max);
  }
  for (const auto& [form, f] : forms)
    std::printf("%s: %zu profiles, %d texts, CIEDE2000 mean %.3f (largest of a text %.3f), max %.3f\n",
                form.c_str(), f.names.size(), f.texts, f.meanSum / double(f.count), f.meanMax,
                f.max);
  EXPECT_GT(forms.size(), 4u);
}

}  // namespace
}  // namespace zol
#endif  // ZOL_HAVE_LCMS2
