// The Web Settings pane over the real engine: what it shows of a server's
// web settings (the port with the address, unsigned), the enabling rules,
// Apply and Reset, the template folder refused as the local folder in any
// spelling, and the folder choosers.
#include "ui/UiEngineFixture.h"

#include "support/ErrorEntries.h"
#include "support/TempDir.h"

#include "panes/TypedPort.h"
#include "web/CWebSettingsDlg.h"
#include "win/text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace {

using D = CWebSettingsDlg;

// Builds a Web Settings pane on the test main window with a fresh server "Web Box". Values are
// stored through the server's settings locks, the pane is shown for the server, and its controls
// are driven with Qt test key and mouse events.
class WebSettingsTest : public UiEngineTest {
 protected:
  // The error log is cleared so that ErrorEntries in each test sees only that test's errors. Both
  // widgets get their size before they are shown.
  void SetUp() override {
    UiEngineTest::SetUp();
    ClearErrorLog();
    pane = std::make_unique<CWebSettingsDlg>(&main);
    main.widget.resize(420, 320);
    pane->resize(420, 320);  // as the main window places it
    main.widget.show();
    pane->show();
    server = NewServer(L"Web Box");
  }
  // The pane goes first, then the server it was shown for, and both before the base fixture's own
  // teardown.
  void TearDown() override {
    pane.reset();
    server.reset();
    UiEngineTest::TearDown();
  }
  RVSettings* S() { return Settings(*server); }
  // fn writes under the write lock, and Save follows the unlock, so the values are saved before
  // the next Show reads them.
  template <typename Fn>
  void Store(Fn fn) {
    S()->WriteLock();
    fn(*S());
    S()->WriteUnlock();
    S()->Save();
  }
  // Selects the pane for the server, then sends the server-change message with the server pointer
  // and the shown flag. That is what fills the fields with the stored values, so call it after
  // each Store.
  void Show() {
    RVPaneSelection::GetInstance()->Select(pane.get(), server);
    Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), RVPN_FLAG_SHOWN);
  }
  win::LRESULT Send(win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0) { return SendToPane(pane.get(), msg, w, l); }
  template <typename W>
  W* Control(int id) {
    return PaneControl<W>(pane.get(), id);
  }
  QLineEdit* Edit(int id) { return Control<QLineEdit>(id); }
  QCheckBox* Box(int id) { return Control<QCheckBox>(id); }
  std::wstring Text(int id) { return Edit(id)->text().toStdWString(); }
  // selectAll makes the typed text replace the old one. An empty text types nothing, so Delete
  // removes the selection and leaves the field empty.
  void Type(int id, const QString& text) {
    Edit(id)->selectAll();
    QTest::keyClicks(Edit(id), text);
    if (text.isEmpty()) QTest::keyClick(Edit(id), Qt::Key_Delete);
  }
  // On the box's indicator: a wide check box takes clicks on its box and text only.
  void Click(int id) {
    auto* button = Control<QAbstractButton>(id);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  // Calls one getter through a member pointer under the read lock. T must match the getter's
  // return type, for example std::uint16_t for the port.
  template <typename T, typename Get>
  T Stored(Get get) {
    S()->ReadLock();
    T value = (S()->*get)();
    S()->ReadUnlock();
    return value;
  }

  std::unique_ptr<CWebSettingsDlg> pane;
  std::shared_ptr<MonitoredServerInfo> server;
  // Holds the folder paths the tests type, and the subfolder and symlink of the refusal test.
  TempDir folders{"rvwebpane"};
};

// Port 21 and port 0 show the bare address, and any other port is appended, up to 65535.
TEST_F(WebSettingsTest, ShowsTheStoredValuesWithThePortUnsigned) {
  EXPECT_EQ(*pane->GetName(), L"Web Settings");
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_FALSE(pane->IsResizable());
  EXPECT_THROW(pane->SetTitle(L"x"), std::invalid_argument);
  const struct {
    std::uint16_t port;
    const wchar_t* shown;
  } cases[] = {{21, L"ftp.box"}, {0, L"ftp.box"}, {2121, L"ftp.box:2121"}, {40000, L"ftp.box:40000"},
               {65535, L"ftp.box:65535"}};
  for (const auto& c : cases) {
    Store([&](RVSettings& s) {
      s.SetWebEnable(true);
      s.SetWebFTPEnable(true);
      s.SetWebFTPAddress(L"ftp.box");
      s.SetWebFTPPort(c.port);
      s.SetWebFTPPath(L"/pages");
      s.SetWebFTPLogin(L"me");
      s.SetWebFTPPassword(L"pw");
    });
    Show();
    EXPECT_EQ(Text(D::kAddress), c.shown);
    EXPECT_FALSE(main.applyEnabled);
    // Applied unchanged, the same address and port are stored (0 becomes 21).
    Click(D::kLogging);
    Click(D::kLogging);
    EXPECT_TRUE(main.applyEnabled);
    Send(RVPN_APPLY);
    EXPECT_FALSE(main.applyEnabled);
    EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPAddress), L"ftp.box");
    EXPECT_EQ(Stored<std::uint16_t>(&RVSettings::GetWebFTPPort), c.port == 0 ? 21 : c.port);
  }
  EXPECT_EQ(Text(D::kPath), L"/pages");
  EXPECT_EQ(Text(D::kLogin), L"me");
  EXPECT_EQ(Edit(D::kPassword)->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(WebSettingsTest, EnablingRulesFollowTheBoxes) {
  Show();
  // The order of this array is the order of the bool vectors compared below, eleven entries.
  const int all[] = {D::kTemplate, D::kTemplateBrowse, D::kLocal, D::kLocalFolder, D::kLocalBrowse, D::kFtp,
                     D::kAddress,  D::kPath,           D::kLogin, D::kPassword,    D::kLogging};
  auto enabled = [&] {
    std::vector<bool> out;
    for (int id : all) out.push_back(pane->findChild<QWidget*>(QStringLiteral("ctl%1").arg(id))->isEnabled());
    return out;
  };
  // Web output off: everything but the box itself.
  EXPECT_TRUE(Box(D::kCreate)->isEnabled());
  EXPECT_EQ(enabled(), std::vector<bool>(11, false));
  Click(D::kCreate);
  // With web output on, the template field and chooser and the local and FTP boxes are enabled.
  // The local folder, its chooser and the FTP fields wait for their own boxes.
  EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, false, false, true, false, false, false, false, false}));
  Click(D::kLocal);
  Click(D::kFtp);
  EXPECT_EQ(enabled(), std::vector<bool>(11, true));
  Click(D::kCreate);
  EXPECT_EQ(enabled(), std::vector<bool>(11, false));
}

TEST_F(WebSettingsTest, ApplyStoresEverythingAndResetShowsTheStoredValues) {
  Show();
  Click(D::kCreate);
  Click(D::kLocal);
  Click(D::kFtp);
  Type(D::kTemplate, QString::fromStdString((folders / "tpl").string()));
  Type(D::kLocalFolder, QString::fromStdString((folders / "out").string()));
  // Split at Apply into the address "ftp.example" and the port 2100.
  Type(D::kAddress, "ftp.example:2100");
  // Stored with forward slashes, as "/site/pages", while the field keeps the backslashes.
  Type(D::kPath, "\\site\\pages");
  Type(D::kLogin, "web");
  Type(D::kPassword, "se:cret");
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_APPLY);
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_TRUE(Stored<bool>(&RVSettings::GetWebEnable));
  EXPECT_TRUE(Stored<bool>(&RVSettings::GetWebLocalEnable));
  EXPECT_TRUE(Stored<bool>(&RVSettings::GetWebFTPEnable));
  // The logging box was never clicked, so FTP debugging stays off.
  EXPECT_FALSE(Stored<bool>(&RVSettings::GetWebFTPDebugEnable));
  EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebTemplateLoc), (folders / "tpl").wstring());
  EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFinalLoc), (folders / "out").wstring());
  EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPAddress), L"ftp.example");
  EXPECT_EQ(Stored<std::uint16_t>(&RVSettings::GetWebFTPPort), 2100);
  EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPPath), L"/site/pages");
  EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPPassword), L"se:cret");
  // The pane keeps the texts as entered.
  EXPECT_EQ(Text(D::kPath), L"\\site\\pages");

  // Local output switched off: the field is disabled, its text still stored.
  Click(D::kLocal);
  Type(D::kAddress, "other");
  EXPECT_FALSE(Edit(D::kLocalFolder)->isEnabled());
  // Reset brings back the checked local box and the stored address, and Apply goes off again.
  Send(RVPN_RESET);
  EXPECT_FALSE(main.applyEnabled);
  EXPECT_TRUE(Box(D::kLocal)->isChecked());
  EXPECT_EQ(Text(D::kAddress), L"ftp.example:2100");
  // Typed while the field is enabled again after Reset. After the box is unchecked, the Apply at
  // 340 still stores this folder.
  Type(D::kLocalFolder, QString::fromStdString((folders / "elsewhere").string()));
  Click(D::kLocal);
  EXPECT_FALSE(Edit(D::kLocalFolder)->isEnabled());
  Send(RVPN_APPLY);
  EXPECT_FALSE(Stored<bool>(&RVSettings::GetWebLocalEnable));
  EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFinalLoc), (folders / "elsewhere").wstring());
  // An address without a port stores port 21.
  Type(D::kAddress, "plain.host");
  Send(RVPN_APPLY);
  EXPECT_EQ(Stored<std::uint16_t>(&RVSettings::GetWebFTPPort), 21);
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(WebSettingsTest, TemplateFolderEqualToTheLocalFolderIsRefusedInAnySpelling) {
  // The link makes a second path to the same folder, one of the spellings that must be refused.
  std::filesystem::create_directories(folders / "site");
  std::filesystem::create_directory_symlink(folders / "site", folders / "link");
  const std::string site = (folders / "site").string();
  const struct {
    std::string templateFolder, localFolder;
    bool refused;
  } cases[] = {
      {site, site, true},
      {site, site + "/", true},
      {site, (folders / "link").string(), true},
      {(folders / "new").string(), (folders / "new/").string(), true},  // not made yet
      {site, (folders / "SITE").string(), false},
      {"", site, false},
  };
  // In order: the same path, a trailing slash, a symlink and a folder not yet made are refused. A
  // path differing only in letter case and an empty template are accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.templateFolder + " | " + c.localFolder);
    ClearErrorLog();
    Store([](RVSettings& s) {
      s.SetWebFinalLoc(L"");
      s.SetWebTemplateLoc(L"/stored/templates");
      s.SetWebFinalLoc(L"/stored/pages");
      s.SetWebEnable(true);
      s.SetWebLocalEnable(true);
      s.SetWebFTPEnable(false);
    });
    Show();
    Type(D::kTemplate, QString::fromStdString(c.templateFolder));
    Type(D::kLocalFolder, QString::fromStdString(c.localFolder));
    // FTP was stored off, so this click turns it on. Together with the login it shows at 404 that
    // the rest of the Apply is stored.
    Click(D::kFtp);
    Type(D::kLogin, "kept");
    Send(RVPN_APPLY);
    const auto errors = ErrorEntries();
    if (c.refused) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].title, L"Settings Error");
      EXPECT_EQ(errors[0].text,
                L"The Template and Local directories cannot be the same. Automatic web parsing was turned off as a "
                L"precaution.");
      // What was typed stays to be corrected; the stored folders stay.
      EXPECT_EQ(Text(D::kTemplate), win::Utf8ToWide(c.templateFolder));
      EXPECT_EQ(Text(D::kLocalFolder), win::Utf8ToWide(c.localFolder));
      // The refusal unchecks Create and stores web output off, while Apply and Reset stay enabled
      // so that the typed folders can be corrected.
      EXPECT_FALSE(Box(D::kCreate)->isChecked());
      EXPECT_FALSE(Stored<bool>(&RVSettings::GetWebEnable));
      EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebTemplateLoc), L"/stored/templates");
      EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFinalLoc), L"/stored/pages");
      EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
    } else {
      EXPECT_TRUE(errors.empty());
      EXPECT_TRUE(Stored<bool>(&RVSettings::GetWebEnable));
      // Accepted, the typed local folder is stored as entered and Apply goes off.
      EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFinalLoc), win::Utf8ToWide(c.localFolder));
      EXPECT_FALSE(main.applyEnabled);
    }
    // The other values of the same Apply are stored either way.
    EXPECT_TRUE(Stored<bool>(&RVSettings::GetWebFTPEnable));
    EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPLogin), L"kept");
  }
}

// An FTP address whose port is no port is refused before anything is
// stored, and the fields keep what was typed.
TEST_F(WebSettingsTest, AnFtpAddressWithAPortThatIsNoPortIsRefusedWithAWord) {
  // Above 65535, letters, trailing letters and a sign: each is refused with the text
  // RefusedPortText builds from the same port.
  for (const wchar_t* port : {L"99999", L"abc", L"21x", L"-21"}) {
    SCOPED_TRACE(win::WideToUtf8(port));
    ClearErrorLog();
    Store([](RVSettings& s) {
      s.SetWebEnable(true);
      s.SetWebFTPEnable(true);
      s.SetWebFTPAddress(L"ftp.box");
      s.SetWebFTPPort(2121);
      s.SetWebFTPLogin(L"me");
    });
    Show();
    const std::wstring typed = std::wstring(L"ftp.other:") + port;
    Type(D::kAddress, QString::fromStdWString(typed));
    Type(D::kLogin, "other");
    Send(RVPN_APPLY);
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Settings Error");
    EXPECT_EQ(errors[0].text, RefusedPortText(port));
    EXPECT_EQ(Text(D::kAddress), typed);
    EXPECT_EQ(Text(D::kLogin), L"other");
    EXPECT_TRUE(main.applyEnabled && main.resetEnabled);
    // Nothing of the refused Apply is stored, neither the address and port nor the login typed
    // with them.
    EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPAddress), L"ftp.box");
    EXPECT_EQ(Stored<std::uint16_t>(&RVSettings::GetWebFTPPort), 2121);
    EXPECT_EQ(Stored<std::wstring>(&RVSettings::GetWebFTPLogin), L"me");
  }
}

TEST_F(WebSettingsTest, FolderChoosersFillTheFields) {
  Store([](RVSettings& s) {
    s.SetWebEnable(true);
    s.SetWebLocalEnable(true);
  });
  Show();
  // The scripted prompter answers the next folder chooser with this path.
  prompter->AnswerPath(L"/chosen/templates");
  Click(D::kTemplateBrowse);
  EXPECT_EQ(Text(D::kTemplate), L"/chosen/templates");
  EXPECT_TRUE(main.applyEnabled);
  Send(RVPN_RESET);
  // A cancelled chooser leaves the field as Reset left it, and Apply stays off.
  prompter->CancelChooser();
  Click(D::kLocalBrowse);
  EXPECT_EQ(Text(D::kLocalFolder), L"");
  EXPECT_FALSE(main.applyEnabled);
  const auto asked = prompter->Questions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, L"Select Appropriate Template Directory");
  EXPECT_EQ(asked[1].text, L"Select Directory to Create Web Pages in");
  // The chooser is owned by the pane's window, and each question's text is recorded in order.
  EXPECT_EQ(asked[0].owner, pane->GetWindow());
}

}  // namespace
