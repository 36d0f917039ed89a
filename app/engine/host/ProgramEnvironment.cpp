/*
 * Binds the server manager's environment interface to the program's own objects. Settings and live
 * data are made fresh behind their adapters. Plug-in lookups and refusals, icon ids, tray calls
 * and errors pass straight to their process-wide managers. Its own state is three things: a map of
 * plug-in adapters keyed by host object, the set of web output passes, and the time zone as
 * MinuteOfDay last read it. StartWebOutput only works with settings and data that NewSettings and
 * NewData made.
 */
#include "host/ProgramEnvironment.h"

#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVError.h"
#include "alerts/AlertEmail.h"
#include "alerts/AlertIcons.h"
#include "alerts/AlertSound.h"
#include "data/RuntimeServerData.h"
#include "icons/MultipleIconManager.h"
#include "plugins/ManagedPlugin.h"
#include "plugins/MultiplePluginManager.h"
#include "servers/IAlert.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "settings/RVSettings.h"
#include "tray/ToolTray.h"
#include "web/RVWebParser.h"
#include "win/resource.h"
#include "win/sound.h"
#include "win/window.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

// The window is kept for the tray icons, the ping message and MainWindow.
ProgramEnvironment::ProgramEnvironment(win::HWND mainWindow) : m_mainWindow(mainWindow) {}

// Passes still running hold their server's data; they end before the engine
// or, held past the bound, are left running with what they hold.
ProgramEnvironment::~ProgramEnvironment() { m_webPasses.Shutdown(); }

// Each call makes a new settings object behind a new adapter; nothing here keeps a pointer to
// either.
IManagedSettings* ProgramEnvironment::NewSettings() { return new ManagedSettings(new RVSettings()); }

IManagedData* ProgramEnvironment::NewData() { return new ManagedData(new RuntimeServerData()); }

bool ProgramEnvironment::PluginMayBeRefused(const RVHandle& plugin) {
  return MultiplePluginManager::GetInstance()->MayBeRefused(plugin);
}

std::wstring ProgramEnvironment::RefusedPluginFile(const RVHandle& plugin) {
  return MultiplePluginManager::GetInstance()->RefusedFile(plugin);
}

std::wstring ProgramEnvironment::RefusedPluginWhy(const RVHandle& plugin) {
  return MultiplePluginManager::GetInstance()->RefusalOf(plugin);
}

// The same host object always yields the same adapter, so the pointer stays good while this
// environment lives; an unknown handle gives null and adds no entry.
IManagedPlugin* ProgramEnvironment::FindPlugin(const RVHandle& plugin) {
  ServerPlugin* host = MultiplePluginManager::GetInstance()->FindPlugin(plugin);
  if (!host) return nullptr;
  // On first use, operator[] inserts an empty slot, which the next line fills.
  std::unique_ptr<ManagedPlugin>& adapter = m_plugins[host];
  if (!adapter) adapter = std::make_unique<ManagedPlugin>(host);
  return adapter.get();
}

// Each call gives a fresh set of three alerts, in the order icons, sound, e-mail.
std::vector<std::unique_ptr<IAlert>> ProgramEnvironment::NewAlerts() {
  std::vector<std::unique_ptr<IAlert>> alerts;
  alerts.push_back(std::make_unique<AlertIcons>());
  alerts.push_back(std::make_unique<AlertSound>());
  alerts.push_back(std::make_unique<AlertEmail>());
  return alerts;
}

bool ProgramEnvironment::IsIconIdPoolEmpty() { return MultipleIconManager::GetInstance()->IsIconIdPoolEmpty(); }

int ProgramEnvironment::PopIconId() { return MultipleIconManager::GetInstance()->PopIconId(); }

void ProgramEnvironment::PushIconId(int id) { MultipleIconManager::GetInstance()->PushIconId(id); }

std::wstring ProgramEnvironment::GetFirstIconPluginName() {
  const wchar_t* name = MultipleIconManager::GetInstance()->GetFirstIconPluginName();
  // With no icon plug-in listed, the manager gives null, which becomes an empty string here.
  return name ? std::wstring(name) : std::wstring();
}

void ProgramEnvironment::AddMainIcon() {
  std::wstring tip;
  win::LoadString(nullptr, kMainTipString, tip);
  // A tip of, say, 300 characters is cut to its first 256 before it reaches the tray.
  if (tip.size() > kMainTipMax) tip.resize(kMainTipMax);
  ToolTray::GetInstance()->addMainIcon(m_mainWindow, tip.c_str(), kMainTrayIconMessage);
}

void ProgramEnvironment::AddServerIcon(const RVHandle& server, int id, int secondId) {
  ToolTray::GetInstance()->addServerIcon(server, m_mainWindow, static_cast<win::UINT>(id),
                                         static_cast<win::UINT>(secondId));
}

void ProgramEnvironment::RemoveServerIcon(const RVHandle& server) {
  ToolTray::GetInstance()->removeServerIcon(server);
}

void ProgramEnvironment::InitializeIconPlugin(const RVHandle& server, const std::wstring& fileName) {
  ToolTray::GetInstance()->initializePlugin(server, fileName.c_str());
}

void ProgramEnvironment::DisplayIcon(const RVHandle& server, bool show) {
  ToolTray::GetInstance()->displayIcon(server, show);
}

void ProgramEnvironment::ReAddAllIcons() { ToolTray::GetInstance()->reAddAllIcons(); }

// Settings or data of another IManagedSettings or IManagedData kind start nothing, without a
// report; a null plug-in, or one of another kind, runs the pass without a plug-in.
void ProgramEnvironment::StartWebOutput(IManagedSettings* settings, IManagedData* data, IManagedPlugin* plugin) {
  auto* hostSettings = dynamic_cast<ManagedSettings*>(settings);
  auto* hostData = dynamic_cast<ManagedData*>(data);
  if (!hostSettings || !hostData) return;
  auto* hostPlugin = dynamic_cast<ManagedPlugin*>(plugin);
  // The parser is given m_webPasses, the set the destructor shuts down.
  RVWebParser parser(m_webPasses);
  parser.SetServer(hostSettings->Get(), hostData->Get(), hostPlugin ? hostPlugin->Get() : nullptr);
  parser.Start();
}

void ProgramEnvironment::PlaySoundFile(const std::wstring& path) { win::PlaySoundFile(path); }

// tzset reads the zone's file (a stat of /etc/localtime at least) at every
// call; every refresh asks the time. A changed TZ counts from the next
// refresh on, a changed zone file within a minute.
int ProgramEnvironment::MinuteOfDay() {
  // tzset runs again on the first call, when TZ appears or disappears, when its value changes, or
  // once a minute has passed since the last reading. Calls at 0 s and 30 s with the same TZ read
  // the zone once; a call at 61 s reads it again.
  constexpr auto kZoneFileCheck = std::chrono::minutes(1);
  const char* tz = std::getenv("TZ");
  const auto clock = std::chrono::steady_clock::now();
  if (!m_zoneRead || (tz != nullptr) != m_zoneSet || (tz && m_zone != tz) ||
      clock - m_zoneReadAt >= kZoneFileCheck) {
    tzset();
    m_zoneRead = true;
    m_zoneSet = tz != nullptr;
    m_zone = tz ? tz : "";
    m_zoneReadAt = clock;
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // 14:35 local time gives 14 * 60 + 35 = 875; the result runs from 0 to 1439.
  return local.tm_hour * 60 + local.tm_min;
}

// server must not be null: it is dereferenced for the copy.
void ProgramEnvironment::NotifyPingStarted(RVHandle* server) {
  // Once the main window is gone, the notice is dropped.
  if (!win::IsWindow(m_mainWindow)) return;
  RVHandle copy = *server;
  // Because wParam points at the copy, a receiver that writes through it leaves the caller's
  // handle unchanged.
  win::SendMessage(m_mainWindow, RVHM_PINGSTARTED, reinterpret_cast<win::WPARAM>(&copy), 0);
}

void ProgramEnvironment::ReportError(const std::wstring& title, const std::wstring& text) {
  RVError::GetInstance()->SetError(title.c_str(), text.c_str());
}
