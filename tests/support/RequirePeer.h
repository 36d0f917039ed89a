// Real peers (game, mail and file servers from Debian) that an end-to-end test
// needs. Where one is missing the test skips and says what is missing; where
// the run requires every peer (.ci/run sets RV_REQUIRE_PEERS=1), it fails, so
// no end-to-end test is silently left out.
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

// `missing` says what is missing; empty when the peer is there.
#define RV_REQUIRE_PEER(missing)                                                   \
  do {                                                                             \
    const std::string rv_missing_peer_ = (missing);                                \
    if (!rv_missing_peer_.empty()) {                                               \
      if (rvtest::PeersRequired()) FAIL() << "required peer missing: " << rv_missing_peer_; \
      GTEST_SKIP() << rv_missing_peer_;                                            \
    }                                                                              \
  } while (0)
