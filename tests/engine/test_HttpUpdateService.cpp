/*
 * Checks the two static version tests of HttpUpdateService on tables of cases. IsNewer compares an
 * offered version string with the current one. BodyOffersNewer applies that comparison to the
 * first line of a reply body, against "3.5.0" here.
 */
#include "update/HttpUpdateService.h"

#include <gtest/gtest.h>

#include <string>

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

// Only the body's first line counts, blanks trimmed; CR LF, a NUL or a
// missing first line offer nothing newer.
TEST(HttpUpdateService, ReplyBodyFirstLine) {
  struct Case {
    std::string body;
    bool newer;
  };
  // "\n3.6.0" offers nothing because its first line is empty. The four-byte "3.6\0" keeps its NUL
  // and is refused.
  const Case cases[] = {
      {"3.6.0", true},           {" \t3.6.0\t \r\nnotes", true}, {"3.6.0\n9.9.9", true},
      {"3.4\n9.9.9", false},     {"\n3.6.0", false},               {"\r\n3.6.0", false},
      {"", false},               {std::string("3.6\0", 4), false}, {"   ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HttpUpdateService::BodyOffersNewer(c.body, "3.5.0"), c.newer) << c.body;
}

}  // namespace
