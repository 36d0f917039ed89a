// The main window with scripted panes: the unsaved-changes question, the
// Apply/Reset contract with its suppression, the progress strip following a
// server's query (whatever the order of its notices), fixed and resizable
// mode, minimising with and without a tray, and coming forward for a second
// start of the program.
#include "main/CRavensightDlg.h"
#include "main/HelpPage.h"
#include "main/MainWindowMessages.h"
#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "plugins/PluginCheckCache.h"
#include "plugins/RefusalText.h"
#include "data/RuntimeServerData.h"
#include "servers/ManagedData.h"
#include "RVServices/QFRegTool.h"
#include "support/ArgsRecord.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "ui/main/ScriptedPane.h"
#include "win/prompter.h"
#include "win/module.h"
#include "win/text.h"
#include "win/tray.h"
#include "win/window.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSizeGrip>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_CRavensightDlg {

namespace {

using namespace mainwnd;

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    win::SetPrompter(prompter);
    dialog = std::make_unique<CRavensightDlg>();
    ASSERT_TRUE(dialog->Create());
    hwnd = dialog->GetHwnd();
    dialog->show();
  }
  void TearDown() override {
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
    dialog.reset();
    win::SetTrayBackend(nullptr);
    win::SetPrompter(nullptr);
  }

  QPushButton* Button(int id) const { return dialog->findChild<QPushButton*>(QString("ctl%1").arg(id)); }
  bool Enabled(int id) const { return Button(id)->isEnabledTo(dialog.get()); }
  bool Shown(int id) const { return Button(id)->isVisibleTo(dialog.get()); }
  void Pump() {
    win::PumpPendingMessages();
    QCoreApplication::processEvents();
  }
  void Show(ScriptedPane& pane, std::shared_ptr<MonitoredServerInfo> server = nullptr) {
    RVPaneSelection::GetInstance()->Select(&pane, std::move(server));
    Pump();
  }
  static std::shared_ptr<MonitoredServerInfo> Server(const char* handle) {
    auto server = std::make_shared<MonitoredServerInfo>();
    server->handle = RVHandle(handle);
    return server;
  }
  unsigned long StoredDword(const wchar_t* name) {
    QFRegTool reg;
    unsigned long value = 12345;
    reg.OpenKey();
    reg.GetDword(name, value);
    reg.CloseKey();
    return value;
  }

  TempRegistry registry;
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
  std::shared_ptr<win::RecordingTray> tray = std::make_shared<win::RecordingTray>();
  std::unique_ptr<CRavensightDlg> dialog;
  win::HWND hwnd = nullptr;
};

TEST_F(MainWindowTest, UnsavedChangesQuestionAppliesResetsOrCancels) {
  ScriptedPane pane(L"Timing", 2, false, hwnd);
  Show(pane);
  // Nothing changed: no question.
  EXPECT_EQ(dialog->CheckUnsavedChanges(), 0);
  EXPECT_TRUE(prompter->Questions().empty());

  struct Row {
    int answer;
    int result;
    std::vector<win::UINT> sent;
  };
  const Row rows[] = {{win::IDYES, 0, {RVPN_APPLY}}, {win::IDNO, 0, {RVPN_RESET}}, {win::IDCANCEL, 1, {}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    win::SendMessage(hwnd, RVHM_RESETENABLE, 1, 0);
    pane.received.clear();
    prompter->Clear();
    prompter->AnswerBox(row.answer);
    EXPECT_EQ(dialog->CheckUnsavedChanges(), row.result);
    EXPECT_EQ(pane.Numbers(), row.sent);
    const auto questions = prompter->Questions();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text, L"Changed Settings have not been applied.\nWould you like to save these changes?");
    EXPECT_EQ(questions[0].caption, L"Unsaved Changes Detected");
    EXPECT_EQ(questions[0].type, win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
  }
}

TEST_F(MainWindowTest, QuitAsksFirstAndCancelKeepsTheWindow) {
  ScriptedPane pane(L"Alerts", 2, false, hwnd);
  Show(pane);
  pane.received.clear();
  win::SendMessage(hwnd, RVHM_APPLYENABLE, 1, 0);
  prompter->AnswerBox(win::IDCANCEL);
  QTest::mouseClick(Button(IDC_QUIT), Qt::LeftButton);
  EXPECT_TRUE(win::IsWindow(hwnd));
  EXPECT_TRUE(dialog->isVisible());

  prompter->AnswerBox(win::IDYES);
  QTest::mouseClick(Button(IDC_QUIT), Qt::LeftButton);
  EXPECT_EQ(pane.Numbers(), std::vector<win::UINT>{RVPN_APPLY});
  EXPECT_FALSE(win::IsWindow(hwnd));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(prompter->Questions().size(), 2u);
}

TEST_F(MainWindowTest, TerminationQuitsWithoutAskingAndDropsUnappliedEdits) {
  ScriptedPane pane(L"Alerts", 2, false, hwnd);
  Show(pane);
  pane.received.clear();
  win::SendMessage(hwnd, RVHM_APPLYENABLE, 1, 0);
  win::SendMessage(hwnd, mainwnd::WM_RV_TERMINATE, 0, 0);
  EXPECT_TRUE(prompter->Questions().empty());
  EXPECT_TRUE(pane.Numbers().empty()) << "the edits were applied";
  EXPECT_FALSE(win::IsWindow(hwnd));
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MainWindowTest, F1OpensTheInstalledHelp) {
  // The build installs the help beside the test programs as beside the program.
  const std::string page = win::WideToUtf8(win::GetProgramFolder()) + "/help/index.html";
  ASSERT_TRUE(std::filesystem::is_regular_file(page));
  TempDir dir{"rvhelp"};
  const auto record = dir.Path() / "record";
  setenv("RAVENSIGHT_OPENER", RecordArgsProgram().c_str(), 1);
  setenv("RVTEST_RECORD", record.c_str(), 1);
  dialog->show();
  dialog->activateWindow();
  QTest::keyClick(dialog.get(), Qt::Key_F1);
  ArgsRecord args;
  EXPECT_TRUE(WaitForArgsRecord(record, args));
  unsetenv("RAVENSIGHT_OPENER");
  unsetenv("RVTEST_RECORD");
  EXPECT_EQ(args.argv, (std::vector<std::string>{"rvtest_record_args", page}));
  EXPECT_TRUE(prompter->Questions().empty());
}

// A machine without a document opener (no xdg-utils): the message says so
// and names the page, so that the user can open it.
TEST_F(MainWindowTest, HelpWithoutAnOpenerNamesTheHelpFile) {
  const std::string page = win::WideToUtf8(win::GetProgramFolder()) + "/help/index.html";
  TempDir empty{"rvnoopener"};
  const char* path = std::getenv("PATH");
  const std::string savedPath = path ? path : "";
  unsetenv("RAVENSIGHT_OPENER");
  setenv("PATH", empty.Path().c_str(), 1);
  dialog->activateWindow();
  QTest::keyClick(dialog.get(), Qt::Key_F1);
  setenv("PATH", savedPath.c_str(), 1);
  const auto asked = prompter->Questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, L"Error");
  EXPECT_EQ(asked[0].text, L"There was an error opening the help file. No program to open it could be started "
                           L"(xdg-open, of the package xdg-utils). Open \"" + win::Utf8ToWide(page) +
                               L"\" in a web browser.");
}

// An opener that starts but finds nothing to show the page with (xdg-open
// on a machine without a browser) ends with an error status: the user is told
// as for a missing opener, with the page's path.
TEST_F(MainWindowTest, AnOpenerThatGivesUpNamesTheHelpFile) {
  const std::string page = win::WideToUtf8(win::GetProgramFolder()) + "/help/index.html";
  TempDir dir{"rvgiveup"};
  const auto opener = dir.Path() / "opener";
  {
    std::ofstream script(opener);
    script << "#!/bin/sh\nexit 3\n";
  }
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  setenv("RAVENSIGHT_OPENER", opener.c_str(), 1);
  dialog->activateWindow();
  QTest::keyClick(dialog.get(), Qt::Key_F1);
  const bool told = QtPumpUntil([&] { return !prompter->Questions().empty(); }, 30000);
  unsetenv("RAVENSIGHT_OPENER");
  ASSERT_TRUE(told);
  const auto asked = prompter->Questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, L"Error");
  EXPECT_EQ(asked[0].text, L"There was an error opening the help file. " + win::Utf8ToWide(opener.string()) +
                               L" found no program to show it (it ended with exit status 3). Open \"" +
                               win::Utf8ToWide(page) + L"\" in a web browser.");
}

// Help from a program folder of the test's own: a page there opens at the
// section asked for, as a file URL whose path survives any character; a
// missing help folder is told with the page's path.
TEST_F(MainWindowTest, HelpOpensTheSectionAskedForAndNamesAMissingPage) {
  TempDir dir{"rvhelp"};
  const auto record = dir.Path() / "record";
  const auto program = dir.Path() / "a folder #2";
  std::filesystem::create_directories(program / "help");
  std::ofstream(program / "help" / "index.html") << "<h2 id=\"web\">Web</h2>";
  setenv("RAVENSIGHT_OPENER", RecordArgsProgram().c_str(), 1);
  setenv("RVTEST_RECORD", record.c_str(), 1);
  struct Case {
    std::wstring section;
    std::string opened;
  } cases[] = {
      {L"web", "file://" + QUrl::toPercentEncoding(QString::fromStdString(program.string()), "/").toStdString() +
                   "/help/index.html#web"},
      {L"", (program / "help" / "index.html").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    helppage::Open(hwnd, program.wstring(), c.section, WM_RV_HELP_NOT_SHOWN);
    ArgsRecord args;
    EXPECT_TRUE(WaitForArgsRecord(record, args));
    EXPECT_EQ(args.argv, (std::vector<std::string>{"rvtest_record_args", c.opened}));
  }
  EXPECT_TRUE(prompter->Questions().empty());

  std::filesystem::remove_all(program / "help");
  for (const std::wstring& section : {std::wstring(L"web"), std::wstring()}) {
    prompter->Clear();
    helppage::Open(hwnd, program.wstring(), section, WM_RV_HELP_NOT_SHOWN);
    const auto asked = prompter->Questions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, L"Error");
    EXPECT_EQ(asked[0].text, L"There was an error opening the help file. \"" + (program / "help" / "index.html").wstring() +
                                 L"\" is missing: the help folder beside the program was not installed or was "
                                 L"removed. Installing Ravensight again puts it back.");
  }
  unsetenv("RAVENSIGHT_OPENER");
  unsetenv("RVTEST_RECORD");
  EXPECT_FALSE(std::filesystem::exists(record)) << "an opener was started for a missing page";
}

TEST_F(MainWindowTest, AboutAsksFirstWhenThePaneHasUnappliedEdits) {
  ScriptedPane pane(L"Alerts", 2, false, hwnd);
  Show(pane);
  pane.received.clear();
  win::SendMessage(hwnd, RVHM_APPLYENABLE, 1, 0);
  prompter->AnswerBox(win::IDCANCEL);
  win::SendMessage(hwnd, WM_SYSCOMMAND, SC_ABOUT, 0);
  EXPECT_EQ(prompter->Questions().size(), 1u);
  EXPECT_TRUE(pane.Numbers().empty());

  prompter->AnswerBox(win::IDYES);
  win::SendMessage(hwnd, WM_SYSCOMMAND, SC_ABOUT, 0);
  EXPECT_EQ(prompter->Questions().size(), 2u);
  EXPECT_EQ(pane.Numbers(), std::vector<win::UINT>{RVPN_APPLY});
}

TEST_F(MainWindowTest, PaneLoadingItsValuesDoesNotMarkItDirty) {
  ScriptedPane pane(L"Web Settings", 2, false, hwnd);
  pane.dirtyOnShow = true;
  Show(pane);
  EXPECT_EQ(pane.Numbers(), std::vector<win::UINT>{RVPN_SERVERCHANGED});
  EXPECT_EQ(pane.received[0].second, 3);
  EXPECT_TRUE(Shown(IDC_APPLY));
  EXPECT_TRUE(Shown(IDC_RESET));
  EXPECT_FALSE(Enabled(IDC_APPLY));
  EXPECT_FALSE(Enabled(IDC_RESET));
  EXPECT_EQ(dialog->ButtonEnableSuppression(), 0);
  EXPECT_EQ(dialog->Title(), L"Web Settings");
}

TEST_F(MainWindowTest, EnableMessagesOfPanesAndPluginsDriveApplyAndReset) {
  ScriptedPane pane(L"Icon Settings", 3, false, hwnd);
  Show(pane);
  struct Row {
    win::UINT message;
    win::WPARAM on;
    bool apply, reset;
  };
  const Row rows[] = {{RVHM_APPLYENABLE, 1, true, false},      {RVHM_RESETENABLE, 7, true, true},
                      {RVHM_APPLYENABLE, 0, false, true},      {RVHM_PLUGINRESETENABLE, 0, false, false},
                      {RVHM_PLUGINAPPLYENABLE, 1, true, false}, {RVHM_PLUGINRESETENABLE, 1, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    win::SendMessage(hwnd, row.message, row.on, 0);
    EXPECT_EQ(Enabled(IDC_APPLY), row.apply);
    EXPECT_EQ(Enabled(IDC_RESET), row.reset);
  }
  pane.received.clear();
  QTest::mouseClick(Button(IDC_APPLY), Qt::LeftButton);
  QTest::mouseClick(Button(IDC_RESET), Qt::LeftButton);
  EXPECT_EQ(pane.Numbers(), (std::vector<win::UINT>{RVPN_APPLY, RVPN_RESET}));

  // A pane without the buttons hides them and leaves their state alone.
  ScriptedPane about(L"Info", 1, false, hwnd);
  Show(about);
  EXPECT_FALSE(Shown(IDC_APPLY));
  EXPECT_FALSE(Shown(IDC_RESET));
  EXPECT_TRUE(Enabled(IDC_APPLY));
  // Nothing selected: the program's name in the banner, no buttons.
  RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  EXPECT_EQ(dialog->Title(), L"Ravensight 3.5.7");
  EXPECT_FALSE(Enabled(IDC_UPDATE));
}

TEST_F(MainWindowTest, ProgressStripFollowsTheSelectedServersQuery) {
  ScriptedPane status(L"Server One", 3, false, hwnd);
  auto server = Server("server-one");
  std::unique_ptr<IManagedData, void (*)(IManagedData*)> data(new ManagedData(new RuntimeServerData),
                                                              [](IManagedData* d) { d->Release(); });
  server->data = data.get();
  Show(status, server);
  data->SetBusy(true);  // after showing it, which would start the strip itself
  RVHandle other("server-two");

  win::SendMessage(hwnd, RVHM_PINGSTARTED, reinterpret_cast<win::WPARAM>(&other), 0);
  EXPECT_FALSE(dialog->IsProgressRunning());

  RVHandle started("server-one");
  win::SendMessage(hwnd, RVHM_PINGSTARTED, reinterpret_cast<win::WPARAM>(&started), 0);
  EXPECT_TRUE(dialog->IsProgressRunning());
  EXPECT_FALSE(Enabled(IDC_UPDATE));
  Pump();
  EXPECT_EQ(status.received.back(), std::make_pair(RVPN_BUSYCHANGED, win::LPARAM(0)));
  status.received.clear();

  // Another server's result and an interim result keep the strip going.
  win::SendMessage(hwnd, RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&other), RV_PINGDONE_COMPLETE);
  EXPECT_TRUE(dialog->IsProgressRunning());
  EXPECT_TRUE(status.received.empty());
  win::SendMessage(hwnd, RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&started), RV_PINGDONE_INTERIM);
  EXPECT_TRUE(dialog->IsProgressRunning());
  EXPECT_FALSE(Enabled(IDC_UPDATE));

  win::SendMessage(hwnd, RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&started), RV_PINGDONE_COMPLETE);
  EXPECT_FALSE(dialog->IsProgressRunning());
  EXPECT_FALSE(data->IsBusy());
  EXPECT_TRUE(Enabled(IDC_UPDATE));
  Pump();
  const std::vector<std::pair<win::UINT, win::LPARAM>> expected{
      {RVPN_SERVERCHANGED, RV_PINGDONE_INTERIM}, {RVPN_SERVERCHANGED, RV_PINGDONE_COMPLETE}, {RVPN_BUSYCHANGED, 0}};
  EXPECT_EQ(status.received, expected);

  // A ping-started handled after its own ping-done (it was posted, the
  // result came first) leaves the strip still: nothing is being queried.
  win::SendMessage(hwnd, RVHM_PINGSTARTED, reinterpret_cast<win::WPARAM>(&started), 0);
  EXPECT_FALSE(dialog->IsProgressRunning());
  EXPECT_TRUE(Enabled(IDC_UPDATE));
  RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  server->data = nullptr;
}

TEST_F(MainWindowTest, ResizablePanesGetTheStoredSizeAndFixedOnesTheTemplates) {
  ScriptedPane fixed(L"Timing", 2, false, hwnd);
  ScriptedPane table(L"Players", 1, true, hwnd);
  Show(fixed);
  const QSize fixedSize = dialog->size();
  EXPECT_FALSE(dialog->IsResizableMode());
  EXPECT_FALSE(dialog->findChild<QSizeGrip*>("ctl1103")->isVisibleTo(dialog.get()));

  // Nothing stored yet: the template's size, grown to the least a
  // resizable pane needs.
  Show(table);
  EXPECT_TRUE(dialog->IsResizableMode());
  EXPECT_TRUE(dialog->findChild<QSizeGrip*>("ctl1103")->isVisibleTo(dialog.get()));
  EXPECT_GE(dialog->width(), fixedSize.width());
  EXPECT_GE(dialog->height(), fixedSize.height());
  EXPECT_EQ(table.widget->geometry(), dialog->GetPaneParent()->rect());

  // The user's size is kept for the next resizable pane.
  dialog->resize(fixedSize.width() + 200, fixedSize.height() + 150);
  Pump();
  const QSize chosen = dialog->size();
  EXPECT_EQ(dialog->ResizableSize(), chosen);
  EXPECT_EQ(table.widget->geometry(), dialog->GetPaneParent()->rect());

  Show(fixed);
  Pump();
  EXPECT_EQ(dialog->size(), fixedSize);
  EXPECT_FALSE(dialog->IsResizableMode());
  EXPECT_FALSE(table.widget->isVisible());
  Show(table);
  Pump();
  EXPECT_EQ(dialog->size(), chosen);

  // Kept in the settings when the window goes.
  RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  dialog.reset();
  EXPECT_EQ(StoredDword(L"ResizableDialogWidth"), static_cast<unsigned long>(chosen.width()));
  EXPECT_EQ(StoredDword(L"ResizableDialogHeight"), static_cast<unsigned long>(chosen.height()));
}

TEST_F(MainWindowTest, ASecondStartBringsTheHiddenWindowBack) {
  win::SetTrayBackend(tray);
  win::SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(StoredDword(L"ShowMainDialog"), 0u);

  win::SendMessage(hwnd, win::RegisterWindowMessage(L"Ravensight 3 Startup Message"), 0, 0);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(StoredDword(L"ShowMainDialog"), 1u);
}

TEST_F(MainWindowTest, WithoutATrayEveryMinimiseKeepsTheWindowReachable) {
  win::SetTrayBackend(tray);
  tray->SetAvailable(false);
  const std::function<void()> ways[] = {
      [this] { win::SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); },   // window menu
      [this] { dialog->setWindowState(Qt::WindowMinimized); },             // title bar
      [this] { dialog->ShowMainWindow(false); },                            // minimise on join
  };
  int way = 0;
  for (const auto& minimise : ways) {
    SCOPED_TRACE(way++);
    minimise();
    Pump();
    // Minimised as any window is: still on the desktop, and the next start
    // shows it.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isMinimized());
    EXPECT_NE(StoredDword(L"ShowMainDialog"), 0u);
    // A second start brings it back to normal.
    win::SendMessage(hwnd, win::RegisterWindowMessage(L"Ravensight 3 Startup Message"), 0, 0);
    Pump();
    EXPECT_FALSE(dialog->isMinimized());
    EXPECT_TRUE(dialog->isVisible());
  }

  // A tray that appears later brings the hiding back.
  tray->SetAvailable(true);
  win::SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(StoredDword(L"ShowMainDialog"), 0u);

  // A tray that goes while the window is hidden takes its icon along: the
  // window shows itself again.
  win::NOTIFYICONDATA icon;
  icon.hWnd = hwnd;
  icon.uID = 1;
  ASSERT_TRUE(win::Shell_NotifyIcon(win::NIM_ADD, &icon));  // as the program's icon does
  tray->SetAvailable(false);
  win::TrayGone();
  Pump();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(StoredDword(L"ShowMainDialog"), 1u);
}

TEST_F(MainWindowTest, UpdateFollowsTheServerWhenItsQueryEndsBeforeItsStartIsHandled) {
  ScriptedPane status(L"Server One", 3, false, hwnd);
  auto server = Server("server-one");
  std::unique_ptr<IManagedData, void (*)(IManagedData*)> data(new ManagedData(new RuntimeServerData),
                                                              [](IManagedData* d) { d->Release(); });
  server->data = data.get();
  data->SetBusy(true);
  // Shown while its first query runs: Update off, a ping-started queued.
  RVPaneSelection::GetInstance()->Select(&status, server);
  EXPECT_FALSE(Enabled(IDC_UPDATE));
  status.received.clear();

  // The query's end is handled before that ping-started.
  RVHandle handle("server-one");
  win::SendMessage(hwnd, RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&handle), RV_PINGDONE_COMPLETE);
  win::SendMessage(hwnd, RVHM_PINGSTARTED, reinterpret_cast<win::WPARAM>(&handle), 0);
  Pump();
  EXPECT_FALSE(dialog->IsProgressRunning());
  EXPECT_TRUE(Enabled(IDC_UPDATE));
  EXPECT_TRUE(dialog->findChild<QAction*>("sys32")->isEnabled());
  // The pane hears that the server is idle (the Status pane's type list).
  EXPECT_NE(std::find(status.received.begin(), status.received.end(), std::make_pair(RVPN_BUSYCHANGED, win::LPARAM(0))),
            status.received.end());
  RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  server->data = nullptr;
}

TEST_F(MainWindowTest, WindowMenuCarriesTheSystemCommands) {
  QStringList texts;
  for (QAction* action : dialog->WindowMenu()->actions())
    if (!action->isSeparator()) texts << QString("%1=%2").arg(action->text()).arg(action->data().toULongLong());
  EXPECT_EQ(texts.join(",").toStdString(),
            "&Update=32,&About=16,&Help=48,Check &for Update=1013,Retry Refused &Plugins=1014,Mi&nimize=0,&Close=0");
  // Each item has a key of its own.
  std::map<QChar, QString> keys;
  for (QAction* action : dialog->WindowMenu()->actions()) {
    if (action->isSeparator()) continue;
    const QString text = action->text();
    const qsizetype amp = text.indexOf('&');
    ASSERT_GE(amp, 0) << text.toStdString();
    const QChar key = text.at(amp + 1).toLower();
    EXPECT_TRUE(keys.emplace(key, text).second) << text.toStdString() << " and " << keys[key].toStdString();
  }
  // Update goes grey with the button.
  dialog->EnableUpdate(false);
  EXPECT_FALSE(dialog->findChild<QAction*>("sys32")->isEnabled());
  dialog->EnableUpdate(true);
  EXPECT_TRUE(dialog->findChild<QAction*>("sys32")->isEnabled());
}

// The way back for refused plug-in files: grey while none is refused; once
// chosen, the refusals kept beside the settings store are forgotten (the
// passes kept), the user is told which files are tried again at the next
// start, and the item goes grey. The refusals' own words name the item.
TEST_F(MainWindowTest, RetryRefusedPluginsForgetsTheRefusalsAndSaysWhich) {
  QAction* retry = dialog->findChild<QAction*>(QString("sys%1").arg(SC_RETRYPLUGINS));
  ASSERT_NE(retry, nullptr);
  EXPECT_NE(RefusalText::Text(L"/p/x.rvplugin", RefusalText::Ground::kTrial, L"it hung")
                .find(L"choose " + retry->text().remove('&').toStdWString() + L" in the window menu"),
            std::wstring::npos);
  const auto MenuShown = [this, retry] {
    emit dialog->WindowMenu()->aboutToShow();
    return retry->isEnabled();
  };
  EXPECT_FALSE(MenuShown()) << "nothing is refused yet";

  const std::filesystem::path folder = std::filesystem::path(registry.file()).parent_path();
  for (const char* name : {"Good.rvplugin", "Crashed.rvplugin", "Failed.rvplugin"})
    std::ofstream(folder / name) << name;
  const auto Line = [&folder](const std::string& head, const char* name, const std::string& tail) {
    const std::string path = (folder / name).string();
    return head + "\t" + PluginCheckCache::Identity(path) + "\t" + path + tail + "\n";
  };
  const std::string helper = Line("H", "Good.rvplugin", "");
  const std::string pass = Line("F\t1", "Good.rvplugin", "\t");
  std::ofstream(folder / "plugin-checks") << "rvplugincheck 2\n" + helper + pass +
                                                 Line("F\t0", "Failed.rvplugin", "\ta trial load ended with SIGBUS") +
                                                 Line("P", "Crashed.rvplugin", "\tit crashed in its ping (SIGSEGV)");
  EXPECT_TRUE(MenuShown());
  retry->trigger();
  Pump();
  const std::vector<win::ScriptedPrompter::Asked> asked = prompter->Questions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, L"Retry Refused Plugins");
  EXPECT_EQ(asked[0].text, L"These plugin files are tried again, as they are, at the next start of Ravensight:\r\n" +
                               (folder / "Crashed.rvplugin").wstring() + L"\r\n" +
                               (folder / "Failed.rvplugin").wstring() +
                               L"\r\nOne that fails again is refused again.");
  std::ifstream in(folder / "plugin-checks");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "rvplugincheck 2\n" + helper + pass);
  EXPECT_FALSE(MenuShown());
}

}  // namespace

}  // namespace ui_CRavensightDlg
