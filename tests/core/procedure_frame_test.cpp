// The last guard of every procedure: what escapes an implementation is reported and answered
// with 'gen '.
#include <gtest/gtest.h>
#include <stdexcept>
#include <xmmintrin.h>
#include "core/exception.h"
#include "core/host_client.h"
#include "core/interface2.h"
#include "yux_host.h"

namespace zol {
namespace {

// Binds the framework to the one shared host and resets that host before and after, so reports
// don't carry over between tests.
class ProcedureFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    ASSERT_EQ(BindHostFramework(host().Lookup()), 1u);
  }
  void TearDown() override {
    UnbindHostFramework();
    host().Reset();
  }
  static yuxhost::Host& host() { return yuxhost::Host::Instance(); }
};

TEST_F(ProcedureFrameTest, EscapingExceptionsAreReportedAndAnswerGen) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to plain function pointers, which lets the table hold them.
    void (*thrower)();
    const char* reported;
  } cases[] = {
      {"allocation failure", [] { throw ZOLBadAlloc(); }, "bad allocation"},
      {"standard exception", [] { throw std::runtime_error("broken step"); }, "broken step"},
      {"engine code", [] { throw ZOLException(kErrBPro); }, "unknown YUX error"},
      {"anything else", [] { throw 42; }, "unknown YUX error"},
      {"host error", [] { throw YUX_T_MT::CYUXError("from the host", "YUX", 3); }, "from the host"},
  };
  for (const auto& c : cases) {
    // Reports pile up across the cases, so each case is measured against the count before it.
    const size_t before = host().Reports().size();
    EXPECT_EQ(Frame([&]() -> uint32_t {
                c.thrower();
                return 0;
              }),
              kErrGen)
        << c.name;
    // Must stop the test on failure, since back() on an empty list is undefined.
    ASSERT_EQ(host().Reports().size(), before + 1) << c.name;
    EXPECT_EQ(host().Reports().back(), c.reported) << c.name;
  }
  EXPECT_EQ(host().LiveErrors(), 2u);  // only the bound core errors
}

TEST_F(ProcedureFrameTest, StatusPassesThroughAndUnknownErrorClearsFloatStatus) {
  EXPECT_EQ(Frame([] { return kErrParm; }), kErrParm);
  EXPECT_TRUE(host().Reports().empty());
  // volatile makes the division happen at run time; folded by the compiler, it would raise no
  // flag.
  volatile float a = 1.0f, b = 3.0f;
  volatile float c = a / b;  // raises the inexact flag
  (void)c;
  // The low six bits of MXCSR are the sticky exception flags; one must be set here, or the last
  // check would prove nothing.
  ASSERT_NE(_mm_getcsr() & 0x3F, 0u);
  Frame([]() -> uint32_t { throw ZOLException(kErrGen); });
  EXPECT_EQ(_mm_getcsr() & 0x3F, 0u);
}

}  // namespace
}  // namespace zol
