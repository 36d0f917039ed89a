// The Icon Settings pane over the real engine: the icon list from the icon
// folder, which entry a stored file selects, the two number fields' ranges
// as they are typed, the Always box, and Apply.
#include "ui/UiEngineFixture.h"

#include "RVServices/RVError.h"
#include "icons/CIconSettingsDlg.h"
#include "icons/MultipleIconManager.h"
#include "support/TempDir.h"
#include "win/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>

#include <filesystem>
#include <fstream>

namespace {

// Fixture that builds an icons folder in a temporary program folder, points the icon manager at
// it, and builds the Icon Settings pane in SetUp. Show() gives the pane a server.
class IconSettingsTest : public UiEngineTest {
 protected:
  void SetUp() override {
    UiEngineTest::SetUp();
    // Shutdown drops the error instance, so Errors() afterwards holds only what was logged from
    // this point on.
    RVError::Shutdown();
    std::filesystem::create_directories(programFolder.Path() / "icons");
    // Three .rvi files and one .txt file, each with the same one-line content. Only the .rvi files
    // are expected to appear in the list.
    for (const char* name : {"Default.rvi", "Classic2.rvi", "Classic.rvi", "notes.txt"})
      std::ofstream(programFolder.Path() / "icons" / name) << "v3.0\n";
    // The manager instance is destroyed first so that the new one reads this test's folder.
    MultipleIconManager::DestroyInstance();
    MultipleIconManager::CreateInstance(win::Utf8ToWide(programFolder.Path().string()));
    env.pool = {2226, 2224};
    pane = std::make_unique<CIconSettingsDlg>(&main);
    main.widget.show();
    pane->show();
  }
  void TearDown() override {
    // The pane and server are released before the icon manager they use is destroyed.
    pane.reset();
    server.reset();
    MultipleIconManager::DestroyInstance();
    RVError::Shutdown();
    UiEngineTest::TearDown();
  }
  void Show(std::shared_ptr<MonitoredServerInfo> info) {
    server = std::move(info);
    // The selection names the server before RVPN_SERVERCHANGED arrives, which carries the server's
    // pointer as WPARAM together with RVPN_FLAG_SHOWN.
    RVPaneSelection::GetInstance()->Select(pane.get(), server);
    ++main.suppression;
    Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), RVPN_FLAG_SHOWN);
    --main.suppression;
  }
  win::LRESULT Send(win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0) {
    return win::SendMessage(pane->GetWindow(), msg, w, l);
  }
  template <typename W>
  W* Control(int id) {
    W* w = pane->findChild<W*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  QLineEdit* Above() { return Control<QLineEdit>(CIconSettingsDlg::kAboveNum); }
  QLineEdit* Below() { return Control<QLineEdit>(CIconSettingsDlg::kBelowNum); }
  QComboBox* Icons() { return Control<QComboBox>(CIconSettingsDlg::kIconList); }
  // Writes the icon file under the write lock. A following RVPN_RESET makes the pane read it.
  void StoreIcon(const std::wstring& file) {
    Settings(*server)->WriteLock();
    Settings(*server)->SetIconPlugin(file);
    Settings(*server)->WriteUnlock();
  }
  std::wstring Errors() { return RVError::GetInstance()->GetLog(); }

  TempDir programFolder{"rvicons"};
  std::unique_ptr<CIconSettingsDlg> pane;
  std::shared_ptr<MonitoredServerInfo> server;
};

TEST_F(IconSettingsTest, TraitsAndTheIconFilesOfTheFolder) {
  EXPECT_EQ(*pane->GetName(), L"Icon Settings");
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_FALSE(pane->IsResizable());
  EXPECT_EQ(pane->GetOwnerKind(), RV_PANEOWNER_HOST);
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  QStringList names;
  for (int i = 0; i < Icons()->count(); ++i) names << Icons()->itemText(i);
  // The list holds names without their extension, sorted, with notes.txt left out. "Classic" sorts
  // before "Classic2".
  EXPECT_EQ(names, QStringList({"Classic", "Classic2", "Default"}));
  // With no server shown, the first entry is selected.
  EXPECT_EQ(Icons()->currentIndex(), 0);
}

TEST_F(IconSettingsTest, TheStoredFileSelectsItsOwnEntryFirst) {
  Show(NewServer(L"S", kValidGuid));
  struct Case {
    std::wstring stored;
    QString selected;
  } cases[] = {
      {L"Classic.rvi", "Classic"},    // the exact entry, not Classic2 that begins with it
      {L"classic2.RVI", "Classic2"},  // letter case ignored
      {L"Def.rvi", "Default"},        // no exact entry: the first that begins with it
      {L"Class.rvi", "Classic2"},     // ... searched from the second entry on
      {L"Gone.rvi", "Classic2"},      // none: the selection stays
      {L"", "Classic"},               // the default icon: the first entry
  };
  // The cases run in order and each builds on the previous one. "Gone.rvi" matches nothing, so the
  // selection stays on Classic2 from the case before it, while IconFile still reports "Gone.rvi"
  // as stored.
  for (const Case& c : cases) {
    StoreIcon(c.stored);
    Send(RVPN_RESET);
    EXPECT_EQ(Icons()->currentText(), c.selected) << c.stored;
    EXPECT_EQ(pane->IconFile(), c.stored);
  }
  // Loading values through Reset is not an edit.
  EXPECT_FALSE(main.applyEnabled);

  // Choosing an entry stores its file.
  const int classic = Icons()->findText("Classic");
  Icons()->setCurrentIndex(classic);
  // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
  // signal is emitted here to act as that choice.
  emit Icons()->activated(classic);
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  Send(RVPN_APPLY);
  Settings(*server)->ReadLock();
  // The chosen entry "Classic" is stored as its file name "Classic.rvi".
  EXPECT_EQ(Settings(*server)->GetIconPlugin(), L"Classic.rvi");
  Settings(*server)->ReadUnlock();
  EXPECT_FALSE(main.applyEnabled);
}

TEST_F(IconSettingsTest, NumbersOutOfRangeAreRefusedAsTheyAreTyped) {
  Show(NewServer(L"S", kValidGuid));
  ASSERT_EQ(Above()->text(), "0");
  struct Case {
    bool above;
    QString typed;
    bool accepted;
  } cases[] = {
      {true, "9998", true},        {true, "9999", false},  {true, "0", true},
      {true, "4294967296", false},  // would read as 0 if it wrapped
      {true, "", true},            {false, "9999", true},  {false, "0", false},
      {false, "10000", false},     {false, "1", true},     {false, "", true},
      {false, "99999999999999999999999", false},
  };
  // Each field keeps its last accepted text, so "before" carries over between cases. After "9998"
  // is accepted in Above, the refused "9999" restores "9998". Above accepts values from 0 to 9998;
  // Below accepts values from 1 to 9999; an empty field is accepted while typing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    QLineEdit* field = c.above ? Above() : Below();
    const QString before = field->text();
    RVError::Shutdown();
    field->setText(c.typed);
    if (c.accepted) {
      EXPECT_EQ(field->text(), c.typed);
      EXPECT_EQ(Errors(), L"");
    } else {
      EXPECT_EQ(field->text(), before) << "the last accepted text comes back";
      const std::wstring text = c.above ? CIconSettingsDlg::kAboveRange : CIconSettingsDlg::kBelowRange;
      EXPECT_NE(Errors().find(L"Icon Settings Error"), std::wstring::npos);
      EXPECT_NE(Errors().find(text), std::wstring::npos) << win::WideToUtf8(Errors());
    }
  }
  EXPECT_EQ(std::wstring(CIconSettingsDlg::kAboveRange), L"This item must be a positive number less than 9,998.");
  EXPECT_EQ(std::wstring(CIconSettingsDlg::kBelowRange), L"This item must be a greater than 0 and less than 9,999.");

  // An emptied field shows its least value when it loses the focus.
  for (QLineEdit* field : {Above(), Below()}) {
    field->setText("");
    QFocusEvent out(QEvent::FocusOut);
    // FocusOut is sent directly, without giving the field focus first, and fills in the least
    // value.
    QApplication::sendEvent(field, &out);
  }
  EXPECT_EQ(Above()->text(), "0");
  EXPECT_EQ(Below()->text(), "1");
}

TEST_F(IconSettingsTest, AlwaysGreysTheConditionsAndApplyStoresEverything) {
  auto info = NewServer(L"S", kValidGuid);
  ASSERT_EQ(Manager()->StartMonitoring(info->handle, &info->index), RV_OK);
  Show(info);
  auto* always = Control<QCheckBox>(CIconSettingsDlg::kAlways);
  const int conditions[] = {CIconSettingsDlg::kUp,       CIconSettingsDlg::kDown,     CIconSettingsDlg::kAbove,
                            CIconSettingsDlg::kAboveNum, CIconSettingsDlg::kBelow,    CIconSettingsDlg::kBelowNum,
                            CIconSettingsDlg::kBuddy,    CIconSettingsDlg::kDisplayWhen};
  // Always is on at first: the conditions are greyed until it goes off.
  ASSERT_TRUE(always->isChecked());
  // On the first pass, Always goes off with nothing else set and the conditions become enabled. On
  // the second pass, Up, Above, Buddy and both numbers are set while enabled, then Always goes on
  // and greys them.
  for (bool on : {false, true}) {
    if (on) {
      for (int id : {CIconSettingsDlg::kUp, CIconSettingsDlg::kAbove, CIconSettingsDlg::kBuddy})
        Control<QCheckBox>(id)->click();
      Above()->setText("12");
      Below()->setText("40");
    }
    always->click();
    EXPECT_EQ(always->isChecked(), on);
    for (int id : conditions)
      EXPECT_EQ(pane->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled(), !on) << id;
  }
  const int classic2 = Icons()->findText("Classic2");
  Icons()->setCurrentIndex(classic2);
  emit Icons()->activated(classic2);

  // Cleared so that env.Lines counts only what this Apply produced.
  env.log.clear();
  Send(RVPN_APPLY);
  RVSettings* s = Settings(*info);
  s->ReadLock();
  EXPECT_TRUE(s->GetIconDisplayAlways());
  EXPECT_TRUE(s->GetIconDisplayUp());
  EXPECT_TRUE(s->GetIconDisplayAbove());
  EXPECT_TRUE(s->GetIconDisplayBuddies());
  EXPECT_FALSE(s->GetIconDisplayDown());
  EXPECT_FALSE(s->GetIconDisplayBelow());
  EXPECT_EQ(s->GetIconDisplayAboveNum(), 12);  // written even while greyed
  EXPECT_EQ(s->GetIconDisplayBelowNum(), 40);
  EXPECT_EQ(s->GetIconPlugin(), L"Classic2.rvi");
  s->ReadUnlock();
  // The engine took the new icon for the monitored server's tray icon; while
  // its first ping still holds the live data, at that ping's end (Apply must
  // not wait for a query).
  if (Data(*info)->IsBusy()) {
    EXPECT_TRUE(env.Lines("icon-file").empty());
    ASSERT_EQ(Manager()->OnPingDone(info->handle, &info->index), RV_OK);
  }
  // Exactly one icon-file line, naming the newly chosen file.
  EXPECT_EQ(env.Lines("icon-file"), std::vector<std::string>({"icon-file Classic2.rvi"}));
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  // Saved: a fresh settings object reads the same.
  auto* fresh = new RVSettings;
  ASSERT_EQ(fresh->Load(info->handle), RV_OK);
  fresh->ReadLock();
  EXPECT_EQ(fresh->GetIconDisplayAboveNum(), 12);
  EXPECT_EQ(fresh->GetIconPlugin(), L"Classic2.rvi");
  fresh->ReadUnlock();
  fresh->Release();
}

TEST_F(IconSettingsTest, AnEmptyLessThanFieldAppliedByKeyboardIsRefused) {
  Show(NewServer(L"S", kValidGuid));
  Above()->setText("5");
  Below()->setText("");  // still focused: nothing has filled it in
  RVError::Shutdown();
  // Apply is sent as a message while the emptied field has had no FocusOut, so it is refused with
  // the Below range text.
  Send(RVPN_APPLY);
  EXPECT_NE(Errors().find(L"Icon Settings Error"), std::wstring::npos);
  EXPECT_NE(Errors().find(CIconSettingsDlg::kBelowRange), std::wstring::npos) << win::WideToUtf8(Errors());
  EXPECT_EQ(Below()->text(), "") << "the field keeps what was typed";
  RVSettings* s = Settings(*server);
  s->ReadLock();
  // The refused Apply left the stored Below value nonzero, unlike the empty field.
  EXPECT_NE(s->GetIconDisplayBelowNum(), 0);
  EXPECT_NE(s->GetIconDisplayAboveNum(), 5) << "nothing of the refused Apply is stored";
  s->ReadUnlock();
  // Apply stays enabled, so the corrected values can be applied without typing them again.
  EXPECT_TRUE(main.applyEnabled);

  // Corrected, the same Apply goes through.
  Below()->setText("7");
  RVError::Shutdown();
  // The same Apply now succeeds, and both numbers are stored together.
  Send(RVPN_APPLY);
  EXPECT_EQ(Errors(), L"");
  s->ReadLock();
  EXPECT_EQ(s->GetIconDisplayBelowNum(), 7);
  EXPECT_EQ(s->GetIconDisplayAboveNum(), 5);
  s->ReadUnlock();
}

}  // namespace
