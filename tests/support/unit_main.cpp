// Main of the unit tests: no GUI thread, messages pumped by the tests.
#include "support/TestSelection.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  rvtest::TakeTestFile(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (int status = rvtest::SelectTestFile(); status != rvtest::kRunTests) return status;
  return RUN_ALL_TESTS();
}
