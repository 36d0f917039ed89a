// Main of the tests that need Qt widgets: an offscreen QApplication whose
// thread is the GUI thread of the platform layer.
#include "support/TestSelection.h"
#include "win/qt/bridge.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  win::qt::InstallGuiBridge();
  rvtest::TakeTestFile(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  if (int status = rvtest::SelectTestFile(); status != rvtest::kRunTests) {
    win::qt::RemoveGuiBridge();
    return status;
  }
  int rc = RUN_ALL_TESTS();
  win::qt::RemoveGuiBridge();
  return rc;
}
