// One alert of a server (tray icon, sound, e-mail), fired after each ping.
#pragma once

class IManagedData;
class IManagedPlugin;
class IManagedSettings;

class IAlert {
 public:
  virtual ~IAlert() = default;
  virtual void Fire(int oldState, int newState, IManagedSettings* settings, IManagedData* data) = 0;
  // Only the e-mail alert uses the plug-in (for its texts).
  virtual void SetPlugin(IManagedPlugin* plugin) = 0;
};
