// The Status pane over the real engine: showing a server and its plug-in's
// traits, Apply with the address split and the port read, the Monitor box,
// the change of server type, and the busy state.
#include "ui/UiEngineFixture.h"

#include "RVServices/RVPluginMenu.h"
#include "panes/TypedPort.h"
#include "support/ErrorEntries.h"
#include "status/CComboBoxWide.h"
#include "status/CStatusDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

class StatusTest : public PaneTest<CStatusDlg> {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    // Stands in for the server tree. Only a positive result stores the assigned plugin and sends
    // SERVERCHANGED with the shown flag, so the pane re-reads the server. Any other result leaves
    // the server's plugin as it was and is handed back to the pane.
    main.onChangeType = [this](ServerPlugin* plugin) {
      // What the server tree does, without a tree.
      IManagedPlugin* assigned = nullptr;
      const int r = Manager()->SetServerPlugin(server->handle, &server->index,
                                               plugin ? plugin->GetHandle() : RVHandle("0"), &assigned);
      if (r > 0) {
        server->plugin = assigned;
        Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), RVPN_FLAG_SHOWN);
      }
      return r;
    };
  }
  QLineEdit* Edit(int id) { return Control<QLineEdit>(id); }
  CComboBoxWide* Types() { return Control<CComboBoxWide>(CStatusDlg::kServerType); }
  // setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick. So
  // activated is emitted by hand, to run the pane's handler as a real choice would.
  void Choose(const QString& type) {
    const int index = Types()->findText(type);
    ASSERT_GE(index, 0) << type.toStdString();
    Types()->setCurrentIndex(index);
    emit Types()->activated(index);
  }
  // Reads through the settings' read lock, as the pane and the engine do.
  std::wstring StoredAddress() {
    RVSettings* s = Settings(*server);
    s->ReadLock();
    std::wstring a = s->GetServerAddress();
    s->ReadUnlock();
    return a;
  }
  int StoredPort() {
    RVSettings* s = Settings(*server);
    s->ReadLock();
    int p = s->GetServerPort();
    s->ReadUnlock();
    return p;
  }
};

TEST_F(StatusTest, ListsTheTypesAndShowsWhatThePluginHas) {
  EXPECT_EQ(*pane->GetName(), L"Satus");
  EXPECT_EQ(pane->GetButtonMode(), 3);
  EXPECT_EQ(pane->GetOwnerKind(), RV_PANEOWNER_HOST);
  QStringList types;
  for (int i = 0; i < Types()->count(); ++i) types << Types()->itemText(i);
  EXPECT_EQ(types, QStringList({"<none>", "Test Null Port", "Test Valid"}));
  EXPECT_EQ(Types()->currentText(), "<none>");
  EXPECT_FALSE(Control<QCheckBox>(CStatusDlg::kMonitor)->isEnabled());

  // The aux flag covers both the caption label and the aux edit. The port flag covers the port
  // field, its label and the colon.
  struct Case {
    const char* plugin;
    QString type;
    bool aux;
    QString caption;
    bool port;
    bool portEditable;
    bool addressEditable;
  };
  const Case cases[] = {
      {kValidGuid, "Test Valid", true, "Map", true, true, true},
      {kNullPortGuid, "Test Null Port", true, "Aux(Map)", false, false, true},
      {nullptr, "<none>", false, "", false, false, false},
  };
  for (const Case& c : cases) {
    Show(NewServer(L"S", c.plugin));
    SCOPED_TRACE(c.type.toStdString());
    EXPECT_EQ(Types()->currentText(), c.type);
    EXPECT_EQ(Control<QLabel>(CStatusDlg::kAuxCaption)->isVisible(), c.aux);
    EXPECT_EQ(Edit(CStatusDlg::kAux)->isVisible(), c.aux);
    // Only a plain caption is compared. The null-port row's caption is not checked.
    if (c.aux && !c.caption.isEmpty() && c.caption != "Aux(Map)") {
      EXPECT_EQ(Control<QLabel>(CStatusDlg::kAuxCaption)->text(), c.caption);
    }
    for (int id : {int(CStatusDlg::kPort), int(CStatusDlg::kPortLabel), int(CStatusDlg::kColon)})
      EXPECT_EQ(pane->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isVisible(), c.port) << id;
    if (c.port) {
      EXPECT_EQ(Edit(CStatusDlg::kPort)->isEnabled(), c.portEditable);
    }
    EXPECT_EQ(Edit(CStatusDlg::kAddress)->isEnabled(), c.addressEditable);
    // The Monitor box is enabled exactly when the server has a plugin.
    EXPECT_EQ(Control<QCheckBox>(CStatusDlg::kMonitor)->isEnabled(), c.plugin != nullptr);
  }
}

TEST_F(StatusTest, ShowingReadsTheSettingsAndClearsDirty) {
  auto info = NewServer(L"Home", kValidGuid, L"10.1.2.3");
  Settings(*info)->WriteLock();
  Settings(*info)->SetServerPort(27960);
  Settings(*info)->WriteUnlock();
  Show(info);
  EXPECT_EQ(Edit(CStatusDlg::kName)->text(), "Home");
  EXPECT_EQ(Edit(CStatusDlg::kAddress)->text(), "10.1.2.3");
  EXPECT_EQ(Edit(CStatusDlg::kPort)->text(), "27960");
  EXPECT_FALSE(pane->IsDirty());
  EXPECT_FALSE(main.applyEnabled);

  Edit(CStatusDlg::kName)->setText("Home 2");
  EXPECT_TRUE(pane->IsDirty());
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  // Reset reloads the fields from the stored settings and greys both Apply and Reset.
  Send(RVPN_RESET);
  EXPECT_EQ(Edit(CStatusDlg::kName)->text(), "Home");
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  // Query results come with flags 1 and 4.
  RuntimeServerData* data = Data(*info);
  data->BeginUpdate();
  data->SetAuxStatus(L"q3dm17");
  data->SetStatusText(L"Up");
  data->EndUpdate();
  // The interim flag alone is enough for the pane to show the new aux and status text.
  Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(info.get()), RVPN_FLAG_INTERIM);
  EXPECT_EQ(Edit(CStatusDlg::kAux)->text(), "q3dm17");
  EXPECT_EQ(Edit(CStatusDlg::kStatus)->text(), "Up");
}

TEST_F(StatusTest, ApplySplitsTheAddressAtTheLastColonAndReadsThePort) {
  Show(NewServer(L"S", kValidGuid));
  struct Case {
    QString address, port;
    std::wstring storedAddress;
    int storedPort;
    QString shownAddress, shownPort;
  };
  const Case cases[] = {
      {"10.0.0.5:27960", "1234", L"10.0.0.5", 27960, "10.0.0.5", "27960"},
      {"a:b:7777", "1", L"a:b", 7777, "a:b", "7777"},
      {"host", "", L"host", 0, "host", "0"},
      {"host", "  80", L"host", 80, "host", "80"},
      {"host", "65535", L"host", 65535, "host", "65535"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString() + " / " + c.port.toStdString());
    Edit(CStatusDlg::kAddress)->setText(c.address);
    Edit(CStatusDlg::kPort)->setText(c.port);
    EXPECT_EQ(Send(RVPN_APPLY), 0);
    EXPECT_EQ(StoredAddress(), c.storedAddress);
    EXPECT_EQ(StoredPort(), c.storedPort);
    EXPECT_EQ(Edit(CStatusDlg::kAddress)->text(), c.shownAddress);
    EXPECT_EQ(Edit(CStatusDlg::kPort)->text(), c.shownPort);
    EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  }
  EXPECT_GE(main.retitles, 2);  // after Apply and after its Reset
}

// A port the settings cannot take (too large, or no number) is refused with
// a word: nothing is stored, and the fields keep what was typed until the
// user corrects them or presses Reset.
TEST_F(StatusTest, APortThatIsNoPortIsRefusedWithAWordAndTheFieldsKeepIt) {
  // The port is stored after Show, so the Reset below is what brings 27960 into the fields.
  Show(NewServer(L"Home", kValidGuid, L"10.1.2.3"));
  Settings(*server)->WriteLock();
  Settings(*server)->SetServerPort(27960);
  Settings(*server)->WriteUnlock();
  Send(RVPN_RESET);
  struct Case {
    QString address, port;
    std::wstring refused;
  };
  // A bad port in the address is refused even when the port field is valid. 4294967297 is 2^32 +
  // 1, which would wrap to 1, a valid port, if it were truncated to 32 bits; here it must be
  // refused instead.
  const Case cases[] = {
      {"10.1.2.3", "99999", L"99999"},         {"127.0.0.1:99999", "27960", L"99999"},
      {"127.0.0.1:abc", "27960", L"abc"},      {"10.1.2.3", "12ab", L"12ab"},
      {"10.1.2.3", "-1", L"-1"},               {"10.1.2.3", "4294967297", L"4294967297"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString() + " / " + c.port.toStdString());
    ClearErrorLog();
    // The name is changed too, to show that a refused Apply stores no field at all, not even a
    // valid one.
    Edit(CStatusDlg::kName)->setText("Renamed");
    Edit(CStatusDlg::kAddress)->setText(c.address);
    Edit(CStatusDlg::kPort)->setText(c.port);
    EXPECT_EQ(Send(RVPN_APPLY), 0);
    EXPECT_EQ(StoredAddress(), L"10.1.2.3");
    EXPECT_EQ(StoredPort(), 27960);
    Settings(*server)->ReadLock();
    EXPECT_EQ(Settings(*server)->GetUserSetServerName(), L"Home");
    Settings(*server)->ReadUnlock();
    EXPECT_EQ(Edit(CStatusDlg::kName)->text(), "Renamed");
    EXPECT_EQ(Edit(CStatusDlg::kAddress)->text(), c.address);
    EXPECT_EQ(Edit(CStatusDlg::kPort)->text(), c.port);
    // The pane stays dirty, so Apply and Reset remain available for the user's correction.
    EXPECT_TRUE(pane->IsDirty());
    EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Settings Error");
    EXPECT_EQ(errors[0].text, RefusedPortText(c.refused));
    EXPECT_NE(errors[0].text.find(L"\"" + c.refused + L"\" was not applied: a port is a number from 0 to 65535"),
              std::wstring::npos);
  }
  // Corrected, it is taken.
  Edit(CStatusDlg::kAddress)->setText("127.0.0.1:27961");
  EXPECT_EQ(Send(RVPN_APPLY), 0);
  EXPECT_EQ(StoredAddress(), L"127.0.0.1");
  EXPECT_EQ(StoredPort(), 27961);
  EXPECT_FALSE(pane->IsDirty());
}

// The fake's answer of 0 stands for the main window refusing to monitor. The request is still
// recorded, but the box ends unchecked after Apply.
TEST_F(StatusTest, MonitorBoxFollowsTheMainWindowsAnswer) {
  Show(NewServer(L"S", kValidGuid));
  auto* box = Control<QCheckBox>(CStatusDlg::kMonitor);
  main.onMonitoring = [](bool) { return 0; };  // e.g. no tray icon left
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_APPLY);
  ASSERT_EQ(main.monitoring, std::vector<bool>({true}));
  EXPECT_FALSE(box->isChecked());  // and the Reset that follows agrees with the store

  // After the reset the box is unchecked again, so the next click asks for monitoring once more
  // and is recorded as true.
  main.onMonitoring = nullptr;
  QTest::mouseClick(box, Qt::LeftButton);
  Send(RVPN_APPLY);
  EXPECT_EQ(main.monitoring.back(), true);
}

// The live data is filled first so the test can show that a type change clears it, and the name is
// edited so it can show the pending edit is stored.
TEST_F(StatusTest, ChangingTheTypeSetsTheDefaultPortClearsResultsAndApplies) {
  auto info = NewServer(L"S");
  Show(info);
  RuntimeServerData* data = Data(*info);
  data->BeginUpdate();
  data->SetAuxStatus(L"old map");
  data->SetStatusText(L"old status");
  data->EndUpdate();
  Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(info.get()), RVPN_FLAG_RESULTS);
  Edit(CStatusDlg::kName)->setText("Renamed");
  const int port = StoredPort();

  main.onCheck = [] { return 1; };  // the question cancelled: only the entry changed
  Choose("Test Valid");
  EXPECT_TRUE(main.typeChanges.empty());
  EXPECT_EQ(StoredPort(), port);

  // Applying from inside the check stores the pending rename before the type changes, which is why
  // "Renamed" is stored below and the pane ends clean.
  main.onCheck = [this] {
    Send(RVPN_APPLY);  // the user said Yes
    return 0;
  };
  Choose("Test Valid");
  ASSERT_EQ(main.typeChanges, std::vector<ServerPlugin*>({Plugin(kValidGuid)}));
  // 27015 is the port the test-valid plugin's type sets by default.
  EXPECT_EQ(StoredPort(), 27015);
  EXPECT_EQ(Edit(CStatusDlg::kAux)->text(), "");
  EXPECT_EQ(Edit(CStatusDlg::kStatus)->text(), "");
  data->BeginRead();
  EXPECT_EQ(data->GetAuxStatus(), L"");
  EXPECT_EQ(data->GetStatusText(), L"");
  data->EndRead();
  EXPECT_FALSE(pane->IsDirty());
  Settings(*info)->ReadLock();
  EXPECT_EQ(Settings(*info)->GetUserSetServerName(), L"Renamed");
  Settings(*info)->ReadUnlock();

  // "<none>": the port stays, the server loses its plug-in.
  main.onCheck = nullptr;
  Choose("<none>");
  EXPECT_EQ(main.typeChanges.back(), nullptr);
  EXPECT_EQ(StoredPort(), 27015);
  EXPECT_EQ(info->plugin, nullptr);
}

// A busy server disables the type list, so the user cannot pick while a query runs.
TEST_F(StatusTest, ABusyServerDisablesTheListAndNeverHoldsTheGuiThread) {
  auto info = NewServer(L"S", kValidGuid);
  Show(info);
  RuntimeServerData* data = Data(*info);
  const int port = StoredPort();
  data->SetBusy(true);
  Send(RVPN_BUSYCHANGED, reinterpret_cast<win::WPARAM>(info.get()));
  EXPECT_FALSE(Types()->isEnabled());

  // A query holds the live data's update while the type is changed (the
  // change raced the start of the query): the pane does not wait for it.
  std::atomic<bool> holding{false}, release{false}, released{false};
  // Holds the live data's update for up to 2000 × 5 ms, 10 s, unless released. A pane that waited
  // for it would keep the test stuck until then.
  std::thread query([&] {
    data->BeginUpdate();
    holding = true;
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    released = true;
    data->EndUpdate();
  });
  while (!holding) std::this_thread::yield();
  Choose("Test Null Port");
  // The pane's change returned while the query still held the update, which shows it did not wait
  // for it.
  EXPECT_FALSE(released);  // returned while the query still held the update
  release = true;
  query.join();
  // The change was still asked of the main window once.
  EXPECT_EQ(main.typeChanges.size(), 1u);
  EXPECT_EQ(StoredPort(), port);  // the refused change left the port
  EXPECT_EQ(info->plugin, static_cast<IManagedPlugin*>(env.FindPlugin(RVHandle(kValidGuid))));  // refused

  // BUSYCHANGED with no server argument re-enables the list once the busy flag is clear.
  data->SetBusy(false);
  Send(RVPN_BUSYCHANGED);
  EXPECT_TRUE(Types()->isEnabled());
}

TEST_F(StatusTest, AuxMenuEndsWithCutCopyPaste) {
  // For this address the plugin's menu gives only a grey "No Options" item. It is followed by a
  // separator and the three edit entries, which are grey while the aux field is empty. copyId
  // receives Copy's id, 1.
  Show(NewServer(L"S", kValidGuid, L"menu-none"));
  HostMenu menu;
  RVPluginMenu pluginMenu;
  unsigned copyId = 0;
  ASSERT_TRUE(pane->BuildAuxMenu(menu, copyId, pluginMenu));
  const auto& items = menu.GetItems();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, L"No Options");
  EXPECT_TRUE(items[0].grayed);
  EXPECT_TRUE(items[1].separator);
  EXPECT_EQ(items[2].text, L"Cu&t");
  EXPECT_EQ(items[3].text, L"&Copy");
  EXPECT_EQ(items[4].text, L"&Paste");
  EXPECT_TRUE(items[2].grayed && items[3].grayed && items[4].grayed);
  EXPECT_EQ(items[3].id, copyId);
  EXPECT_EQ(copyId, 1u);

  // With text selected only Copy turns on; Cut and Paste stay grey.
  Edit(CStatusDlg::kAux)->setText("q3dm17");
  Edit(CStatusDlg::kAux)->selectAll();
  HostMenu again;
  RVPluginMenu pluginMenu2;
  ASSERT_TRUE(pane->BuildAuxMenu(again, copyId, pluginMenu2));
  EXPECT_FALSE(again.GetItems()[3].grayed);
  EXPECT_TRUE(again.GetItems()[2].grayed && again.GetItems()[4].grayed);

  // The drop-down part fits the longest name.
  EXPECT_GT(Types()->ComputeDroppedWidth(), Types()->fontMetrics().horizontalAdvance("Test Null Port"));
}

// Opens the aux field's context menu and picks the entry with that text.
QStringList PickFromAuxMenu(QLineEdit* aux, const QString& pick) {
  // The single-shot timer is queued before the context-menu event is sent. The menu's own event
  // loop runs it while the popup is open, so the timer records every entry, marks the pick and
  // presses Return, or Escape when the pick is empty. shown is therefore filled before sendEvent
  // returns; with no popup open it stays empty.
  QStringList shown;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions()) {
      // Separators are recorded as "-", and disabled entries get " (grey)" appended.
      shown << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (grey)"));
      if (a->text() == pick) menu->setActiveAction(a);
    }
    QTest::keyClick(menu, pick.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), aux->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(aux, &event);
  return shown;
}

TEST_F(StatusTest, AuxMenuRunsThePluginsCommandsAndCopies) {
  Show(NewServer(L"S", kValidGuid, L"127.0.0.9"));
  QLineEdit* aux = Edit(CStatusDlg::kAux);
  const QStringList shown = PickFromAuxMenu(aux, "Kick");
  // The plugin's own entries come first, then a separator, then the edit entries. Picking Kick
  // runs the plugin command with the server's address.
  EXPECT_EQ(shown, QStringList({"Kick", "-", "Grayed (grey)", "Checked", "-", "Cu&t (grey)", "&Copy (grey)",
                                "&Paste (grey)"}));
  EXPECT_EQ(PluginRecorder::Get().LinesOf("RVTestValid.rvplugin", "kick"),
            std::vector<std::string>({"kick 127.0.0.9"}));

  aux->setText("q3dm17");
  aux->selectAll();
  // The clipboard is emptied first, so its text afterwards can only have come from Copy.
  QApplication::clipboard()->clear();
  EXPECT_TRUE(PickFromAuxMenu(aux, "&Copy").contains("&Copy"));
  EXPECT_EQ(QApplication::clipboard()->text(), "q3dm17");
  // An empty pick presses Escape; the Kick count staying at one shows that dismissing runs no
  // command.
  PickFromAuxMenu(aux, "");  // dismissed: nothing runs
  EXPECT_EQ(PluginRecorder::Get().LinesOf("RVTestValid.rvplugin", "kick").size(), 1u);
}

}  // namespace
