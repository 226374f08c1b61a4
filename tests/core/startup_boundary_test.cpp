// Start-up and shut-down of the engine through the stand-in host, as a host drives them.
#include <dlfcn.h>
#include <cstring>
#include <vector>
#include "support/engine_fixture.h"

namespace zoltest {
namespace {

using zol::FourCC;
using zol::ZOLGlobals;

// An option list of up to four pairs laid out as the host passes it.
struct OptionList4 {
  uint32_t count;
  ZOLOptionPair pairs[4];
  // The cast relies on count and pairs having the same layout as ZOLOptionList. Count tells the
  // engine how many pairs to read; unused ones stay zero.
  const ZOLOptionList* get() const { return reinterpret_cast<const ZOLOptionList*>(this); }
};

class Startup : public EngineBoundaryTest {
 protected:
  uint32_t GetOption(uint32_t code, uint32_t* out) {
    return Proc2<ZOL_GetOptionProc2>("GetOption")(code, out);
  }
  // Drops the status of the call, so null is the sign that no engine is installed.
  ZOLGlobals* Global() {
    ZOLGlobals* g = nullptr;
    Proc2<ZOL_GetZOLGlobalsProc2>("GetZOLGlobals")(&g);
    return g;
  }
};

TEST_F(Startup, ExportsDescribeTheEngine) {
  EXPECT_EQ(lib.GetVersion(), 0x00021402u);
  struct Case {
    uint32_t code;
    uint32_t expected;
  } cases[] = {{FourCC("dbas"), 1}, {FourCC("extn"), 1}, {FourCC("msim"), 1},
               {FourCC("mon "), 1}, {FourCC("pres"), 1}, {FourCC("sett"), 1},
               {FourCC("tran"), 1}, {FourCC("xfrm"), 1}, {FourCC("XFRM"), 0},
               {0, 0},              {FourCC("mon"  "\0"), 0}};
  // Codes are compared exactly: "xfrm" is known and "XFRM" is not, and "mon " needs a space, not a
  // NUL, as its fourth byte.
  for (const auto& c : cases) EXPECT_EQ(lib.HasFeature(c.code), c.expected) << CodeText(c.code);
}

TEST_F(Startup, InitializeRegistersTablesAndTerminateReturnsEverything) {
  ZOLGlobals* engine = Start();
  ASSERT_NE(engine, nullptr);
  EXPECT_GT(TheHost().LiveAllocations(), 0u);  // the context lives in host memory
  // The counts are exact, so adding or removing a registered procedure means changing the number
  // here.
  EXPECT_EQ(TheHost().RegistrationsOf("ZOLInterface2").size(), 152u);
  EXPECT_EQ(TheHost().RegistrationsOf("ZOLBitDepthConverterInterface").size(), 3u);
  EXPECT_EQ(TheHost().RegistrationsOf("ZOLShaderInterface").size(), 6u);
  EXPECT_EQ(Global(), engine);
  lib.Terminate();
  ExpectNothingHeld("after ZOLTerminate");
  // Starts as a non-null value to show that the failing call still clears its output.
  ZOLGlobals* after = reinterpret_cast<ZOLGlobals*>(1);
  EXPECT_EQ(Proc2<ZOL_GetZOLGlobalsProc2>("GetZOLGlobals")(&after), zol::kErrGen);
  EXPECT_EQ(after, nullptr);
}

TEST_F(Startup, HandedOverEngineIsInstalledWithoutCreatingOne) {
  ZOLGlobals* engine = Start();
  const uint64_t allocations = TheHost().TotalAllocations();
  // The host hands the running engine back: nothing new is made, the options are ignored.
  OptionList4 opts{1, {{FourCC("lang"), 0x6672}}};
  ZOLGlobals* handed = engine;
  EXPECT_EQ(lib.InitializeEx(TheHost().Lookup(), &handed, opts.get()), 1u);
  EXPECT_EQ(handed, engine);
  // The total, unlike the live count, would also reveal a context that was made and freed again.
  EXPECT_EQ(TheHost().TotalAllocations(), allocations);
  EXPECT_EQ(Global(), engine);
  uint32_t lang = 0;
  EXPECT_EQ(GetOption(FourCC("lang"), &lang), 0u);
  EXPECT_EQ(lang, 0x656Eu);
}

TEST_F(Startup, NullEnginePointerStillStartsTheEngine) {
  // The engine pointer is optional: null only means that the caller is not told which engine was
  // made, and Global still finds it.
  EXPECT_EQ(lib.Initialize(TheHost().Lookup(), nullptr), 1u);
  EXPECT_NE(Global(), nullptr);
}

TEST_F(Startup, OptionListAppliesToTheNewContext) {
  // An unrecognised code is skipped; the next pair still applies.
  OptionList4 opts{2, {{FourCC("zzzz"), 1}, {FourCC("lang"), 0x6672}}};
  // A pointer to null asks for a new engine, whereas a pointer to an existing engine installs that
  // one.
  ZOLGlobals* engine = nullptr;
  ASSERT_EQ(lib.InitializeEx(TheHost().Lookup(), &engine, opts.get()), 1u);
  uint32_t lang = 0;
  EXPECT_EQ(GetOption(FourCC("lang"), &lang), 0u);
  EXPECT_EQ(lang, 0x6672u);
}

TEST_F(Startup, BadOptionFailsStartAndLeavesRunningEngineAlone) {
  ZOLGlobals* running = Start();
  ASSERT_NE(running, nullptr);
  const uint64_t live = TheHost().LiveAllocations();
  // An unknown code is skipped, but a known code with a value the engine rejects fails the whole
  // start.
  OptionList4 opts{1, {{FourCC("minV"), 1}}};
  // Null asks for a second context while one is running. Its failure must not disturb the
  // installed engine.
  ZOLGlobals* engine = nullptr;
  EXPECT_EQ(lib.InitializeEx(TheHost().Lookup(), &engine, opts.get()), 0u);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(TheHost().LiveAllocations(), live);  // the failed context was freed
  EXPECT_EQ(Global(), running);                  // and the running engine kept
}

TEST_F(Startup, FailedStartWithoutRunningEngineLeavesNoEngine) {
  OptionList4 opts{1, {{FourCC("minV"), 1}}};
  ZOLGlobals* engine = reinterpret_cast<ZOLGlobals*>(0);
  EXPECT_EQ(lib.InitializeEx(TheHost().Lookup(), &engine, opts.get()), 0u);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(Global(), nullptr);
  EXPECT_EQ(TheHost().LiveAllocations(), 0u);
}

TEST_F(Startup, HostMemoryFailuresFailTheStartWithoutLeaks) {
  for (auto how : {yuxhost::AllocFailure::ReturnNull, yuxhost::AllocFailure::Throw}) {
    TheHost().FailAllocations(how, 0);
    EXPECT_EQ(lib.Initialize(TheHost().Lookup(), nullptr), 0u);
    EXPECT_EQ(Global(), nullptr);
    EXPECT_EQ(TheHost().LiveAllocations(), 0u);
    // Lifts the failure so that the next round, and the start after the loop, meet a working host.
    TheHost().FailAllocations(yuxhost::AllocFailure::None);
  }
  // The host is still usable afterwards.
  EXPECT_NE(Start(), nullptr);
  lib.Terminate();
  // Refusals and throws at every allocation of a start, until one start gets through.
  for (auto how : {yuxhost::AllocFailure::ReturnNull, yuxhost::AllocFailure::Throw}) {
    bool started = false;
    // Here k is the number of the allocation that fails. It rises until it lies beyond the last
    // allocation of a start, so a failure is tried at every step before that. The limit of 64 ends
    // the loop if no start succeeds, and the check of started then fails.
    for (uint64_t k = 0; k < 64 && !started; ++k) {
      TheHost().FailAllocations(how, k);
      started = lib.Initialize(TheHost().Lookup(), nullptr) == 1;
      // Lifted before Terminate, so that only the start runs under the failure.
      TheHost().FailAllocations(yuxhost::AllocFailure::None);
      if (started) lib.Terminate();
      // Holds in both outcomes: a failed start has freed what it took, and a successful one has
      // just been terminated.
      EXPECT_EQ(TheHost().LiveAllocations(), 0u) << "failure at allocation " << k;
    }
    EXPECT_TRUE(started);
  }
}

TEST_F(Startup, InitDelayedThenInitializeThroughTheInterface) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  // InitDelayed only binds the library to the host; the engine is made later by Initialize.
  EXPECT_EQ(Global(), nullptr);
  auto initialize = Proc2<ZOL_InitializeProc2>("Initialize");
  ASSERT_NE(initialize, nullptr);
  // A null block: the context comes from the runtime heap, not from the host.
  EXPECT_EQ(initialize(nullptr), 0u);
  ZOLGlobals* engine = Global();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(TheHost().LiveAllocations(), 0u);
  EXPECT_EQ(Proc2<ZOL_TerminateProc2>("Terminate")(), 0u);
  EXPECT_EQ(Global(), nullptr);
  // Without an engine GetOption fails, yet it still clears its output, so the 7 becomes 0.
  uint32_t value = 7;
  EXPECT_EQ(GetOption(FourCC("LCL "), &value), zol::kErrParm);
  EXPECT_EQ(value, 0u);
  // Terminating again finds no engine.
  EXPECT_EQ(Proc2<ZOL_TerminateProc2>("Terminate")(), zol::kErrParm);
}

// A counting allocator handed in through the callback block.
struct Counting {
  // Blocks handed out and not yet freed; 0 after a terminate means that everything came back.
  int live = 0;
  // Counts requests, refused ones included.
  int allocations = 0;
  int refuseAt = -1;  // allocation number that is refused (0-based)
  bool throwInstead = false;
  // The client pointer of each request, kept to check that the engine passes clientData through
  // unchanged.
  std::vector<void*> clientSeen;
};

void* CountingAlloc(uint32_t size, void* client) {
  auto* c = static_cast<Counting*>(client);
  c->clientSeen.push_back(client);
  // Compares the number of this request before counting it, so refuseAt 0 refuses the first. The
  // default of -1 never matches, and a refused request leaves live alone.
  if (c->allocations++ == c->refuseAt) {
    if (c->throwInstead) throw std::bad_alloc();
    return nullptr;
  }
  ++c->live;
  return std::malloc(size);
}
// Lowers live for any call, null blocks included, so the count balances only if each block is
// freed exactly once.
void CountingFree(void* block, void* client) {
  --static_cast<Counting*>(client)->live;
  std::free(block);
}

// Only its address matters: it fills one half of the scratch procedures in a block that is
// refused.
uint32_t DummyScratchCreate(uint64_t*, uint64_t, uint64_t, uint32_t*) { return 0; }

TEST_F(Startup, CallbackBlocksOfEveryVersion) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  auto defaults = Proc2<ZOL_DefaultCallbacksProc2>("DefaultCallbacks");
  auto initialize = Proc2<ZOL_InitializeProc2>("Initialize");
  auto terminate = Proc2<ZOL_TerminateProc2>("Terminate");
  for (uint32_t version : {1u, 2u, 3u}) {
    Counting counting;
    ZOLCallbacks block;
    // Fills the block for the given version, and has to come before the fields are set because it
    // clears them.
    ASSERT_EQ(defaults(&block, version), 0u);
    block.alloc = &CountingAlloc;
    block.free = &CountingFree;
    block.clientData = &counting;
    ASSERT_EQ(initialize(&block), 0u) << "version " << version;
    EXPECT_GT(counting.live, 0) << "version " << version;
    EXPECT_EQ(terminate(), 0u);
    EXPECT_EQ(counting.live, 0) << "version " << version;
    // The allocator must be given the clientData of this block each time, not one kept from the
    // round before.
    for (void* seen : counting.clientSeen) EXPECT_EQ(seen, &counting);
  }
  ZOLCallbacks bad;
  defaults(&bad, 3);
  // The block is otherwise a valid version 3 block, so the version number alone causes the
  // refusal.
  bad.version = 4;
  EXPECT_EQ(initialize(&bad), zol::kErrVer);
  EXPECT_EQ(Global(), nullptr);
}

TEST_F(Startup, IncompleteCallbackBlocksAreRefused) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  auto defaults = Proc2<ZOL_DefaultCallbacksProc2>("DefaultCallbacks");
  auto initialize = Proc2<ZOL_InitializeProc2>("Initialize");
  Counting counting;
  ZOLCallbacks block;
  defaults(&block, 3);
  block.alloc = &CountingAlloc;  // allocation without free
  block.clientData = &counting;
  EXPECT_EQ(initialize(&block), zol::kErrParm);
  // Clears the half-filled allocator fields as well, so that the scratch procedures are the only
  // incomplete group in the second block.
  defaults(&block, 3);
  block.scratchCreate = &DummyScratchCreate;  // scratch create without lock
  EXPECT_EQ(initialize(&block), zol::kErrParm);
  // The refusal comes before the engine calls the allocator it was given.
  EXPECT_EQ(counting.allocations, 0);
  EXPECT_EQ(Global(), nullptr);
}

TEST_F(Startup, RefusedOrThrowingContextAllocation) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  auto defaults = Proc2<ZOL_DefaultCallbacksProc2>("DefaultCallbacks");
  auto initialize = Proc2<ZOL_InitializeProc2>("Initialize");
  struct Case {
    bool throwInstead;
    uint32_t expected;
  } cases[] = {{false, zol::kErrMemF}, {true, zol::kErrGen}};
  for (const auto& c : cases) {
    Counting counting;
    // The first request is refused, so there is nothing to free and live stays 0.
    counting.refuseAt = 0;
    counting.throwInstead = c.throwInstead;
    ZOLCallbacks block;
    defaults(&block, 2);
    block.alloc = &CountingAlloc;
    block.free = &CountingFree;
    block.clientData = &counting;
    EXPECT_EQ(initialize(&block), c.expected);
    EXPECT_EQ(counting.live, 0);
    EXPECT_EQ(Global(), nullptr);
  }
}

TEST_F(Startup, DefaultCallbacksClearsExactlyItsVersionSize) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  auto defaults = Proc2<ZOL_DefaultCallbacksProc2>("DefaultCallbacks");
  struct Case {
    uint32_t version;
    uint32_t status;
    // The bytes the call may write, counted from the start and including the 4-byte version; 0 for
    // a version that is refused.
    size_t cleared;
  } cases[] = {{1, 0, 80}, {2, 0, 88}, {3, 0, 136}, {0, zol::kErrVer, 0}, {4, zol::kErrVer, 0}};
  for (const auto& c : cases) {
    uint8_t bytes[160];
    // The filler makes untouched bytes recognisable.
    std::memset(bytes, 0xAB, sizeof bytes);
    EXPECT_EQ(defaults(reinterpret_cast<ZOLCallbacks*>(bytes), c.version), c.status);
    uint32_t version;
    std::memcpy(&version, bytes, 4);
    if (c.cleared) {
      EXPECT_EQ(version, c.version);
    }
    // Starts at 4 because the version field is not zero. For version 2, bytes 4 to 87 must be 0
    // and bytes 88 to 159 must still hold 0xAB.
    for (size_t i = 4; i < sizeof bytes; ++i)
      ASSERT_EQ(bytes[i], i < c.cleared ? 0 : 0xAB) << "version " << c.version << " byte " << i;
  }
  EXPECT_EQ(defaults(nullptr, 3), zol::kErrParm);
}

TEST_F(Startup, TerminateWithoutEngineStillUnbinds) {
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  lib.Terminate();
  ExpectNothingHeld("after ZOLTerminate without an engine");
  // Unbound: the next start binds again through the lookup.
  const uint64_t lookups = TheHost().LookupCallsFor("YUX");
  EXPECT_NE(Start(), nullptr);
  // More lookups than before show that the terminate dropped the binding although there was no
  // engine to end.
  EXPECT_GT(TheHost().LookupCallsFor("YUX"), lookups);
}

TEST_F(Startup, SecondBindingIgnoresTheNewLookup) {
  Start();
  const uint64_t lookups = TheHost().LookupCalls();
  // The library is already bound, so this succeeds without asking the new lookup for anything.
  EXPECT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  EXPECT_EQ(TheHost().LookupCalls(), lookups);
}

TEST_F(Startup, RebindingLooksUpTablesOnlyWhenTheHostUnregistered) {
  Start();
  lib.Terminate();
  // Taken after the first engine has ended, to show whether the next start still uses the tables
  // it found earlier.
  const uint64_t containerLookups = TheHost().LookupCallsFor("YUXContainerInterface");
  Start();
  EXPECT_EQ(TheHost().LookupCallsFor("YUXContainerInterface"), containerLookups);
  lib.Terminate();
  // A changed counter tells the engine that tables may have been unregistered, so the ones it kept
  // are looked up again.
  TheHost().SetUnregisterCounter(7);
  Start();
  EXPECT_GT(TheHost().LookupCallsFor("YUXContainerInterface"), containerLookups);
}

TEST_F(Startup, CounterReadingZeroStillBindsEveryTable) {
  // On a first start no table has been looked up yet, so a counter of 0 must not be taken to mean
  // that nothing changed.
  TheHost().SetUnregisterCounter(0);
  ZOLGlobals* engine = Start();
  ASSERT_NE(engine, nullptr);
  lib.Terminate();
  ExpectNothingHeld("after a start with the counter at 0");
}

TEST_F(Startup, MissingHostProceduresFailTheStartCleanly) {
  struct Case {
    const char* iface;
    const char* method;
  } cases[] = {
      {"YUX", "YUXRegisterProcAddress"},   {"YUX", "YUXReportError"},
      {"YUX", "YUXUnregisterInterface"},   {"YUX", "YUXGetUnregisterCountAddr"},
      {"YUX", "YUXIsMultiThreaded"},       {"YUXContainerInterface", "*"},
      {"YUXContainerInterface", "GetSignature"}, {"YUXErrorInterface", "*"},
      {"YUXErrorInterface", "GetErrorInfo"},     {"YUXStringInterface", "AddRef"},
      {"YUXMemoryInterface", "*"},               {"YUXMemoryInterface", "Realloc"},
  };
  for (const auto& c : cases) {
    TheHost().Reset();
    // Reloading the library gives each row a fresh binding; tables kept from an earlier row could
    // otherwise hide the refused lookup.
    lib.Close();
    ASSERT_TRUE(lib.Open(ZOL_LIBRARY_PATH));
    TheHost().Refuse(c.iface, c.method);
    EXPECT_EQ(lib.Initialize(TheHost().Lookup(), nullptr), 0u) << c.iface << "." << c.method;
    // Whatever was taken before the missing procedure was noticed has to be released: memory,
    // errors and atoms.
    EXPECT_EQ(TheHost().LiveAllocations(), 0u) << c.iface << "." << c.method;
    EXPECT_EQ(TheHost().LiveErrors(), 0u) << c.iface << "." << c.method;
    EXPECT_EQ(TheHost().LiveAtoms(), 0u) << c.iface << "." << c.method;
  }
}

TEST_F(Startup, RefusedRegistrationFailsTheStart) {
  TheHost().RefuseRegistration(100);
  EXPECT_EQ(lib.Initialize(TheHost().Lookup(), nullptr), 0u);
  // The hundredth registration is refused, so 99 stand and the start stops instead of going on
  // with the rest of the table.
  EXPECT_EQ(TheHost().RegistrationsOf("ZOLInterface2").size(), 99u);
  EXPECT_EQ(TheHost().LiveAllocations(), 0u);
}

TEST_F(Startup, UnloadingDisarmsHostReleases) {
  // Bound: the engine holds core errors 0 and 1.
  ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
  const uint64_t errors = TheHost().LiveErrors();
  ASSERT_EQ(errors, 2u);
  lib.Close();  // no ZOLTerminate: static destructors must not call into the host
  EXPECT_EQ(TheHost().LiveErrors(), errors);
  // Anything the host complained about during the unload becomes a failure of this test.
  for (const auto& r : TheHost().Reports()) ADD_FAILURE() << r;
  // With RTLD_NOLOAD, dlopen gives a handle only if the library is still in memory. Null therefore
  // proves that it was really unloaded and its static destructors have run.
  EXPECT_EQ(dlopen(ZOL_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "library stayed loaded";
}

}  // namespace
}  // namespace zoltest
