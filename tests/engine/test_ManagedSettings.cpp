// The manager over the real settings and live data, saved in a private
// registry: servers added are found again at the next start with all their
// values, also after a writer was killed, deleted ones are gone, and the
// adapters pass the values the manager reads.
#include "servers/ManagedSettings.h"

#include "data/RuntimeServerData.h"
#include "engine/ManagerFakes.h"
#include "servers/ManagedData.h"
#include "servers/MonitoredServer.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "settings/SettingsText.h"
#include "support/TempRegistry.h"

#include "RVHostApi/JoinParam.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

struct StoreEnvironment : fakes::Environment {
  IManagedSettings* NewSettings() override { return new ManagedSettings(new RVSettings); }
  IManagedData* NewData() override { return new ManagedData(new RuntimeServerData); }
};

RVSettings* SettingsAt(MultipleServerManager& manager, int index) {
  return static_cast<ManagedSettings*>(manager.EntryAt(index)->settings)->Get();
}

// Names a new server and gives it an address, as the user or an import does.
auto Named(const std::wstring& name, int port) {
  return [name, port](IManagedSettings* managed) {
    RVSettings* settings = static_cast<ManagedSettings*>(managed)->Get();
    settings->WriteLock();
    settings->SetUserSetServerName(name);
    settings->SetServerAddress(L"127.0.0.1");
    settings->SetServerPort(port);
    settings->SetTimeout(7);
    settings->WriteUnlock();
  };
}

std::vector<std::string> Handles(MultipleServerManager& manager) {
  std::vector<std::string> out;
  for (int i = 0; i < manager.GetCount(); ++i)
    out.push_back(static_cast<const char*>(manager.EntryAt(i)->settings->GetServerHandle()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ManagedSettings, ServersSurviveRestartAndDeleteRemovesThem) {
  TempRegistry registry;
  StoreEnvironment env;
  std::vector<std::string> added;
  RVHandle first;
  {
    MultipleServerManager manager(&env);
    for (int i = 0; i < 2; ++i) {
      MonitoredServerInfo info;
      ASSERT_EQ(manager.AddNewServer(&info), RV_OK);
      added.push_back(static_cast<const char*>(info.handle));
      if (i == 0) first = info.handle;
    }
    RVSettings* settings = static_cast<ManagedSettings*>(manager.EntryAt(0)->settings)->Get();
    settings->WriteLock();
    settings->SetStartStopEnable(true);
    settings->SetStartHour(10);
    settings->SetStartAmPm(false);
    settings->SetStopHour(6);
    settings->SetStopMinute(30);
    settings->SetStopAmPm(true);
    settings->WriteUnlock();
    ASSERT_EQ(settings->Save(), RV_OK);
    EXPECT_EQ(manager.EntryAt(0)->settings->GetIconPlugin(), L"Default.rvicon");
  }
  std::sort(added.begin(), added.end());
  {
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    EXPECT_EQ(Handles(manager), added);
    EXPECT_TRUE(env.errors.empty());
    int hint = -1;
    ASSERT_EQ(manager.FindServerIndex(first, &hint), 1);
    MonitoringHours hours = manager.EntryAt(hint)->settings->GetMonitoringHours();
    EXPECT_TRUE(hours.enabled);
    EXPECT_EQ(MonitoringHours::MinuteOfDay(hours.startHour, hours.startMinute, hours.startAm), 22 * 60);
    EXPECT_EQ(MonitoringHours::MinuteOfDay(hours.stopHour, hours.stopMinute, hours.stopAm), 6 * 60 + 30);

    IManagedData* data = manager.EntryAt(hint)->data;
    data->SetBusy(true);
    EXPECT_EQ(manager.DeleteServer(first, &hint), RV_LOCKED);
    data->SetBusy(false);
    EXPECT_EQ(manager.DeleteServer(first, &hint), RV_OK);
  }
  MultipleServerManager manager(&env);
  ASSERT_EQ(manager.LoadServers(), RV_OK);
  std::vector<std::string> left = added;
  left.erase(std::find(left.begin(), left.end(), std::string(static_cast<const char*>(first))));
  EXPECT_EQ(Handles(manager), left);
}

// Adding a server saves it once, with the values it was given and its
// plug-in, and it comes back whole at the next start.
TEST(ManagedSettings, AServerAddedWithItsValuesIsWholeAfterReopening) {
  TempRegistry registry;
  StoreEnvironment env;
  fakes::Plugin plugin(&env.log, "{11111111-2222-3333-4444-555555555555}");
  env.plugins.push_back(&plugin);
  RVHandle added;
  {
    MultipleServerManager manager(&env);
    MonitoredServerInfo info;
    ASSERT_EQ(manager.AddNewServer(&info, plugin.GetHandle(), Named(L"Box", 27960)), RV_OK);
    added = info.handle;
    EXPECT_EQ(info.plugin, &plugin);
  }
  win::RegCloseStore();
  MultipleServerManager manager(&env);
  ASSERT_EQ(manager.LoadServers(), RV_OK);
  ASSERT_EQ(manager.GetCount(), 1);
  RVSettings* settings = SettingsAt(manager, 0);
  EXPECT_EQ(settings->GetServerHandle(), added);
  EXPECT_EQ(settings->GetUserSetServerName(), L"Box");
  EXPECT_EQ(settings->GetServerAddress(), L"127.0.0.1");
  EXPECT_EQ(settings->GetServerPort(), 27960);
  EXPECT_EQ(settings->GetTimeout(), 7);
  EXPECT_EQ(settings->GetPluginHandle(), plugin.GetHandle());
  EXPECT_EQ(settings->GetServerType(), L"Fake Game");
  EXPECT_EQ(settings->GetIconPlugin(), L"Default.rvicon");
  EXPECT_EQ(manager.EntryAt(0)->plugin, &plugin);
}

// A writer killed wherever it is loses no server whose adding had returned
// (one commit each, or one for a batch of them), and keeps no half server.
TEST(ManagedSettings, AKilledWriterLosesNoServerItHadAdded) {
  TempRegistry registry;
  win::RegCloseStore();  // the child opens its own connections
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipeFds[0]);
    StoreEnvironment env;
    MultipleServerManager manager(&env);
    for (int round = 0;; ++round) {
      MonitoredServerInfo info;
      if (manager.AddNewServer(&info, RVHandle("0"), Named(L"single " + std::to_wstring(round), round + 1)) != RV_OK)
        _exit(2);
      win::RegTransaction batch;
      for (int i = 0; i < 4; ++i)
        manager.AddNewServer(nullptr, RVHandle("0"), Named(L"batch " + std::to_wstring(round), round + 1));
      if (batch.Commit() != win::ERROR_SUCCESS) _exit(3);
      if (dprintf(pipeFds[1], "%d\n", round) < 0) _exit(4);
    }
  }
  close(pipeFds[1]);
  FILE* reports = fdopen(pipeFds[0], "r");
  ASSERT_NE(reports, nullptr);
  int last = -1;
  char line[32];
  while (last < 30 && std::fgets(line, sizeof line, reports)) last = std::atoi(line);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  fclose(reports);
  ASSERT_GE(last, 30) << "the writer ended early";

  StoreEnvironment env;
  MultipleServerManager manager(&env);
  ASSERT_EQ(manager.LoadServers(), RV_OK);
  EXPECT_TRUE(env.errors.empty()) << "no damaged server key";
  std::map<std::wstring, int> count;
  for (int i = 0; i < manager.GetCount(); ++i) {
    RVSettings* settings = SettingsAt(manager, i);
    const std::wstring name = settings->GetUserSetServerName();
    const int round = std::stoi(name.substr(name.find(L' ') + 1));
    EXPECT_EQ(settings->GetServerPort(), round + 1) << "a server with the values of another";
    EXPECT_EQ(settings->GetServerAddress(), L"127.0.0.1");
    ++count[name];
  }
  for (int round = 0; round <= last; ++round) {
    EXPECT_EQ(count[L"single " + std::to_wstring(round)], 1) << round;
    EXPECT_EQ(count[L"batch " + std::to_wstring(round)], 4) << round;
  }
  for (const auto& [name, n] : count)
    if (name.starts_with(L"batch ")) {
      EXPECT_TRUE(n == 4 || n == 0) << "part of a batch survived";
    }
}

// What the store holds for the server: its plug-in, type, monitoring and
// time-out, as text.
std::vector<std::wstring> Stored(const RVHandle& server) {
  QFRegTool reg;
  EXPECT_EQ(reg.OpenExistingKey(L"Servers\\" + HandleText(server)), 0);
  std::wstring plugin, type;
  int monitoring = -1, timeout = -1;
  reg.GetStr(L"PluginHandle", plugin);
  reg.GetStr(L"ServerType", type);
  reg.GetDword(L"Monitoring", monitoring);
  reg.GetDword(L"Timeout", timeout);
  reg.CloseKey();
  return {plugin, type, std::to_wstring(monitoring), std::to_wstring(timeout)};
}

// A server whose plug-in file was refused at a start keeps its plug-in in
// the store through the saves of that session (a click that monitors it,
// Apply in a pane: each saves every value), has it again once the file
// loads, and loses it only when another plug-in is chosen. One whose
// plug-in is simply gone is reset, also while another file is refused.
TEST(ManagedSettings, AServerOfARefusedPluginKeepsItThroughEverySave) {
  TempRegistry registry;
  const char* doom = "{0d00d00d-0000-4000-8000-000000000001}";
  const char* quake = "{0d00d00d-0000-4000-8000-000000000002}";
  RVHandle server;
  std::wstring doomText;
  {
    StoreEnvironment env;
    fakes::Plugin plugin(&env.log, doom);
    env.plugins.push_back(&plugin);
    MultipleServerManager manager(&env);
    MonitoredServerInfo info;
    ASSERT_EQ(manager.AddNewServer(&info, plugin.GetHandle(), Named(L"Box", 27960)), RV_OK);
    server = info.handle;
    int hint = -1;
    ASSERT_EQ(manager.StartMonitoring(server, &hint), RV_OK);
    RVSettings* settings = SettingsAt(manager, 0);
    settings->WriteLock();
    settings->SetJoinParamValue(JOIN_PARAM_ID_APPLICATION, L"/usr/games/doom");
    settings->WriteUnlock();
    ASSERT_EQ(settings->Save(), RV_OK);
    doomText = Stored(server)[0];
    manager.UnloadServer(server, &hint);
  }
  const std::vector<std::wstring> before = {doomText, L"Fake Game", L"1", L"7"};
  ASSERT_EQ(Stored(server), before);

  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "a second start with the file still refused" : "the first start");
    StoreEnvironment env;
    env.refusedPlugins = {doom};
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.EntryAt(0)->plugin, nullptr);
    RVSettings* settings = SettingsAt(manager, 0);
    EXPECT_EQ(settings->GetPluginHandle(), RVHandle("0"));
    EXPECT_FALSE(settings->IsMonitoring());
    int hint = -1;
    EXPECT_EQ(manager.ResumeMonitoring(server, &hint), RV_LOCKED);
    // Apply in the Timing pane, and in the Join pane.
    settings->WriteLock();
    settings->SetTimeout(9);
    settings->SetJoinParamValue(JOIN_PARAM_ID_APPLICATION, L"/tmp/other");
    settings->WriteUnlock();
    ASSERT_EQ(settings->Save(), RV_OK);
    EXPECT_EQ(Stored(server), (std::vector<std::wstring>{doomText, L"Fake Game", L"1", L"9"}));
    manager.UnloadServer(server, &hint);
  }

  {
    // The file mended: the server has its plug-in, monitored, with the join
    // values stored for it.
    StoreEnvironment env;
    fakes::Plugin plugin(&env.log, doom);
    env.plugins.push_back(&plugin);
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.EntryAt(0)->plugin, &plugin);
    EXPECT_TRUE(manager.EntryAt(0)->settings->IsMonitoring());
    std::wstring application;
    SettingsAt(manager, 0)->GetJoinParamValue(JOIN_PARAM_ID_APPLICATION, application);
    EXPECT_EQ(application, L"/usr/games/doom");
    EXPECT_TRUE(env.errors.empty());
    int hint = -1;
    manager.UnloadServer(server, &hint);
  }

  {
    // Refused again, and the user gives it another plug-in: that one is stored.
    StoreEnvironment env;
    fakes::Plugin other(&env.log, quake);
    env.plugins.push_back(&other);
    env.refusedPlugins = {doom};
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    int hint = -1;
    IManagedPlugin* assigned = nullptr;
    ASSERT_EQ(manager.SetServerPlugin(server, &hint, other.GetHandle(), &assigned), RV_OK);
    SettingsAt(manager, 0)->Save();
    EXPECT_EQ(RVHandle(Stored(server)[0].c_str()), other.GetHandle());
    manager.UnloadServer(server, &hint);
  }

  {
    // Its plug-in gone while another file is refused: reset and saved so.
    StoreEnvironment env;
    env.refusedPlugins = {doom};
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    EXPECT_EQ(Stored(server), (std::vector<std::wstring>{L"0", L"", L"0", L"9"}));
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_EQ(env.errors[0], "Warning: Could not find the plugin for server \"Box\". It was reset to have no plugin.");
  }
}


// A server key written by hand under a name no handle has (braces or blanks
// around a handle, longer than a handle, nothing but braces): the server is
// shown with everything it holds, under the key of its handle (the one its
// name gives, or a new one when that is another server's), and nothing else
// of it is left; the next start finds the same server under the same key.
TEST(ManagedSettings, AServerKeyNamedByHandIsShownWholeUnderItsHandlesKey) {
  const std::wstring guid = L"4f7b78b4-1111-4222-8333-944444444444";
  const std::wstring other = L"97761bb6-5555-4666-8777-988888888888";
  struct Case {
    std::wstring key;
    std::wstring handle;  // empty: a new one
  };
  const Case cases[] = {
      {L"{" + guid + L"}", guid},
      {L"  " + guid + L" ", guid},
      {L"{" + guid + L"}-and-then-some", guid.substr(0, 36) + L"}-"},
      {L"{}", L""},
      {L"{" + other + L"}", L""},  // the other server's own key has this handle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win::WideToUtf8(c.key));
    TempRegistry registry;
    StoreEnvironment env;
    {
      MultipleServerManager manager(&env);
      MonitoredServerInfo info, keep;
      ASSERT_EQ(manager.AddNewServer(&info, RVHandle("0"), Named(L"By hand", 27960)), RV_OK);
      ASSERT_EQ(manager.AddNewServer(&keep, RVHandle("0"), Named(L"Other", 27961)), RV_OK);
      // The other server's key gets its name first: the store had it so.
      for (auto [from, to] : {std::pair{HandleText(keep.handle), other}, std::pair{HandleText(info.handle), c.key}}) {
        QFRegTool source, target, servers;
        ASSERT_EQ(source.OpenExistingKey(L"Servers\\" + from), 0);
        ASSERT_EQ(target.OpenKey(L"Servers\\" + to), 0);
        ASSERT_EQ(target.Replicate(source), 1);
        source.CloseKey();
        target.CloseKey();
        ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
        ASSERT_EQ(servers.DeleteFolder(from.c_str()), 1);
      }
    }
    std::wstring handle;
    for (int start = 0; start < 2; ++start) {
      MultipleServerManager manager(&env);
      ASSERT_EQ(manager.LoadServers(), RV_OK);
      EXPECT_TRUE(env.errors.empty()) << env.errors.front();
      ASSERT_EQ(manager.GetCount(), 2);
      int byHand = SettingsAt(manager, 0)->GetUserSetServerName() == L"By hand" ? 0 : 1;
      RVSettings* settings = SettingsAt(manager, byHand);
      EXPECT_EQ(settings->GetServerPort(), 27960);
      EXPECT_EQ(settings->GetTimeout(), 7);
      EXPECT_EQ(HandleText(SettingsAt(manager, 1 - byHand)->GetServerHandle()), other);
      const std::wstring now = HandleText(settings->GetServerHandle());
      if (start == 0) {
        handle = now;
        if (!c.handle.empty()) EXPECT_EQ(handle, c.handle);
        else EXPECT_EQ(handle.size(), 36u);
      }
      EXPECT_EQ(now, handle);
      std::vector<std::wstring> keys;
      QFRegTool servers;
      ASSERT_EQ(servers.OpenExistingKey(L"Servers"), 0);
      for (std::wstring name; servers.NextKey(name, 0) == 0;) keys.push_back(name);
      std::sort(keys.begin(), keys.end());
      std::vector<std::wstring> expected = {handle, other};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
    }
  }
}

// Where nothing can be written, a key named by hand cannot move: it stays
// as it is, not shown, and the user is told so.
TEST(ManagedSettings, AServerKeyNamedByHandStaysWhereNothingCanBeWritten) {
  TempRegistry registry;
  StoreEnvironment env;
  const std::wstring key = L"{4f7b78b4-1111-4222-8333-944444444444}";
  {
    MultipleServerManager manager(&env);
    MonitoredServerInfo info;
    ASSERT_EQ(manager.AddNewServer(&info, RVHandle("0"), Named(L"By hand", 27960)), RV_OK);
    QFRegTool source, target, servers;
    ASSERT_EQ(source.OpenExistingKey(L"Servers\\" + HandleText(info.handle)), 0);
    ASSERT_EQ(target.OpenKey(L"Servers\\" + key), 0);
    ASSERT_EQ(target.Replicate(source), 1);
    source.CloseKey();
    target.CloseKey();
    ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
    ASSERT_EQ(servers.DeleteFolder(HandleText(info.handle).c_str()), 1);
  }
  {
    win::RegReadTransaction onlyRead;
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    EXPECT_EQ(manager.GetCount(), 0);
  }
  EXPECT_EQ(env.errors, (std::vector<std::string>{
                            "Registry Error: At least one server could not be read from the settings and is not "
                            "shown. It was left in the settings as it is."}));
  QFRegTool stored;
  ASSERT_EQ(stored.OpenExistingKey(L"Servers\\" + key), 0);
  std::wstring name;
  EXPECT_EQ(stored.GetStr(L"UserSetServerName", name), 0);
  EXPECT_EQ(name, L"By hand");
}

}  // namespace
