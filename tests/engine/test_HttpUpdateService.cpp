#include "update/HttpUpdateService.h"

#include <gtest/gtest.h>

namespace {

TEST(HttpUpdateService, VersionComparison) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  };
  const Case cases[] = {
      {"3.6.0", "3.5.0", true},   {"3.5.0", "3.5.0", false}, {"3.4.9", "3.5.0", false},
      {"3.10", "3.9.9", true},    {"4", "3.5.0", true},      {"3.5.0.1", "3.5", true},
      {"3.5.0.0", "3.5", false},  {"", "3.5.0", false},      {"v3.6", "3.5.0", false},
      {"3..6", "3.5.0", false},   {"3.6.", "3.5.0", false},  {"9999999999", "3.5", false},
      {"3.6 beta", "3.5", false}, {"3.6.0", "junk", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpUpdateService::IsNewer(c.offered, c.current), c.newer)
        << c.offered << " vs " << c.current;
  }
  EXPECT_FALSE(HttpUpdateService::DefaultVersion().empty());
}

}  // namespace
