#include "host/EngineHost.h"

#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVError.h"
#include "host/ProgramEnvironment.h"
#include "icons/MultipleIconManager.h"
#include "plugins/MultiplePluginManager.h"
#include "plugins/PluginHostWindow.h"
#include "servers/CTimerInfoMsg.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVAppSettings.h"
#include "tray/ToolTray.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/shutdown.h"
#include "win/sound.h"

#include <memory>
#include <optional>

namespace {
std::unique_ptr<ProgramEnvironment> g_environment;
// The shutdown requests made when the last engine ended; none ended yet: no value.
std::optional<unsigned long> g_endedAtRequest;
}  // namespace

void EngineHost::Install(win::HWND mainWindow, const std::wstring& programFolder) {
  if (g_environment) return;
  // An engine made after an earlier one was shut down (tests, tools) queries
  // again; a request made since (a termination during the start) stays.
  if (g_endedAtRequest && *g_endedAtRequest == win::ShutdownRequests()) win::EndShutdown();
  g_environment = std::make_unique<ProgramEnvironment>(mainWindow);
  PluginHostWindow::Set(mainWindow);
  MultipleServerManager::SetEnvironment(g_environment.get());
  MultipleIconManager::CreateInstance(programFolder);
  ToolTray::CreateInstance(programFolder);
  win::SetSoundFailureReporter(
      [](const std::wstring& text) { RVError::GetInstance()->SetError(kSoundErrorTitle, text.c_str()); });
}

bool EngineHost::IsInstalled() { return g_environment != nullptr; }

ProgramEnvironment* EngineHost::Environment() { return g_environment.get(); }

bool EngineHost::HandleMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == MultipleServerManager::kRefreshTimerMessage) {
    auto* tick = reinterpret_cast<CTimerInfoMsg*>(wParam);
    if (!tick) return true;
    // The reference posted with the message keeps the object alive until here.
    if (g_environment) MultipleServerManager::GetInstance()->OnTimerTick(tick->m_server, &tick->m_index);
    tick->Release();
    return true;
  }
  if (msg == RVHM_PINGDONE) {
    // The worker's record (the handle's home) lives until this message has
    // been handled; the work below runs on a copy.
    auto* server = reinterpret_cast<const RVHandle*>(wParam);
    if (server && PingDoneEndsPing(lParam) && g_environment) {
      int hint = -1;
      MultipleServerManager::GetInstance()->OnPingDone(*server, &hint);
    }
    return true;
  }
  return false;
}

void EngineHost::Shutdown() {
  g_endedAtRequest = win::ShutdownRequests();
  win::SetSoundFailureReporter(nullptr);
  SilentUpdateCheckThread::DestroyInstance();
  if (g_environment) {
    MultipleServerManager::DestroyInstance();
    MultiplePluginManager::DestroyInstance();
    PluginHostWindow::Set(nullptr);
    MultipleServerManager::SetEnvironment(nullptr);
    g_environment.reset();
  }
  MultipleIconManager::DestroyInstance();
  ToolTray::DestroyInstance();
  RVAppSettings::DestroyInstance();
}
