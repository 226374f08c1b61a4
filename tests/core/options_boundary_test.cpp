// The option block through SetOption/GetOption and through the option list of InitializeEx.
#include <vector>
#include "support/engine_fixture.h"

namespace zoltest {
namespace {

using zol::FourCC;

// Starts an engine for each test and fetches the two option procedures by name. The pointers are
// fetched once, and the list test goes on using them after it has terminated that engine and
// started another.
class Options : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    Start();
    get = Proc2<ZOL_GetOptionProc2>("GetOption");
    set = Proc2<ZOL_SetOptionProc2>("SetOption");
  }
  uint32_t Get(uint32_t code) {
    // Preset to a value no test expects, so a call that answers 0 without writing is noticed.
    uint32_t v = 0xDEADu;
    EXPECT_EQ(get(code, &v), 0u) << CodeText(code);
    return v;
  }
  ZOL_GetOptionProc2 get = nullptr;
  ZOL_SetOptionProc2 set = nullptr;
};

// One value to set and what must be read back. The two differ where the engine normalises: for
// "lang", 0x12346465 is stored as 0x6465.
struct Accepted {
  uint32_t value;
  uint32_t stored;  // what GetOption answers afterwards
};

struct OptionCase {
  const char* code;
  uint32_t defaultValue;
  std::vector<Accepted> accepted;
  std::vector<uint32_t> refused;  // each answers 'parm' and leaves the option as it was
};

// Builds the row for an on/off option: any nonzero value reads back as 1. 0x80000000 has only its
// top bit set, so cutting the value to fewer bits would wrongly give 0.
const OptionCase kBool(const char* code, uint32_t def) {
  return {code, def, {{7, 1}, {0, 0}, {0x80000000u, 1}}, {}};
}

// All rows run on one engine, so what a row sets last stays set for the rows after it; "minV" ends
// on 2, its default, before "maxV" is tried.
TEST_F(Options, EveryCodeWithDefaultsAcceptedValuesAndRefusals) {
  const OptionCase cases[] = {
      {"lang", 0x656E, {{0x6672, 0x6672}, {0x12346465, 0x6465}}, {0x454E, 0x6E31, 0x7A7B, 0}},
      {"ctry", 0x5553, {{0x4652, 0x4652}}, {0x7573, 0x5A5B, 0}},
      kBool("kptc", 0), kBool("kprs", 0), kBool("ppok", 0), kBool("pall", 0), kBool("gr2k", 0),
      kBool("ovrn", 0), kBool("fppf", 0), kBool("rndr", 0), kBool("dth8", 0), kBool("RstD", 0),
      kBool("RLE ", 1), kBool("SetE", 0), kBool("impp", 0), kBool("vMon", 1), kBool("xCMM", 0),
      kBool("ghqo", 0), kBool("gftf", 0),
      {"optL", 0, {{100, 100}, {0, 0}}, {50, 1, 101}},
      {"lpo ", 0, {{100, 100}}, {99}},
      {"lto ", 0, {{100, 100}}, {2}},
      {"CMM ", 0, {{12345, 12345}}, {}},
      {"LCL ", 0x80000, {{0, 0}, {0xFFFFFFFF, 0xFFFFFFFF}}, {}},
      {"StFC", FourCC("ZOL "), {{FourCC("abcd"), FourCC("abcd")}}, {}},
      {"minV", 2, {{3, 3}, {255, 255}, {2, 2}}, {1, 256, 0}},
      {"maxV", 4, {{2, 2}, {255, 255}}, {1, 300}},
      {"CMS ", 0, {{0, 0}}, {}},
  };
  for (const auto& c : cases) {
    const uint32_t code = zol::FourCCFromText(c.code);
    EXPECT_EQ(Get(code), c.defaultValue) << c.code;
    for (const auto& a : c.accepted) {
      EXPECT_EQ(set(code, a.value), 0u) << c.code << " " << a.value;
      EXPECT_EQ(Get(code), a.stored) << c.code << " " << a.value;
    }
    // Read after the accepted values, so a refusal must keep the last one set rather than restore
    // the default: "maxV" stays at 255 after 1 and 300 are refused.
    const uint32_t before = Get(code);
    for (uint32_t v : c.refused) {
      EXPECT_EQ(set(code, v), zol::kErrParm) << c.code << " " << v;
      EXPECT_EQ(Get(code), before) << c.code << " refused value changed it";
    }
  }
}

TEST_F(Options, SpecialAndUnknownCodes) {
  uint32_t v = 9;
  // Write-only and ignored codes.
  EXPECT_EQ(set(FourCC("aLev"), 3), 0u);
  EXPECT_EQ(get(FourCC("aLev"), &v), zol::kErrUOpt);
  // A failed get still writes its output: the 9 is replaced by 0.
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(set(FourCC("pOpt"), 0), 0u);
  EXPECT_EQ(set(FourCC("pOpt"), 1), 0u);
  EXPECT_EQ(get(FourCC("pOpt"), &v), zol::kErrUOpt);
  // Unknown codes.
  EXPECT_EQ(set(FourCC("zzzz"), 1), zol::kErrUOpt);
  // Set again because the earlier failure zeroed it, and a 0 left over would prove nothing.
  v = 9;
  EXPECT_EQ(get(FourCC("zzzz"), &v), zol::kErrUOpt);
  EXPECT_EQ(v, 0u);
  // An engine kind the engine list lacks.
  EXPECT_EQ(set(FourCC("CMS "), FourCC("icmK")), zol::kErrUCMS);
  EXPECT_EQ(Get(FourCC("CMS ")), 0u);
  // A null out only checks the code.
  EXPECT_EQ(get(FourCC("LCL "), nullptr), 0u);
  EXPECT_EQ(get(FourCC("qqqq"), nullptr), zol::kErrUOpt);
}

// An option list with room for four pairs. The cast in get() relies on this layout matching
// ZOLOptionList, with the count first and the pairs right behind it.
struct OptionList4 {
  uint32_t count;
  ZOLOptionPair pairs[4];
  const ZOLOptionList* get() const { return reinterpret_cast<const ZOLOptionList*>(this); }
};

TEST_F(Options, ListsApplyInOrderSkippingUnknownCodes) {
  lib.Terminate();
  OptionList4 good{3, {{FourCC("zzzz"), 1}, {FourCC("optL"), 100}, {FourCC("kptc"), 5}}};
  zol::ZOLGlobals* engine = nullptr;
  // InitializeEx answers 1 for success and 0 for failure, the reverse of the option procedures.
  ASSERT_EQ(lib.InitializeEx(TheHost().Lookup(), &engine, good.get()), 1u);
  EXPECT_EQ(Get(FourCC("optL")), 100u);
  // The 5 in the list reads back as 1, the same normalising as through SetOption.
  EXPECT_EQ(Get(FourCC("kptc")), 1u);
  lib.Terminate();
  // A refused value stops the list: the pair after it is not applied, no engine is made.
  OptionList4 bad{2, {{FourCC("optL"), 50}, {FourCC("dth8"), 1}}};
  // Cleared because it still holds the pointer from the first start.
  engine = nullptr;
  EXPECT_EQ(lib.InitializeEx(TheHost().Lookup(), &engine, bad.get()), 0u);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(TheHost().LiveAllocations(), 0u);
}

}  // namespace
}  // namespace zoltest
