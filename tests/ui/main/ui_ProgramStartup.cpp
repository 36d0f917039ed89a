// The program's start-up in process: the splash names each plug-in as it
// loads (those of "plgpath" too) before "Handling Saved Servers" and stays
// until the saved servers are in the window, which come back in the stored
// "ServerOrder"; the window starts hidden only where a tray is.
#include "main/CRavensightDlg.h"
#include "main/ProgramStartup.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "RVServices/RVResult.h"
#include "main/BannerLabel.h"
#include "settings/RVSettings.h"
#include "panes/ServerAccess.h"
#include "support/FixturePlugins.h"
#include "support/TempRegistry.h"
#include "panes/RVPaneSelection.h"
#include "tree/CRavensightTreeDlg.h"
#include "win/prompter.h"
#include "splash/CSplashScreenDlg.h"
#include "win/qt/bridge.h"
#include "win/tray.h"
#include "win/text.h"
#include "win/window.h"
#include "win/shutdown.h"
#include "plugins/MultiplePluginManager.h"
#include "RVServices/CNodestore.h"
#include "support/TempDir.h"

#include <QPushButton>
#include <chrono>
#include <fstream>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Records each text the splash's step line is painted with on the screen
// (a paint before the window system exposed the window shows nothing).
class StepRecorder : public QObject {
 public:
  StepRecorder() { qApp->installEventFilter(this); }
  ~StepRecorder() override { qApp->removeEventFilter(this); }
  std::vector<std::string> steps;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == "ctl1089" &&
        static_cast<QWidget*>(watched)->window()->windowHandle()->isExposed()) {
      const std::string text = static_cast<QLabel*>(watched)->text().toStdString();
      if (!text.empty() && (steps.empty() || steps.back() != text)) steps.push_back(text);
    }
    return false;
  }
};

// Notes how many servers the main window's tree holds when the splash goes.
class SplashWatcher : public QObject {
 public:
  SplashWatcher() { qApp->installEventFilter(this); }
  ~SplashWatcher() override { qApp->removeEventFilter(this); }
  int serversWhenHidden = -1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && dynamic_cast<CSplashScreenDlg*>(watched)) {
      CRavensightDlg* main = CRavensightDlg::GetMainDialog();
      serversWhenHidden = main && main->Tree() ? main->Tree()->ServerTree()->topLevelItemCount() : 0;
    }
    return false;
  }
};

// The handles of the server nodes, top to bottom, as selecting each shows.
std::vector<std::string> ServerOrderShown(CRavensightDlg& dialog) {
  std::vector<std::string> handles;
  QTreeWidget* tree = dialog.Tree()->ServerTree();
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    tree->setCurrentItem(tree->topLevelItem(i));
    MonitoredServerInfo* server = RVPaneSelection::GetInstance()->GetServer();
    handles.push_back(server ? server->handle.toCharString() : "");
  }
  return handles;
}

TEST(ProgramStartup, SplashListsPluginsAndServersComeBackInTheirOrder) {
  TempRegistry registry;
  win::SetPrompter(std::make_shared<win::ScriptedPrompter>());
  ScratchFolder extra;
  extra.Copy("RVTestValid.rvplugin", "RVTestValid.rvplugin");
  CommandLineSwitches switches{{L"plgpath", extra.Folder()}};

  // First run: three new servers.
  std::vector<std::string> added;
  {
    StepRecorder recorder;
    auto dialog = ProgramStartup::Run(switches, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    // A first start tries the plug-in file before it loads it (a trial may
    // tell that it began, with none tried yet).
    std::erase(recorder.steps, std::string("Checking Plugins (0 of 1)"));
    const std::vector<std::string> expected{"Checking Plugins (1 of 1)", "Test Valid", "Handling Saved Servers"};
    EXPECT_EQ(recorder.steps, expected);
    for (int i = 0; i < 3; ++i) dialog->Tree()->AddServer();
    added = ServerOrderShown(*dialog);
    ASSERT_EQ(added.size(), 3u);
    ProgramStartup::Shutdown(dialog, nullptr);
  }

  // The stored order, reversed.
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    const std::string order = added[2] + "," + added[0] + "," + added[1];
    ASSERT_EQ(reg.AddStr(CRavensightTreeDlg::kServerOrderValue, std::wstring(order.begin(), order.end())), 0);
  }
  SplashWatcher splash;
  auto dialog = ProgramStartup::Run(switches, nullptr);
  ASSERT_TRUE(dialog);
  // The splash stayed up until the saved servers were in the window.
  EXPECT_EQ(splash.serversWhenHidden, 3);
  EXPECT_EQ(ServerOrderShown(*dialog), (std::vector<std::string>{added[2], added[0], added[1]}));
  if (const char* file = std::getenv("RV_MAIN_WINDOW_PICTURE")) dialog->grab().save(file);
  ProgramStartup::Shutdown(dialog, nullptr);
  win::SetPrompter(nullptr);
}

TEST(ProgramStartup, StartsHiddenOnlyWhereATrayIconCanBringItBack) {
  TempRegistry registry;
  win::SetPrompter(std::make_shared<win::ScriptedPrompter>());
  auto tray = std::make_shared<win::RecordingTray>();
  win::SetTrayBackend(tray);
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    ASSERT_EQ(reg.AddDword(L"ShowMainDialog", 0), 0);
  }
  struct Row {
    bool tray;
    bool shown;
  };
  for (const Row row : {Row{false, true}, Row{true, false}, Row{false, true}}) {
    SCOPED_TRACE(row.tray);
    tray->SetAvailable(row.tray);
    auto dialog = ProgramStartup::Run(CommandLineSwitches{}, nullptr);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->isVisible(), row.shown);
    ProgramStartup::Shutdown(dialog, nullptr);
  }
  win::SetTrayBackend(nullptr);
  win::SetPrompter(nullptr);
}

// Counts the shows of the main window.
struct ShowCounter : QObject {
  ShowCounter() { qApp->installEventFilter(this); }
  ~ShowCounter() override { qApp->removeEventFilter(this); }
  int shown = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && dynamic_cast<CRavensightDlg*>(watched)) ++shown;
    return false;
  }
};

// A start with the plug-ins of `extra`, terminated as its first plug-in
// loads (the signal's handler begins the shutdown at once, before the loop
// reads its note); the window is let quit by itself, then the start is shut
// down. The plug-ins that loaded in `loaded`, whether the window was
// visible after the start and whether it quit.
struct TerminatedStart {
  std::size_t loaded = 0;
  bool visible = true;
  bool quit = false;
};
TerminatedStart StartTerminatedWhilePluginsLoad(const ScratchFolder& extra) {
  struct TerminateOnLoad : IObserver {
    void Notify(Subject*, const Aspect&) override { win::BeginShutdown(); }
  } terminate;
  TerminatedStart result;
  MultiplePluginManager* plugins = MultiplePluginManager::GetInstance();
  plugins->Register(&terminate, MultiplePluginManager::PLUGIN_ADDED);
  auto dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", extra.Folder()}}, nullptr);
  plugins->Unregister(&terminate, MultiplePluginManager::PLUGIN_ADDED);
  if (!dialog) {
    win::EndShutdown();
    return result;
  }
  result.loaded = plugins->GetPlugins().size();
  result.visible = dialog->isVisible();
  const win::HWND hwnd = dialog->GetHwnd();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (win::IsWindow(hwnd) && std::chrono::steady_clock::now() < end) {
    win::PumpPendingMessages();
    QApplication::processEvents();
  }
  result.quit = !win::IsWindow(hwnd);
  ProgramStartup::Shutdown(dialog, nullptr);
  win::EndShutdown();
  return result;
}

// A termination while the plug-ins load: no further plug-in loads, the
// start goes on to its end at once, the main window is never shown, and the
// window quits by itself.
TEST(ProgramStartup, ATerminationDuringTheStartNeverShowsTheMainWindow) {
  TempRegistry registry;
  win::SetPrompter(std::make_shared<win::ScriptedPrompter>());
  ScratchFolder extra;
  extra.Copy("RVTestValid.rvplugin", "a.rvplugin");
  extra.Copy("RVTestNullPort.rvplugin", "b.rvplugin");
  ShowCounter counter;
  const TerminatedStart start = StartTerminatedWhilePluginsLoad(extra);
  EXPECT_EQ(start.loaded, 1u) << "a plug-in loaded after the termination";
  EXPECT_FALSE(start.visible);
  EXPECT_TRUE(start.quit) << "the window did not quit";
  EXPECT_EQ(counter.shown, 0);
  win::SetPrompter(nullptr);
}

// A termination during a start, before the window was ever shown, stores no
// place or size of it: a first start leaves none, a later one those stored
// before. The next start shows the window there, or where the window system
// puts it when none is stored (never in the screen's corner for a place the
// window never had), and its quit stores where the window was.
TEST(ProgramStartup, ATerminationBeforeTheWindowShowedKeepsItsStoredPlace) {
  const std::vector<std::pair<const wchar_t*, unsigned long>> place{{L"MainWindowTop", 150},
                                                                    {L"MainWindowLeft", 210},
                                                                    {L"ResizableDialogWidth", 700},
                                                                    {L"ResizableDialogHeight", 520}};
  const auto stored = [](const wchar_t* name) {
    QFRegTool reg;
    unsigned long value = 0;
    const long rc = reg.OpenKey() == 0 ? reg.GetDword(name, value) : -1;
    reg.CloseKey();
    return rc == 0 ? static_cast<long>(value) : -1;
  };
  for (const bool laterStart : {false, true}) {
    SCOPED_TRACE(laterStart ? "a later start" : "a first start");
    TempRegistry registry;
    win::SetPrompter(std::make_shared<win::ScriptedPrompter>());
    if (laterStart) {
      QFRegTool reg;
      ASSERT_EQ(reg.OpenKey(), 0);
      for (const auto& [name, value] : place) ASSERT_EQ(reg.AddDword(name, value), 0);
    }
    ScratchFolder extra;
    extra.Copy("RVTestValid.rvplugin", "a.rvplugin");
    const TerminatedStart start = StartTerminatedWhilePluginsLoad(extra);
    ASSERT_FALSE(start.visible);
    ASSERT_TRUE(start.quit);
    for (const auto& [name, value] : place)
      EXPECT_EQ(stored(name), laterStart ? static_cast<long>(value) : -1) << win::WideToUtf8(name);

    auto dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", extra.Folder()}}, nullptr);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->isVisible());
    QApplication::processEvents();
    if (laterStart) {
      EXPECT_EQ(dialog->pos(), QPoint(210, 150));
    } else {
      EXPECT_FALSE(dialog->testAttribute(Qt::WA_Moved)) << "placed by the program, not the window system";
    }
    const QPoint shownAt = dialog->pos();
    ProgramStartup::Shutdown(dialog, nullptr);
    EXPECT_EQ(stored(L"MainWindowTop"), shownAt.y());
    EXPECT_EQ(stored(L"MainWindowLeft"), shownAt.x());
    win::SetPrompter(nullptr);
  }
}

TEST(ProgramStartup, MonitoringAServerWithoutTypeIsRefusedWithTheEnginesWords) {
  TempRegistry registry;
  auto prompter = std::make_shared<win::ScriptedPrompter>();
  win::SetPrompter(prompter);
  auto dialog = ProgramStartup::Run(CommandLineSwitches{}, nullptr);
  ASSERT_TRUE(dialog);
  dialog->Tree()->AddServer();
  QTreeWidget* tree = dialog->Tree()->ServerTree();
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  tree->setCurrentItem(tree->topLevelItem(0));
  prompter->Clear();

  EXPECT_EQ(dialog->SetSelectedServerMonitoring(true), RV_LOCKED);
  const auto boxes = prompter->Questions();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"Error Starting Server");
  EXPECT_EQ(boxes[0].text, L"Server \"New Server\" could not be set to monitor. It has no server type.");
  ProgramStartup::Shutdown(dialog, nullptr);
  win::SetPrompter(nullptr);
}

// A server of a plug-in file refused at this start says on its own pane why
// it is not monitored, once the windows of the start are closed: its status
// line holds the refusal, the file and the way back with it.
TEST(ProgramStartup, TheServerOfARefusedFileSaysWhyOnItsOwnPane) {
  TempRegistry registry;
  win::SetPrompter(std::make_shared<win::ScriptedPrompter>());
  ScratchFolder extra;
  extra.Copy("RVTestValid.rvplugin", "RVTestValid.rvplugin");
  extra.Copy("crashing/RVTestPingFault.rvplugin", "PingFault.rvplugin");  // its trial crashes
  std::string handle;
  {
    auto* settings = new RVSettings();
    settings->WriteLock();
    settings->SetServerAddress(L"127.0.0.1");
    settings->SetUserSetServerName(L"Faulty");
    settings->SetPluginHandle(RVHandle("5a1d0c2e-0000-4000-8000-000000000021"));
    settings->WriteUnlock();
    settings->StartMonitoring();
    ASSERT_EQ(settings->Save(), RV_OK);
    handle = settings->GetServerHandle().toCharString();
    settings->Release();
  }
  RVError::Shutdown();
  auto dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", extra.Folder()}}, nullptr);
  ASSERT_TRUE(dialog);
  RVError::Shutdown();  // the error window closed
  ASSERT_EQ(dialog->Tree()->SelectServer(RVHandle(handle.c_str())), 1);
  QApplication::processEvents();
  auto* status = dialog->findChild<QLineEdit*>("ctl1008");
  ASSERT_NE(status, nullptr);
  const std::wstring file = extra.Folder() + L"PingFault.rvplugin";
  const std::wstring text = status->text().toStdWString();
  // How its trial ended is the system's (a sanitizer's handler ends it with
  // a status where the fault would end it by the signal).
  EXPECT_EQ(text.rfind(L"Not monitored: The plugin file " + file + L" is refused. Ravensight tried it in a separate "
                       L"process before loading it, and there it ",
                       0),
            0u)
      << win::WideToUtf8(text);
  EXPECT_NE(text.find(L"choose Retry Refused Plugins in the window menu"), std::wstring::npos)
      << win::WideToUtf8(text);
  // Longer than the field: shown from its start, whole on hovering.
  EXPECT_EQ(status->cursorPosition(), 0);
  EXPECT_EQ(status->toolTip(), status->text());
  ProgramStartup::Shutdown(dialog, nullptr);
  win::SetPrompter(nullptr);
}

TEST(ProgramStartup, SettingsPanesAboutWithNothingSelectedAndImportIntoTheTree) {
  TempRegistry registry;
  auto prompter = std::make_shared<win::ScriptedPrompter>();
  win::SetPrompter(prompter);
  CNodestore::SetLibraryFolder(win::Utf8ToWide(std::getenv("RV_BIN_DIR") ? std::getenv("RV_BIN_DIR") : ""));
  auto dialog = ProgramStartup::Run(CommandLineSwitches{}, nullptr);
  ASSERT_TRUE(dialog);

  QStringList settings;
  QTreeWidget* settingsTree = dialog->Tree()->SettingsTree();
  for (int i = 0; i < settingsTree->topLevelItemCount(); ++i) settings << settingsTree->topLevelItem(i)->text(0);
  for (const char* pane : {"About", "Info", "Priority Support", "Software Update", "About Plugins", "Import/Export"})
    EXPECT_TRUE(settings.contains(pane)) << pane;
  EXPECT_EQ(settings.value(0), "About");
  // A picture of the window with each settings pane, for a look by eye.
  if (const char* folder = std::getenv("RV_PANE_PICTURES")) {
    dialog->Tree()->ShowAboutPage();
    for (int i = 0; i < settingsTree->topLevelItemCount(); ++i) {
      settingsTree->setCurrentItem(settingsTree->topLevelItem(i));
      QCoreApplication::processEvents();
      QString name = settings[i];
      dialog->grab().save(QString::fromLocal8Bit(folder) + "/" + name.replace('/', '-') + ".png");
    }
  }

  // Nothing selected: the About pane, under the program's name and version.
  RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  QWidget* about = dialog->findChild<QWidget*>("dlg120");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(dialog->Title(), L"Ravensight 3.5.7");

  // Every server has its Icon Settings node.
  dialog->Tree()->AddServer();
  QTreeWidget* servers = dialog->Tree()->ServerTree();
  ASSERT_EQ(servers->topLevelItemCount(), 1);
  QStringList children;
  for (int i = 0; i < servers->topLevelItem(0)->childCount(); ++i) children << servers->topLevelItem(0)->child(i)->text(0);
  EXPECT_TRUE(children.contains("Icon Settings"));
  if (const char* folder = std::getenv("RV_PANE_PICTURES")) {
    servers->setCurrentItem(servers->topLevelItem(0)->child(children.indexOf("Icon Settings")));
    QCoreApplication::processEvents();
    dialog->grab().save(QString::fromLocal8Bit(folder) + "/Icon Settings.png");
  }

  // An import lands in the main window's tree.
  TempDir dir{"rvstartimport"};
  const std::string file = (dir.Path() / "servers.xml").string();
  std::ofstream(file) << "<nodestore layout=\"2\"><key name=\"x\">"
                         "<value name=\"ServerAddress\" type=\"1\" data=\"R127.0.0.1\"/>"
                         "<value name=\"ServerPort\" type=\"4\" data=\"27960\"/>"
                         "<value name=\"UserSetServerName\" type=\"1\" data=\"RFrom a friend\"/>"
                         "<value name=\"PluginHandle\" type=\"1\" data=\"R0\"/></key></nodestore>";
  QWidget* importPane = dialog->findChild<QWidget*>("dlg142");
  ASSERT_NE(importPane, nullptr);
  prompter->AnswerPath(win::Utf8ToWide(file));
  importPane->findChild<QPushButton*>("ctl1141")->click();
  ASSERT_EQ(servers->topLevelItemCount(), 2);
  EXPECT_EQ(servers->topLevelItem(1)->text(0), "From a friend");

  ProgramStartup::Shutdown(dialog, nullptr);
  CNodestore::SetLibraryFolder(L"");
  win::SetPrompter(nullptr);
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(ProgramStartup, BannerNamesTheSelectedServerAndTheTreeRepaintsAfterAMonitoringChange) {
  TempRegistry registry;
  auto prompter = std::make_shared<win::ScriptedPrompter>();
  win::SetPrompter(prompter);
  {
    auto dialog = ProgramStartup::Run(CommandLineSwitches{}, nullptr);
    ASSERT_TRUE(dialog);
    QTreeWidget* tree = dialog->Tree()->ServerTree();
    for (const wchar_t* name : {L"Alpha", L"Bravo", L"Charlie"}) {
      dialog->Tree()->AddServer();
      tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
      RVSettings* settings = SettingsOf(RVPaneSelection::GetInstance()->GetServer());
      ASSERT_NE(settings, nullptr);
      settings->WriteLock();
      settings->SetUserSetServerName(name);
      settings->WriteUnlock();
      settings->Save();
    }
    ProgramStartup::Shutdown(dialog, nullptr);
  }
  auto dialog = ProgramStartup::Run(CommandLineSwitches{}, nullptr);
  ASSERT_TRUE(dialog);
  QTreeWidget* tree = dialog->Tree()->ServerTree();
  auto* banner = dialog->findChild<BannerLabel*>("ctl1006");
  ASSERT_NE(banner, nullptr);
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    tree->setCurrentItem(tree->topLevelItem(i));
    EXPECT_EQ(banner->Text(), tree->topLevelItem(i)->text(0));
  }
  tree->setCurrentItem(tree->topLevelItem(1));
  EXPECT_EQ(banner->Text(), tree->topLevelItem(1)->text(0));

  dialog->show();
  QApplication::processEvents();
  PaintCounter paints(tree->viewport());
  prompter->Clear();
  dialog->SetSelectedServerMonitoring(true);  // refused: no type; asked all the same
  QApplication::processEvents();
  EXPECT_GT(paints.paints, 0);
  ProgramStartup::Shutdown(dialog, nullptr);
  win::SetPrompter(nullptr);
}

// A report a worker makes while the program closes (an alert mail's send
// aborted) is queued for the GUI thread; it lands in the error log before
// the reporter is freed.
TEST(ProgramStartup, FinishRunsReportsQueuedByWorkersBeforeTheReporterGoes) {
  RVError::GetInstance();
  std::thread([] { RVError::GetInstance()->SetError(L"E-mail Error", L"sent while closing"); }).join();
  // Queued behind the report: what the reporter of that time holds.
  std::wstring log;
  win::PostToGuiThread([&log] { log = RVError::GetInstance()->GetLog(); });
  ProgramStartup::Finish();
  win::qt::InstallGuiBridge();  // for the tests that follow
  EXPECT_NE(log.find(L"sent while closing"), std::wstring::npos);
}

}  // namespace
