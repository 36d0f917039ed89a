// The Software Update pane: what it shows on a first start, Apply and Reset,
// a change made elsewhere, Check Now, the check without an update address
// and with one set outside the program, and the version the check compares.
#include "RVServices/QFRegTool.h"
#include "main/MainWindowMessages.h"
#include "settings/RVAppSettings.h"
#include "support/SqlRegistryValue.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "ui/FakeMainWindow.h"
#include "update/CCheckForUpdatesDlg.h"
#include "panes/PaneWidgets.h"
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class SoftwareUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    // An address that is never asked: the pane only looks whether one is set.
    SetCheckUrl(L"http://127.0.0.1:9/version");
    RVAppSettings::DestroyInstance();
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
    pane = std::make_unique<CCheckForUpdatesDlg>(&main);
    main.widget.show();
    Show(pane.get());
  }
  void TearDown() override {
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
    pane.reset();
    SilentUpdateCheckThread::DestroyInstance();
    RVAppSettings::DestroyInstance();
  }
  // As the main window shows a pane: selected, told, enable messages ignored.
  void Show(IRVPane* shown) {
    RVPaneSelection::GetInstance()->Select(shown, nullptr);
    ++main.suppression;
    win::SendMessage(shown->GetWindow(), RVPN_SERVERCHANGED, 0, RVPN_FLAG_SHOWN);
    --main.suppression;
  }
  QCheckBox* Box() { return pane->findChild<QCheckBox*>("ctl1151"); }
  QComboBox* List() { return pane->findChild<QComboBox*>("ctl1150"); }
  void Choose(int index) {
    List()->setCurrentIndex(index);
    emit List()->activated(index);
  }
  static unsigned long Stored(const wchar_t* name) {
    QFRegTool reg;
    unsigned long value = 99;
    if (reg.OpenKey(L"SoftwareUpdate") == 0) reg.GetDword(name, value);
    return value;
  }
  static void SetCheckUrl(const std::wstring& url) {
    QFRegTool reg;
    reg.OpenKey(L"SoftwareUpdate");
    if (url.empty()) {
      reg.DeleteKey(L"CheckURL");
    } else {
      reg.AddStr(L"CheckURL", url);
    }
    reg.CloseKey();
  }
  static void ChangeElsewhere(bool enabled) {
    RVAppSettings* settings = RVAppSettings::GetInstance();
    settings->BeginEdit();
    settings->SetEnabled(enabled);
    settings->EndEdit();
  }

  TempRegistry registry;
  FakeMainWindow main;
  std::unique_ptr<CCheckForUpdatesDlg> pane;
};

TEST_F(SoftwareUpdateTest, AFirstStartShowsTheCheckOnAndMonthly) {
  EXPECT_EQ(*pane->GetName(), L"Software Update");
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  EXPECT_EQ(List()->count(), 3);
  EXPECT_EQ(List()->itemText(1), "Weekly");
  EXPECT_TRUE(Box()->isChecked());
  EXPECT_EQ(List()->currentText(), "Monthly");
  EXPECT_TRUE(List()->isEnabled());
}

TEST_F(SoftwareUpdateTest, ApplyStoresTheChoiceAndSetsTheThreadsWait) {
  Box()->click();
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_EQ(Stored(L"Enabled"), 0u);
  EXPECT_EQ(Stored(L"Interval"), 2u);  // kept
  EXPECT_EQ(SilentUpdateCheckThread::GetInstance()->GetLastInterval(), UPDATE_INTERVAL_NEVER);
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  Box()->click();
  Choose(1);
  win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0);
  EXPECT_EQ(Stored(L"Enabled"), 1u);
  EXPECT_EQ(Stored(L"Interval"), 1u);
  EXPECT_EQ(SilentUpdateCheckThread::GetInstance()->GetLastInterval(), UPDATE_INTERVAL_WEEKLY);
  win::DWORD wait = 0;
  ASSERT_TRUE(SilentUpdateCheckThread::WaitOfChoice(1, wait));
  EXPECT_EQ(wait, 604800000u);
}

TEST_F(SoftwareUpdateTest, ResetShowsTheStoredValues) {
  Choose(0);
  Box()->click();
  ASSERT_TRUE(main.applyEnabled);
  win::SendMessage(pane->GetWindow(), RVPN_RESET, 0, 0);
  EXPECT_TRUE(Box()->isChecked());
  EXPECT_EQ(List()->currentText(), "Monthly");
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
}

TEST_F(SoftwareUpdateTest, AChangeElsewhereShowsAtOnceButLeavesAnotherPanesEdits) {
  // Shown: the change is shown and the pane is clean.
  Choose(0);
  ChangeElsewhere(false);
  EXPECT_FALSE(Box()->isChecked());
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  // Another pane shown with unsaved edits: its Apply and Reset stay.
  FakeMainWindow other;
  CCheckForUpdatesDlg otherPane(&other);
  Show(&otherPane);
  main.applyEnabled = main.resetEnabled = true;
  ChangeElsewhere(true);
  EXPECT_TRUE(Box()->isChecked());
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
}

TEST_F(SoftwareUpdateTest, CheckNowAsksTheNotifyWindow) {
  std::vector<win::WPARAM> commands;
  rvtest::Handler handler = [&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (m == mainwnd::WM_SYSCOMMAND) commands.push_back(w);
    return win::DefWindowProc(h, m, w, l);
  };
  win::HWND notify = rvtest::MakeHandlerWindow(&handler);
  SilentUpdateCheckThread::GetInstance()->SetNotifyWindow(notify);
  pane->findChild<QPushButton*>("ctl1152")->click();
  EXPECT_TRUE(QtPumpUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<win::WPARAM>({mainwnd::SC_CHECKFORUPDATE}));
  EXPECT_FALSE(main.applyEnabled);
  win::DestroyWindow(notify);
}

TEST_F(SoftwareUpdateTest, WithoutAnUpdateAddressTheCheckShowsAsNotSetUp) {
  auto* note = pane->findChild<QLabel*>("ctl1153");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isHidden());

  SetCheckUrl(L"");
  win::SendMessage(pane->GetWindow(), RVPN_RESET, 0, 0);
  EXPECT_FALSE(Box()->isChecked()) << "shown as checking while nothing can be checked";
  EXPECT_FALSE(Box()->isEnabled());
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_FALSE(note->isHidden());
  EXPECT_EQ(note->text(), CCheckForUpdatesDlg::kNotSetUpText);
  // Check Now stays: it tells why nothing can be checked.
  EXPECT_TRUE(pane->findChild<QPushButton*>("ctl1152")->isEnabled());
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  // The stored choice is kept for when an address is set.
  EXPECT_TRUE(RVAppSettings::GetInstance()->IsEnabled());

  SetCheckUrl(L"https://updates.ravensight.example/version");
  ChangeElsewhere(true);  // any reload shows it
  EXPECT_TRUE(Box()->isChecked());
  EXPECT_TRUE(Box()->isEnabled());
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_TRUE(note->isHidden());
}

// The address set while the program runs, as the help's command sets it (a
// text written into the settings file with SQL), or removed: the pane offers
// the check, or shows it as not set up, as soon as it is shown again or its
// window is activated, though nothing else was reloaded. Edits not applied
// stay as they are; the note and the controls' state follow the address.
TEST_F(SoftwareUpdateTest, AnAddressSetOutsideTheProgramShowsWhenThePaneIsShownAgain) {
  auto* note = pane->findChild<QLabel*>("ctl1153");
  ASSERT_NE(note, nullptr);
  SetCheckUrl(L"");
  win::SendMessage(pane->GetWindow(), RVPN_RESET, 0, 0);
  ASSERT_FALSE(note->isHidden());
  const auto showAgain = [this] {
    pane->hide();  // another pane was shown meanwhile
    Show(pane.get());
    pane->show();
  };

  std::string error;
  ASSERT_EQ(WriteWithSql(L"SoftwareUpdate", L"CheckURL", win::REG_SZ, "'https://dl.example/ravensight/version.txt'",
                         &error),
            SQLITE_OK)
      << error;
  showAgain();
  EXPECT_TRUE(note->isHidden());
  EXPECT_TRUE(Box()->isEnabled());
  EXPECT_TRUE(Box()->isChecked()) << "the stored choice";
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  // Removed while the pane is in view: the window activated again shows it.
  SetCheckUrl(L"");
  QApplication::setActiveWindow(nullptr);
  QApplication::setActiveWindow(&main.widget);
  EXPECT_FALSE(note->isHidden());
  EXPECT_FALSE(Box()->isEnabled());
  EXPECT_FALSE(Box()->isChecked());

  // With edits not applied: they stay, and Apply and Reset with them.
  ASSERT_EQ(WriteWithSql(L"SoftwareUpdate", L"CheckURL", win::REG_SZ, "'http://127.0.0.1:9/v'"), SQLITE_OK);
  showAgain();
  Choose(1);
  ASSERT_TRUE(main.applyEnabled);
  SetCheckUrl(L"");
  showAgain();
  EXPECT_FALSE(note->isHidden());
  EXPECT_FALSE(Box()->isEnabled());
  EXPECT_FALSE(List()->isEnabled());
  EXPECT_EQ(List()->currentText(), "Weekly") << "the edit";
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  ASSERT_EQ(WriteWithSql(L"SoftwareUpdate", L"CheckURL", win::REG_SZ, "'http://127.0.0.1:9/v'"), SQLITE_OK);
  showAgain();
  EXPECT_TRUE(note->isHidden());
  EXPECT_TRUE(List()->isEnabled());
  EXPECT_EQ(List()->currentText(), "Weekly") << "the edit";
  EXPECT_TRUE(main.applyEnabled);
}

TEST(UpdateVersion, TheCheckComparesTheVersionTheProgramShows) {
  // String 109 is what the splash, the About pane and the support report show.
  const std::wstring shown = ProgramString(109);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(win::Utf8ToWide(HttpUpdateService::DefaultVersion()), shown);
  EXPECT_EQ(ProgramString(110), L"Ravensight " + shown);  // the window's title and tray tip
  // A version below the shown one is no update.
  EXPECT_FALSE(HttpUpdateService::IsNewer("3.5.5", HttpUpdateService::DefaultVersion()));
}

}  // namespace
