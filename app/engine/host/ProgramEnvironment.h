// The program's binding of the server manager's environment: real settings
// and live data, the loaded plug-ins, the alerts (tray icon, sound, e-mail),
// the icon manager's id pool, the tray, sounds, the local clock, the main
// window, the error window and the web output passes (which the destructor
// waits for).
//
// GUI thread only, like the server manager.
//
// Settings and live data are new RVSettings/RuntimeServerData behind their
// adapters; plug-ins are found through MultiplePluginManager (one ManagedPlugin
// per host object); the id pool and first icon plug-in come from
// MultipleIconManager; tray calls go to ToolTray (the program's icon: id and
// callback message 2125, tip the program's string 110), sounds to
// win::PlaySoundFile, errors to RVError; the clock is local time with the time
// zone read afresh each call. Web output starts an RVWebParser pass on its
// WebPassSet, which its destructor stops and waits for (3 s at most). NewAlerts
// gives every server AlertIcons, AlertSound and AlertEmail. NotifyPingStarted
// sends RVHM_PINGSTARTED with a pointer to its own copy of the server's handle,
// valid until the send returns: a receiver that keeps it copies it.
#pragma once

#include "servers/IServerEnvironment.h"
#include "web/WebPassSet.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

class ManagedPlugin;
class ServerPlugin;

class ProgramEnvironment final : public IServerEnvironment {
 public:
  // WM_RV_MAIN_TRAY_ICON: id and callback message of the program's tray icon.
  static constexpr win::UINT kMainTrayIconMessage = 2125;
  // The program's string with its name and version: the main tray tip.
  static constexpr win::UINT kMainTipString = 110;
  static constexpr std::size_t kMainTipMax = 256;

  explicit ProgramEnvironment(win::HWND mainWindow);
  ~ProgramEnvironment() override;
  ProgramEnvironment(const ProgramEnvironment&) = delete;
  ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

  IManagedSettings* NewSettings() override;
  IManagedData* NewData() override;
  IManagedPlugin* FindPlugin(const RVHandle& plugin) override;
  bool PluginMayBeRefused(const RVHandle& plugin) override;
  std::wstring RefusedPluginFile(const RVHandle& plugin) override;
  std::wstring RefusedPluginWhy(const RVHandle& plugin) override;
  std::vector<std::unique_ptr<IAlert>> NewAlerts() override;

  bool IsIconIdPoolEmpty() override;
  int PopIconId() override;
  void PushIconId(int id) override;
  std::wstring GetFirstIconPluginName() override;

  void AddMainIcon() override;
  void AddServerIcon(const RVHandle& server, int id, int secondId) override;
  void RemoveServerIcon(const RVHandle& server) override;
  void InitializeIconPlugin(const RVHandle& server, const std::wstring& fileName) override;
  void DisplayIcon(const RVHandle& server, bool show) override;
  void ReAddAllIcons() override;

  void StartWebOutput(IManagedSettings* settings, IManagedData* data, IManagedPlugin* plugin) override;
  void PlaySoundFile(const std::wstring& path) override;
  int MinuteOfDay() override;

  win::HWND MainWindow() override { return m_mainWindow; }
  // wParam points at a copy of the handle that lives until the send returns;
  // a receiver that keeps the server beyond that copies the handle.
  void NotifyPingStarted(RVHandle* server) override;
  void ReportError(const std::wstring& title, const std::wstring& text) override;

 private:
  win::HWND m_mainWindow;
  // One adapter per host object, made when the manager first asks for it.
  std::map<ServerPlugin*, std::unique_ptr<ManagedPlugin>> m_plugins;
  WebPassSet m_webPasses;
  // The time zone as MinuteOfDay last read it.
  bool m_zoneRead = false;
  bool m_zoneSet = false;  // TZ was set
  std::string m_zone;      // its value
  std::chrono::steady_clock::time_point m_zoneReadAt;
};
