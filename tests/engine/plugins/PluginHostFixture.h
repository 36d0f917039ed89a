// What the host-side plug-in tests share: a settings store of their own, the
// calling thread as GUI thread, a host window that records RVHM_PINGDONE,
// and servers with real settings and live data.
#pragma once

#include "support/ErrorEntries.h"
#include "support/FixturePlugins.h"
#include "support/PluginRecorder.h"
#include "support/TempRegistry.h"
#include "support/ThreadCount.h"
#include "support/WindowThread.h"

#include "RVHostApi/RVPluginMessages.h"
#include "data/RuntimeServerData.h"
#include "plugins/PluginHostWindow.h"
#include "plugins/ServerPlugin.h"
#include "settings/RVSettings.h"
#include "win/text.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One server as the server manager keeps it.
struct TestServer {
  TestServer(const std::wstring& address, int port = 1, int timeout = 1, const std::wstring& name = L"Test Server")
      : settings(new RVSettings()), data(new RuntimeServerData()) {
    settings->WriteLock();
    settings->SetServerAddress(address);
    settings->SetServerPort(port);
    settings->SetTimeout(timeout);
    settings->SetUserSetServerName(name);
    settings->WriteUnlock();
    handle = settings->GetServerHandle();
  }
  ~TestServer() {
    settings->Release();
    data->Release();
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::string Text() const { return handle.toCharString(); }

  RVSettings* settings;
  RuntimeServerData* data;
  RVHandle handle{""};
};

struct PingDone {
  const RVHandle* server;
  RVHandle copy;
  win::LPARAM flags;
};

class PluginHostTest : public testing::Test {
 protected:
  void SetUp() override {
    win::SetGuiThread();
    m_handler = [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (m == RVHM_PINGDONE) pingsDone.push_back({reinterpret_cast<const RVHandle*>(w), *reinterpret_cast<RVHandle*>(w), l});
      return win::DefWindowProc(h, m, w, l);
    };
    hostWindow = rvtest::MakeHandlerWindow(&m_handler);
    PluginHostWindow::Set(hostWindow);
    PluginRecorder::Get().Clear();
    ClearErrorLog();
    ServerPlugin::SetWorkerGrace(30000);
  }
  void TearDown() override {
    PluginRecorder::Get().OpenGate();
    win::PumpPendingMessages();
    PluginHostWindow::Set(nullptr);
    win::DestroyWindow(hostWindow);
  }

  // Handles this thread's messages until `until` holds (30 s at most).
  static bool Pump(const std::function<bool()>& until) {
    return win::PumpMessagesUntil(until, std::chrono::seconds(30));
  }
  // Lets queued work (reports from workers, freed records) run.
  static void Settle() { win::PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(50)); }

  static std::unique_ptr<ServerPlugin> Plugin(const std::string& file) {
    return std::make_unique<ServerPlugin>(win::Utf8ToWide(file), FixturePluginFolder());
  }
  static std::vector<std::string> Lines(const std::string& module, const std::string& prefix = "") {
    return PluginRecorder::Get().LinesOf(module, prefix);
  }

  TempRegistry registry;
  win::HWND hostWindow = nullptr;
  std::vector<PingDone> pingsDone;

 private:
  rvtest::Handler m_handler;
};
