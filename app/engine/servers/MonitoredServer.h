// One monitored server: its settings and live data (owned references), its
// plug-in (not owned), states, tray icon id, refresh timer and alerts.
#pragma once

#include "RVHostApi/RVServerState.h"
#include "servers/IAlert.h"

#include <memory>
#include <vector>

class AL_Timer;
class IManagedData;
class IManagedPlugin;
class IManagedSettings;
class IServerEnvironment;

class MonitoredServer {
 public:
  static constexpr int kStateUnknown = -1;

  // Takes one reference on each of settings and data.
  // The entry has no plug-in yet; nor has its settings' handle, unless they
  // come loaded (`loaded`), for the plug-in named there to be assigned.
  MonitoredServer(IManagedSettings* settings, IManagedData* data, IServerEnvironment* env,
                  bool loaded = false);
  ~MonitoredServer();
  MonitoredServer(const MonitoredServer&) = delete;
  MonitoredServer& operator=(const MonitoredServer&) = delete;

  // Stops and deletes the timer; errors are swallowed.
  void DeleteTimer();
  void SetPlugin(IManagedPlugin* plugin);

  IManagedSettings* settings;
  IManagedData* data;
  IManagedPlugin* plugin = nullptr;
  int oldState = kStateUnknown;
  int newState = kStateUnknown;
  bool buddyFirstPass = true;
  // Icon settings applied while a ping held the live data; done at its end.
  bool iconSettingsPending = false;
  // Moved (address, port or type) while a ping ran for the old place: at that
  // ping's end queried again when monitored, its results cleared when not.
  bool movedWhileBusy = false;
  int trayIconId = 0;
  // Taken when the server was given its plug-in as stored monitored, for
  // StartMonitoring to use; 0 when none.
  int reservedIconId = 0;
  AL_Timer* timer = nullptr;
  std::vector<std::unique_ptr<IAlert>> alerts;  // icons, sound, e-mail
};
