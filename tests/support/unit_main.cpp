// Main of the unit tests: no GUI thread, messages pumped by the tests.
#include "support/TestSelection.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (int status = rvtest::SelectTestFile(argc, argv); status != rvtest::kRunTests) return status;
  return RUN_ALL_TESTS();
}
