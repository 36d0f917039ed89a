#include "plugins/ServerPlugin.h"

#include "RVHostApi/RVCapability.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVHostApi/RVPluginStrings.h"
#include "RVServices/RVResult.h"
#include "host/LeftToExit.h"
#include "plugins/PingThreadContext.h"
#include "plugins/ReadSection.h"
#include "plugins/ServerPluginExtender.h"
#include "win/resource.h"

#include <algorithm>

namespace {
constexpr int kHighestPort = 65535;
}  // namespace

ServerPlugin::ServerPlugin(const std::wstring& fileName, const std::wstring& folder)
    : ServerPluginBase(fileName, folder) {
  if (!IsLoaded()) return;
  try {
    ReadProtocolInfo();
  } catch (...) {
    Invalidate();
    ReportInitError(L"An error occured while initializing plugin ");
  }
  Unload();
}

ServerPlugin::~ServerPlugin() {
  StopAllWorkers();
  if (m_icon) win::DestroyIcon(m_icon);
}

void ServerPlugin::ReadProtocolInfo() {
  m_defaultPort = ParseDefaultPort(LoadPluginString(IDS_PLUGIN_DEFAULTPORT));
  // A copy, so that the icon outlives the library's unloading.
  win::HICON icon = win::LoadIcon(GetModule(), IDI_PLUGIN_ICON);
  if (!icon) icon = win::LoadIcon(nullptr, kProgramIcon);
  m_icon = icon ? win::CopyIcon(icon) : nullptr;
  m_auxCaption = LoadPluginString(IDS_PLUGIN_AUXCAPTION);
  m_auxStatus = AskCapability(RVCAP_AUXSTATUS);
  m_join = AskCapability(RVCAP_JOIN);
  m_usesPort = !AskCapability(RVCAP_NOPORT);
  m_portEditable = !AskCapability(RVCAP_FIXEDPORT);
  m_buddies = AskCapability(RVCAP_BUDDIES);
  m_addressEditable = !AskCapability(RVCAP_FIXEDADDRESS);
}

int ServerPlugin::ParseDefaultPort(const std::wstring& text) {
  int port = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    port = port * 10 + (c - L'0');
    if (port > kHighestPort) return 0;
  }
  return port;
}

int ServerPlugin::AddServer(RVHandle* server, IRVServerSettings* settings, IRVServerData* data) {
  return AddServer(server, settings, data, settings && settings->IsMonitoring());
}

int ServerPlugin::AddServer(RVHandle* server, IRVServerSettings* settings, IRVServerData* data, bool monitored) {
  // A server the plug-in did not take gets neither extenders nor a worker,
  // which would otherwise ping a library that is not there.
  int result = ServerPluginBase::AddServer(server, settings, data);
  if (result != RV_OK) return result;
  {
    ReadSection read(m_extenderLock);
    for (ServerPluginExtender* extender : m_extenders) extender->AddServer(server, settings, data);
  }
  if (m_workers.count(*server) == 0) {
    m_workers.emplace(*server, new PingThreadContext(*server, this));
    // A monitored server's worker is made now (it goes idle on its own);
    // one that is not monitored gets a worker only when it is queried.
    SetMonitored(server, monitored);
  }
  return RV_OK;
}

void ServerPlugin::RemovingAtEnd(const std::function<void()>& removals) {
  const SignalHandlingCheck::Batch check = OneSignalCheck();
  // The process ends next: every worker stops in one pass, and the records
  // are left with the map, so that no removal looks one up.
  const bool leaving = LeftToExit::Enabled();
  if (leaving) StopAllWorkers();
  SetLeavingAtEnd(leaving);
  removals();
  SetLeavingAtEnd(false);
}

int ServerPlugin::RemoveServer(RVHandle* server) {
  bool stopped = m_givenUp.empty() || m_givenUp.count(*server) == 0;  // no hashing in the common case
  // The worker goes first: the plug-in frees the server's query objects
  // when it is told, and a running ping may still be using them.
  auto it = m_workers.find(*server);
  if (it != m_workers.end()) {
    PingThreadContext* context = it->second;
    m_workers.erase(it);
    stopped = StopWorker(context, [&] { return WorkerWaitLimit(server); });
  }
  if (!stopped) {
    // Still pinging: the plug-in keeps its record until teardown, and so do
    // its extenders, which have what it has.
    ForgetServer(*server);
    ReadSection read(m_extenderLock);
    for (ServerPluginExtender* extender : m_extenders) extender->ForgetServer(*server);
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
  ServerPluginBase::RemoveServer(server);
  ReadSection read(m_extenderLock);
  for (ServerPluginExtender* extender : m_extenders) extender->RemoveServer(server);
  return RV_OK;
}

int ServerPlugin::ShowInPane(RVHandle* server, IRVPluginPane* pane) {
  int result = ServerPluginBase::ShowInPane(server, pane);
  if (result == RV_OK) return result;
  ReadSection read(m_extenderLock);
  for (ServerPluginExtender* extender : m_extenders) {
    result = extender->ShowInPane(server, pane);
    if (result == RV_OK) break;
  }
  return result;
}

int ServerPlugin::FillContextMenu(RVHandle* server, RVPluginMenu* menu) {
  ReadSection read(m_extenderLock);
  int result = ServerPluginBase::FillContextMenu(server, menu);
  for (ServerPluginExtender* extender : m_extenders) {
    if (!extender->WantsContextMenu()) continue;
    int answer = extender->FillContextMenu(server, menu);
    if (answer <= 0) return answer;
  }
  return result;
}

int ServerPlugin::Join(RVHandle* server) {
  try {
    return static_cast<int>(SendToPlugin(server, RVPM_JOIN, reinterpret_cast<win::WPARAM>(server), 0));
  } catch (...) {
    ReportPluginError();
    return RV_PLUGIN_ERROR;
  }
}

void ServerPlugin::AddExtender(ServerPluginExtender* extender) {
  m_extenderLock.WriteLock();
  if (std::find(m_extenders.begin(), m_extenders.end(), extender) == m_extenders.end())
    m_extenders.push_back(extender);
  m_extenderLock.WriteUnlock();
}

void ServerPlugin::RemoveExtender(ServerPluginExtender* extender) {
  m_extenderLock.WriteLock();
  m_extenders.erase(std::remove(m_extenders.begin(), m_extenders.end(), extender), m_extenders.end());
  m_extenderLock.WriteUnlock();
}

std::vector<ServerPluginExtender*> ServerPlugin::GetExtenders() {
  ReadSection read(m_extenderLock);
  return m_extenders;
}
