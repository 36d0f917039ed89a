/*
 * One server's record binds its settings, data, alerts, current plug-in and refresh timer, and
 * owns the settings and data references it was given.
 */
#include "servers/MonitoredServer.h"

#include "RVServices/AL_Timer.h"
#include "servers/IManagedData.h"
#include "servers/IManagedSettings.h"
#include "servers/IServerEnvironment.h"

// A server whose plug-in is not loaded gets plug-in handle "0" stored under the write lock; every
// server starts not busy, with no plug-in in its alerts.
MonitoredServer::MonitoredServer(IManagedSettings* s, IManagedData* d, IServerEnvironment* env,
                                 bool loaded)
    : settings(s), data(d), alerts(env->NewAlerts()) {
  data->SetBusy(false);
  if (!loaded) {
    settings->WriteLock();
    settings->SetPluginHandle(RVHandle("0"));
    settings->WriteUnlock();
  }
  SetPlugin(nullptr);
}

MonitoredServer::~MonitoredServer() {
  DeleteTimer();
  alerts.clear();
  data->Release();
  settings->Release();
}

void MonitoredServer::DeleteTimer() {
  if (!timer) return;
  // Any exception from stopping or deleting the timer is swallowed, and the pointer is cleared
  // either way.
  try {
    timer->Stop();
    delete timer;
  } catch (...) {
  }
  timer = nullptr;
}

void MonitoredServer::SetPlugin(IManagedPlugin* p) {
  plugin = p;
  for (auto& alert : alerts) alert->SetPlugin(p);
}
