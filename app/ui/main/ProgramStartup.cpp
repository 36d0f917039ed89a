#include "main/ProgramStartup.h"

#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "host/EngineHost.h"
#include "host/ProgramFiles.h"
#include "main/CRavensightDlg.h"
#include "main/MainWindowMessages.h"
#include "main/SettingsStoreReport.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/MultipleServerManager.h"
#include "splash/CSplashScreenDlg.h"
#include "web/WebPassSet.h"
#include "win/instance.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/registry.h"
#include "win/qt/bridge.h"
#include "win/shutdown.h"
#include "win/tray.h"
#include "win/window.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Shows the splash's step and lets it paint.
void ShowStep(CSplashScreenDlg& splash, const std::wstring& text) {
  splash.SetText(text);
  win::PumpPendingMessages();
  QApplication::processEvents();
}

// "ShowMainDialog" of the settings root; missing or unreadable counts as 1.
bool ShowMainDialogSetting() {
  QFRegTool reg;
  unsigned long show = 1;
  if (reg.OpenKey() == 0) reg.GetDword(L"ShowMainDialog", show);
  reg.CloseKey();
  return show != 0;
}

// The splash observes the plug-in manager for as long as it lives: the
// trials' progress, then each plug-in added.
class SplashScope {
 public:
  explicit SplashScope(MultiplePluginManager* plugins) : m_plugins(plugins) {
    m_splash.ObservePluginsAdded(MultiplePluginManager::PLUGIN_ADDED, [plugins] {
      ServerPluginBase* current = plugins->GetCurrentPlugin();
      return current ? current->GetName() : std::wstring();
    });
    m_plugins->Register(&m_splash, MultiplePluginManager::PLUGIN_ADDED);
    // The trials hold the GUI thread between files: each step paints.
    m_plugins->SetCheckProgress([this](std::size_t tried, std::size_t total) {
      if (m_splash.ShowCheckProgress(tried, total)) {
        win::PumpPendingMessages();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      }
    });
  }
  ~SplashScope() {
    m_plugins->SetCheckProgress(nullptr);
    m_plugins->Unregister(&m_splash, MultiplePluginManager::PLUGIN_ADDED);
  }
  CSplashScreenDlg& operator*() { return m_splash; }
  CSplashScreenDlg* operator->() { return &m_splash; }

 private:
  MultiplePluginManager* m_plugins;
  CSplashScreenDlg m_splash;
};

}  // namespace

std::unique_ptr<CRavensightDlg> ProgramStartup::Run(const CommandLineSwitches& switches,
                                                    win::SingleInstance* instance) {
  MultiplePluginManager* plugins = MultiplePluginManager::GetInstance();
  auto splash = std::make_unique<SplashScope>(plugins);
  (*splash)->CenterWindow();
  (*splash)->ShowPainted();
  ShowStep(**splash, L"");

  auto dialog = std::make_unique<CRavensightDlg>();
  if (!dialog->Create()) {
    dialog.reset();
    splash.reset();
    win::MessageBox(nullptr, L"Could not create Ravensight Dialog", L"Memory Error", win::MB_OK);
    return nullptr;
  }
  // A later start meanwhile brings the splash forward; the window comes
  // once the start is done, never while a plug-in's call holds this thread.
  CSplashScreenDlg* shown = &**splash;
  dialog->HoldShowDuringStart([shown] {
    shown->raise();
    shown->activateWindow();
  });
  if (instance) instance->Listen(dialog->GetHwnd(), win::RegisterWindowMessage(L"Ravensight 3 Startup Message"));
  // Plug-ins get this window at init; timers and ping workers post to it.
  EngineHost::Install(dialog->GetHwnd(), ProgramFiles::DataFolder());
  // The saved servers' settings are read while the plug-ins load.
  MultipleServerManager::GetInstance()->PreloadSettings();

  // Each scan stops at its next file once a termination has come.
  plugins->LoadPlugins();
  auto extra = switches.find(CommandLine::kPluginPathKey);
  if (extra != switches.end() && !win::IsShuttingDown()) plugins->LoadPluginsFrom(extra->second);

  ShowStep(**splash, L"Handling Saved Servers");
  // The store's check ran while the plug-ins loaded; its verdict comes
  // before the servers (it appears with the other start-up errors).
  if (win::RegCheckingStore()) SettingsStoreReport::Report(win::RegCheckStore());
  dialog->Initialize();
  const bool asked = dialog->EndStartHold();
  if (win::IsShuttingDown()) {
    // A termination came during the start (its handler begins the shutdown
    // at once): the window is never shown, and the quit follows.
    win::PostMessage(dialog->GetHwnd(), mainwnd::WM_RV_TERMINATE, 0, 0);
  } else if (asked) {
    // A later start asked for it meanwhile: shown as it would have been
    // after the start, also when set to start hidden.
    dialog->ShowMainWindow(true);
  } else if (ShowMainDialogSetting() || !win::IsTrayAvailable()) {
    dialog->show();
  } else {
    // Hidden only where a tray icon can bring it back.
    dialog->hide();
  }
  // The splash stays until the saved servers are in the window.
  (*splash)->hide();
  splash.reset();
  // Errors reported while the plug-ins and the servers loaded appear now.
  RVError::GetInstance()->SetParent(dialog->GetHwnd());
  return dialog;
}

void ProgramStartup::Shutdown(std::unique_ptr<CRavensightDlg>& dialog, win::SingleInstance* instance) {
  // Queries, mail sends and uploads still running give up now: quitting
  // waits for none of their servers.
  win::BeginShutdown();
  if (instance) instance->SetTarget(nullptr);
  RVError::GetInstance()->SetParent(nullptr);
  dialog.reset();
  EngineHost::Shutdown();
}

void ProgramStartup::EndIfWorkersLeftRunning(win::SingleInstance* instance) {
  if (!MultiplePluginManager::WorkersLeftRunning() && !WebPassSet::PassesLeftRunning()) return;
  // Everything the program saves is in the store by now.
  if (instance) instance->Release();
  win::RegCloseStore();
  std::fflush(nullptr);
  win::QuitDone();
  std::_Exit(0);
}

void ProgramStartup::Finish() {
  win::qt::RemoveGuiBridge();
  RVError::Shutdown();
}
