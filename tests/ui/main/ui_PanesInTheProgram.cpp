// The Join and Timing panes in the running program, as a user reaches them
// from the server tree: the Join pane fills the join parameters and starts
// the game client with exactly them, hiding the window when asked; the
// Timing pane's Apply queries the server at once and the next query then
// comes at the new rate; the Status pane's Apply on a monitored server's new
// port queries it there at once, and on an unmonitored one's clears what
// the panes showed of the old place; unticking Monitor closes the socket a
// monitored server's query kept. F1 opens the help at the shown pane's own section,
// for every pane, and a pane that refused what was typed keeps it when the
// user answers Yes to saving it on the way to another pane.
#include "ui/main/ProgramFixture.h"

#include "peers/A2SScript.h"
#include "peers/QuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/OpenDescriptors.h"
#include "support/ClickCheckBox.h"

#include "join/CJoinDlg.h"
#include "data/RuntimeServerData.h"
#include "join/CPropertyListCtrl.h"
#include "panes/RVTablePane.h"
#include "panes/ReportList.h"
#include "main/MainWindowMessages.h"
#include "status/CStatusDlg.h"
#include "timing/CTimingDlg.h"
#include "win/module.h"
#include "win/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_PanesInTheProgram {

namespace {

using namespace mainwnd;
using Clock = std::chrono::steady_clock;

class PanesInTheProgram : public ProgramTest {};

TEST_F(PanesInTheProgram, TheJoinPaneStartsTheClientWithExactlyItsParameters) {
  const int port = ScriptedUdpPeer::UnusedPort();
  auto server = AddServer(kEpidoteGuid, L"Arena", port);
  SelectPane("Join");
  auto* pane = dynamic_cast<CJoinDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Join));
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(pane->isVisible());
  EXPECT_EQ(dialog->Title(), L"Join");
  CPropertyListCtrl* list = pane->PropertyList();
  auto row = [&list](int id) {
    for (int r = 0; r < list->GetRowCount(); ++r)
      if (list->GetKind(r) != CPropertyListCtrl::Kind::Category && list->GetItemData(r) == id) return r;
    return -1;
  };
  auto edit = [&list, row](int id) { return qobject_cast<QLineEdit*>(list->Editor(row(id))); };
  // The plug-in's parameters: name, password and configuration file.
  ASSERT_GE(row(1), 0);
  ASSERT_GE(row(2), 0);
  ASSERT_GE(row(3), 0);
  auto* join = pane->findChild<QPushButton*>("ctl1049");
  EXPECT_FALSE(join->isEnabled());

  const std::string client = RecordArgsProgram();
  prompter->AnswerPath(std::wstring(client.begin(), client.end()));
  QTest::mouseClick(list->BrowseButton(row(-1)), Qt::LeftButton);
  EXPECT_TRUE(join->isEnabled());
  Type(edit(1), "Ann Lee");
  Type(edit(2), "pw \"x\" & y");
  Type(edit(3), "my.cfg");
  Type(edit(-2), "+set cg_fov 100");
  ClickCheckBox(pane->findChild<QCheckBox*>("ctl1133"));
  ASSERT_TRUE(MainButton(IDC_APPLY)->isEnabled());
  if (const char* file = std::getenv("RV_JOIN_PANE_PICTURE")) dialog->grab().save(file);
  QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
  EXPECT_FALSE(MainButton(IDC_APPLY)->isEnabled());

  QTest::mouseClick(join, Qt::LeftButton);
  ArgsRecord r;
  ASSERT_TRUE(WaitForArgsRecord(record, r));
  EXPECT_EQ(r.argv, (std::vector<std::string>{"rvtest_record_args", "+exec", "my.cfg", "+name", "Ann Lee",
                                              "+password", "pw \"x\" & y", "+set", "cg_fov", "100", "+connect",
                                              "127.0.0.1:" + std::to_string(port)}));
  EXPECT_EQ(std::filesystem::path(r.cwd), std::filesystem::canonical(std::filesystem::path(client).parent_path()));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(StoredShowMainDialog(), 0u);
  // Nothing but the file chooser was asked: no message box carried anything.
  EXPECT_EQ(prompter->Questions().size(), 1u);

  // The values are the server's: they come back after a restart.
  ProgramStartup::Shutdown(dialog, nullptr);
  dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
  ASSERT_TRUE(dialog);
  dialog->ShowMainWindow(true);
  ASSERT_EQ(dialog->Tree()->SelectServer(server->handle), 1);
  SelectPane("Join");
  pane = dynamic_cast<CJoinDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Join));
  list = pane->PropertyList();
  EXPECT_EQ(edit(2)->text(), "pw \"x\" & y");
  EXPECT_EQ(edit(-1)->text().toStdString(), client);
  EXPECT_TRUE(pane->findChild<QCheckBox*>("ctl1133")->isChecked());
}

TEST_F(PanesInTheProgram, TimingApplyQueriesAtOnceAndThenAtTheNewRate) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({"name=Box\nmap=dm1\nmax=8\n"}));
  auto server = AddServer(kValidGuid, L"Timed", peer.Port());
  ASSERT_EQ(dialog->SetSelectedServerMonitoring(true), 1);
  ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 1 && !IsBusy(server); }, std::chrono::seconds(20)));

  SelectPane("Timing");
  auto* pane = dynamic_cast<CTimingDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Timing));
  ASSERT_NE(pane, nullptr);
  auto* number = pane->findChild<QLineEdit*>("ctl1037");
  auto* unit = pane->findChild<QComboBox*>("ctl1072");
  EXPECT_EQ(number->text(), "2");
  EXPECT_EQ(unit->currentText(), "minute(s)");
  Type(number, "10");
  unit->setCurrentIndex(0);
  emit unit->activated(0);
  ASSERT_TRUE(MainButton(IDC_APPLY)->isEnabled());
  if (const char* file = std::getenv("RV_TIMING_PANE_PICTURE")) dialog->grab().save(file);

  const auto applied = Clock::now();
  QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
  EXPECT_EQ(SettingsOf(server.get())->GetRefreshRate(), 10);
  // At once, not two minutes after the first query.
  ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 2 && !IsBusy(server); }, std::chrono::seconds(5)));
  const auto second = Clock::now();
  EXPECT_LT(second - applied, std::chrono::seconds(5));
  // The timer was armed anew with ten seconds.
  ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 3; }, std::chrono::seconds(30)));
  const auto third = Clock::now();
  EXPECT_GE(third - second, std::chrono::milliseconds(9500));
  EXPECT_LT(third - second, std::chrono::seconds(20));
}

TEST_F(PanesInTheProgram, StatusApplyOnAMovedServerQueriesItsNewPlaceAtOnce) {
  // Idle when the port is applied, or in the middle of a query of the old
  // place (whose late answer must not stay shown).
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "query running" : "idle");
    std::atomic<bool> slow{false};
    ScriptedUdpPeer old([&slow](int, const std::string&) {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return std::vector<std::string>{"name=Old\nmap=oldmap\nmax=8\n"};
    });
    ScriptedUdpPeer moved(ScriptedUdpPeer::Always({"name=New\nmap=newmap\nmax=8\n"}));
    auto server = AddServer(kValidGuid, L"Moving", old.Port());
    auto* status = dynamic_cast<CStatusDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Status));
    ASSERT_NE(status, nullptr);
    auto* aux = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kAux));
    auto* address = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kAddress));
    auto* port = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kPort));
    // Placed and monitored as the user does it: the pane's fields and box,
    // then Apply (the fixture wrote the place behind the pane's back).
    Type(address, "127.0.0.1");
    Type(port, QString::number(old.Port()));
    ClickCheckBox(status->findChild<QCheckBox*>("ctl" + QString::number(CStatusDlg::kMonitor)));
    QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return aux->text() == "oldmap" && !IsBusy(server); }, std::chrono::seconds(20)));
    const int asked = old.RequestCount();
    if (busy) {
      slow = true;
      dialog->RefreshSelected();
      ASSERT_TRUE(PumpUntil([&] { return old.RequestCount() > asked; }, std::chrono::seconds(5)));
      ASSERT_TRUE(IsBusy(server));
    }

    Type(port, QString::number(moved.Port()));
    QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
    EXPECT_EQ(SettingsOf(server.get())->GetServerPort(), moved.Port());
    EXPECT_EQ(aux->text(), "");
    // Long before the two minutes of the next refresh.
    ASSERT_TRUE(PumpUntil([&] { return aux->text() == "newmap" && !IsBusy(server); }, std::chrono::seconds(10)))
        << aux->text().toStdString();
    EXPECT_EQ(moved.RequestCount(), 1);

    // And back: the old server is shown again at once.
    slow = false;
    Type(port, QString::number(old.Port()));
    QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return aux->text() == "oldmap" && !IsBusy(server); }, std::chrono::seconds(10)));
    EXPECT_EQ(moved.RequestCount(), 1);
    ClickCheckBox(status->findChild<QCheckBox*>("ctl" + QString::number(CStatusDlg::kMonitor)));
    QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
  }
}

TEST_F(PanesInTheProgram, StatusApplyOnAMovedUnmonitoredServerClearsWhatItShowed) {
  // Idle when the port is applied, or in the middle of an Update of the old
  // place (whose late answer must not be shown either).
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "query running" : "idle");
    std::atomic<bool> slow{false};
    ScriptedUdpPeer old([&slow](int, const std::string&) {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return std::vector<std::string>{"name=Old\nmap=oldmap\nmax=8\nplayer=Ann\t3\nplayer=Bob\t1\nrule=fraglimit\t20\n"};
    });
    ScriptedUdpPeer moved(ScriptedUdpPeer::Always({"name=New\nmap=newmap\nmax=4\n"}));
    auto server = AddServer(kValidGuid, L"Moving", old.Port());
    auto* status = dynamic_cast<CStatusDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Status));
    ASSERT_NE(status, nullptr);
    auto* aux = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kAux));
    auto* text = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kStatus));
    auto* port = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kPort));
    slow = busy;
    QTest::mouseClick(MainButton(IDC_UPDATE), Qt::LeftButton);
    if (busy) {
      ASSERT_TRUE(PumpUntil([&] { return old.RequestCount() == 1; }, std::chrono::seconds(10)));
      ASSERT_TRUE(IsBusy(server));
    } else {
      ASSERT_TRUE(PumpUntil([&] { return aux->text() == "oldmap" && !IsBusy(server); }, std::chrono::seconds(20)));
      ASSERT_EQ(text->text(), "Server is up");
    }

    Type(port, QString::number(moved.Port()));
    QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
    EXPECT_EQ(SettingsOf(server.get())->GetServerPort(), moved.Port());
    EXPECT_EQ(aux->text(), "");
    ASSERT_TRUE(PumpUntil([&] { return !IsBusy(server); }, std::chrono::seconds(20)));
    Pump();
    EXPECT_EQ(aux->text(), "");
    EXPECT_EQ(text->text(), "");
    RuntimeServerData* data = DataOf(server.get());
    data->BeginRead();
    EXPECT_EQ(data->GetServerName(), L"");
    EXPECT_EQ(data->GetAuxStatus(), L"");
    EXPECT_EQ(data->GetStatusText(), L"");
    EXPECT_EQ(data->GetNumUsers(), 0);
    EXPECT_EQ(data->GetMaxUsers(), 0);
    data->EndRead();
    // The Players and Rules panes are empty, their columns kept.
    for (const auto& [title, kind] : {std::pair{"Players", HostPaneKind::Users}, std::pair{"Rules", HostPaneKind::List}}) {
      SCOPED_TRACE(title);
      SelectPane(title);
      auto* pane = dynamic_cast<RVTablePane*>(dialog->Tree()->Panes().Get(kind));
      ASSERT_NE(pane, nullptr);
      ASSERT_TRUE(pane->isVisible());
      EXPECT_EQ(pane->List()->topLevelItemCount(), 0);
      EXPECT_EQ(pane->List()->columnCount(), 2);
    }
    // Nothing was asked of the new place until Update, which shows it.
    EXPECT_EQ(moved.RequestCount(), 0);
    ASSERT_EQ(dialog->Tree()->SelectServer(server->handle), 1);
    Pump();
    QTest::mouseClick(MainButton(IDC_UPDATE), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return aux->text() == "newmap" && !IsBusy(server); }, std::chrono::seconds(20)));
    EXPECT_EQ(moved.RequestCount(), 1);
  }
}

class MonitorInTheProgram : public PanesInTheProgram {
 protected:
  void SetUp() override {
    // A Source server's plug-in, of the Half-Life family, beside the Quake 3 one.
    std::filesystem::copy_file(std::filesystem::path(BinDir()) / "plugins" / "Agate.rvplugin",
                               plugins.Path() / "Agate.rvplugin");
    PanesInTheProgram::SetUp();
  }
  static constexpr const char* kAgateGuid = "DC9E0B65-5596-4bc8-97FF-07115104EEA2";
};

// A monitored server's query keeps its socket for the next one; unticking
// Monitor (and Apply) closes it at once, not at the server's next query, its
// removal or the quit. Ticked again, the server is queried with a new one.
TEST_F(MonitorInTheProgram, UntickingMonitorClosesTheKeptSocketAtOnce) {
  ScriptedUdpPeer quake(ScriptedUdpPeer::Always(
      {QuakeScript::Reply(QuakeScript::Dialect::Quake3, {{"sv_hostname", "Arena"}, {"sv_maxclients", "8"}}, {})}));
  A2SScript::SourceServer box;
  box.info = A2SScript::Info({});
  box.players = A2SScript::Players({{0, "Ann", 3, 10.0f}});
  box.rules = A2SScript::RulesReply({{"mp_timelimit", "20"}});
  ScriptedUdpPeer source(A2SScript::Serve(box));
  const struct {
    const char* guid;
    ScriptedUdpPeer& peer;
    const char* status;
  } cases[] = {{kEpidoteGuid, quake, "0/8 players on Arena"}, {kAgateGuid, source, "1/16 players on Source Box"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guid);
    auto server = AddServer(c.guid, L"Kept", c.peer.Port());
    auto* status = dynamic_cast<CStatusDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Status));
    ASSERT_NE(status, nullptr);
    auto* monitor = status->findChild<QCheckBox*>("ctl" + QString::number(CStatusDlg::kMonitor));
    auto* text = status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kStatus));
    Type(status->findChild<QLineEdit*>("ctl" + QString::number(CStatusDlg::kPort)), QString::number(c.peer.Port()));
    const int before = OpenDescriptors();

    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first ticked" : "ticked again");
      const int asked = c.peer.RequestCount();
      text->clear();
      ClickCheckBox(monitor);
      ASSERT_TRUE(monitor->isChecked());
      QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
      ASSERT_TRUE(PumpUntil([&] { return c.peer.RequestCount() > asked && !IsBusy(server) && !text->text().isEmpty(); },
                            std::chrono::seconds(20)))
          << c.peer.RequestCount() << " " << IsBusy(server) << " " << text->text().toStdString();
      EXPECT_EQ(text->text(), c.status);
      EXPECT_EQ(OpenDescriptors(), before + 1) << "kept for the next query";

      ClickCheckBox(monitor);
      ASSERT_FALSE(monitor->isChecked());
      QTest::mouseClick(MainButton(IDC_APPLY), Qt::LeftButton);
      EXPECT_FALSE(SettingsOf(server.get())->IsMonitoring());
      EXPECT_TRUE(PumpUntil([&] { return OpenDescriptors() == before; }, std::chrono::seconds(10)))
          << OpenDescriptors() - before << " left open";
    }
  }
}

TEST_F(PanesInTheProgram, F1OpensTheHelpAtTheShownPanesSection) {
  AddServer(kEpidoteGuid, L"Arena", ScriptedUdpPeer::UnusedPort());
  AddServer(kValidGuid, L"Box", ScriptedUdpPeer::UnusedPort());
  const std::string page = win::WideToUtf8(win::GetProgramFolder()) + "/help/index.html";
  std::ifstream in(page);
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(html.empty()) << page;
  setenv("RAVENSIGHT_OPENER", RecordArgsProgram().c_str(), 1);

  // F1 on the node shown now: the section's id, checked against the page.
  std::set<std::string> sections;
  std::map<std::string, std::string> sectionOfNode;
  auto sectionOfF1 = [&](const QString& node) {
    SCOPED_TRACE(node.toStdString());
    dialog->activateWindow();
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    ArgsRecord args;
    EXPECT_TRUE(WaitForArgsRecord(record, args));
    if (args.argv.size() != 2) {
      ADD_FAILURE() << "no URL";
      return;
    }
    const QUrl url(QString::fromStdString(args.argv[1]));
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_EQ(url.toLocalFile().toStdString(), page);
    const std::string section = url.fragment().toStdString();
    EXPECT_FALSE(section.empty()) << args.argv[1];
    EXPECT_NE(html.find("id=\"" + section + "\""), std::string::npos) << "no section " << section << " in the page";
    sections.insert(section);
    sectionOfNode[node.toStdString()] = section;
  };
  QTreeWidget* servers = dialog->Tree()->ServerTree();
  int panes = 0;
  for (int i = 0; i < servers->topLevelItemCount(); ++i) {
    QTreeWidgetItem* server = servers->topLevelItem(i);
    servers->setCurrentItem(server);
    Pump();
    sectionOfF1(server->text(0));
    for (int j = 0; j < server->childCount(); ++j, ++panes) {
      servers->setCurrentItem(server->child(j));
      Pump();
      sectionOfF1(server->text(0) + " / " + server->child(j)->text(0));
    }
  }
  dialog->Tree()->ShowAboutPage();
  Pump();
  QTreeWidget* settings = dialog->Tree()->SettingsTree();
  for (int i = 0; i < settings->topLevelItemCount(); ++i, ++panes) {
    settings->setCurrentItem(settings->topLevelItem(i));
    Pump();
    sectionOfF1(settings->topLevelItem(i)->text(0));
  }
  unsetenv("RAVENSIGHT_OPENER");
  EXPECT_GE(panes, 20);
  // Each kind of pane was met: the server's own, a plug-in's, the settings'.
  for (const char* id : {"status", "players", "join", "timing", "alerts", "iconsettings", "web", "console",
                         "about", "support", "update", "email", "importexport"})
    EXPECT_TRUE(sections.count(id)) << id;
  // The remote console's pane is told in its own section, not in the list of the plug-ins' panes.
  EXPECT_EQ(sectionOfNode["Arena / Admin"], "console");
  EXPECT_TRUE(prompter->Questions().empty());
}

// Answering Yes to save a pane's changes on the way to another pane: a port
// the pane refuses is told, and the user stays with what was typed.
TEST_F(PanesInTheProgram, LeavingAPaneThatRefusedItsValuesKeepsThem) {
  // Selected as made: the server's node, which shows its Status pane.
  auto server = AddServer(kValidGuid, L"Box", 27960);
  auto* status = dynamic_cast<CStatusDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Status));
  ASSERT_NE(status, nullptr);
  auto* port = status->findChild<QLineEdit*>("ctl1010");
  Type(port, "99999");
  prompter->AnswerBox(win::IDYES);
  SelectPane("Timing");
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetPane(), status);
  EXPECT_EQ(port->text(), "99999");
  EXPECT_EQ(SettingsOf(server.get())->GetServerPort(), 27960);
  EXPECT_TRUE(MainButton(IDC_APPLY)->isEnabled());
  // Corrected, the same way on goes.
  Type(port, "27961");
  prompter->AnswerBox(win::IDYES);
  SelectPane("Timing");
  EXPECT_NE(RVPaneSelection::GetInstance()->GetPane(), status);
  EXPECT_EQ(SettingsOf(server.get())->GetServerPort(), 27961);
}

}  // namespace

}  // namespace ui_PanesInTheProgram
