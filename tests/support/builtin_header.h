// Unit-test support: the header facts and the description that the built-in profile catalogue
// gives for one of its profiles.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "core/string.h"
#include "profile/profile.h"

namespace zoltest {

inline void ExpectCatalogueHeader(zol::ZOLProfile& p, const char* code, uint32_t size,
                                  const char* deviceClass, const char* space, const char* pcs,
                                  const char* description) {
  const ZOLProfileHeader& h = p.Header();
  EXPECT_EQ(h.size, size) << code;
  EXPECT_EQ(h.version, 0x02100000u) << code;
  EXPECT_EQ(h.deviceClass, zol::FourCCFromText(deviceClass)) << code;
  EXPECT_EQ(h.colorSpace, zol::FourCCFromText(space)) << code;
  EXPECT_EQ(h.pcs, zol::FourCCFromText(pcs)) << code;
  zol::ZOLStringRef text(p.GetDescription());
  EXPECT_STREQ(text->ASCII(), description) << code;
}

}  // namespace zoltest
