// The Software Update pane: what it shows on a first start, Apply and Reset,
// a change made elsewhere, and Check Now.
#include "RVServices/QFRegTool.h"
#include "main/MainWindowMessages.h"
#include "settings/RVAppSettings.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "ui/FakeMainWindow.h"
#include "update/CCheckForUpdatesDlg.h"
#include "update/SilentUpdateCheckThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class SoftwareUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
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

}  // namespace
