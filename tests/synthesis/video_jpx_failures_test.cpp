// Refused allocations while the video, JPEG 2000 and film profiles are made: each refusal
// answers 'memF', leaves the result null and nothing allocated, and the next call succeeds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/exception.h"
#include "environment/database/database_fixture.h"
#include "environment/environment_services.h"
#include "profile/profile.h"
#include "support/context_fixture.h"
#include "synthesis/video_jpx_procs.h"

namespace zoltest {
namespace {

class VideoJPXFailures : public ContextTest {
 protected:
  // Refuses the first, second, ... allocation of make until it succeeds; every refused call
  // must answer 'memF' and leave no engine memory behind.
  void EveryRefusalIsReported(const char* what,
                              const std::function<uint32_t(zol::ZOLProfile**)>& make) {
    for (int64_t k = 0; k < 400; ++k) {
      const int64_t before = alloc.live;
      alloc.refuseAfter = k;
      zol::ZOLProfile* out = reinterpret_cast<zol::ZOLProfile*>(uintptr_t(1));
      const uint32_t status = make(&out);
      alloc.refuseAfter = -1;
      if (status == 0) {
        ASSERT_NE(out, nullptr) << what;
        out->Release();
        EXPECT_EQ(alloc.live, before) << what << ": released profile left memory";
        EXPECT_GT(k, 0) << what << ": made without any allocation";
        return;
      }
      EXPECT_EQ(status, zol::kErrMemF) << what << " refusing allocation " << k;
      EXPECT_EQ(out, nullptr) << what << " refusing allocation " << k;
      EXPECT_EQ(alloc.live, before) << what << " refusing allocation " << k;
    }
    ADD_FAILURE() << what << " never succeeded";
  }
  DatabaseRoots roots;
};

TEST_F(VideoJPXFailures, RefusedAllocationsAnswerMemFAndLeaveNothing) {
  EveryRefusalIsReported("r6pS", [&](zol::ZOLProfile** out) {
    return zol::ProfileFromCode(ctx, out, 0x72367053);  // 'r6pS'
  });
  const uint8_t depths[3] = {8, 8, 8};
  const ZOLJPXLabParams params = {100, 0, 170, 128, 200, 96, 0x43541964};
  EveryRefusalIsReported("JPX Lab", [&](zol::ZOLProfile** out) {
    return zol::ProfileFromJPXLabParams(ctx, out, depths, &params);
  });
  // The embedded film profile, once the database of the empty folders exists (it stays with
  // the context).
  zol::ZOLProfile* none = nullptr;
  ASSERT_EQ(zol::MakeDPX(ctx, &none, 0x67746874), zol::kErrMisP);  // 'gtht'
  EveryRefusalIsReported("ginp", [&](zol::ZOLProfile** out) {
    return zol::MakeDPX(ctx, out, 0x67696E70);  // 'ginp'
  });
}

}  // namespace
}  // namespace zoltest
