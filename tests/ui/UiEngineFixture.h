// The real engine under the tree and the panes: a private settings store,
// the fixture plug-ins "Test Valid" (aux caption "Map", buddies, join;
// players and rules tables) and "Test Null Port" (no port), the server
// manager over real settings and live data, and a fake main window whose
// message window is the plug-ins' host window.
#pragma once

#include "engine/ManagerFakes.h"
#include "support/FixturePlugins.h"
#include "support/PluginRecorder.h"
#include "support/TempRegistry.h"
#include "ui/FakeMainWindow.h"

#include "data/RuntimeServerData.h"
#include "panes/RVPaneSelection.h"
#include "plugins/ManagedPlugin.h"
#include "plugins/MultiplePluginManager.h"
#include "plugins/PluginHostWindow.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "win/prompter.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

struct UiEnvironment : fakes::Environment {
  IManagedSettings* NewSettings() override {
    if (onNewSettings) onNewSettings();
    return new ManagedSettings(new RVSettings);
  }
  std::function<void()> onNewSettings;  // before each server the engine makes
  IManagedData* NewData() override { return new ManagedData(new RuntimeServerData); }
  IManagedPlugin* FindPlugin(const RVHandle& handle) override {
    ServerPlugin* plugin = MultiplePluginManager::GetInstance()->FindPlugin(handle);
    if (!plugin) return nullptr;
    auto& managed = m_managed[handle];
    if (!managed) managed = std::make_unique<ManagedPlugin>(plugin);
    return managed.get();
  }

 private:
  std::map<RVHandle, std::unique_ptr<ManagedPlugin>> m_managed;
};

class UiEngineTest : public testing::Test {
 protected:
  static constexpr const char* kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";
  static constexpr const char* kNullPortGuid = "5a1d0c2e-0000-4000-8000-00000000000b";

  void SetUp() override {
    prompter = std::make_shared<win::ScriptedPrompter>();
    win::SetPrompter(prompter);
    PluginRecorder::Get().Clear();
    PluginHostWindow::Set(main.GetWindow());
    plugins.Copy("RVTestValid.rvplugin", "RVTestValid.rvplugin");
    plugins.Copy("RVTestNullPort.rvplugin", "RVTestNullPort.rvplugin");
    MultiplePluginManager::GetInstance()->LoadPluginsFromFolder(plugins.Folder(), false);
    MultipleServerManager::SetEnvironment(&env);
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  }
  void TearDown() override {
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
    MultipleServerManager::DestroyInstance();
    MultiplePluginManager::DestroyInstance();
    PluginHostWindow::Set(nullptr);
    win::SetPrompter(nullptr);
  }

  static MultipleServerManager* Manager() { return MultipleServerManager::GetInstance(); }
  static ServerPlugin* Plugin(const char* guid) {
    return MultiplePluginManager::GetInstance()->FindPlugin(RVHandle(guid));
  }
  static RVSettings* Settings(const MonitoredServerInfo& info) {
    return static_cast<ManagedSettings*>(info.settings)->Get();
  }
  static RuntimeServerData* Data(const MonitoredServerInfo& info) {
    return static_cast<ManagedData*>(info.data)->Get();
  }
  // A new server in the engine, named and addressed, with a plug-in or none.
  std::shared_ptr<MonitoredServerInfo> NewServer(const std::wstring& name, const char* pluginGuid = nullptr,
                                                 const std::wstring& address = L"127.0.0.1") {
    auto info = std::make_shared<MonitoredServerInfo>();
    EXPECT_EQ(Manager()->AddNewServer(info.get()), RV_OK);
    RVSettings* settings = Settings(*info);
    settings->WriteLock();
    settings->SetUserSetServerName(name);
    settings->SetServerAddress(address);
    settings->WriteUnlock();
    settings->Save();
    if (pluginGuid) {
      IManagedPlugin* assigned = nullptr;
      EXPECT_EQ(Manager()->SetServerPlugin(info->handle, &info->index, RVHandle(pluginGuid), &assigned), RV_OK);
      info->plugin = assigned;
    }
    return info;
  }
  // A pane's control by its id ("ctl<id>"), and a message sent to the pane.
  template <typename W>
  static W* PaneControl(QWidget* pane, int id) {
    W* w = pane->findChild<W*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  static win::LRESULT SendToPane(IRVPane* pane, win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0) {
    return win::SendMessage(pane->GetWindow(), msg, w, l);
  }

  TempRegistry registry;
  FakeMainWindow main;
  ScratchFolder plugins;
  UiEnvironment env;
  std::shared_ptr<win::ScriptedPrompter> prompter;
};

// One host pane over the real engine, shown for a server as the main window
// does: selected, then told its server with RVPN_SERVERCHANGED.
template <typename Pane>
class PaneTest : public UiEngineTest {
 protected:
  void SetUp() override {
    UiEngineTest::SetUp();
    pane = std::make_unique<Pane>(&main);
    main.widget.show();
    pane->show();
  }
  void TearDown() override {
    pane.reset();
    server.reset();
    UiEngineTest::TearDown();
  }
  void Show(std::shared_ptr<MonitoredServerInfo> info, win::LPARAM flags = RVPN_FLAG_SHOWN) {
    server = std::move(info);
    RVPaneSelection::GetInstance()->Select(pane.get(), server);
    Send(RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), flags);
  }
  win::LRESULT Send(win::UINT msg, win::WPARAM w = 0, win::LPARAM l = 0) {
    return win::SendMessage(pane->GetWindow(), msg, w, l);
  }
  // The pane's control with that id ("ctl<id>").
  template <typename W>
  W* Control(int id) {
    W* w = pane->template findChild<W*>(QStringLiteral("ctl%1").arg(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  std::unique_ptr<Pane> pane;
  std::shared_ptr<MonitoredServerInfo> server;
};
