// No target of the lane: its own check (tests/scripts/test_lanes.sh) that a
// UBSan report ends a target at once and fails the lane. Every input
// overflows an int; a target built to go on after a report says so.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  volatile int most = INT_MAX;
  const int sum = most + static_cast<int>(size % 2 + 1);
  // stderr: unbuffered, so the line is in the log however the target ends.
  std::fprintf(stderr, "went on after the overflow: %d\n", sum);
  return 0;
}
