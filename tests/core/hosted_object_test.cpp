// Hosted objects in host containers, through the stand-in host bound in this process.
#include "core/hosted_object.h"
#include <gtest/gtest.h>
#include "core/exception.h"
#include "core/host_client.h"
#include "yux_host.h"

namespace zol {
namespace {

int gDestroyed = 0;

class Probe : public ZOLShaderImpl {
 public:
  ~Probe() override { ++gDestroyed; }
};

class ConverterProbe : public ZOLBitDepthConvImpl {};

class HostedObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    host().Reset();
    ASSERT_EQ(BindHostFramework(host().Lookup()), 1u);
    gDestroyed = 0;
  }
  void TearDown() override {
    UnbindHostFramework();
    EXPECT_EQ(host().LiveAllocations(), 0u);
    EXPECT_EQ(host().LiveErrors(), 0u);
    EXPECT_EQ(host().LiveAtoms(), 0u);
    host().Reset();
  }
  static yuxhost::Host& host() { return yuxhost::Host::Instance(); }
};

TEST_F(HostedObjects, WrapFindAndDestroyThroughTheHost) {
  auto* probe = new Probe;
  EXPECT_EQ(host().LiveAllocations(), 1u);  // the object's block is host memory
  void* instance = WrapShader(probe);
  EXPECT_EQ(probe->containerInstance, instance);
  EXPECT_EQ(FindHostedObject(instance, kShaderImplName), probe);
  // Dropping the container runs the destructor and frees through the host.
  host().DestroyContainer(instance);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(host().LiveAllocations(), 0u);
}

TEST_F(HostedObjects, InstanceOfAnotherKindGivesTheHostsError) {
  void* instance = WrapBitDepthConverter(new ConverterProbe);
  try {
    FindHostedObject(instance, kShaderImplName);
    ADD_FAILURE() << "found a shader in a converter's container";
  } catch (const YUX_T_MT::CYUXError& e) {
    EXPECT_STREQ(e.what(), "No such instance");
    EXPECT_TRUE(e.matches("YUX", 2));
  }
  host().DestroyContainer(instance);
}

TEST_F(HostedObjects, RefusedContainerDestroysTheObject) {
  host().FailContainers("ZOLTEST", 5);
  try {
    WrapShader(new Probe);
    ADD_FAILURE() << "wrapping succeeded";
  } catch (const YUX_T_MT::CYUXError& e) {
    EXPECT_TRUE(e.matches("ZOLTEST", 5));
  }
  EXPECT_EQ(gDestroyed, 1);  // not leaked
  // The host's out-of-memory error becomes the standard allocation failure.
  host().FailContainers("TOQ", 1);
  EXPECT_THROW(WrapShader(new Probe), std::bad_alloc);
  EXPECT_EQ(gDestroyed, 2);
}

TEST_F(HostedObjects, HostErrorsCarryTheirTextAndReferences) {
  YUX_T_MT::CYUXError missing("Missing Interface", "YUX", 0);
  EXPECT_TRUE(missing.matches("YUX", 0));
  EXPECT_FALSE(missing.matches("TOQ", 0));
  EXPECT_STREQ(missing.what(), "Missing Interface");
  {
    YUX_T_MT::CYUXError copy(missing);
    EXPECT_EQ(host().ErrorRefCount(missing.handle()), 2u);
  }
  EXPECT_EQ(host().ErrorRefCount(missing.handle()), 1u);
  YUX_T_MT::CYUXError toq("", "TOQ", 1);
  EXPECT_TRUE(toq.matches("TOQ", 1));
  // An empty error is legal everywhere; its AddRef and Release still reach the host.
  const uint64_t nullReleases = host().ErrorReleasesOfNull();
  {
    YUX_T_MT::CYUXError empty;
    EXPECT_STREQ(empty.what(), "Invalid CYUXError");
    EXPECT_STREQ(empty.component(), "");
    EXPECT_EQ(empty.id(), 0u);
    YUX_T_MT::CYUXError copy(empty);
  }
  EXPECT_EQ(host().ErrorReleasesOfNull(), nullReleases + 2);
  EXPECT_EQ(host().ErrorAddRefsOfNull(), 1u);
}

TEST_F(HostedObjects, MissingProceduresAfterBindingThrowEmptyHostErrors) {
  host().Refuse("ZOLTEST", "*");
  try {
    LookupHostProc("ZOLTEST", "Anything", "AnythingProc");
    ADD_FAILURE() << "no exception";
  } catch (const YUX_T_MT::CYUXError& e) {
    EXPECT_TRUE(e.matches("YUX", 0));
    EXPECT_STREQ(e.what(), "");
  }
}

}  // namespace
}  // namespace zol

namespace zol {
namespace {

TEST_F(HostedObjects, ObjectFrameNeverAnswersSuccessForAFailure) {
  const YUXErrorHandle core0 = host().CoreErrorHandle(0);
  // An empty host error escaping: answered as core error 0, not as 0.
  EXPECT_EQ(ObjectFrame([] { throw YUX_T_MT::CYUXError(); }), core0);
  EXPECT_EQ(ObjectFrame([] { throw ZOLException(kErrNImp); }), core0);
  EXPECT_EQ(ObjectFrame([] { throw ZOLBadAlloc(); }), core0);
  host().ReleaseError(core0);
  host().ReleaseError(core0);
  host().ReleaseError(core0);
  EXPECT_EQ(ObjectFrame([] {}), 0u);
  // A host error is answered with a reference of the caller's own.
  YUXErrorHandle e = ObjectFrame([] { throw YUX_T_MT::CYUXError("ZOLShader::Family", "ZOL", 7); });
  EXPECT_EQ(host().ErrorMessage(e), "ZOLShader::Family");
  EXPECT_EQ(host().ErrorRefCount(e), 1u);
  host().ReleaseError(e);
}

}  // namespace
}  // namespace zol
