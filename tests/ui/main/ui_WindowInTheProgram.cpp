// The main window in the running program, where a user met faults: the
// error window with the reason for a refused Delete stays in front of the
// main window, and after Apply or Reset the keyboard focus stays in the pane
// (never on Quit, where the next Space would quit); the mailbox and echo
// tables of the POP3 and ICMP plug-ins fill their list at the window's size.
#include "ui/main/ProgramFixture.h"

#include "peers/ScriptedUdpPeer.h"

#include "RVServices/RVError.h"
#include "main/MainWindowMessages.h"
#include "panes/ReportList.h"
#include "plugins/ServerPlugin.h"
#include "timing/CTimingDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QWindow>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_WindowInTheProgram {

namespace {

using namespace mainwnd;

class WindowInTheProgram : public ProgramTest {
 protected:
  static QWidget* ErrorWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "dlg101") return widget;
    return nullptr;
  }
};

TEST_F(WindowInTheProgram, TheReasonForARefusedDeleteIsShownInFrontOfTheWindow) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  auto server = AddServer(kValidGuid, L"Quiet Box", peer.Port());
  ASSERT_EQ(dialog->SetSelectedServerMonitoring(true), 1);
  ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 1; }, std::chrono::seconds(20)));
  ASSERT_TRUE(IsBusy(server));

  prompter->Clear();
  QTreeWidgetItem* node = dialog->Tree()->ServerTree()->currentItem();
  EXPECT_EQ(dialog->Tree()->DeleteServerNode(true, node), 0);
  ASSERT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(prompter->Questions()[0].text, L"Error deleting server");
  Pump();
  EXPECT_NE(RVError::GetInstance()->GetLog().find(L"\"Quiet Box\" is pinging and could not be deleted."),
            std::wstring::npos);
  QWidget* errors = ErrorWindow();
  ASSERT_NE(errors, nullptr);
  EXPECT_TRUE(errors->isVisible());
  // Kept above the main window: activating that one (as closing the message
  // box does) does not cover the reason.
  ASSERT_NE(errors->windowHandle(), nullptr);
  EXPECT_EQ(errors->windowHandle()->transientParent(), dialog->windowHandle());

  // While the main window is hidden the error window stands alone (a
  // transient would stay hidden with it), and a new report still shows it.
  win::SendMessage(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_FALSE(dialog->isVisible());
  RVError::GetInstance()->SetError(L"Test", L"Another report");
  Pump();
  EXPECT_TRUE(errors->isVisible());
  EXPECT_EQ(errors->windowHandle()->transientParent(), nullptr);
  dialog->ShowMainWindow(true);
  RVError::GetInstance()->SetError(L"Test", L"A third report");
  Pump();
  EXPECT_EQ(errors->windowHandle()->transientParent(), dialog->windowHandle());
}

TEST_F(WindowInTheProgram, AfterApplyOrResetTheFocusStaysInThePane) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({"name=Box\nmap=dm1\nmax=8\n"}));
  auto server = AddServer(kValidGuid, L"Timed", peer.Port());
  ASSERT_EQ(dialog->SetSelectedServerMonitoring(true), 1);
  ASSERT_TRUE(PumpUntil([&] { return !IsBusy(server); }, std::chrono::seconds(20)));
  SelectPane("Timing");
  auto* pane = dynamic_cast<CTimingDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Timing));
  ASSERT_NE(pane, nullptr);
  auto* number = pane->findChild<QLineEdit*>("ctl1037");
  dialog->activateWindow();
  Pump();

  // Apply queries the server at once, so Update is grey as well as Apply
  // and Reset; Reset leaves Update as it was.
  for (int button : {IDC_APPLY, IDC_RESET}) {
    SCOPED_TRACE(button);
    Type(number, "7");
    ASSERT_TRUE(MainButton(button)->isEnabled());
    QTest::mouseClick(MainButton(button), Qt::LeftButton);
    EXPECT_FALSE(MainButton(button)->isEnabled());
    QWidget* focus = dialog->focusWidget();
    ASSERT_NE(focus, nullptr);
    ASSERT_NE(focus, MainButton(IDC_QUIT));
    EXPECT_TRUE(pane->isAncestorOf(focus)) << focus->objectName().toStdString();
    // The next Space goes to the pane, and the program stays.
    QTest::keyClick(focus, Qt::Key_Space);
    Pump();
    EXPECT_TRUE(win::IsWindow(hwnd));
    ASSERT_TRUE(PumpUntil([&] { return !IsBusy(server); }, std::chrono::seconds(20)));
  }
}

class PluginTablesInTheProgram : public WindowInTheProgram {
 protected:
  void SetUp() override {
    for (const char* name : {"POP3.rvplugin", "Ping.rvplugin"})
      std::filesystem::copy_file(std::filesystem::path(BinDir()) / "plugins" / name, plugins.Path() / name);
    WindowInTheProgram::SetUp();
  }
  static std::string GuidOf(const std::wstring& name) {
    for (ServerPlugin* plugin : MultiplePluginManager::GetInstance()->GetPlugins())
      if (plugin->GetName() == name) return plugin->GetHandle().toCharString();
    return {};
  }
};

TEST_F(PluginTablesInTheProgram, TheirColumnsFillTheListWithoutAScrollBar) {
  struct Row {
    std::wstring plugin;
    QString node;
  };
  const Row rows[] = {{L"POP3 - Email", "Players"}, {L"ICMP Ping", "Results"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node.toStdString());
    const std::string guid = GuidOf(row.plugin);
    ASSERT_FALSE(guid.empty());
    AddServer(guid.c_str(), row.plugin, 110);
    SelectPane(row.node);
    Pump();
    ReportList* list = nullptr;
    for (ReportList* candidate : dialog->GetPaneParent()->findChildren<ReportList*>())
      if (candidate->isVisible()) list = candidate;
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->columnCount(), 0);
    const int room = list->viewport()->width();
    const int used = list->header()->length();
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << used << " in " << room;
    // Still none once the rows need a vertical scroll bar.
    EXPECT_LE(used + list->verticalScrollBar()->sizeHint().width(), room) << used << " in " << room;
    // No column cut to a stub while most of the list stays empty.
    EXPECT_GE(used, room * 9 / 10) << used << " in " << room;
    for (int col = 0; col < list->columnCount(); ++col) EXPECT_GE(list->columnWidth(col), 40) << col;
  }
}

}  // namespace

}  // namespace ui_WindowInTheProgram
