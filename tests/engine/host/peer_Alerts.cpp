// The three alerts from the real refresh cycle, as the program binds the
// engine: a game server (scripted, over the test plug-in's UDP protocol)
// answers, stops answering and comes back. The tray icon follows the icon
// settings (number, down picture, tip, buddy flash; recording tray), the
// sounds go to the recording sink, and after the configured number of
// failed checks one "Server is down" mail reaches aiosmtpd through SMTP
// AUTH, then "Server is back up".
#include "host/EngineHost.h"

#include "email/EmailAccount.h"
#include "email/ToolEmail.h"
#include "icons/DefaultIconPlugin.h"
#include "icons/IconPictureSet.h"
#include "icons/IconPluginReader.h"
#include "icons/IconRenderer.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ErrorEntries.h"
#include "support/FixturePlugins.h"
#include "support/InstalledProgramFolder.h"
#include "support/RequirePeer.h"
#include "support/SmtpServer.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"
#include "support/WindowThread.h"

#include "RVHostApi/RVPluginMessages.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/ManagedSettings.h"
#include "servers/MonitoredServer.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "win/resource.h"
#include "win/sound.h"
#include "win/tray.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

namespace {

// The plug-in file copied into the scratch folder, and the handle AddMonitored binds each server
// to.
const std::string kPluginFile = "RVTestValid.rvplugin";
const RVHandle kPlugin("5a1d0c2e-0000-4000-8000-00000000000a");
using Pixels = std::vector<std::uint32_t>;

// The icon's ARGB pixels, width times height. A null icon, or one whose data cannot be read, gives
// an empty vector. Comparing two results compares whole pictures.
Pixels PixelsOf(win::HICON icon) {
  win::IconData data;
  if (!icon || !win::GetIconData(icon, data) || !data.argb) return {};
  return Pixels(data.argb, data.argb + data.width * data.height);
}

class AlertsEndToEnd : public testing::Test {
 protected:
  // SASL is set up once for the whole suite, before any mail is sent.
  static void SetUpTestSuite() { ToolEmail::initSasl(); }
  // The tray and sound backends are set before the engine is installed, so every icon and sound it
  // makes is recorded. The handler counts RVHM_PINGDONE only when the engine took the message. The
  // pictures read from the default icon plug-in's text are what Drawn builds the expected icons
  // from.
  void SetUp() override {
    win::SetGuiThread();
    win::SetTrayBackend(tray);
    win::SetSoundSink(sounds);
    handler = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (EngineHost::HandleMessage(msg, w, l)) {
        if (msg == RVHM_PINGDONE) ++pingsDone;
        return 0;
      }
      return win::DefWindowProc(h, msg, w, l);
    };
    window = rvtest::MakeHandlerWindow(&handler);
    plugins.Copy(kPluginFile, kPluginFile);
    std::istringstream in(DefaultIconPlugin::Text());
    ASSERT_TRUE(IconPluginReader::Read(in, pictures));
    ASSERT_TRUE(InstallIcons(program.Path()));
    ClearErrorLog();
    EngineHost::Install(window, program.Path().wstring());
    MultiplePluginManager::GetInstance()->LoadPluginsFrom(plugins.Folder());
    ASSERT_EQ(Manager()->LoadServers(), RV_OK);
  }
  // The engine shuts down first. Then what it posted is pumped while the window still exists, and
  // only after that are the window and the recording backends removed.
  void TearDown() override {
    EngineHost::Shutdown();
    win::PumpPendingMessages();
    win::DestroyWindow(window);
    win::SetTrayBackend(nullptr);
    win::SetSoundSink(nullptr);
  }
  static MultipleServerManager* Manager() { return MultipleServerManager::GetInstance(); }

  // A monitored server of the test plug-in on the game server's port, set
  // up by `configure` before its first check.
  RVHandle AddMonitored(const std::function<void(RVSettings*)>& configure) {
    // The settings are changed under their write lock, with a one-second timeout so a silent
    // server fails its check quickly. The plug-in is set before monitoring starts, and the call
    // returns only after the first check's RVHM_PINGDONE.
    MonitoredServerInfo info;
    EXPECT_EQ(Manager()->AddNewServer(&info), RV_OK);
    RVSettings* settings = static_cast<ManagedSettings*>(info.settings)->Get();
    settings->WriteLock();
    settings->SetUserSetServerName(L"Frag Box");
    settings->SetServerAddress(L"127.0.0.1");
    settings->SetServerPort(game.Port());
    settings->SetTimeout(1);
    configure(settings);
    settings->WriteUnlock();
    IManagedPlugin* plugin = nullptr;
    EXPECT_EQ(Manager()->SetServerPlugin(info.handle, &info.index, kPlugin, &plugin), RV_OK);
    // The count is taken before StartMonitoring, so a check that ends at once is still seen by the
    // pump.
    const int done = pingsDone;
    EXPECT_EQ(Manager()->StartMonitoring(info.handle, &info.index), RV_OK);
    EXPECT_TRUE(Pump([&] { return pingsDone > done; }));
    return info.handle;
  }
  // One more check, now.
  void Check(const RVHandle& server) {
    // Same pattern as AddMonitored: RefreshNow, then pump until one more RVHM_PINGDONE has been
    // handled.
    int hint = -1;
    const int done = pingsDone;
    ASSERT_EQ(Manager()->RefreshNow(server, &hint), RV_OK);
    ASSERT_TRUE(Pump([&] { return pingsDone > done; }));
  }
  static bool Pump(const std::function<bool()>& until) {
    // Gives false after 30 seconds without the condition, so the ASSERTs around it fail instead of
    // hanging.
    return win::PumpMessagesUntil(until, std::chrono::seconds(30));
  }
  // The server's first tray icon (its id is the one the pool gave it).
  const win::TrayIcon* ServerIcon(const RVHandle& server) {
    // The entry's trayIconId is matched against the uID of this window's tray icons. The copy is
    // kept in m_icons so the pointer returned stays valid until the next call.
    int hint = -1;
    MonitoredServerInfo info;
    if (Manager()->GetServerInfo(server, &hint, &info) != RV_OK) return nullptr;
    const int id = Manager()->EntryAt(hint)->trayIconId;
    m_icons = win::GetTrayIcons();
    for (const win::TrayIcon& icon : m_icons)
      if (icon.hWnd == window && static_cast<int>(icon.uID) == id) return &icon;
    return nullptr;
  }
  Pixels Shown(const RVHandle& server) {
    const win::TrayIcon* icon = ServerIcon(server);
    return icon ? PixelsOf(icon->hIcon) : Pixels{};
  }
  // The expected picture: both halves taken from the same picture on a transparent grid, then
  // drawn over the background picture. Comparing with Shown checks what the tray really displays.
  Pixels Drawn(int picture) const {
    IconGrid work = IconPictureSet::Transparent();
    pictures.CopyLeftHalf(work, picture);
    pictures.CopyRightHalf(work, picture);
    win::HICON icon = IconRenderer::Render(pictures[IconPictureSet::kBackground], work);
    Pixels pixels = PixelsOf(icon);
    win::DestroyIcon(icon);
    return pixels;
  }

  TempRegistry registry;
  TempDir program{"rvprogram"};
  ScratchFolder plugins;
  std::atomic<bool> answering{true};
  // The flag is atomic because the test flips it while the peer's script reads it. The reply names
  // the server and gives a maximum of 8 with two players; an empty vector means no answer at all.
  ScriptedUdpPeer game{[this](int, const std::string&) {
    return answering ? std::vector<std::string>{"name=Frag Box 24/7\nmax=8\nplayer=Alice\t5\nplayer=Bob\t3\n"}
                     : std::vector<std::string>{};
  }};
  std::shared_ptr<win::RecordingTray> tray = std::make_shared<win::RecordingTray>();
  std::shared_ptr<win::RecordingSoundSink> sounds = std::make_shared<win::RecordingSoundSink>();
  IconPictureSet pictures;
  rvtest::Handler handler;
  win::HWND window = nullptr;
  int pingsDone = 0;

 private:
  std::vector<win::TrayIcon> m_icons;
};

// A threshold of 1 with two players shows the number two. Down display is on, so the next failed
// check shows the down picture.
TEST_F(AlertsEndToEnd, TheTrayIconFollowsTheIconSettings) {
  RVHandle server = AddMonitored([](RVSettings* s) {
    s->SetIconDisplayAbove(true);
    s->SetIconDisplayAboveNum(1);
    s->SetIconDisplayDown(true);
  });
  // Two players, more than one: the number, and the server's tip.
  ASSERT_NE(ServerIcon(server), nullptr);
  EXPECT_EQ(Shown(server), Drawn(IconPictureSet::kBig0 + 2));
  EXPECT_EQ(ServerIcon(server)->tip, L"Frag Box 24/7");

  answering = false;
  Check(server);
  EXPECT_EQ(Shown(server), Drawn(IconPictureSet::kDown));
  EXPECT_EQ(ServerIcon(server)->tip, L"No reply");

  // Two players is not above two: hidden.
  answering = true;
  {
    int hint = -1;
    MonitoredServerInfo info;
    ASSERT_EQ(Manager()->GetServerInfo(server, &hint, &info), RV_OK);
    RVSettings* s = static_cast<ManagedSettings*>(info.settings)->Get();
    s->WriteLock();
    s->SetIconDisplayAboveNum(2);
    s->SetBuddiesCheckEnabled(true);
    s->AddBuddy(L"Alice");
    s->SetIconDisplayBuddies(true);
    s->WriteUnlock();
  }
  Check(server);
  // The buddy makes it show after all, flashing between the buddy and the number.
  ASSERT_NE(ServerIcon(server), nullptr);
  // The icon flashes, so each of the two pictures is waited for rather than compared once.
  EXPECT_TRUE(Pump([&] { return Shown(server) == Drawn(IconPictureSet::kBuddy); }));
  EXPECT_TRUE(Pump([&] { return Shown(server) == Drawn(IconPictureSet::kBig0 + 2); }));
  EXPECT_TRUE(ErrorEntries().empty());
}

// Two failed checks are needed before the down mail. The first failure plays the down sound and
// shows the down picture. The second sends the mail, and the third sends nothing more.
TEST_F(AlertsEndToEnd, DownAndBackUpMailsSoundsAndTray) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  SmtpServer smtp;
  ASSERT_TRUE(smtp.Started());
  ASSERT_TRUE(EmailAccount::SaveBasic(L"ravensight@example.test", L"admin@example.test", L"127.0.0.1", smtp.Port()));
  ASSERT_TRUE(EmailAccount::SaveAuth(true, L"rvuser", L"rvsecret"));

  RVHandle server = AddMonitored([](RVSettings* s) {
    s->SetEmailUse(true);
    s->SetEmailNumFailuresBeforeSend(2);
    s->SetSoundUse(true);
    s->SetSoundServerDown(L"/sounds/down.wav");
    s->SetSoundServerUp(L"/sounds/up.wav");
    s->SetSoundPlayerJoin(L"/sounds/join.wav");
    s->SetIconDisplayAlways(true);
  });
  // Two players on the first check are shown with the "always" setting, but no sound is played.
  EXPECT_TRUE(sounds->Played().empty());  // the first check plays nothing
  EXPECT_EQ(Shown(server), Drawn(IconPictureSet::kBig0 + 2));

  answering = false;
  Check(server);
  EXPECT_EQ(sounds->Played(), std::vector<std::wstring>{L"/sounds/down.wav"});
  EXPECT_EQ(Shown(server), Drawn(IconPictureSet::kDown));
  Check(server);
  // The mail goes out asynchronously, so the test waits up to 15 seconds. The count of error
  // entries is printed if it never comes.
  ASSERT_TRUE(smtp.WaitForMessages(1, std::chrono::seconds(15))) << testing::PrintToString(ErrorEntries().size());
  Check(server);  // still down: nothing more
  std::string down = smtp.Messages()[0];
  EXPECT_EQ(HeaderOf(down, "Subject"), "Server is down");
  EXPECT_EQ(HeaderOf(down, "X-Auth"), "PLAIN rvuser");
  EXPECT_EQ(HeaderOf(down, "X-Rcpt-To"), "admin@example.test");
  const std::string body = BodyOf(down);
  // rfind at position 0 checks that the body starts with this text. The date and time that follow
  // change with each run, so only the part up to them is compared.
  EXPECT_EQ(body.rfind("Ravensight has detected that one of the servers it is monitoring is down.\r\n\r\n"
                       "Ravensight attempted to contact the server 2time(s).\r\n\r\n"
                       "Name:        Frag Box\r\n"
                       "Message:     No reply\r\n"
                       "Server Type: Test Valid\r\n"
                       "Address:     127.0.0.1\r\n"
                       "Port:        " + std::to_string(game.Port()) + "\r\n"
                       "Date/Time:   ", 0), 0u)
      << body;

  // Once the server answers again the back-up mail is sent. The sounds gain the join sound and not
  // the up sound, and the number picture returns.
  answering = true;
  Check(server);
  ASSERT_TRUE(smtp.WaitForMessages(2, std::chrono::seconds(15)));
  EXPECT_EQ(HeaderOf(smtp.Messages()[1], "Subject"), "Server is back up");
  // Down to two players is a join, not an up.
  EXPECT_EQ(sounds->Played(), (std::vector<std::wstring>{L"/sounds/down.wav", L"/sounds/join.wav"}));
  EXPECT_EQ(Shown(server), Drawn(IconPictureSet::kBig0 + 2));
  // Still two mails after the last wait: the third failed check added none.
  EXPECT_EQ(smtp.Messages().size(), 2u);
  EXPECT_TRUE(ErrorEntries().empty());
}

}  // namespace
