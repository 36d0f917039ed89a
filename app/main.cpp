// Ravensight: start-up. The main window arrives with the user interface; for
// now the program sets up its platform layer and error window and exits.
#include "RVServices/RVError.h"
#include "icons/MultipleIconManager.h"
#include "tray/ToolTray.h"
#include "win/qt/bridge.h"
#include "win/qt/tray.h"
#include "win/tray.h"
#include "win/window.h"

#include <QApplication>
#include <QTimer>

#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ravensight");
  win::qt::InstallGuiBridge();
  win::SetPrompter(std::make_shared<win::qt::QtPrompter>());
  win::SetTrayBackend(std::make_shared<win::qt::QtTrayBackend>());
  RVError::GetInstance();

  QTimer::singleShot(0, &app, &QApplication::quit);
  int rc = app.exec();

  ToolTray::DestroyInstance();  // its icons leave the tray while the tray exists
  MultipleIconManager::DestroyInstance();
  win::SetTrayBackend(nullptr);
  RVError::Shutdown();
  win::qt::RemoveGuiBridge();
  return rc;
}
