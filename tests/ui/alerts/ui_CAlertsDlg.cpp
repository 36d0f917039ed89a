// The Alerts pane over a server's real settings: showing them, edits that
// enable Apply and Reset once, a refresh that leaves edits alone, choosing
// and clearing wave files, Apply into the stored settings, a count it cannot
// take refused, Reset, and a failed store reported.
#include "ui/UiEngineFixture.h"

#include "alerts/CAlertsDlg.h"
#include "support/ErrorEntries.h"
#include "support/RegistryFault.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

class AlertsPaneTest : public UiEngineTest {
 protected:
  void SetUp() override {
    UiEngineTest::SetUp();
    ClearErrorLog();
    server = NewServer(L"Frag Box", kValidGuid);
    RVSettings* s = Settings(*server);
    s->WriteLock();
    s->SetEmailUse(true);
    s->SetSoundUse(false);
    s->SetEmailNumFailuresBeforeSend(4);
    s->SetSoundServerDown(L"/home/me/sounds/down.wav");
    s->SetSoundBudJoin(L"C:\\Sounds\\buddy.wav");
    s->WriteUnlock();
    pane = std::make_unique<CAlertsDlg>(&main);
    main.widget.show();
    pane->show();
    Show(RVPN_FLAG_SHOWN);
    main.received.clear();
  }
  void TearDown() override {
    pane.reset();
    server.reset();
    UiEngineTest::TearDown();
  }
  // As the main window tells the pane its server.
  void Show(win::LPARAM flags) {
    ++main.suppression;
    win::SendMessage(pane->GetWindow(), RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), flags);
    --main.suppression;
  }
  template <typename W>
  W* Control(int id) {
    W* w = pane->findChild<W*>(RVHostPane::ControlName(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  // On the box itself: a wide check box takes clicks only on its box and text.
  static void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
  QString FileColumn(int row) { return Control<QTreeWidget>(CAlertsDlg::kEventList)->topLevelItem(row)->text(1); }
  void ClickRow(int row) {
    auto* list = Control<QTreeWidget>(CAlertsDlg::kEventList);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
  }
  int EnableOnes() const {
    int n = 0;
    for (const auto& [msg, w] : main.received)
      if (msg == RVHM_APPLYENABLE && w == 1) ++n;
    return n;
  }
  // The settings as stored: a fresh object loaded from the registry.
  RVSettings* Stored() {
    stored = new RVSettings;
    EXPECT_EQ(stored->Load(server->handle), RV_OK);
    return stored;
  }

  std::shared_ptr<MonitoredServerInfo> server;
  std::unique_ptr<CAlertsDlg> pane;
  RVSettings* stored = nullptr;
};

TEST_F(AlertsPaneTest, ShowsTheServersAlertSettings) {
  EXPECT_EQ(pane->objectName(), "dlg115");
  EXPECT_EQ(*pane->GetName(), L"Alerts");
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  EXPECT_TRUE(Control<QCheckBox>(CAlertsDlg::kEmailUse)->isChecked());
  EXPECT_FALSE(Control<QCheckBox>(CAlertsDlg::kSoundUse)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(CAlertsDlg::kFailures)->text(), "4");
  auto* list = Control<QTreeWidget>(CAlertsDlg::kEventList);
  ASSERT_EQ(list->topLevelItemCount(), 6);
  const QStringList events = {"Server Goes Down", "Server Goes Up", "Buddy Joined",
                              "Buddy Left",       "Player Joined",  "Player Left"};
  for (int row = 0; row < 6; ++row) EXPECT_EQ(list->topLevelItem(row)->text(0), events[row]);
  // Only the file name part, after a slash or a backslash.
  EXPECT_EQ(FileColumn(CAlertsDlg::kServerDown), "down.wav");
  EXPECT_EQ(FileColumn(CAlertsDlg::kBuddyJoined), "buddy.wav");
  EXPECT_EQ(FileColumn(CAlertsDlg::kServerUp), "");
  EXPECT_FALSE(Control<QPushButton>(CAlertsDlg::kBrowse)->isEnabled());
  EXPECT_FALSE(Control<QPushButton>(CAlertsDlg::kDelete)->isEnabled());
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_FALSE(pane->IsDirty());
}

TEST_F(AlertsPaneTest, EditsEnableApplyOnceAndARefreshLeavesThemAlone) {
  QLineEdit* failures = Control<QLineEdit>(CAlertsDlg::kFailures);
  failures->setText("7");
  failures->setText("12");
  EXPECT_EQ(EnableOnes(), 1);
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  // A finished refresh of the shown server reads nothing.
  Show(RVPN_FLAG_RESULTS);
  EXPECT_EQ(failures->text(), "12");
  EXPECT_TRUE(pane->IsDirty());

  // Check boxes act on clicks.
  ClickBox(Control<QCheckBox>(CAlertsDlg::kSoundUse));
  ClickBox(Control<QCheckBox>(CAlertsDlg::kEmailUse));
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_FALSE(main.applyEnabled);
  RVSettings* s = Stored();
  EXPECT_EQ(s->GetEmailNumFailuresBeforeSend(), 12);
  EXPECT_TRUE(s->GetSoundUse());
  EXPECT_FALSE(s->GetEmailUse());
  s->Release();

  // A count takes digits only: a sign or a letter was read as a number the
  // settings refuse, or as 0, without a word.
  failures->setFocus();
  failures->selectAll();
  QTest::keyClick(failures, Qt::Key_Backspace);
  QTest::keyClicks(failures, "-3x5");
  EXPECT_EQ(failures->text(), "35");
}

// A count the settings cannot take, or none, is refused as in every other
// pane: said, nothing of the pane stored, the typed text kept.
TEST_F(AlertsPaneTest, ACountThatCannotBeTakenIsRefusedAndNothingStored) {
  QLineEdit* failures = Control<QLineEdit>(CAlertsDlg::kFailures);
  RVSettings* before = Stored();
  const int storedCount = before->GetEmailNumFailuresBeforeSend();
  const bool storedSound = before->GetSoundUse();
  before->Release();
  for (const char* typed : {"99999999999", "2147483648", ""}) {
    SCOPED_TRACE(typed);
    ClearErrorLog();
    failures->setText(typed);
    ClickBox(Control<QCheckBox>(CAlertsDlg::kSoundUse));
    win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
    const std::vector<ErrorEntry> errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Settings Error");
    EXPECT_EQ(errors[0].text, L"The \"Send after\" count \"" + QString(typed).toStdWString() +
                                  L"\" was not applied: it is a whole number from 0 to 2147483647. The field keeps "
                                  L"what you typed; correct it and press Apply, or press Reset to show the stored "
                                  L"settings again.");
    EXPECT_EQ(failures->text(), typed);
    EXPECT_TRUE(pane->IsDirty());
    EXPECT_TRUE(main.applyEnabled);
    RVSettings* s = Stored();
    EXPECT_EQ(s->GetEmailNumFailuresBeforeSend(), storedCount);
    EXPECT_EQ(s->GetSoundUse(), storedSound);
    s->Release();
  }
  // The largest count is taken.
  failures->setText("2147483647");
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_FALSE(pane->IsDirty());
  RVSettings* s = Stored();
  EXPECT_EQ(s->GetEmailNumFailuresBeforeSend(), 2147483647);
  s->Release();
}

TEST_F(AlertsPaneTest, ChoosingAndClearingWaveFiles) {
  // Nothing selected: the buttons stay off.
  ClickRow(CAlertsDlg::kServerDown);
  ASSERT_TRUE(Control<QPushButton>(CAlertsDlg::kBrowse)->isEnabled());
  EXPECT_TRUE(Control<QPushButton>(CAlertsDlg::kDelete)->isEnabled());
  prompter->AnswerPath(L"/home/me/sounds/alarms/siren.wav");
  QTest::mouseClick(Control<QPushButton>(CAlertsDlg::kBrowse), Qt::LeftButton);
  ASSERT_FALSE(prompter->Questions().empty());
  EXPECT_EQ(prompter->Questions().back().text, L"Select Wave File");
  EXPECT_EQ(FileColumn(CAlertsDlg::kServerDown), "siren.wav");
  EXPECT_TRUE(main.applyEnabled);

  // Cancelling the chooser changes nothing.
  ClickRow(CAlertsDlg::kPlayerLeft);
  prompter->CancelChooser();
  QTest::mouseClick(Control<QPushButton>(CAlertsDlg::kBrowse), Qt::LeftButton);
  EXPECT_EQ(FileColumn(CAlertsDlg::kPlayerLeft), "");

  ClickRow(CAlertsDlg::kBuddyJoined);
  QTest::mouseClick(Control<QPushButton>(CAlertsDlg::kDelete), Qt::LeftButton);
  EXPECT_EQ(FileColumn(CAlertsDlg::kBuddyJoined), "");

  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  RVSettings* s = Stored();
  EXPECT_EQ(s->GetSoundServerDown(), L"/home/me/sounds/alarms/siren.wav");
  EXPECT_EQ(s->GetSoundBudJoin(), L"");
  EXPECT_EQ(s->GetSoundPlayerLeft(), L"");
  s->Release();
}

TEST_F(AlertsPaneTest, ResetRestoresTheStoredValues) {
  Control<QLineEdit>(CAlertsDlg::kFailures)->setText("9");
  ClickBox(Control<QCheckBox>(CAlertsDlg::kEmailUse));
  ClickRow(CAlertsDlg::kServerDown);
  QTest::mouseClick(Control<QPushButton>(CAlertsDlg::kDelete), Qt::LeftButton);
  win::SendMessage(pane->GetWindow(), RVPN_RESET, 0, 0);
  EXPECT_EQ(Control<QLineEdit>(CAlertsDlg::kFailures)->text(), "4");
  EXPECT_TRUE(Control<QCheckBox>(CAlertsDlg::kEmailUse)->isChecked());
  EXPECT_EQ(FileColumn(CAlertsDlg::kServerDown), "down.wav");
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_FALSE(main.resetEnabled);
  // What Reset restored is what Apply stores.
  ClickBox(Control<QCheckBox>(CAlertsDlg::kSoundUse));
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  RVSettings* s = Stored();
  EXPECT_TRUE(s->GetEmailUse());
  EXPECT_EQ(s->GetSoundServerDown(), L"/home/me/sounds/down.wav");
  s->Release();
}

TEST_F(AlertsPaneTest, AFailedStoreIsReportedAndTheEditsStay) {
  Control<QLineEdit>(CAlertsDlg::kFailures)->setText("2");
  {
    FailingRegistryWrites broken(registry.file());
    ASSERT_TRUE(broken.Ok());
    win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  }
  std::vector<ErrorEntry> errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, L"Registry Error");
  EXPECT_EQ(errors[0].text, L"The settings could not be saved.");
  EXPECT_TRUE(pane->IsDirty());
  EXPECT_TRUE(main.applyEnabled);
  // Once the store works again, Apply stores them.
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_FALSE(pane->IsDirty());
  RVSettings* s = Stored();
  EXPECT_EQ(s->GetEmailNumFailuresBeforeSend(), 2);
  s->Release();
}

}  // namespace
