// The "Web Admin" pane over servers in the plug-in's map: the login it
// shows, stores and reloads, and the address Launch hands to the browser.
#include "gshooks/CWebAdminDlg.h"
#include "gshooks/WebAdminServerData.h"

#include "plugins/framework/PluginHostRecorder.h"
#include "support/FakeServerSettings.h"
#include "support/TempRegistry.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVError.h"
#include "win/text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

struct UrlCase {
  const wchar_t* user;
  const wchar_t* password;
  const wchar_t* port;
  const wchar_t* url;
};

TEST(CWebAdminDlgUrl, LoginOnlyWhenBothHalvesAreSetEncodedSoItCannotEndTheUserinfo) {
  const UrlCase cases[] = {
      {L"Admin", L"secret", L"80", L"http://Admin:secret@game.example/ServerAdmin/"},
      {L"Admin", L"secret", L"8080", L"http://Admin:secret@game.example:8080/ServerAdmin/"},
      {L"Admin", L"", L"8080", L"http://game.example:8080/ServerAdmin/"},
      {L"", L"secret", L"80", L"http://game.example/ServerAdmin/"},
      // "080" is not "80": written as typed.
      {L"", L"", L"080", L"http://game.example:080/ServerAdmin/"},
      // Each of these would move the browser to another host or path.
      {L"a@b", L"p@ss:w/rd#x?y", L"80", L"http://a%40b:p%40ss%3Aw%2Frd%23x%3Fy@game.example/ServerAdmin/"},
      {L"Jos\u00e9", L"100% sure", L"80", L"http://Jos%C3%A9:100%25%20sure@game.example/ServerAdmin/"},
  };
  for (const UrlCase& c : cases)
    EXPECT_EQ(CWebAdminDlg::AdminUrl(L"game.example", c.user, c.password, c.port), c.url)
        << win::WideToUtf8(c.user) << " / " << win::WideToUtf8(c.port);
}

class WebAdminPaneTest : public testing::Test {
 protected:
  struct Server {
    explicit Server(const std::string& name)
        : entry(RVHandle(name.c_str()), L"Servers\\" + std::wstring(name.begin(), name.end()) + L"\\{guid}") {
      settings.address = L"10.0.0." + std::to_wstring(name.size());
      entry.settings = &settings;
      entry.session = &record;
      GetServerMap().Insert(entry.handle, &entry);
    }
    ~Server() { GetServerMap().Erase(entry.handle); }

    FakeServerSettings settings;
    gshooks::WebAdminServerData record;
    RVPluginServerStruct entry;
  };

  void SetUp() override {
    pane = std::make_unique<CWebAdminDlg>(host.hwnd);
    pane->SetOpener([this](const std::wstring& url) { opened.push_back(url); });
    pane->setParent(&area, Qt::Widget);
    area.show();
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    servers.clear();
  }

  Server& AddServer(const std::string& name, const std::wstring& user, const std::wstring& password,
                    const std::wstring& port, bool remember) {
    Server& server = servers.emplace_back(name);
    server.record.userName = user;
    server.record.password = password;
    server.record.port = port;
    server.record.remember = remember;
    return server;
  }
  win::LRESULT Send(win::UINT msg, RVPluginServerStruct* entry = nullptr, win::LPARAM flags = 0) {
    return win::SendMessage(pane->GetWindow(), msg, reinterpret_cast<win::WPARAM>(entry), flags);
  }
  void Show(Server& server) { Send(RVPN_SHOWSERVER, &server.entry, 3); }
  template <typename W>
  W* Control(int id) const {
    return pane->findChild<W*>(RVPluginPaneBase::ControlName(id));
  }
  QString Text(int id) const { return Control<QLineEdit>(id)->text(); }
  void Launch() { QTest::mouseClick(Control<QPushButton>(1008), Qt::LeftButton); }
  static std::wstring Stored(const std::wstring& key, const wchar_t* name) {
    QFRegTool reg;
    reg.OpenKey(key);
    std::wstring value;
    if (std::wstring(name) == L"Password") {
      const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
      reg.GetCodedStr(name, value, pair.start, pair.step);
    } else if (std::wstring(name) == L"Remember") {
      unsigned long number = 7;
      if (reg.GetDword(name, number) == 0) value = std::to_wstring(number);
    } else {
      reg.GetStr(name, value);
    }
    return value;
  }

  TempRegistry registry;
  PluginHostRecorder host;
  QWidget area;
  std::unique_ptr<CWebAdminDlg> pane;
  std::list<Server> servers;
  std::vector<std::wstring> opened;
};

TEST_F(WebAdminPaneTest, ShowsTheServersLoginAndLaunchesItsAdministrationPage) {
  EXPECT_EQ(*pane->GetName(), L"Web Admin");
  EXPECT_EQ(pane->GetButtonMode(), 2);
  EXPECT_FALSE(pane->IsResizable());
  Server& server = AddServer("alpha", L"Admin", L"p@ss", L"8080", true);

  // Nothing selected: Launch opens nothing, Apply and Reset touch nothing.
  Launch();
  Send(RVPN_APPLY);
  Send(RVPN_RESET);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(Send(RVPN_SHOWSERVER, nullptr, 3), 1);

  // Without the settings bit the controls stay as they were.
  Send(RVPN_SHOWSERVER, &server.entry, 1);
  EXPECT_EQ(Text(1005), "");
  Show(server);
  EXPECT_EQ(Text(1005), "Admin");
  EXPECT_EQ(Text(1006), "p@ss");
  EXPECT_EQ(Control<QLineEdit>(1006)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Text(1007), "8080");
  EXPECT_TRUE(Control<QCheckBox>(1009)->isChecked());
  EXPECT_FALSE(host.Dirty());
  EXPECT_FALSE(pane->IsDirty());

  Launch();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], L"http://Admin:p%40ss@10.0.0.5:8080/ServerAdmin/");
  // What is typed counts before Apply.
  Control<QLineEdit>(1007)->setText("80");
  Launch();
  EXPECT_EQ(opened.back(), L"http://Admin:p%40ss@10.0.0.5/ServerAdmin/");
}

TEST_F(WebAdminPaneTest, ApplyStoresTheLoginAndResetReloadsIt) {
  Server& server = AddServer("alpha", L"Admin", L"old", L"80", false);
  Show(server);
  QTest::keyClicks(Control<QLineEdit>(1005), "x");
  EXPECT_TRUE(host.Dirty());
  const auto enables = host.received.size();
  QTest::keyClicks(Control<QLineEdit>(1006), "new");
  QTest::keyClicks(Control<QLineEdit>(1007), "1a2");  // digits only
  EXPECT_EQ(host.received.size(), enables);  // one enable pair for all edits
  EXPECT_EQ(Text(1007), "8012");

  // Remember off: the record keeps the typed password, the store an empty one.
  Send(RVPN_APPLY);
  EXPECT_FALSE(host.applyEnabled);
  EXPECT_FALSE(host.resetEnabled);
  EXPECT_EQ(server.record.userName, L"Adminx");
  EXPECT_EQ(server.record.password, L"oldnew");
  EXPECT_EQ(server.record.port, L"8012");
  EXPECT_EQ(Stored(server.entry.settingsKey, L"UserName"), L"Adminx");
  EXPECT_EQ(Stored(server.entry.settingsKey, L"Password"), L"");
  EXPECT_EQ(Stored(server.entry.settingsKey, L"Port"), L"8012");
  EXPECT_EQ(Stored(server.entry.settingsKey, L"Remember"), L"0");

  // Remember on, read from the box's state on click.
  QTest::mouseClick(Control<QCheckBox>(1009), Qt::LeftButton);
  EXPECT_TRUE(host.Dirty());
  Send(RVPN_APPLY);
  EXPECT_EQ(Stored(server.entry.settingsKey, L"Password"), L"oldnew");
  EXPECT_EQ(Stored(server.entry.settingsKey, L"Remember"), L"1");

  Control<QLineEdit>(1005)->setText("someone");
  Send(RVPN_RESET);
  EXPECT_EQ(Text(1005), "Adminx");
  EXPECT_EQ(Text(1006), "oldnew");
  EXPECT_EQ(server.record.userName, L"Adminx");
  EXPECT_FALSE(host.Dirty());
}

TEST_F(WebAdminPaneTest, APortNoBrowserCanOpenIsRefusedAndNothingOfTheApplyIsStored) {
  Server& server = AddServer("alpha", L"Admin", L"pw", L"8080", true);
  Show(server);
  struct Case {
    const char* typed;
    bool applied;
  } cases[] = {{"65535", true}, {"99999", false}, {"65536", false}, {"0", false},
               {"99999999999999999999", false}, {"080", true}, {"", true}, {"1", true}};
  std::wstring stored;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    RVError::Shutdown();
    Control<QLineEdit>(1005)->setText(QStringLiteral("user ") + QString::fromUtf8(c.typed));
    Control<QLineEdit>(1007)->setText(QString::fromUtf8(c.typed));
    Send(RVPN_APPLY);
    const std::wstring errors = RVError::GetInstance()->GetLog();
    if (c.applied) {
      stored = QString::fromUtf8(c.typed).toStdWString();
      EXPECT_EQ(errors, L"");
      EXPECT_FALSE(host.applyEnabled);
      EXPECT_EQ(server.record.userName, L"user " + stored);
    } else {
      EXPECT_NE(errors.find(L"Settings Error"), std::wstring::npos);
      EXPECT_NE(errors.find(L"The web administration port \"" + QString::fromUtf8(c.typed).toStdWString() +
                            L"\" was not applied: it is a whole number from 1 to 65535."),
                std::wstring::npos)
          << win::WideToUtf8(errors);
      EXPECT_TRUE(host.applyEnabled) << "still to be applied";
      EXPECT_EQ(Text(1007), QString::fromUtf8(c.typed)) << "the field keeps what was typed";
      EXPECT_EQ(Text(1005), QStringLiteral("user ") + QString::fromUtf8(c.typed));
      EXPECT_NE(server.record.userName, L"user " + QString::fromUtf8(c.typed).toStdWString());
    }
    EXPECT_EQ(server.record.port, stored);
    EXPECT_EQ(Stored(server.entry.settingsKey, L"Port"), stored);
  }
  RVError::Shutdown();
}

TEST_F(WebAdminPaneTest, ResetOfAFreshServerGivesTheDefaultsAndAnotherServerShowsItsOwnValues) {
  Server& fresh = AddServer("alpha", L"someone", L"pw", L"99", true);
  Server& other = AddServer("beta", L"Boss", L"b", L"81", false);
  Show(fresh);
  Send(RVPN_RESET);
  EXPECT_EQ(Text(1005), "Admin");
  EXPECT_EQ(Text(1006), "");
  EXPECT_EQ(Text(1007), "80");
  EXPECT_FALSE(Control<QCheckBox>(1009)->isChecked());
  EXPECT_EQ(fresh.record.userName, L"Admin");
  EXPECT_EQ(fresh.record.password, L"");

  // Pending edits, then another server: its values, and the next edit
  // enables Apply and Reset again.
  QTest::keyClicks(Control<QLineEdit>(1005), "z");
  Show(other);
  EXPECT_EQ(Text(1005), "Boss");
  EXPECT_EQ(Text(1007), "81");
  EXPECT_FALSE(host.Dirty());
  QTest::keyClicks(Control<QLineEdit>(1006), "c");
  EXPECT_TRUE(host.Dirty());
  EXPECT_EQ(fresh.record.userName, L"Admin");
}

TEST_F(WebAdminPaneTest, ARemovedServerIsNeverTouched) {
  auto server = std::make_unique<Server>("alpha");
  Show(*server);
  QTest::keyClicks(Control<QLineEdit>(1005), "x");
  server.reset();
  Launch();
  Send(RVPN_APPLY);
  Send(RVPN_RESET);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
