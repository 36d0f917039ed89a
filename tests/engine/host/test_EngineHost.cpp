// The engine bound to a main window as the program binds it: a real plug-in,
// real settings in a private registry, the tray and sounds recorded. Covers
// the refresh cycle through the window's messages, a tick queued for a
// server deleted meanwhile, RVHM_PINGSTARTED carrying a handle of its own,
// and the ordered shutdown.
#include "host/EngineHost.h"
#include "host/ProgramEnvironment.h"

#include "support/ErrorEntries.h"
#include "support/FixturePlugins.h"
#include "support/InstalledProgramFolder.h"
#include "support/PluginRecorder.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"
#include "support/ThreadCount.h"
#include "support/WindowThread.h"

#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/QFRegTool.h"
#include "data/RuntimeServerData.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/CTimerInfoMsg.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "servers/MonitoredServer.h"
#include "servers/MultipleServerManager.h"
#include "servers/ServerTexts.h"
#include "servers/SettingsPreload.h"
#include "settings/RVSettings.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/sound.h"
#include "win/text.h"
#include "win/tray.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_EngineHost {

namespace {

const std::string kPluginFile = "RVTestValid.rvplugin";
const RVHandle kPlugin("5a1d0c2e-0000-4000-8000-00000000000a");

// A tick whose end the test can see.
class WatchedTick : public CTimerInfoMsg {
 public:
  WatchedTick(const RVHandle& server, bool* gone) : CTimerInfoMsg(server, 0), m_gone(gone) {}

 protected:
  ~WatchedTick() override { *m_gone = true; }

 private:
  bool* m_gone;
};

class EngineHostTest : public testing::Test {
 protected:
  void SetUp() override {
    win::SetGuiThread();
    win::SetTrayBackend(tray);
    win::SetSoundSink(sounds);
    m_handler = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (msg == RVHM_PINGSTARTED) {
        started.push_back(reinterpret_cast<const RVHandle*>(w)->toCharString());
        mostThreadsAtPingStarted = std::max(mostThreadsAtPingStarted, ThreadCount());
      }
      if (EngineHost::HandleMessage(msg, w, l)) {
        if (msg == RVHM_PINGDONE) ++pingsDone;
        return 0;
      }
      return win::DefWindowProc(h, msg, w, l);
    };
    window = rvtest::MakeHandlerWindow(&m_handler);
    plugins.Copy(kPluginFile, kPluginFile);
    ASSERT_TRUE(InstallIcons(program.Path()));
    PluginRecorder::Get().Clear();
    ClearErrorLog();
  }
  void TearDown() override {
    EngineHost::Shutdown();
    win::PumpPendingMessages();
    win::DestroyWindow(window);
    win::SetTrayBackend(nullptr);
    win::SetSoundSink(nullptr);
  }

  // `count` servers stored as monitored, named "Server <i>", in one batch.
  void StoreMonitoredServers(int count, std::vector<RVHandle>* made = nullptr) {
    win::RegTransaction batch;
    for (int i = 0; i < count; ++i) {
      auto* settings = new RVSettings();
      settings->WriteLock();
      settings->SetServerAddress(L"bad address");
      settings->SetTimeout(1);
      settings->SetUserSetServerName(L"Server " + std::to_wstring(i));
      settings->SetPluginHandle(kPlugin);
      settings->WriteUnlock();
      settings->StartMonitoring();
      ASSERT_EQ(settings->Save(), RV_OK);
      if (made) made->push_back(settings->GetServerHandle());
      settings->Release();
    }
    ASSERT_EQ(batch.Commit(), win::ERROR_SUCCESS);
  }

  void Start() {
    EngineHost::Install(window, program.Path().wstring());
    MultiplePluginManager::GetInstance()->LoadPluginsFrom(plugins.Folder());
    ASSERT_EQ(Manager()->LoadServers(), RV_OK);
  }
  static MultipleServerManager* Manager() { return MultipleServerManager::GetInstance(); }

  // A new server of the test plug-in at that address, monitored and pinged
  // once (its first ping-done work is over).
  RVHandle AddMonitored(const std::wstring& address) {
    MonitoredServerInfo info;
    EXPECT_EQ(Manager()->AddNewServer(&info), RV_OK);
    RVSettings* settings = static_cast<ManagedSettings*>(info.settings)->Get();
    settings->WriteLock();
    settings->SetServerAddress(address);
    settings->SetTimeout(1);
    settings->WriteUnlock();
    IManagedPlugin* plugin = nullptr;
    EXPECT_EQ(Manager()->SetServerPlugin(info.handle, &info.index, kPlugin, &plugin), RV_OK);
    int done = pingsDone;
    EXPECT_EQ(Manager()->StartMonitoring(info.handle, &info.index), RV_OK);
    EXPECT_TRUE(Pump([&] { return pingsDone > done; }));
    return info.handle;
  }
  static bool Pump(const std::function<bool()>& until) {
    return win::PumpMessagesUntil(until, std::chrono::seconds(30));
  }
  std::vector<std::string> PluginLines(const std::string& prefix = "") const {
    return PluginRecorder::Get().LinesOf(kPluginFile, prefix);
  }
  // The tray's icons of this test's window.
  std::vector<win::TrayIcon> Icons() const {
    std::vector<win::TrayIcon> out;
    for (const win::TrayIcon& icon : win::GetTrayIcons())
      if (icon.hWnd == window) out.push_back(icon);
    return out;
  }

  TempRegistry registry;
  TempDir program{"rvprogram"};
  ScratchFolder plugins;
  std::shared_ptr<win::RecordingTray> tray = std::make_shared<win::RecordingTray>();
  std::shared_ptr<win::RecordingSoundSink> sounds = std::make_shared<win::RecordingSoundSink>();
  win::HWND window = nullptr;
  std::vector<std::string> started;
  // Servers start after all are loaded: their first ping comes then.
  int mostThreadsAtPingStarted = 0;
  int pingsDone = 0;

 private:
  rvtest::Handler m_handler;
};

TEST_F(EngineHostTest, RefreshRunsThroughTheMainWindowsMessages) {
  Start();
  // The program's icon, with its name and version as tip, is in the tray.
  std::vector<win::TrayIcon> icons = Icons();
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons[0].uID, ProgramEnvironment::kMainTrayIconMessage);
  EXPECT_EQ(icons[0].tip, L"Ravensight 9.8.7");

  RVHandle server = AddMonitored(L"bad address");
  EXPECT_EQ(started, std::vector<std::string>{server.toCharString()});
  EXPECT_EQ(PluginLines("ping"), (std::vector<std::string>{"ping bad address", "ping-end bad address"}));
  MonitoredServerInfo info;
  int hint = -1;
  ASSERT_EQ(Manager()->GetServerInfo(server, &hint, &info), RV_OK);
  EXPECT_FALSE(static_cast<ManagedData*>(info.data)->Get()->IsBusy());
  // An icon id of the pool went to it; the icon plug-in file is the one the
  // build installed in the program's folder.
  int id = Manager()->EntryAt(hint)->trayIconId;
  EXPECT_GE(id, 2224);
  RVHandle byIcon;
  int index = -1;
  EXPECT_EQ(Manager()->FindServerByIconId(id + 1, &byIcon, &index), 1);
  EXPECT_EQ(byIcon, server);
  EXPECT_EQ(info.settings->GetIconPlugin(), L"Default.rvi");
  EXPECT_TRUE(std::filesystem::exists(program / "icons" / "Default.rvi"));

  // A tick posted as the server's timer posts it pings again.
  auto* tick = new CTimerInfoMsg(server, 0);
  tick->Retain();
  win::PostMessage(window, MultipleServerManager::kRefreshTimerMessage, reinterpret_cast<win::WPARAM>(tick), 0);
  ASSERT_TRUE(Pump([&] { return pingsDone == 2; }));
  EXPECT_EQ(started.size(), 2u);
  EXPECT_TRUE(ErrorEntries().empty());
}

// Only a flag other than "interim" ends a ping: no flags at all do not.
TEST_F(EngineHostTest, AReadOnlyProgramFolderIsOnlyRead) {
  ReadOnlyFolder readOnly(program.Path());
  const auto before = FolderState(program.Path());
  Start();
  const RVHandle server = AddMonitored(L"bad address");
  MonitoredServerInfo info;
  int hint = -1;
  ASSERT_EQ(Manager()->GetServerInfo(server, &hint, &info), RV_OK);
  EXPECT_EQ(info.settings->GetIconPlugin(), L"Default.rvi");
  for (const ErrorEntry& entry : ErrorEntries()) EXPECT_NE(entry.title, L"Icon Plugin Error");
  EngineHost::Shutdown();
  EXPECT_EQ(FolderState(program.Path()), before) << "the engine wrote into the program's folder";
}

TEST_F(EngineHostTest, PingDoneRunsThePingsEndOnlyForAFlagOtherThanInterim) {
  Start();
  RVHandle server = AddMonitored(L"bad address");
  MonitoredServerInfo info;
  int hint = -1;
  ASSERT_EQ(Manager()->GetServerInfo(server, &hint, &info), RV_OK);
  IManagedData* data = static_cast<ManagedData*>(info.data);
  const struct {
    win::LPARAM flags;
    bool ends;
  } cases[] = {{0, false}, {RV_PINGDONE_INTERIM, false}, {RV_PINGDONE_COMPLETE, true},
               {RV_PINGDONE_COMPLETE | RV_PINGDONE_INTERIM, true}, {2, true}};
  for (const auto& c : cases) {
    data->SetBusy(true);
    EngineHost::HandleMessage(RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&server), c.flags);
    EXPECT_EQ(data->IsBusy(), !c.ends) << "flags " << c.flags;
  }
  data->SetBusy(false);
}

TEST_F(EngineHostTest, TickQueuedForADeletedServerIsDroppedAndFreed) {
  Start();
  RVHandle server = AddMonitored(L"bad address");
  bool gone = false;
  auto* tick = new WatchedTick(server, &gone);
  tick->Retain();
  win::PostMessage(window, MultipleServerManager::kRefreshTimerMessage, reinterpret_cast<win::WPARAM>(tick), 0);
  int hint = -1;
  ASSERT_EQ(Manager()->DeleteServer(server, &hint), RV_OK);
  win::PumpPendingMessages();
  EXPECT_TRUE(gone);
  EXPECT_EQ(PluginLines("ping ").size(), 1u);
  EXPECT_EQ(PluginLines("release"), std::vector<std::string>{"release bad address"});
  EXPECT_EQ(Manager()->GetCount(), 0);
}

TEST_F(EngineHostTest, PingStartedCarriesAHandleThatOutlivesTheCallersOwn) {
  // The receiver frees what the caller pointed at before it reads wParam.
  auto* callers = new RVHandle("0badc0de-1111-4222-8333-444455556666");
  std::string seen;
  const RVHandle* carried = nullptr;
  rvtest::Handler handler = [&](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (msg != RVHM_PINGSTARTED) return win::DefWindowProc(h, msg, w, l);
    delete callers;
    callers = nullptr;
    carried = reinterpret_cast<const RVHandle*>(w);
    seen = carried->toCharString();
    return 0;
  };
  win::HWND main = rvtest::MakeHandlerWindow(&handler);
  ProgramEnvironment env(main);
  RVHandle* original = callers;
  env.NotifyPingStarted(callers);
  EXPECT_EQ(seen, "0badc0de-1111-4222-8333-444455556666");
  EXPECT_NE(carried, original);
  // Without a main window nothing is sent.
  win::DestroyWindow(main);
  RVHandle other("1");
  env.NotifyPingStarted(&other);
  EXPECT_EQ(seen, "0badc0de-1111-4222-8333-444455556666");
}

TEST_F(EngineHostTest, SoundsGoToTheSinkAndTheClockReadsLocalTime) {
  ProgramEnvironment env(window);
  env.PlaySoundFile(L"/sounds/buddy joined.wav");
  env.PlaySoundFile(L"");
  EXPECT_EQ(sounds->Played(), std::vector<std::wstring>{L"/sounds/buddy joined.wav"});

  // The time zone is read afresh at every call.
  const char* saved = std::getenv("TZ");
  std::string before = saved ? saved : "";
  struct Zone {
    const char* tz;
    int offsetMinutes;  // east of UTC
  } zones[] = {{"UTC0", 0}, {"XST-3", 180}, {"YST+5:30", -330}};
  for (const Zone& zone : zones) {
    setenv("TZ", zone.tz, 1);
    std::time_t now = std::time(nullptr);
    int got = env.MinuteOfDay();
    std::tm utc{};
    gmtime_r(&now, &utc);
    int expected = ((utc.tm_hour * 60 + utc.tm_min + zone.offsetMinutes) % 1440 + 1440) % 1440;
    // The minute may turn between the two readings.
    EXPECT_TRUE(got == expected || got == (expected + 1) % 1440) << zone.tz << ": " << got << " vs " << expected;
  }
  if (saved)
    setenv("TZ", before.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The installed engine reports a sound that cannot be played in the error
// window, once; after its shutdown nothing is reported.
TEST_F(EngineHostTest, ASoundThatCannotBePlayedIsReportedOnceWhileInstalled) {
  win::SetSoundSink(nullptr);
  const std::wstring missing = (program.Path() / "gone.wav").wstring();
  Start();
  ProgramEnvironment* env = EngineHost::Environment();
  ASSERT_NE(env, nullptr);
  env->PlaySoundFile(missing);
  env->PlaySoundFile(missing);
  // Checked on the sounds' own thread; its report comes to this one.
  win::WaitForSoundChecks();
  win::PumpPendingMessages();
  const auto entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title.rfind(EngineHost::kSoundErrorTitle, 0), 0u) << win::WideToUtf8(entries[0].title);
  EXPECT_EQ(entries[0].text, L"The sound \"" + missing + L"\" could not be played: the file was not found.");
  EngineHost::Shutdown();
  ClearErrorLog();
  win::PlaySoundFile(missing + L"2");
  win::WaitForSoundChecks();
  win::PumpPendingMessages();
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(EngineHostTest, ShutdownRemovesServersBeforeUnloadingAndEmptiesTheTray) {
  Start();
  RVHandle first = AddMonitored(L"bad address");
  RVHandle second = AddMonitored(L"bad address 2");
  ASSERT_FALSE(Icons().empty());
  PluginRecorder::Get().Clear();
  EngineHost::Shutdown();
  EXPECT_FALSE(EngineHost::IsInstalled());
  EXPECT_EQ(PluginLines(), (std::vector<std::string>{"release bad address", "release bad address 2", "teardown",
                                                     "teardown", "detach"}));
  EXPECT_TRUE(Icons().empty());
  // What is still queued for the engine is taken and dropped.
  RVHandle late = first;
  EXPECT_TRUE(EngineHost::HandleMessage(RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&late), RV_PINGDONE_COMPLETE));
  EngineHost::Shutdown();

  // The servers were saved and load again, monitored, in the next run.
  Start();
  EXPECT_EQ(Manager()->GetCount(), 2);
  int hint = -1;
  EXPECT_EQ(Manager()->FindServerIndex(second, &hint), 1);
}

// An engine made after one that quit queries again; a termination that came
// after that quit, while the next start began (before the engine exists), is
// still seen once it does, and the load stops on it.
TEST_F(EngineHostTest, ATerminationBeforeTheEngineIsMadeIsKept) {
  struct EndRequest {
    ~EndRequest() { win::EndShutdown(); }
  } endRequest;
  Start();
  AddMonitored(L"bad address");
  // The program's quit.
  win::BeginShutdown();
  EngineHost::Shutdown();
  Start();
  EXPECT_FALSE(win::IsShuttingDown());
  EXPECT_EQ(Manager()->GetCount(), 1);
  EngineHost::Shutdown();

  win::BeginShutdown();
  Start();
  EXPECT_TRUE(win::IsShuttingDown());
  EXPECT_EQ(Manager()->GetCount(), 0);
}

// A store of more servers marked monitored than the tray has ids for: only
// those that can be monitored get a worker thread, also while loading; the
// others are reported and stored as not monitored.
TEST_F(EngineHostTest, AStoreOfManyMonitoredServersMakesWorkersOnlyForThoseMonitored) {
  constexpr int kStored = 400, kIds = 250;
  constexpr int kOtherThreads = 10;  // the engine's own: timers, the tray
  ASSERT_NO_FATAL_FAILURE(StoreMonitoredServers(kStored));
  const int before = ThreadCount();
  Start();
  EXPECT_LE(mostThreadsAtPingStarted, before + kIds + kOtherThreads);
  EXPECT_GE(mostThreadsAtPingStarted, before + kIds) << "the monitored servers' workers come before their pings";
  ASSERT_TRUE(Pump([&] { return pingsDone == kIds; }));
  EXPECT_LE(ThreadCount(), before + kIds + kOtherThreads);

  const auto errors = ErrorEntries();
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const ErrorEntry& e) { return e.title == ServerTexts::kStartErrorTitle; }),
            kStored - kIds);
  int monitored = 0;
  for (int i = 0; i < Manager()->GetCount(); ++i) monitored += Manager()->EntryAt(i)->settings->IsMonitoring();
  EXPECT_EQ(monitored, kIds);
}

// More servers stored as monitored than can be monitored: the ones first in
// the user's list ("ServerOrder") keep monitoring, whatever the order of
// their keys; servers the list does not name come after those it names.
TEST_F(EngineHostTest, TheMonitorLimitAtStartFollowsTheUsersListNotTheKeys) {
  constexpr int kStored = 260, kIds = 250;
  std::vector<RVHandle> made;
  ASSERT_NO_FATAL_FAILURE(StoreMonitoredServers(kStored, &made));
  // The list: from the last made to the first, which the keys (new GUIDs)
  // follow in no way; two servers are not in it, and one entry names none.
  std::vector<RVHandle> list(made.rbegin(), made.rend());
  const std::vector<RVHandle> unlisted = {list[3], list[100]};
  list.erase(list.begin() + 100);
  list.erase(list.begin() + 3);
  std::wstring order = L"5a1d0c2e-0000-4000-8000-0000000000ff";
  for (const RVHandle& handle : list) order += L"," + win::Utf8ToWide(handle.toCharString());
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    ASSERT_EQ(reg.AddStr(ServerTexts::kServerOrderValue, order), 0);
    reg.CloseKey();
  }
  std::vector<std::wstring> keys;
  for (const RVHandle& handle : made) keys.push_back(win::Utf8ToWide(handle.toCharString()));
  std::sort(keys.begin(), keys.end());
  ASSERT_NE(keys.front(), win::Utf8ToWide(list.front().toCharString())) << "the keys' order is the list's";

  Start();
  ASSERT_TRUE(Pump([&] { return pingsDone == kIds; }));
  // The manager holds them in the list's order, the unlisted after.
  std::vector<RVHandle> expected = list;
  std::vector<RVHandle> rest = unlisted;
  std::sort(rest.begin(), rest.end(), [](const RVHandle& a, const RVHandle& b) {
    return std::string(a.toCharString()) < std::string(b.toCharString());
  });
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(Manager()->GetCount(), kStored);
  std::vector<RVHandle> held;
  for (int i = 0; i < kStored; ++i) held.push_back(Manager()->EntryAt(i)->settings->GetServerHandle());
  EXPECT_EQ(held, expected);
  // The first of the list are monitored, the rest not.
  std::vector<std::wstring> notMonitored;
  for (int i = 0; i < kStored; ++i) {
    SCOPED_TRACE(i);
    int hint = -1;
    ASSERT_EQ(Manager()->FindServerIndex(expected[i], &hint), 1);
    MonitoredServer* entry = Manager()->EntryAt(hint);
    EXPECT_EQ(entry->settings->IsMonitoring(), i < kIds);
    if (!entry->settings->IsMonitoring()) notMonitored.push_back(entry->settings->GetUserSetServerName());
  }
  // Each one refused is named, in the list's order.
  std::vector<std::wstring> named;
  for (const ErrorEntry& e : ErrorEntries())
    if (e.title == ServerTexts::kStartErrorTitle) named.push_back(e.text);
  ASSERT_EQ(named.size(), notMonitored.size());
  for (std::size_t i = 0; i < named.size(); ++i)
    EXPECT_NE(named[i].find(L"\"" + notMonitored[i] + L"\""), std::wstring::npos) << win::WideToUtf8(named[i]);
}

TEST(ServerListOrder, TheListsOrderFirstThenTheRestAsGiven) {
  const std::wstring a = L"00000000-0000-4000-8000-00000000000a", b = L"00000000-0000-4000-8000-00000000000b",
                     c = L"00000000-0000-4000-8000-00000000000c", d = L"00000000-0000-4000-8000-00000000000d";
  struct Case {
    const char* what;
    std::wstring order;
    std::vector<std::wstring> expected;
  } cases[] = {
      {"no list", L"", {a, b, c, d}},
      {"the whole list", c + L"," + a + L"," + d + L"," + b, {c, a, d, b}},
      {"part of it", d + L"," + b, {d, b, a, c}},
      {"twice, empty entries, unknown and bad ones",
       L"," + c + L",,00000000-0000-4000-8000-0000000000ff,zz," + c + L"," + a + L",",
       {c, a, b, d}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(MultipleServerManager::InListOrder({a, b, c, d}, row.order), row.expected);
  }
}

// Every key and value below the key, one line each, in the store's order.
void DumpKey(win::HKEY key, const std::string& path, std::vector<std::string>& out) {
  win::RegForEachValue(key, [&](const win::RegValueView& v) {
    std::string line = path + " " + std::string(v.name) + " " + std::to_string(v.type) + ":";
    if (v.type == win::REG_SZ) {
      std::wstring text;
      for (std::size_t i = 0; i + 1 < v.size; i += 2) text += static_cast<wchar_t>(v.data[i] | v.data[i + 1] << 8);
      line += win::WideToUtf8(text);
    } else {
      for (std::size_t i = 0; i < v.size; ++i) line += std::to_string(v.data[i]) + ",";
    }
    out.push_back(line);
  });
  for (win::DWORD i = 0;; ++i) {
    wchar_t name[300] = {};
    win::DWORD length = 300;
    if (win::RegEnumKeyEx(key, i, name, &length) != win::ERROR_SUCCESS) break;
    win::HKEY sub = nullptr;
    if (win::RegOpenKeyEx(key, name, win::KEY_READ, &sub) != win::ERROR_SUCCESS) continue;
    DumpKey(sub, path + "\\" + win::WideToUtf8(name), out);
    win::RegCloseKey(sub);
  }
}

// What a load of the store gives: each server as the manager holds it, the
// errors reported, and the store afterwards.
std::vector<std::string> LoadedState() {
  std::vector<std::string> out;
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  for (int i = 0; i < manager->GetCount(); ++i) {
    MonitoredServer* entry = manager->EntryAt(i);
    RVSettings* s = static_cast<ManagedSettings*>(entry->settings)->Get();
    s->ReadLock();
    std::wstring line = s->GetUserSetServerName() + L"|" + s->GetServerAddress() + L"|" +
                        std::to_wstring(s->GetServerPort()) + L"|" + win::Utf8ToWide(s->GetPluginHandle().toCharString()) +
                        (entry->plugin ? L"|assigned" : L"|none") + (s->IsMonitoring() ? L"|monitored" : L"|idle");
    s->ResetBuddyPosition();
    for (std::wstring buddy; s->GetNextBuddy(buddy);) line += L"|buddy " + buddy;
    for (const auto& [id, param] : s->GetJoinParamMap()) line += L"|join " + std::to_wstring(id) + L"=" + param.value;
    s->ReadUnlock();
    out.push_back(win::WideToUtf8(line));
  }
  for (const ErrorEntry& e : ErrorEntries()) out.push_back("error " + win::WideToUtf8(e.title + L": " + e.text));
  win::HKEY servers = nullptr;
  const std::wstring path = std::wstring(QFRegTool::kRootPath) + L"\\Servers";
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, path.c_str(), win::KEY_READ, &servers) == win::ERROR_SUCCESS) {
    DumpKey(servers, "Servers", out);
    win::RegCloseKey(servers);
  }
  return out;
}

}  // namespace

// The settings the program reads while the plug-ins load are what the load
// itself would read, for every kind of server a load treats apart (a plug-in
// missing, an older layout brought forward, a damaged key deleted); a change
// committed meanwhile makes the load read them again.
TEST_F(EngineHostTest, SettingsReadWhileThePluginsLoadAreWhatTheLoadWouldRead) {
  auto add = [](const std::wstring& name, const RVHandle& plugin, const std::function<void(RVSettings&)>& more = {}) {
    auto* s = new RVSettings();
    s->WriteLock();
    s->SetServerAddress(L"address of " + name);
    s->SetUserSetServerName(name);
    s->SetPluginHandle(plugin);
    if (more) more(*s);
    s->WriteUnlock();
    EXPECT_EQ(s->Save(), RV_OK);
    const std::wstring key = L"Servers\\" + win::Utf8ToWide(s->GetServerHandle().toCharString());
    s->Release();
    return key;
  };
  const RVHandle none("0");
  add(L"plain", none);
  add(L"full", kPlugin, [](RVSettings& s) {
    s.AddBuddy(L"friend");
    s.AddBuddy(L"other");
    s.SetJoinApp(L"/usr/games/game");
    s.SetJoinCustomParams(L"+connect");
    s.SetServerPort(27961);
  });
  add(L"plug-in gone", RVHandle("5a1d0c2e-0000-4000-8000-0000000000ff"));
  const std::wstring older = add(L"older layout", kPlugin);
  const std::wstring damaged = add(L"damaged", none);
  QFRegTool reg;
  ASSERT_EQ(reg.OpenExistingKey(older), 0);
  ASSERT_EQ(reg.DeleteKey(L"SettingsVersion"), 1);
  ASSERT_EQ(reg.AddStr(L"JoinApp", std::wstring(L"/games/older")), 0);  // where that layout kept it
  ASSERT_EQ(reg.OpenExistingKey(damaged), 0);
  ASSERT_EQ(reg.DeleteKey(L"ServerAddress"), 1);
  // A key whose name is no handle, among the others: the load deletes it.
  ASSERT_EQ(reg.OpenKey(L"Servers\0 not a handle"), 0);
  ASSERT_EQ(reg.AddStr(L"UserSetServerName", std::wstring(L"stray")), 0);
  reg.CloseKey();

  // Each run on the same store.
  win::RegCloseStore();
  const std::filesystem::path file = registry.file();
  const std::filesystem::path kept = file.string() + ".kept";
  std::filesystem::copy_file(file, kept);
  ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal") && std::filesystem::file_size(file.string() + "-wal") > 0);
  auto load = [&](bool preload, const std::function<void()>& meanwhile) {
    win::RegCloseStore();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    std::filesystem::copy_file(kept, file);
    ClearErrorLog();
    EngineHost::Install(window, program.Path().wstring());
    if (preload) Manager()->PreloadSettings();
    if (meanwhile) meanwhile();
    MultiplePluginManager::GetInstance()->LoadPluginsFrom(plugins.Folder());
    EXPECT_EQ(Manager()->LoadServers(), RV_OK);
    std::vector<std::string> state = LoadedState();
    EngineHost::Shutdown();
    return state;
  };
  const std::vector<std::string> loaded = load(false, {});
  ASSERT_EQ(std::count_if(loaded.begin(), loaded.end(), [](const std::string& l) { return l.find('|') != std::string::npos; }), 4);
  EXPECT_NE(std::find_if(loaded.begin(), loaded.end(),
                         [](const std::string& l) { return l.rfind("older layout|", 0) == 0 && l.find("join -1=/games/older") != std::string::npos; }),
            loaded.end());
  EXPECT_EQ(load(true, {}), loaded);

  const std::vector<std::string> renamed = load(true, [] {
    QFRegTool full;
    ASSERT_EQ(full.OpenKey(L"Servers"), 0);
    for (std::wstring key; full.NextKey(key, 0) == 0;) {
      QFRegTool server;
      std::wstring name;
      if (server.OpenExistingKey(L"Servers\\" + key) == 0 && server.GetStr(L"UserSetServerName", name) == 0 &&
          name == L"full")
        server.AddStr(L"UserSetServerName", L"renamed");
    }
  });
  std::vector<std::string> expected = loaded;
  for (std::string& line : expected) {
    if (line.rfind("full|", 0) == 0) line.replace(0, 4, "renamed");
    const std::string stored = " UserSetServerName 1:Rfull";  // text values are stored with a kind letter
    const std::size_t name = line.find(stored);
    if (name != std::string::npos) line.replace(name + stored.size() - 4, 4, "renamed");
  }
  const std::vector<std::string>& got = renamed;
  EXPECT_EQ(got, expected);
}

// What was read is taken only while nothing was committed since the reading
// began: a change after it, by any connection, leaves nothing to take.
TEST_F(EngineHostTest, SettingsReadBeforeAChangeAreNotTaken) {
  auto* s = new RVSettings();
  s->WriteLock();
  s->SetServerAddress(L"address");
  s->SetUserSetServerName(L"first name");
  s->WriteUnlock();
  ASSERT_EQ(s->Save(), RV_OK);
  const std::wstring key = win::Utf8ToWide(s->GetServerHandle().toCharString());
  s->Release();
  EngineHost::Install(window, program.Path().wstring());
  {
    SettingsPreload unchanged(EngineHost::Environment());
    unchanged.Wait();
    EXPECT_EQ(unchanged.Take(key), nullptr) << "nothing is taken before Finish";
    ASSERT_TRUE(unchanged.Finish());
    ASSERT_NE(unchanged.KeyNames(), nullptr);
    EXPECT_EQ(*unchanged.KeyNames(), std::vector<std::wstring>{key});
    IManagedSettings* taken = unchanged.Take(key);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->GetUserSetServerName(), L"first name");
    EXPECT_EQ(unchanged.Take(key), nullptr) << "taken once";
    taken->Release();
  }
  SettingsPreload changed(EngineHost::Environment());
  changed.Wait();
  QFRegTool reg;
  ASSERT_EQ(reg.OpenExistingKey(L"Servers\\" + key), 0);
  ASSERT_EQ(reg.AddStr(L"UserSetServerName", L"second name"), 0);
  reg.CloseKey();
  EXPECT_FALSE(changed.Finish());
  EXPECT_EQ(changed.Take(key), nullptr);
  EXPECT_EQ(changed.KeyNames(), nullptr);
}

}  // namespace test_EngineHost
