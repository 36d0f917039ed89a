// The POP3 plug-in's login pane against a server record in the plug-in's
// map, its account and the settings store.
#include "mail/CSettingsDlg.h"

#include "plugins/framework/PluginHostRecorder.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/RegistryFault.h"
#include "support/TempRegistry.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVError.h"
#include "win/window.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using mail::CSettingsDlg;
using mail::MailboxAccount;
using mail::MailboxLogin;

namespace {

// The fixture puts a server entry, wired to fake settings, fake data and the account, into the
// server map so the pane can find it by handle. The pane sits in a shown widget so key and mouse
// clicks reach it.
class LoginPaneTest : public ::testing::Test {
 protected:
  LoginPaneTest() : entry(RVHandle("mailbox-1"), L"Servers\\mailbox-1\\B32E02E1-2F94-11d5-9614-0040333C2E7E") {
    entry.settings = &settings;
    entry.data = &data;
    entry.session = &account;
    GetServerMap().Insert(entry.handle, &entry);
    pane.setParent(&area, Qt::Widget);
    area.show();
    pane.show();
  }
  // The entry is a member, so it is taken out of the map before it is destroyed.
  ~LoginPaneTest() override { GetServerMap().Erase(entry.handle); }

  // RVPN_SHOWSERVER carries the entry's address and the flags. kLoadSettings makes the pane read
  // the account's login, while 0 leaves its controls as they are.
  void Show(win::LPARAM flags = CSettingsDlg::kLoadSettings) {
    win::SendMessage(pane.GetWindow(), RVPN_SHOWSERVER, reinterpret_cast<win::WPARAM>(&entry), flags);
  }
  void Send(win::UINT message) { win::SendMessage(pane.GetWindow(), message, 0, 0); }
  QLineEdit* Edit(int id) { return pane.findChild<QLineEdit*>(CSettingsDlg::ControlName(id)); }
  QCheckBox* Remember() { return pane.findChild<QCheckBox*>(CSettingsDlg::ControlName(CSettingsDlg::kRememberBox)); }
  // The edit is cleared first, so the typed text replaces what the pane showed.
  void Type(int id, const QString& text) {
    Edit(id)->clear();
    QTest::keyClicks(Edit(id), text);
  }

  // Members are built in this order. The account needs settings and data before it, and the pane,
  // built last with the recorder's window, is destroyed first.
  TempRegistry registry;
  FakeServerSettings settings;
  FakeServerData data;
  MailboxAccount account{&settings, &data};
  RVPluginServerStruct entry;
  PluginHostRecorder host;
  QWidget area;
  CSettingsDlg pane{host.hwnd};
};

}  // namespace

TEST_F(LoginPaneTest, ShowsTheAccountsLoginAndEnablesApplyOnceForTheUsersEdits) {
  EXPECT_EQ(*pane.GetName(), L"Login Info");
  EXPECT_EQ(pane.GetButtonMode(), 2);
  EXPECT_TRUE(pane.IsResizable());
  account.SetLogin({L"al", L"secret", true});
  Show();
  EXPECT_EQ(Edit(CSettingsDlg::kUserEdit)->text(), "al");
  EXPECT_EQ(Edit(CSettingsDlg::kPasswordEdit)->text(), "secret");
  EXPECT_EQ(Edit(CSettingsDlg::kPasswordEdit)->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(Remember()->isChecked());
  // Filling the controls is no edit.
  EXPECT_TRUE(host.received.empty());

  // Each keystroke edit reaches the host, giving two messages for the two edits.
  QTest::keyClicks(Edit(CSettingsDlg::kUserEdit), "x");
  QTest::keyClicks(Edit(CSettingsDlg::kPasswordEdit), "y");
  EXPECT_TRUE(host.Dirty());
  EXPECT_EQ(host.received.size(), 2u);

  // Without the settings flag the pane keeps what it shows.
  account.SetLogin({L"other", L"", false});
  Show(0);
  EXPECT_EQ(Edit(CSettingsDlg::kUserEdit)->text(), "alx");
}

// Apply without Remember gives the account the typed login but writes nothing to the store. Reset
// then reads the empty stored login back.
TEST_F(LoginPaneTest, ApplyWithoutRememberStoresNothingYetTheChecksUseTheLoginUntilReset) {
  Show();
  Type(CSettingsDlg::kUserEdit, "bob");
  Type(CSettingsDlg::kPasswordEdit, "pw");
  Send(RVPN_APPLY);
  EXPECT_FALSE(host.applyEnabled);
  const MailboxLogin used = account.GetLogin();
  EXPECT_EQ(used.user, L"bob");
  EXPECT_EQ(used.password, L"pw");
  EXPECT_FALSE(used.remember);
  const MailboxLogin stored = MailboxAccount::ReadStored(entry.settingsKey);
  EXPECT_EQ(stored.user, L"");
  EXPECT_EQ(stored.password, L"");
  EXPECT_FALSE(stored.remember);

  // Reset brings the stored (empty) login back, into the account too.
  Send(RVPN_RESET);
  EXPECT_EQ(Edit(CSettingsDlg::kUserEdit)->text(), "");
  EXPECT_EQ(account.GetLogin().user, L"");
  EXPECT_FALSE(host.resetEnabled);
}

TEST_F(LoginPaneTest, ARememberedLoginIsStoredCodedAndSurvivesReset) {
  Show();
  Type(CSettingsDlg::kUserEdit, "carol");
  Type(CSettingsDlg::kPasswordEdit, "s3cret");
  // The click at x = 5, half-way down, lands on the box rather than its label.
  QTest::mouseClick(Remember(), Qt::LeftButton, {}, QPoint(5, Remember()->height() / 2));
  ASSERT_TRUE(Remember()->isChecked());
  Send(RVPN_APPLY);
  const MailboxLogin stored = MailboxAccount::ReadStored(entry.settingsKey);
  EXPECT_EQ(stored.user, L"carol");
  EXPECT_EQ(stored.password, L"s3cret");
  EXPECT_TRUE(stored.remember);

  Type(CSettingsDlg::kUserEdit, "typo");
  Send(RVPN_RESET);
  EXPECT_EQ(Edit(CSettingsDlg::kUserEdit)->text(), "carol");
  EXPECT_EQ(account.GetLogin().password, L"s3cret");

  // A server removed from the map is never touched again.
  GetServerMap().Erase(entry.handle);
  Type(CSettingsDlg::kUserEdit, "gone");
  Send(RVPN_APPLY);
  EXPECT_EQ(account.GetLogin().user, L"carol");
  // The entry is put back so the fixture ends as it began.
  GetServerMap().Insert(entry.handle, &entry);
}

// A login the store did not take is told and Apply stays; the checks use it.
TEST_F(LoginPaneTest, ALoginTheStoreRefusedIsToldAndApplyStays) {
  Show();
  Type(CSettingsDlg::kUserEdit, "dave");
  QTest::mouseClick(Remember(), Qt::LeftButton, {}, QPoint(5, Remember()->height() / 2));
  Send(RVPN_APPLY);
  Type(CSettingsDlg::kUserEdit, "erin");
  // Shutting down the error log here and at the end keeps this test's log apart from other tests'.
  RVError::Shutdown();
  {
    // Registry writes fail only within this block, so the later Apply stores "erin" and clears
    // Apply.
    FailingRegistryWrites broken(registry.file());
    ASSERT_TRUE(broken.Ok());
    Send(RVPN_APPLY);
  }
  const std::wstring log = RVError::GetInstance()->GetLog();
  EXPECT_NE(log.find(L"Registry Error"), std::wstring::npos) << QString::fromStdWString(log).toStdString();
  EXPECT_NE(log.find(L"The settings could not be saved."), std::wstring::npos);
  EXPECT_EQ(account.GetLogin().user, L"erin");
  EXPECT_EQ(MailboxAccount::ReadStored(entry.settingsKey).user, L"dave");
  EXPECT_TRUE(host.applyEnabled);
  Send(RVPN_APPLY);
  EXPECT_EQ(MailboxAccount::ReadStored(entry.settingsKey).user, L"erin");
  EXPECT_FALSE(host.applyEnabled);
  RVError::Shutdown();
}

// Return and Escape in an edit must not close the pane or destroy its window.
TEST_F(LoginPaneTest, EnterAndEscapeLeaveThePaneAsItIs) {
  Show();
  QTest::keyClick(Edit(CSettingsDlg::kUserEdit), Qt::Key_Return);
  QTest::keyClick(Edit(CSettingsDlg::kPasswordEdit), Qt::Key_Escape);
  EXPECT_TRUE(pane.isVisible());
  EXPECT_TRUE(win::IsWindow(pane.GetWindow()));
}
