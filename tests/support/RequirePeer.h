// What an end-to-end test needs and CI provides: real peers (game, mail and
// file servers from Debian), and root (a network namespace of the test's own
// with kernel settings of its own). Where one is missing the test skips and
// says what is missing; where the run requires everything CI provides
// (.ci/run sets RV_REQUIRE_PEERS=1), it fails, so no end-to-end test is
// silently left out.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace rvtest {

inline bool PeersRequired() {
  const char* value = std::getenv("RV_REQUIRE_PEERS");
  return value && *value && std::string(value) != "0";
}

}  // namespace rvtest

// `missing` says what is missing; empty when it is there. `kind` begins the
// failure's message.
#define RV_REQUIRE_PROVIDED_(kind, missing)                                        \
  do {                                                                             \
    const std::string rv_missing_ = (missing);                                     \
    if (!rv_missing_.empty()) {                                                    \
      if (rvtest::PeersRequired()) FAIL() << kind << rv_missing_;                  \
      GTEST_SKIP() << rv_missing_;                                                 \
    }                                                                              \
  } while (0)

#define RV_REQUIRE_PEER(missing) RV_REQUIRE_PROVIDED_("required peer missing: ", missing)
// CI runs its tests as root.
#define RV_REQUIRE_ROOT(missing) RV_REQUIRE_PROVIDED_("root required, as CI runs: ", missing)
