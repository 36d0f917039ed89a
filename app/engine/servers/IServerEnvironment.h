// Everything the server manager reaches outside itself: new settings and
// data objects, the loaded plug-ins, the tray-icon id pool and the tray, the
// alerts, the web output, sounds, the clock and the main window.
#pragma once

#include "RVServices/RVHandle.h"
#include "win/types.h"

#include <memory>
#include <string>
#include <vector>

class IAlert;
class IManagedData;
class IManagedPlugin;
class IManagedSettings;

class IServerEnvironment {
 public:
  virtual ~IServerEnvironment() = default;

  // A settings object with a new server handle and the defaults; the caller
  // owns one reference.
  virtual IManagedSettings* NewSettings() = 0;
  virtual IManagedData* NewData() = 0;
  // The loaded plug-in with that handle, or null.
  virtual IManagedPlugin* FindPlugin(const RVHandle& plugin) = 0;
  // True when a plug-in file refused at this start may hold that plug-in
  // (it names its GUID, or tells none): a server of it keeps its assignment
  // for when the file is mended.
  virtual bool PluginMayBeRefused(const RVHandle&) { return false; }
  // The full path of the refused file that names that plug-in, empty when
  // none does.
  virtual std::wstring RefusedPluginFile(const RVHandle&) { return {}; }
  // Why the refused file that may hold that plug-in was refused, as the
  // error window told it; empty when nothing says.
  virtual std::wstring RefusedPluginWhy(const RVHandle&) { return {}; }
  // AlertIcons, AlertSound, AlertEmail, in that order.
  virtual std::vector<std::unique_ptr<IAlert>> NewAlerts() = 0;

  virtual bool IsIconIdPoolEmpty() = 0;
  virtual int PopIconId() = 0;
  virtual void PushIconId(int id) = 0;
  virtual std::wstring GetFirstIconPluginName() = 0;

  virtual void AddMainIcon() = 0;
  virtual void AddServerIcon(const RVHandle& server, int id, int secondId) = 0;
  virtual void RemoveServerIcon(const RVHandle& server) = 0;
  // The file name as the settings hold it; the tray looks in the icons folder.
  virtual void InitializeIconPlugin(const RVHandle& server, const std::wstring& fileName) = 0;
  virtual void DisplayIcon(const RVHandle& server, bool show) = 0;
  virtual void ReAddAllIcons() = 0;

  // Starts the web output thread for one server unless it is busy already.
  virtual void StartWebOutput(IManagedSettings* settings, IManagedData* data, IManagedPlugin* plugin) = 0;
  // Plays a wave file asynchronously.
  virtual void PlaySoundFile(const std::wstring& path) = 0;
  // Local time, minutes since midnight.
  virtual int MinuteOfDay() = 0;

  virtual win::HWND MainWindow() = 0;
  // Sends RVHM_PINGSTARTED to the main window and waits for it.
  virtual void NotifyPingStarted(RVHandle* server) = 0;
  virtual void ReportError(const std::wstring& title, const std::wstring& text) = 0;
};
