// Test support for boundary tests: the stand-in host, the engine library loaded through it, and
// calls of registered procedures by name, as a real host makes them.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "engine_library.h"
#include "yux_host.h"
#include "zol/zol.h"

namespace zoltest {

inline yuxhost::Host& TheHost() { return yuxhost::Host::Instance(); }

// A fresh host and a freshly loaded engine library for each test.
class EngineBoundaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheHost().Reset();
    ASSERT_TRUE(lib.Open(ZOL_LIBRARY_PATH)) << lib.error();
  }
  void TearDown() override {
    if (lib.IsOpen()) lib.Terminate();
    lib.Close();
    TheHost().Reset();
  }

  // Starts an engine with ZOLInitialize; fails the test when it does not start.
  zol::ZOLGlobals* Start() {
    zol::ZOLGlobals* engine = nullptr;
    EXPECT_EQ(lib.Initialize(TheHost().Lookup(), &engine), 1u);
    return engine;
  }

  // Starts an engine as a host does with ZOLInitDelayed and then "Initialize", over the
  // default callback block as adjust(block) leaves it. Call it under ASSERT_NO_FATAL_FAILURE.
  template <class Adjust>
  void StartWithCallbacks(Adjust&& adjust) {
    ASSERT_EQ(lib.InitDelayed(TheHost().Lookup()), 1u);
    ZOLCallbacks block;
    ASSERT_EQ(Proc2<ZOL_DefaultCallbacksProc2>("DefaultCallbacks")(&block, 3), 0u);
    adjust(block);
    ASSERT_EQ(Proc2<ZOL_InitializeProc2>("Initialize")(&block), 0u);
  }

  // A registered procedure of "ZOLInterface2" by method name, with its procedure type.
  template <class Fn>
  Fn Proc2(const std::string& method) const {
    return TheHost().Proc<Fn>("ZOLInterface2", method, "ZOL_" + method + "Proc2");
  }
  template <class Fn>
  Fn Proc1(const std::string& method) const {
    return TheHost().Proc<Fn>("ZOLInterface2", method, "ZOL_" + method + "Proc");
  }

  // What a host checks after the engine stopped: nothing of the host's is still held.
  void ExpectNothingHeld(const char* where) const {
    EXPECT_EQ(TheHost().LiveAllocations(), 0u) << where;
    EXPECT_EQ(TheHost().LiveErrors(), 0u) << where;
    EXPECT_EQ(TheHost().LiveAtoms(), 0u) << where;
    EXPECT_EQ(TheHost().LiveContainers(), 0u) << where;
  }

  yuxhost::EngineLibrary lib;
};

// An engine started for each test, and stopped after it with nothing of the host's still held.
class StartedEngineTest : public EngineBoundaryTest {
 protected:
  void SetUp() override {
    EngineBoundaryTest::SetUp();
    ASSERT_NE(Start(), nullptr);
  }
  void TearDown() override {
    if (lib.IsOpen()) lib.Terminate();
    ExpectNothingHeld("after the engine stopped");
    EngineBoundaryTest::TearDown();
  }
};

inline std::string CodeText(uint32_t code) {
  char t[5];
  zol::FourCCToText(code, t);
  return code ? std::string("'") + t + "'" : std::string("0");
}

}  // namespace zoltest
