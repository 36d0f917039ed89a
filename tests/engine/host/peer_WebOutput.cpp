// Web pages as a user meets them: a monitored Quake 3 server (scripted) of
// the real Kyanite plug-in, the engine bound to a main window as the program
// binds it, a template folder with an .html and an .htm page and the style
// file, and the real FTP server. After each check the pages are in the local
// folder and on the FTP server with the server's values, escaped.
#include "host/EngineHost.h"

#include "engine/web/WebServerFixture.h"
#include "peers/QuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "peers/SilentTcpServer.h"
#include "support/ErrorEntries.h"
#include "support/FtpServer.h"
#include "support/InstalledProgramFolder.h"
#include "support/RequirePeer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"
#include "support/WindowThread.h"

#include "RVHostApi/RVPluginMessages.h"
#include "data/RuntimeServerData.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "win/sound.h"
#include "win/text.h"
#include "win/tray.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;
using webtest::ReadFile;
using webtest::WriteFile;
using Dialect = QuakeScript::Dialect;

namespace {

// The Kyanite plug-in's handle; StartEngineWithServer asserts that the loaded plug-ins include it.
const RVHandle kKyanite("f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca");

// The host name and the message of the day hold HTML special characters, and the player's name
// comes from the caller, so escaping can be checked in the pages. The reply has one player of a
// maximum of 12.
std::string Reply(const std::string& map, const std::string& player) {
  return QuakeScript::Reply(Dialect::Quake3,
                            {{"sv_hostname", "Frag & \"Co\""}, {"mapname", map}, {"sv_maxclients", "12"},
                             {"g_motd", "<script>"}},
                            {"5 40 \"" + player + "\""});
}

class WebOutputEndToEnd : public testing::Test {
 protected:
  // The FTP home gets a "site" folder, which the server's FTP path "/site/" points into. The
  // templates hold an .html page and an .htm page with insert tags, plus the style file.
  void SetUp() override {
    RV_REQUIRE_PEER(FtpServer::Missing());
    ASSERT_TRUE(ftp.Problem().empty()) << ftp.Problem();
    win::SetGuiThread();
    win::SetTrayBackend(tray);
    win::SetSoundSink(sounds);
    ClearErrorLog();
    m_handler = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (EngineHost::HandleMessage(msg, w, l)) {
        if (msg == RVHM_PINGDONE) ++pingsDone;
        return 0;
      }
      return win::DefWindowProc(h, msg, w, l);
    };
    window = rvtest::MakeHandlerWindow(&m_handler);
    fs::copy_file(fs::path(BinDir()) / "plugins" / "Kyanite.rvplugin", plugins.Path() / "Kyanite.rvplugin");
    fs::create_directory(ftp.Home() / "site");
    WriteFile(templates / "CSSTemplate.css", "body{color:red}\n");
    WriteFile(templates / "index.html",
              "<html><HEAD><title><insert servername></title></head>\n"
              "<insert servernamevert> on <insert auxstat>: <insert totalusers>/<insert maxusers>\n"
              "<insert userstable>\n<insert propertiestable>\n");
    WriteFile(templates / "players.htm", "<insert userstabtitle>: <insert userstable>");
  }
  void TearDown() override {
    // The window is null when SetUp stopped before making it; nothing was installed then.
    if (!window) return;
    EngineHost::Shutdown();
    win::PumpPendingMessages();
    win::DestroyWindow(window);
    win::SetTrayBackend(nullptr);
    win::SetSoundSink(nullptr);
  }
  static MultipleServerManager* Manager() { return MultipleServerManager::GetInstance(); }
  // Allows 60 seconds, since a check here includes writing the pages and the FTP upload.
  static bool Pump(const std::function<bool()>& until) {
    return win::PumpMessagesUntil(until, std::chrono::seconds(60));
  }

  // The engine with Kyanite loaded and one server of it (not monitored yet)
  // whose pages go to the local folder and to the FTP server on ftpPort.
  void StartEngineWithServer(std::uint16_t gamePort, std::uint16_t ftpPort) {
    // The order matters: install, load the plug-ins, check Kyanite is there, load the stored
    // servers, then add the new server and set its plug-in. Only after that are its settings
    // written and saved. Monitoring is left to the test.
    ASSERT_TRUE(InstallIcons(program.Path()));
    EngineHost::Install(window, program.Path().wstring());
    MultiplePluginManager::GetInstance()->LoadPluginsFrom(plugins.Path().wstring() + L"/");
    ASSERT_NE(MultiplePluginManager::GetInstance()->FindPlugin(kKyanite), nullptr);
    ASSERT_EQ(Manager()->LoadServers(), RV_OK);
    ASSERT_EQ(Manager()->AddNewServer(&info), RV_OK);
    settings = static_cast<ManagedSettings*>(info.settings)->Get();
    data = static_cast<ManagedData*>(info.data)->Get();
    IManagedPlugin* plugin = nullptr;
    ASSERT_EQ(Manager()->SetServerPlugin(info.handle, &info.index, kKyanite, &plugin), RV_OK);
    settings->WriteLock();
    settings->SetUserSetServerName(L"My <Arena>");
    settings->SetServerAddress(L"127.0.0.1");
    settings->SetServerPort(gamePort);
    settings->SetTimeout(2);
    settings->SetWebEnable(true);
    settings->SetWebTemplateLoc(templates.Path().wstring());
    settings->SetWebFinalLoc(pages.Path().wstring());
    settings->SetWebLocalEnable(true);
    settings->SetWebFTPEnable(true);
    // Host and port go in one string; the login and password are the ones the FtpServer was made
    // with.
    settings->SetWebFTPAddress(L"127.0.0.1:" + std::to_wstring(ftpPort));
    settings->SetWebFTPPath(L"/site/");
    settings->SetWebFTPLogin(L"site");
    settings->SetWebFTPPassword(L"ftp secret");
    settings->WriteUnlock();
    settings->Save();
  }

  // Answers the Quake 3 status request with the reply of the moment.
  ScriptedUdpPeer::Script Answer() {
    // Any request other than the Quake 3 status request gets no answer. The reply is read under
    // the lock because SetReply changes it while the peer answers.
    return [this](int, const std::string& request) -> std::vector<std::string> {
      if (request != QuakeScript::Request(Dialect::Quake3)) return {};
      std::lock_guard lock(m_replyLock);
      return {m_reply};
    };
  }
  void SetReply(const std::string& reply) {
    std::lock_guard lock(m_replyLock);
    m_reply = reply;
  }

  TempRegistry registry;
  TempDir program{"rvprogram"};
  TempDir plugins{"rvplugins"};
  TempDir templates{"rvtemplates"};
  TempDir pages{"rvpages"};
  FtpServer ftp{"site", "ftp secret"};
  std::shared_ptr<win::RecordingTray> tray = std::make_shared<win::RecordingTray>();
  std::shared_ptr<win::RecordingSoundSink> sounds = std::make_shared<win::RecordingSoundSink>();
  win::HWND window = nullptr;
  int pingsDone = 0;
  MonitoredServerInfo info;
  RVSettings* settings = nullptr;
  RuntimeServerData* data = nullptr;

 private:
  rvtest::Handler m_handler;
  std::mutex m_replyLock;
  std::string m_reply;
};

TEST_F(WebOutputEndToEnd, EachCheckWritesAndUploadsThePages) {
  SetReply(Reply("q3dm17", "<b>Ann</b>"));
  ScriptedUdpPeer server(Answer());
  ASSERT_NO_FATAL_FAILURE(StartEngineWithServer(server.Port(), ftp.Port()));

  const fs::path uploaded = ftp.Home() / "site" / "index.html";
  ASSERT_EQ(Manager()->StartMonitoring(info.handle, &info.index), RV_OK);
  // The first pass counts as over when a ping is done, no web parsing is running and the upload
  // exists.
  ASSERT_TRUE(Pump([&] { return pingsDone >= 1 && !data->IsWebParsing() && fs::exists(uploaded); }));
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());

  const std::string page = ReadFile(pages / "index.html");
  EXPECT_EQ(ReadFile(uploaded), page);
  EXPECT_EQ(ReadFile(ftp.Home() / "site" / "players.htm"), ReadFile(pages / "players.htm"));
  // The style text is placed after the HEAD tag with a CRLF, and the user-set name is escaped in
  // the title. The vertical name puts a BR after each character, its escaped '<' included. Map,
  // players and maximum follow, then the escaped player name and message of the day. No raw script
  // tag may appear.
  EXPECT_NE(page.find("<HEAD>body{color:red}\r\n<title>My &lt;Arena&gt;</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("M<BR>y<BR> <BR>&lt;<BR>A<BR>"), std::string::npos) << page;
  EXPECT_NE(page.find(" on q3dm17: 1/12\r\n"), std::string::npos) << page;
  EXPECT_NE(page.find("class=userTable>&lt;b&gt;Ann&lt;/b&gt;</td>"), std::string::npos) << page;
  EXPECT_NE(page.find("class=rulesTable>&lt;script&gt;</td>"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_EQ(ReadFile(pages / "players.htm").rfind("Players: <table", 0), 0u);

  // The next check brings the new values to both places.
  SetReply(Reply("q3tourney2", "Bo"));
  // The count is taken before RefreshNow. The pump then waits until the uploaded page holds the
  // new map, so both copies come from the second pass.
  const int done = pingsDone;
  ASSERT_EQ(Manager()->RefreshNow(info.handle, &info.index), RV_OK);
  ASSERT_TRUE(Pump([&] {
    return pingsDone > done && !data->IsWebParsing() &&
           ReadFile(uploaded).find("q3tourney2") != std::string::npos;
  }));
  EXPECT_EQ(ReadFile(uploaded), ReadFile(pages / "index.html"));
  EXPECT_NE(ReadFile(uploaded).find("class=userTable>Bo</td>"), std::string::npos);
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
}

TEST_F(WebOutputEndToEnd, ServerWithARunningPassIsNotDeletedAndGetsNoSecondPass) {
  SetReply(Reply("q3dm17", "Ann"));
  ScriptedUdpPeer server(Answer());
  // The silent FTP peer never answers, so the first pass stays busy uploading after it has written
  // the local pages.
  SilentTcpServer hungFtp;  // keeps the first pass uploading
  ASSERT_NO_FATAL_FAILURE(StartEngineWithServer(server.Port(), hungFtp.Port()));
  ASSERT_EQ(Manager()->StartMonitoring(info.handle, &info.index), RV_OK);
  ASSERT_TRUE(Pump([&] { return pingsDone >= 1 && fs::exists(pages / "index.html"); }));
  ASSERT_TRUE(data->IsWebParsing());

  // The second check's ping completes, yet the local page deleted after it does not come back
  // within 300 ms. The always-false condition only pumps messages for that time.
  int done = pingsDone;
  ASSERT_EQ(Manager()->RefreshNow(info.handle, &info.index), RV_OK);
  ASSERT_TRUE(Pump([&] { return pingsDone > done; }));
  fs::remove(pages / "index.html");
  win::PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(pages / "index.html"));  // no second pass wrote it again

  int hint = info.index;
  // Deleting is refused with RV_LOCKED while the pass runs. The error names the server by its
  // user-set name as typed, and the manager still holds it.
  EXPECT_EQ(Manager()->DeleteServer(info.handle, &hint), RV_LOCKED);
  win::PumpPendingMessages();
  const auto errors = ErrorEntries();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().text, L"\"My <Arena>\" is parsing web templates and could not be deleted.");
  EXPECT_EQ(Manager()->GetCount(), 1);
  // Shutdown (in TearDown) stops the hung upload and waits for the pass.
}

}  // namespace
