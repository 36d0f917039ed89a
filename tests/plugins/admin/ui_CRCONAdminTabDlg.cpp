// The Admin pane as the user meets it: the console page, the settings page
// and the tabs between them.
#include "AdminPaneFixture.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "admin/CRCONDlg.h"
#include "admin/CRCONSettingsDlg.h"
#include "admin/StringBuffer.h"
#include "support/RegistryFault.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

QString Lines(int first, int last) {
  QString text;
  for (int i = first; i <= last; ++i) text += QStringLiteral("line %1\n").arg(i);
  return text;
}

// Reads one string value from the key. With coded set, it decodes through GetCodedStr using the
// start and step of the PluginPassword coding pair. The settings test expects a plain read of the
// stored password to throw.
std::wstring StoredText(const std::wstring& key, const wchar_t* name, bool coded = false) {
  QFRegTool reg;
  reg.OpenKey(key);
  std::wstring value;
  if (coded) {
    const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
    reg.GetCodedStr(name, value, pair.start, pair.step);
  } else {
    reg.GetStr(name, value);
  }
  return value;
}

// Reaches the console page's controls by ID and drives one command at a time through a server's
// fake connection.
class ConsolePageTest : public AdminPaneTest {
 protected:
  QPlainTextEdit* Console() { return Control<QPlainTextEdit>(1008); }
  // ID 1006 also names the line-limit field of the settings page, so this lookup is kept to the
  // console page.
  QLineEdit* CommandLine() { return PageControl<QLineEdit>(pane->ConsolePage(), 1006); }
  QPushButton* Send() { return Control<QPushButton>(1007); }
  // Clearing first makes the typed text replace whatever the line held, such as a recalled history
  // entry.
  void Type(const QString& text) {
    CommandLine()->clear();
    QTest::keyClicks(CommandLine(), text);
  }
  // Return sends the command and Finish ends it with the given reply lines, so the page is
  // unlocked again before the next Run.
  void Run(Server& server, const QString& command, const std::vector<std::wstring>& reply) {
    Type(command);
    QTest::keyClick(CommandLine(), Qt::Key_Return);
    server.Connection().Finish(reply);
  }
};

}  // namespace

TEST_F(ConsolePageTest, SendsLocksAndShowsTheRepliesOfItsOwnServer) {
  Server& shown = AddServer("srv-a");
  Server& other = AddServer("srv-b");
  ShowServer(shown);
  EXPECT_EQ(pane->Tabs()->currentIndex(), CRCONAdminTabDlg::kConsoleTab);

  Type("status");
  // While the command runs, the line holds a status text and is read-only, and Send is off, so a
  // second command cannot start.
  QTest::keyClick(CommandLine(), Qt::Key_Return);
  EXPECT_EQ(shown.Connection().sent, (std::vector<std::wstring>{L"status"}));
  EXPECT_EQ(CommandLine()->text(), "Sending Command...");
  EXPECT_TRUE(CommandLine()->isReadOnly());
  EXPECT_FALSE(Send()->isEnabled());

  // Another server's command ending leaves this one locked and its text out.
  other.session->OnResponseLine(L"not mine");
  // The other server's line goes to its own session buffer: it appears later, when that server is
  // shown, and never here.
  other.Connection().busy = true;
  other.Connection().Finish({});
  EXPECT_FALSE(Send()->isEnabled());
  EXPECT_FALSE(Console()->toPlainText().contains("not mine"));

  // The reply shows whichever tab is up.
  pane->Tabs()->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  // Finishing the shown server's command fills the console even with the settings tab up, and
  // unlocks the line: Send on, text empty, writable.
  shown.Connection().Finish({L"map: oa_dm1", L"num score ping name"});
  EXPECT_EQ(Console()->toPlainText(), "map: oa_dm1\nnum score ping name\n");
  EXPECT_TRUE(Send()->isEnabled());
  EXPECT_TRUE(CommandLine()->text().isEmpty());
  EXPECT_FALSE(CommandLine()->isReadOnly());

  // Back on a server, the console is that server's whole buffer.
  ShowServer(other);
  EXPECT_EQ(Console()->toPlainText(), "not mine\n");
  ShowServer(shown);
  EXPECT_EQ(Console()->toPlainText(), "map: oa_dm1\nnum score ping name\n");

  // A server removed while the pane still names it: nothing is touched.
  servers.remove_if([&](const Server& s) { return &s == &shown; });
  QTest::mouseClick(Send(), Qt::LeftButton);
  other.Connection().busy = true;
  other.Connection().Finish({L"later"});
  EXPECT_EQ(Console()->toPlainText(), "map: oa_dm1\nnum score ping name\n");
}

TEST_F(ConsolePageTest, KeepsTheNewestLinesWithinTheLineLimitAndTheTextCap) {
  Server& server = AddServer("srv-a");
  server.session->GetConsoleBuffer()->SetMaxLines(12);
  ShowServer(server);
  std::vector<std::wstring> reply;
  for (int i = 1; i <= 30; ++i) reply.push_back(L"line " + std::to_wstring(i));
  Run(server, "x", reply);
  EXPECT_EQ(Console()->toPlainText(), Lines(19, 30));
  Run(server, "y", {L"line 31", L"line 32"});
  EXPECT_EQ(Console()->toPlainText(), Lines(21, 32));

  // A long reply (a multi-datagram cvarlist) never pushes out the newest
  // text: the oldest lines go.
  server.session->GetConsoleBuffer()->SetMaxLines(1500);
  reply.clear();
  // Each line is its index, a colon and 999 'x', 1,002 to 1,004 characters with its newline, so
  // the reply is about 150,000 characters.
  for (int i = 0; i < 150; ++i) reply.push_back(std::to_wstring(i) + L":" + std::wstring(999, L'x'));
  Run(server, "cvarlist", reply);
  const QString text = Console()->toPlainText();
  EXPECT_LE(text.size(), CRCONDlg::kMaxConsoleChars);
  // Only whole lines are dropped: the text stays under the cap but within 1100 characters of it, a
  // little more than one line.
  EXPECT_GT(text.size(), CRCONDlg::kMaxConsoleChars - 1100);
  EXPECT_TRUE(text.endsWith(QString::fromStdWString(reply.back()) + "\n"));
  // The kept lines are the newest, in a row: if 60 lines remain they are 90 to 149, so the first
  // starts with 150 - 60 = 90.
  EXPECT_TRUE(text.startsWith(QStringLiteral("%1:").arg(150 - text.count('\n'))));
}

TEST_F(ConsolePageTest, HistoryByKeysAndMenuFillsTheLineWithoutSending) {
  Server& server = AddServer("srv-a");
  ShowServer(server);
  // Three commands with empty replies fill the history with a, b and c, c newest.
  for (const char* command : {"a", "b", "c"}) Run(server, command, {});
  auto key = [&](Qt::Key k) {
    QTest::keyClick(CommandLine(), k);
    return CommandLine()->text();
  };
  // Down steps to older entries and Up to newer ones: Up at the newest end gives an empty line,
  // and Down stops at the oldest, a.
  EXPECT_EQ(key(Qt::Key_Up), "");
  EXPECT_EQ(key(Qt::Key_Down), "c");
  EXPECT_EQ(CommandLine()->selectedText(), "c");
  EXPECT_EQ(key(Qt::Key_Down), "b");
  EXPECT_EQ(key(Qt::Key_Down), "a");
  EXPECT_EQ(key(Qt::Key_Down), "a");
  EXPECT_EQ(key(Qt::Key_Up), "b");
  EXPECT_EQ(key(Qt::Key_Up), "c");
  EXPECT_EQ(key(Qt::Key_Up), "");

  // Clicking the tool button builds the history menu, newest entry first.
  QTest::mouseClick(Control<QToolButton>(114), Qt::LeftButton);
  QMenu* menu = pane->ConsolePage()->HistoryMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "c");
  // Choosing the oldest entry only fills the line; the sent count stays at three, and Up then
  // moves from a to b, so the menu also sets the history position.
  menu->actions()[2]->trigger();
  menu->hide();
  EXPECT_EQ(CommandLine()->text(), "a");
  EXPECT_EQ(server.Connection().sent.size(), 3u);
  EXPECT_EQ(key(Qt::Key_Up), "b");
}

TEST_F(AdminPaneTest, SettingsApplyCorrectsTheLinesAndStoresThePasswordCodedOnlyWhenRemembered) {
  Server& server = AddServer("srv-a");
  ShowServer(server);
  pane->Tabs()->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  auto* page = pane->SettingsPage();
  auto* password = PageControl<QLineEdit>(page, 1005);
  auto* remember = PageControl<QCheckBox>(page, 1004);
  auto* lines = PageControl<QLineEdit>(page, 1006);
  EXPECT_EQ(lines->text(), "45");  // the session's limit
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  // Received notices are cleared so the counts below hold only those the edits cause.
  host.received.clear();

  QTest::keyClicks(password, "s3cret");
  // One enable pair for the first edit, nothing for the rest.
  EXPECT_TRUE(host.Dirty());
  EXPECT_EQ(host.received.size(), 2u);
  remember->click();
  EXPECT_EQ(host.received.size(), 2u);

  struct Row {
    const char* typed;
    const char* applied;
    int limit;
  };
  // Each row holds the typed limit, the text the field holds after Apply and the session's limit.
  // Below 12, empty included, becomes 12; above 1500, a 20-digit number included, becomes 1500.
  const Row rows[] = {{"", "12", 12}, {"5", "12", 12}, {"45", "45", 45}, {"1501", "1500", 1500},
                      {"99999999999999999999", "1500", 1500}, {"100", "100", 100}};
  for (const Row& row : rows) {
    lines->clear();
    QTest::keyClicks(lines, row.typed);
    // Apply writes the corrected text back into the field, sets the session's line limit, stores
    // the same text as BufferLength and turns Apply and Reset off.
    win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
    EXPECT_EQ(lines->text(), row.applied) << row.typed;
    EXPECT_EQ(server.session->GetConsoleBuffer()->GetMaxLines(), row.limit) << row.typed;
    EXPECT_EQ(StoredText(server.entry.settingsKey, L"BufferLength"), QString(row.applied).toStdWString());
    EXPECT_FALSE(host.applyEnabled);
    EXPECT_FALSE(host.resetEnabled);
  }
  // The password typed before the loop was applied with the first row and is stored coded with the
  // PluginPassword pair.
  EXPECT_EQ(server.session->GetPassword(), L"s3cret");
  EXPECT_EQ(StoredText(server.entry.settingsKey, L"Password", true), L"s3cret");
  EXPECT_ANY_THROW(StoredText(server.entry.settingsKey, L"Password"));  // never plain

  // Remember off: the session keeps the password for this run, the store
  // holds none.
  remember->click();
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_EQ(server.session->GetPassword(), L"s3cret");
  EXPECT_EQ(StoredText(server.entry.settingsKey, L"Password", true), L"");
  QFRegTool reg;
  reg.OpenKey(server.entry.settingsKey);
  // Starts at 7 so the check shows the read wrote 0 rather than leaving the variable alone.
  unsigned long stored = 7;
  EXPECT_EQ(reg.GetDword(L"Remember", stored), 0);
  EXPECT_EQ(stored, 0u);
}

// Settings the store did not take are told and Apply stays; the session has them.
TEST_F(AdminPaneTest, SettingsTheStoreRefusedAreToldAndApplyStays) {
  Server& server = AddServer("srv-a");
  ShowServer(server);
  pane->Tabs()->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  auto* lines = PageControl<QLineEdit>(pane->SettingsPage(), 1006);
  lines->clear();
  QTest::keyClicks(lines, "300");
  RVError::Shutdown();
  {
    // Registry writes fail only while broken is in scope; the second Apply, after it, stores 300
    // and turns Apply off.
    FailingRegistryWrites broken(registry.file());
    ASSERT_TRUE(broken.Ok());
    win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  }
  const std::wstring log = RVError::GetInstance()->GetLog();
  EXPECT_NE(log.find(L"Registry Error"), std::wstring::npos) << QString::fromStdWString(log).toStdString();
  EXPECT_NE(log.find(L"The settings could not be saved."), std::wstring::npos);
  EXPECT_EQ(server.session->GetConsoleBuffer()->GetMaxLines(), 300);
  EXPECT_TRUE(host.applyEnabled);
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_EQ(StoredText(server.entry.settingsKey, L"BufferLength"), L"300");
  EXPECT_FALSE(host.applyEnabled);
  RVError::Shutdown();
}

TEST_F(AdminPaneTest, TheCheckBoxFollowsTheUsersClicksNotTheCodesFilling) {
  Server& server = AddServer("srv-a");
  // Set before showing, so the page fills the box checked without marking itself modified.
  server.session->SetRememberPassword(true);
  ShowServer(server);
  pane->Tabs()->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  auto* remember = PageControl<QCheckBox>(pane->SettingsPage(), 1004);
  EXPECT_TRUE(remember->isChecked());
  EXPECT_FALSE(pane->SettingsPage()->IsModified());
  // Filled again from the session: no edit, no flip.
  pane->SettingsPage()->SetServer(&server.entry, ITabPage::kShown);
  // Three clicks from checked end unchecked; Apply stores what the clicks left, so the session
  // reads false.
  remember->click();
  remember->click();
  remember->click();
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  bool flag = true;
  server.session->GetRememberPassword(flag);
  EXPECT_FALSE(flag);
}

TEST_F(AdminPaneTest, ResetReloadsTheStoredValues) {
  Server& server = AddServer("srv-a");
  ShowServer(server);
  pane->Tabs()->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  auto* password = PageControl<QLineEdit>(pane->SettingsPage(), 1005);
  auto* lines = PageControl<QLineEdit>(pane->SettingsPage(), 1006);
  QTest::keyClicks(password, "typed");
  QTest::keyClicks(lines, "0");
  // Reset reloads from the store, dropping both edits; it also clears the session password and
  // leaves the page unmodified with Apply off.
  win::SendMessage(pane->GetWindow(), RVPN_RESET, 0, 0);
  // Nothing stored: no password and "12", though a new session starts with 45.
  EXPECT_EQ(password->text(), "");
  EXPECT_EQ(lines->text(), "12");
  EXPECT_EQ(server.session->GetPassword(), L"");
  EXPECT_FALSE(host.applyEnabled);
  EXPECT_FALSE(pane->SettingsPage()->IsModified());
}

TEST_F(AdminPaneTest, LeavingEditedSettingsAsksAndCancelKeepsThem) {
  Server& server = AddServer("srv-a");
  // The session's password fills the field, so the typing below appends to it: old-new.
  server.session->SetPassword(L"old");
  ShowServer(server);
  auto* tabs = pane->Tabs();
  tabs->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  auto* password = PageControl<QLineEdit>(pane->SettingsPage(), 1005);
  QTest::keyClicks(password, "-new");

  // The answer is queued before the tab change that asks the question; Cancel keeps the settings
  // tab and the edit, and the host still sees the page dirty.
  prompter->AnswerBox(win::IDCANCEL);
  tabs->setCurrentIndex(CRCONAdminTabDlg::kConsoleTab);
  ASSERT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(prompter->Questions()[0].caption, L"Unsaved Changes Detected");
  EXPECT_EQ(tabs->currentIndex(), CRCONAdminTabDlg::kSettingsTab);
  EXPECT_EQ(password->text(), "old-new");
  EXPECT_TRUE(host.Dirty());

  // No: the tab changes, the buttons go off, the edit is gone at the next showing.
  prompter->AnswerBox(win::IDNO);
  tabs->setCurrentIndex(CRCONAdminTabDlg::kConsoleTab);
  EXPECT_EQ(tabs->currentIndex(), CRCONAdminTabDlg::kConsoleTab);
  EXPECT_FALSE(host.applyEnabled);
  EXPECT_FALSE(host.resetEnabled);
  tabs->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  EXPECT_EQ(password->text(), "old");

  // Yes saves.
  QTest::keyClicks(password, "-yes");
  // Yes applies the edit before the tab changes, so the session holds old-yes.
  prompter->AnswerBox(win::IDYES);
  tabs->setCurrentIndex(CRCONAdminTabDlg::kConsoleTab);
  EXPECT_EQ(server.session->GetPassword(), L"old-yes");

  // A shown server returns to the console without a question.
  tabs->setCurrentIndex(CRCONAdminTabDlg::kSettingsTab);
  QTest::keyClicks(password, "!");
  // The prompter is cleared so the empty check shows ShowServer asked nothing, despite the unsaved
  // "!" edit.
  prompter->Clear();
  ShowServer(server);
  EXPECT_EQ(tabs->currentIndex(), CRCONAdminTabDlg::kConsoleTab);
  EXPECT_TRUE(prompter->Questions().empty());
}

TEST_F(AdminPaneTest, EnterAndEscapeNeverCloseThePaneOrItsPages) {
  Server& server = AddServer("srv-a");
  ShowServer(server);
  // The handle is kept so IsWindow can tell afterwards whether any key destroyed the pane's
  // window.
  const win::HWND window = pane->GetWindow();
  for (int tab : {CRCONAdminTabDlg::kConsoleTab, CRCONAdminTabDlg::kSettingsTab}) {
    pane->Tabs()->setCurrentIndex(tab);
    // Escape and Enter go to every line edit of each page, then Escape and Return go to the pane
    // itself.
    for (QLineEdit* edit : pane->Tabs()->currentWidget()->findChildren<QLineEdit*>())
      for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Enter}) QTest::keyClick(edit, key);
    QTest::keyClick(pane.get(), Qt::Key_Escape);
    QTest::keyClick(pane.get(), Qt::Key_Return);
  }
  EXPECT_TRUE(win::IsWindow(window));
  EXPECT_TRUE(pane->isVisible());
  EXPECT_TRUE(pane->Tabs()->currentWidget()->isVisible());
}
