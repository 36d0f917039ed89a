// The Email Settings pane: its two pages over the stored account (first
// start, Apply, Reset per page, the password stored coded), and the test
// message sent on a worker to aiosmtpd with the stored settings, its result
// shown when the send has ended.
#include "ui/UiEngineFixture.h"

#include "RVServices/QFRegTool.h"
#include "email/CEmailSettingsAuth.h"
#include "email/CEmailSettingsBase.h"
#include "email/CEmailSettingsDlg.h"
#include "email/EmailAccount.h"
#include "email/ToolEmail.h"
#include "peers/ScriptedUdpPeer.h"
#include "panes/TypedPort.h"
#include "support/ErrorEntries.h"
#include "support/RegistryFault.h"
#include "support/RequirePeer.h"
#include "support/SmtpServer.h"
#include "support/qt_pump.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <stdexcept>

namespace {

// Fixture for the Email Settings pane over the engine fixture. Controls are looked up by the
// id-based name from RVHostPane::ControlName, and message boxes are read back from the scripted
// prompter. The pane is owned here and destroyed before the base fixture's TearDown.
class EmailPaneTest : public UiEngineTest {
 protected:
  // Runs once before the first test of the suite, so every test message is sent with SASL already
  // set up.
  static void SetUpTestSuite() { ToolEmail::initSasl(); }
  void SetUp() override {
    UiEngineTest::SetUp();
    // Tests assert exact entry counts (one entry, not at least one), so each test starts from an
    // empty error log.
    ClearErrorLog();
  }
  void TearDown() override {
    // A test message still on its way ends before the next test.
    QtPumpUntil([] { return ToolEmail::runningSends() == 0; }, 20000);
    // The pane goes only after pending sends have ended, and before the base TearDown removes
    // `main`, which the pane was built over.
    pane.reset();
    UiEngineTest::TearDown();
  }
  void MakePane() {
    // The pane is made inside each test rather than in SetUp, so a test can first Store an account
    // that the new pane reads when it is built.
    pane = std::make_unique<CEmailSettingsDlg>(&main);
    // Both are shown so that the isVisible checks on the two pages reflect which tab is current.
    main.widget.show();
    pane->show();
  }
  template <typename W>
  W* Control(int id) {
    W* w = pane->findChild<W*>(RVHostPane::ControlName(id));
    // A missing control records a failure naming its id; the caller still receives nullptr.
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  // Pages are named "dlg" plus their template id, the same scheme that names the pane "dlg118".
  QWidget* Page(int templateId) { return pane->findChild<QWidget*>(QStringLiteral("dlg%1").arg(templateId)); }
  void Type(int id, const QString& text) {
    QLineEdit* edit = Control<QLineEdit>(id);
    // Selecting all first makes the typed text replace the field instead of appending to it.
    // keyClicks sends real key events, so the field's input checks run: typing "x587" leaves
    // "587", which Load then reads back as port 587.
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
  // On the box itself: a wide check box takes clicks only on its box and text.
  static void ClickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
  // SendMessage returns only after the pane has handled the message, so the store can be checked
  // straight after Apply() or Reset().
  void Apply() { win::SendMessage(pane->GetWindow(), RVPN_APPLY, 0, 0); }
  void Reset() { win::SendMessage(pane->GetWindow(), RVPN_RESET, 0, 0); }
  static void Store(int port) {
    // Writes an account directly to the store, bypassing the pane: the local address on the given
    // port, with login on as user rvuser. Later tests expect these exact values back.
    ASSERT_TRUE(EmailAccount::SaveBasic(L"ravensight@example.test", L"admin@example.test", L"127.0.0.1",
                                        static_cast<unsigned long>(port)));
    ASSERT_TRUE(EmailAccount::SaveAuth(true, L"rvuser", L"rvsecret"));
  }
  // The message box the test message ends with.
  std::vector<win::ScriptedPrompter::Asked> Boxes() const {
    // Keeps only Box entries, in the order they were asked, so Boxes()[0] is the first message
    // box. This is also the predicate polled by QtPumpUntil.
    std::vector<win::ScriptedPrompter::Asked> boxes;
    for (const auto& q : prompter->Questions())
      if (q.kind == win::ScriptedPrompter::Asked::Box) boxes.push_back(q);
    return boxes;
  }

  std::unique_ptr<CEmailSettingsDlg> pane;
};

TEST_F(EmailPaneTest, AFirstStartShowsEmptyFieldsPort25AndNoLogin) {
  // With nothing stored, the pane shows empty fields, the default port 25, and login off.
  MakePane();
  EXPECT_EQ(pane->objectName(), "dlg118");
  EXPECT_EQ(*pane->GetName(), L"Email Settings");
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_FALSE(pane->IsResizable());
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  auto* tabs = Control<QTabBar>(CEmailSettingsDlg::kTabs);
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), "Basic");
  EXPECT_EQ(tabs->tabText(1), "Authentication");
  EXPECT_TRUE(Page(CEmailSettingsBase::kTemplateId)->isVisible());
  EXPECT_FALSE(Page(CEmailSettingsAuth::kTemplateId)->isVisible());
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsBase::kFrom)->text(), "");
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsBase::kTo)->text(), "");
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsBase::kAddress)->text(), "");
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsBase::kPort)->text(), "25");
  EXPECT_FALSE(Control<QCheckBox>(CEmailSettingsAuth::kUseAuth)->isChecked());
  EXPECT_FALSE(Control<QLineEdit>(CEmailSettingsAuth::kUser)->isEnabled());
  EXPECT_FALSE(Control<QLineEdit>(CEmailSettingsAuth::kPassword)->isEnabled());
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsAuth::kPassword)->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(main.received.empty());  // showing stored values is no edit

  // A click at the centre of the second tab switches which page is visible.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  EXPECT_FALSE(Page(CEmailSettingsBase::kTemplateId)->isVisible());
  EXPECT_TRUE(Page(CEmailSettingsAuth::kTemplateId)->isVisible());
}

TEST_F(EmailPaneTest, ApplyStoresBothPagesThePasswordCoded) {
  MakePane();
  Type(CEmailSettingsBase::kFrom, "ravensight@example.test");
  Type(CEmailSettingsBase::kTo, "admin@example.test");
  Type(CEmailSettingsBase::kAddress, "mail.example.test");
  Type(CEmailSettingsBase::kPort, "x587");  // digits only
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  auto* tabs = Control<QTabBar>(CEmailSettingsDlg::kTabs);
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  QCoreApplication::processEvents();  // the page's layout
  ClickBox(Control<QCheckBox>(CEmailSettingsAuth::kUseAuth));
  EXPECT_TRUE(Control<QLineEdit>(CEmailSettingsAuth::kUser)->isEnabled());
  Type(CEmailSettingsAuth::kUser, "rvuser");
  Type(CEmailSettingsAuth::kPassword, "s3cret-pass");
  Apply();
  // A successful Apply turns off both Apply and Reset.
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_FALSE(main.resetEnabled);

  EmailAccount account = EmailAccount::Load();
  EXPECT_EQ(account.sendFrom, L"ravensight@example.test");
  EXPECT_EQ(account.sendTo, L"admin@example.test");
  EXPECT_EQ(account.address, L"mail.example.test");
  EXPECT_EQ(account.port, 587u);
  EXPECT_TRUE(account.useAuth);
  EXPECT_EQ(account.authUser, L"rvuser");
  // Load decodes the password back to the text that was typed.
  EXPECT_EQ(account.authPass, L"s3cret-pass");
  // Never in the clear: a coded value, unreadable as a plain string.
  QFRegTool reg;
  ASSERT_EQ(reg.OpenKey(EmailAccount::kKey), 0);
  std::wstring raw;
  EXPECT_THROW(reg.GetStr(L"AuthPass", raw), std::invalid_argument);
  reg.CloseKey();

  // Turning the login off keeps the user name and password.
  ClickBox(Control<QCheckBox>(CEmailSettingsAuth::kUseAuth));
  // Unchecking the box disables the user field, but the next Apply keeps the stored name and
  // password and only clears useAuth.
  EXPECT_FALSE(Control<QLineEdit>(CEmailSettingsAuth::kUser)->isEnabled());
  Apply();
  account = EmailAccount::Load();
  EXPECT_FALSE(account.useAuth);
  EXPECT_EQ(account.authUser, L"rvuser");
  EXPECT_EQ(account.authPass, L"s3cret-pass");
}

TEST_F(EmailPaneTest, ResetRereadsOnlyThePagesWithEdits) {
  Store(2525);
  MakePane();
  Type(CEmailSettingsBase::kAddress, "typo.example.test");
  // Changed behind the pane's back: a page without edits keeps what it shows.
  ASSERT_TRUE(EmailAccount::SaveAuth(true, L"someone-else", L"x"));
  // Only the Basic page was edited, so only it rereads the store: the address returns to the
  // stored value, while the Authentication page still shows rvuser rather than the user saved
  // behind its back.
  Reset();
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsBase::kAddress)->text(), "127.0.0.1");
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsAuth::kUser)->text(), "rvuser");
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_FALSE(main.resetEnabled);
}

TEST_F(EmailPaneTest, AFailedStoreIsReportedAndApplyStaysOn) {
  MakePane();
  Type(CEmailSettingsBase::kAddress, "mail.example.test");
  {
    // Store writes fail only while `broken` lives. The Apply inside that scope logs one "Registry
    // Error" and leaves Apply enabled, so the second Apply, once writes work again, stores the
    // same edits.
    FailingRegistryWrites broken(registry.file());
    ASSERT_TRUE(broken.Ok());
    Apply();
  }
  std::vector<ErrorEntry> errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, L"Registry Error");
  EXPECT_TRUE(main.applyEnabled);
  Apply();
  EXPECT_EQ(EmailAccount::Load().address, L"mail.example.test");
  EXPECT_FALSE(main.applyEnabled);
}

// A port above 65535 would reach another port (its low 16 bits): refused
// with a word, the page keeps it, and nothing of the page is stored.
TEST_F(EmailPaneTest, APortAbove65535IsRefusedAndKept) {
  Store(2525);
  MakePane();
  ClearErrorLog();
  Type(CEmailSettingsBase::kAddress, "mail.example.test");
  Type(CEmailSettingsBase::kPort, "99999");
  // 99999 is refused, so the valid address typed on the same page is not stored either: both stay
  // at the values Store wrote.
  Apply();
  std::vector<ErrorEntry> errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, L"Settings Error");
  EXPECT_EQ(errors[0].text, RefusedPortText(L"99999"));
  EXPECT_EQ(Control<QLineEdit>(CEmailSettingsBase::kPort)->text(), "99999");
  EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
  EXPECT_EQ(EmailAccount::Load().port, 2525u);
  EXPECT_EQ(EmailAccount::Load().address, L"127.0.0.1");

  // 65535, the largest value a 16-bit port holds, is accepted, and the address typed earlier is
  // stored with it.
  Type(CEmailSettingsBase::kPort, "65535");
  Apply();
  EXPECT_EQ(EmailAccount::Load().port, 65535u);
  EXPECT_EQ(EmailAccount::Load().address, L"mail.example.test");
  EXPECT_FALSE(main.applyEnabled);
}

TEST_F(EmailPaneTest, SendTestMessageUsesTheStoredAccountAndSaysHowItWent) {
  // The test depends on the SMTP server being available.
  RV_REQUIRE_PEER(SmtpServer::Missing());
  SmtpServer smtp;
  ASSERT_TRUE(smtp.Started());
  Store(smtp.Port());
  MakePane();
  // Not applied: not used.
  Type(CEmailSettingsBase::kTo, "nobody@example.test");
  QTest::mouseClick(Control<QPushButton>(CEmailSettingsDlg::kSendTest), Qt::LeftButton);
  // The pane is not blocked meanwhile; the button waits for the send.
  EXPECT_TRUE(pane->IsSendingTest());
  EXPECT_FALSE(Control<QPushButton>(CEmailSettingsDlg::kSendTest)->isEnabled());
  // Polls Qt events for up to 20 seconds until the send has ended with a box.
  ASSERT_TRUE(QtPumpUntil([this] { return !Boxes().empty(); }, 20000));
  EXPECT_EQ(Boxes()[0].text, L"Test email sent successfully.");
  EXPECT_EQ(Boxes()[0].caption, L"Email");
  // The box is shown without an owner window.
  EXPECT_EQ(Boxes()[0].owner, nullptr);
  EXPECT_TRUE(Control<QPushButton>(CEmailSettingsDlg::kSendTest)->isEnabled());
  ASSERT_TRUE(smtp.WaitForMessages(1, std::chrono::seconds(5)));
  const std::string mail = smtp.Messages()[0];
  EXPECT_EQ(HeaderOf(mail, "Subject"), "Ravensight Test Email");
  // The recipient is the stored one, not the unapplied recipient typed above.
  EXPECT_EQ(HeaderOf(mail, "X-Rcpt-To"), "admin@example.test");
  // The login comes from the stored account, which Store set to rvuser.
  EXPECT_EQ(HeaderOf(mail, "X-Auth"), "PLAIN rvuser");
  // 33 is the length of the expected sentence.
  EXPECT_EQ(BodyOf(mail).substr(0, 33), "This test was sent by Ravensight.");
}

TEST_F(EmailPaneTest, AFailedTestMessagePointsToTheErrorWindow) {
  const int port = ScriptedUdpPeer::UnusedPort();  // nothing listens there over TCP either
  Store(port);
  MakePane();
  QTest::mouseClick(Control<QPushButton>(CEmailSettingsDlg::kSendTest), Qt::LeftButton);
  ASSERT_TRUE(QtPumpUntil([this] { return !Boxes().empty(); }, 20000));
  EXPECT_EQ(Boxes()[0].text, L"Test email could not be sent.\r\nSee error dialog for more details.");
  std::vector<ErrorEntry> errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, L"Email Error");
  // The error text names the stored address and the unused port that refused the connection.
  EXPECT_EQ(errors[0].text, L"Could not connect to server 127.0.0.1:" + std::to_wstring(port) + L".");
}

}  // namespace
