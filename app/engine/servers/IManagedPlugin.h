// What the server manager needs of a loaded protocol plug-in.
#pragma once

#include "RVServices/RVHandle.h"

#include <functional>
#include <string>

class IManagedData;
class IManagedSettings;

class IManagedPlugin {
 public:
  virtual ~IManagedPlugin() = default;
  virtual RVHandle GetHandle() = 0;
  virtual std::wstring GetDisplayName() = 0;
  // 1, or the plug-in's failure (-5 when it refused the server). `monitored`:
  // the host keeps a worker thread for the server from now on.
  virtual int AddServer(RVHandle* server, IManagedSettings* settings, IManagedData* data, bool monitored) = 0;
  virtual int RemoveServer(RVHandle* server) = 0;
  // Runs `removals`, the server manager's end: RemoveServer of each of the
  // plug-in's servers, one after another.
  virtual void RemovingAtEnd(const std::function<void()>& removals) { removals(); }
  // Returns once the server's worker took the ping.
  virtual int Ping(RVHandle* server) = 0;
  // Whether the server is monitored now: the host keeps a worker thread for
  // a monitored server only, and makes one for another when it is pinged.
  virtual void SetMonitored(RVHandle* /*server*/, bool /*monitored*/) {}
  virtual int Join(RVHandle* server) = 0;
  // False for a plug-in that answered the no-port capability.
  virtual bool UsesPort() = 0;
};
