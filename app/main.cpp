// Ravensight: start-up, the message loop and an ordered shutdown. The main
// window arrives with the user interface; until then the program starts,
// shows its splash while it starts and exits.
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "RVServices/RegUpdaterTool.h"
#include "icons/MultipleIconManager.h"
#include "splash/CSplashScreenDlg.h"
#include "startup/CommandLine.h"
#include "tray/ToolTray.h"
#include "win/instance.h"
#include "win/qt/bridge.h"
#include "win/qt/tray.h"
#include "win/tray.h"
#include "win/window.h"
#include "win/winsock.h"

#include <QApplication>
#include <QTimer>

#include <curl/curl.h>
#include <sasl/sasl.h>

#include <algorithm>
#include <memory>

namespace {

// Shows the splash's step and lets it paint.
void ShowStep(CSplashScreenDlg& splash, const std::wstring& text) {
  splash.SetText(text);
  win::PumpPendingMessages();
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ravensight");
  win::qt::InstallGuiBridge();
  win::SetPrompter(std::make_shared<win::qt::QtPrompter>());
  RVError::GetInstance();

  std::vector<std::wstring> arguments;
  for (const QString& argument : QApplication::arguments().mid(1))
    arguments.push_back(argument.toStdWString());
  CommandLineSwitches switches;
  CommandLine::ParseArguments(arguments, switches);

  auto updater = std::make_unique<RegUpdaterTool>();
  updater->BringRegistryUpToDate();
  updater.reset();
  auto settingsRoot = std::make_unique<QFRegTool>();

  // The main window will listen for later instances with this message.
  win::RegisterWindowMessage(L"Ravensight 3 Startup Message");
  win::SingleInstance instance(L"Ravensight 3 Startup Mutex");
  bool proceed = true;
  if (instance.Claim() == win::InstanceClaim::Running) {
    instance.SignalFirst();
    proceed = false;
  }
  // No COM here: the registration switches have nothing to register and end
  // the program as they do after registering.
  if (proceed && std::any_of(arguments.begin(), arguments.end(), CommandLine::IsServerRegistrationSwitch))
    proceed = false;

  int rc = 0;
  if (proceed) {
    win::SetTrayBackend(std::make_shared<win::qt::QtTrayBackend>());
    win::WSADATA wsa{};
    win::WSAStartup(0x0202, &wsa);
    curl_global_init(CURL_GLOBAL_ALL);
    sasl_client_init(nullptr);

    auto splash = std::make_unique<CSplashScreenDlg>();
    splash->CenterWindow();
    splash->show();
    ShowStep(*splash, L"");
    // The plug-ins load here once the manager and the main window exist.
    ShowStep(*splash, L"Handling Saved Servers");
    splash->hide();
    splash.reset();

    QTimer::singleShot(0, &app, &QApplication::quit);
    rc = app.exec();

    ToolTray::DestroyInstance();  // its icons leave the tray while the tray exists
    MultipleIconManager::DestroyInstance();
    win::SetTrayBackend(nullptr);
    curl_global_cleanup();
    sasl_done();
    win::WSACleanup();
    instance.Release();
  }
  settingsRoot.reset();
  RVError::Shutdown();
  win::qt::RemoveGuiBridge();
  return rc;
}
