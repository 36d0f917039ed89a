#include "servers/MultipleServerManager.h"

#include "RVServices/QFRegTool.h"
#include "host/LeftToExit.h"
#include "servers/IManagedData.h"
#include "servers/IManagedPlugin.h"
#include "servers/IManagedSettings.h"
#include "servers/IServerEnvironment.h"
#include "servers/MonitoredServer.h"
#include "servers/ServerKeyName.h"
#include "servers/ServerTexts.h"

#include "win/registry.h"
#include "win/shutdown.h"

#include <boost/format.hpp>

#include <algorithm>
#include <unordered_map>

namespace {
const RVHandle kNoPlugin("0");
IServerEnvironment* g_env = nullptr;
MultipleServerManager* g_instance = nullptr;

std::wstring Format(const wchar_t* pattern, const std::wstring& name) {
  return (boost::wformat(pattern) % name).str();
}

// A report of several lines as one status line.
std::wstring OneLine(const std::wstring& text) {
  std::wstring line;
  for (wchar_t c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
    if (c == L' ' && (line.empty() || line.back() == L' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == L' ') line.pop_back();
  return line;
}

}  // namespace

void MultipleServerManager::SetEnvironment(IServerEnvironment* env) { g_env = env; }

MultipleServerManager* MultipleServerManager::GetInstance() {
  if (!g_instance) g_instance = new MultipleServerManager(g_env);
  return g_instance;
}

void MultipleServerManager::DestroyInstance() {
  delete g_instance;
  g_instance = nullptr;
}

MultipleServerManager::MultipleServerManager(IServerEnvironment* env) : m_env(env) {}

MultipleServerManager::~MultipleServerManager() {
  m_preload.reset();
  if (LeftToExit::Enabled()) {
    // The process ends next: the entries are memory alone once their timers
    // are stopped and their plug-ins told.
    for (int i = 0; i < m_count; ++i) m_entries[i]->DeleteTimer();
    RemoveFromPlugins();
    SaveAllColumnWidths();
    m_entries.resize(static_cast<size_t>(m_count));
    LeftToExit::Keep(std::move(m_entries));
    return;
  }
  RemoveFromPlugins();
  SaveAllColumnWidths();
  for (int i = 0; i < m_count; ++i) delete m_entries[i];
}

void MultipleServerManager::RemoveFromPlugins() {
  // Each plug-in's servers in the list's order, in one run: its calls are
  // then looked at once for what they changed of the signal handling.
  std::vector<std::pair<IManagedPlugin*, std::vector<MonitoredServer*>>> byPlugin;
  for (int i = 0; i < m_count; ++i) {
    MonitoredServer* entry = m_entries[i];
    if (!entry->plugin) continue;
    auto same = [entry](const auto& run) { return run.first == entry->plugin; };
    auto run = std::find_if(byPlugin.begin(), byPlugin.end(), same);
    if (run == byPlugin.end()) run = byPlugin.insert(byPlugin.end(), {entry->plugin, {}});
    run->second.push_back(entry);
  }
  for (auto& [plugin, entries] : byPlugin) {
    plugin->RemovingAtEnd([plugin = plugin, &entries = entries] {
      // Each server's settings have long left the caches (and, in a VM, their
      // pages the TLB): asked for some servers ahead, their fetch overlaps the
      // plug-in's work on the current one. A hint only; nothing else changes.
      constexpr size_t kAhead = 8;
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i + kAhead < entries.size()) __builtin_prefetch(entries[i + kAhead]->settings);
        MonitoredServer* entry = entries[i];
        RVHandle handle = entry->settings->GetServerHandle();
        entry->settings->ReadLock();
        plugin->RemoveServer(&handle);
        entry->settings->ReadUnlock();
      }
    });
  }
}

void MultipleServerManager::SaveAllColumnWidths() {
  // One durable commit for every server's widths; one each made shutdown
  // take as long as adding the servers.
  win::RegTransaction transaction;
  for (int i = 0; i < m_count; ++i) {
    MonitoredServer* entry = m_entries[i];
    if (entry->data->ColumnWidthsStored()) continue;
    entry->data->SaveColumnWidths(ServerKeyName(entry->settings->GetServerHandle()));
  }
  if (transaction.Status() == win::ERROR_SUCCESS) transaction.Commit();
}

MonitoredServer* MultipleServerManager::EntryAt(int index) const {
  return index >= 0 && index < m_count ? m_entries[index] : nullptr;
}

int MultipleServerManager::FindServerIndex(RVHandle server, int* hint) {
  // The search looks at the hint and below it only; the map spares the
  // scan that every ping-done message (which has no hint) used to make.
  int start = *hint;
  if (start < 0 || start >= m_count) start = m_count - 1;
  auto matches = [&](int i) { return m_entries[i]->settings->GetServerHandle() == server; };
  if (start >= 0 && matches(start)) {
    *hint = start;
    return 1;
  }
  auto found = m_indexByHandle.find(server);
  if (found == m_indexByHandle.end() || found->second >= m_count || !matches(found->second)) {
    IndexHandles();
    found = m_indexByHandle.find(server);
    if (found == m_indexByHandle.end()) return 0;
  }
  if (found->second <= start) {
    *hint = found->second;
    return 1;
  }
  // The newest entry with this handle is above the hint: an older one below
  // it is what the search finds.
  for (int i = start - 1; i >= 0; --i) {
    if (matches(i)) {
      *hint = i;
      return 1;
    }
  }
  return 0;
}

void MultipleServerManager::IndexHandles() {
  m_indexByHandle.clear();
  for (int i = 0; i < m_count; ++i)
    m_indexByHandle[m_entries[i]->settings->GetServerHandle()] = i;
}

int MultipleServerManager::FindServerByIconId(int iconId, RVHandle* server, int* index) {
  for (int i = 0; i < m_count; ++i) {
    int id = m_entries[i]->trayIconId;
    if (id > 0 && (id == iconId || id + 1 == iconId)) {
      *server = m_entries[i]->settings->GetServerHandle();
      *index = i;
      return 1;
    }
  }
  return 0;
}

void MultipleServerManager::FillInfo(int index, MonitoredServerInfo* info) {
  MonitoredServer* entry = m_entries[index];
  info->handle = entry->settings->GetServerHandle();
  info->index = index;
  info->settings = entry->settings;
  info->data = entry->data;
  info->plugin = entry->plugin;
}

RVRESULT MultipleServerManager::GetServerInfo(RVHandle server, int* hint, MonitoredServerInfo* info) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  FillInfo(*hint, info);
  return RV_OK;
}

RVRESULT MultipleServerManager::GetNext(MonitoredServerInfo** info, int* cursor) {
  if (*cursor < 0 || *cursor >= m_count) {
    *info = nullptr;
    *cursor = 0;
    return RV_OK;
  }
  auto* record = new (std::nothrow) MonitoredServerInfo;
  if (!record) return RV_OUT_OF_MEMORY;
  FillInfo((*cursor)++, record);
  *info = record;
  return RV_OK;
}

bool MultipleServerManager::AddEntry(IManagedSettings* settings) {
  IManagedData* data = nullptr;
  try {
    if (m_count == m_capacity) {
      m_entries.resize(static_cast<size_t>(m_capacity + kGrowStep), nullptr);
      m_capacity += kGrowStep;
    }
    const bool loaded = settings != nullptr;
    if (!settings) settings = m_env->NewSettings();
    data = m_env->NewData();
    if (!settings || !data) {
      if (settings) settings->Release();
      if (data) data->Release();
      return false;
    }
    m_entries[m_count] = new MonitoredServer(settings, data, m_env, loaded);
    ++m_count;
    m_indexByHandle.clear();
    return true;
  } catch (const std::bad_alloc&) {
    if (settings) settings->Release();
    if (data) data->Release();
    return false;
  }
}

void MultipleServerManager::RemoveEntry(int index) {
  ReturnReservedIconId(m_entries[index]);
  delete m_entries[index];
  m_indexByHandle.clear();
  for (int i = index; i + 1 < m_count; ++i) m_entries[i] = m_entries[i + 1];
  m_entries[--m_count] = nullptr;
  if (m_capacity - m_count >= kGrowStep) {
    m_capacity -= kGrowStep;
    m_entries.resize(static_cast<size_t>(m_capacity));
    // The memory goes when most of it is unused: giving it back at every
    // step of 5 copied the whole list each time (unloading 100,000 servers
    // copied it 20,000 times).
    if (m_entries.capacity() > 4 * static_cast<size_t>(m_capacity) + 64) m_entries.shrink_to_fit();
  }
}

RVRESULT MultipleServerManager::AddNewServer(MonitoredServerInfo* info, RVHandle plugin,
                                             const std::function<void(IManagedSettings*)>& setUp) {
  if (!AddEntry()) return RV_FAIL;
  int index = m_count - 1;
  MonitoredServer* entry = m_entries[index];
  entry->settings->WriteLock();
  entry->settings->SetIconPlugin(m_env->GetFirstIconPluginName());
  entry->settings->WriteUnlock();
  if (setUp) setUp(entry->settings);
  RVRESULT result = RV_OK;
  if (plugin != kNoPlugin) {
    IManagedPlugin* assigned = nullptr;
    result = SetServerPlugin(entry->settings->GetServerHandle(), &index, plugin, &assigned);
  }
  // One durable commit, with everything the server has now.
  if (entry->settings->Save() != RV_OK) m_env->ReportError(ServerTexts::kRegistryErrorTitle, ServerTexts::kNewNotSaved);
  if (info) FillInfo(index, info);
  return result;
}

RVRESULT MultipleServerManager::LoadServer(const std::wstring& keyName, MonitoredServerInfo* info) {
  bool keyGone = false;
  const RVRESULT loaded = LoadServerKey(keyName, info, &keyGone);
  TellRefusedServers();
  return loaded;
}

void MultipleServerManager::TellRefusedServers() {
  std::map<std::wstring, RefusedServers> told;
  told.swap(m_refusedServers);
  if (win::IsShuttingDown()) return;  // no window is shown
  for (const auto& [file, servers] : told) {
    const std::wstring which = file.empty() ? std::wstring(ServerTexts::kRefusedFileUnnamed)
                                            : (boost::wformat(ServerTexts::kRefusedFileNamed) % file).str();
    const std::wstring text =
        servers.count == 1
            ? (boost::wformat(ServerTexts::kPluginRefusedOne) % servers.first % which).str()
            : (boost::wformat(ServerTexts::kPluginRefusedMany) % servers.first % which %
               (std::to_wstring(servers.count - 1) + (servers.count == 2 ? L" other server" : L" other servers")) %
               servers.count)
                  .str();
    m_env->ReportError(ServerTexts::kWarningTitle, text);
  }
}

RVRESULT MultipleServerManager::LoadServerKey(const std::wstring& keyName, MonitoredServerInfo* info,
                                              bool* keyGone) {
  RVHandle handle(keyName.c_str());
  std::wstring key = keyName;
  if (ServerKeyName(handle) != keyName) {
    // A handle made from this name would name another key: the server's
    // settings (a key written by hand) move to one a handle names, else
    // they stay as they are, not shown.
    if (!MoveToHandleKey(keyName, &handle)) return RV_LOCKED;
    key = ServerKeyName(handle);
  }
  IManagedSettings* preloaded = m_preload ? m_preload->Take(key) : nullptr;
  if (!AddEntry(preloaded)) return RV_FAIL;
  int index = m_count - 1;
  MonitoredServer* entry = m_entries[index];
  const RVRESULT loaded = preloaded ? RV_OK : entry->settings->Load(handle);
  m_indexByHandle.clear();  // the entry has taken the saved handle
  if (loaded != RV_OK) {
    RemoveEntry(index);
    *keyGone = DeleteServerKey(key);
    return RV_LOCKED;
  }
  entry->settings->ReadLock();
  RVHandle pluginHandle = entry->settings->GetPluginHandle();
  IManagedPlugin* plugin = pluginHandle == kNoPlugin ? nullptr : m_env->FindPlugin(pluginHandle);
  entry->settings->ReadUnlock();
  if (pluginHandle != kNoPlugin) {
    std::wstring status;
    if (!plugin) {
      // The plug-in may be in a file refused at this start: the store keeps
      // the server's assignment, through every later save, for when the file
      // is mended. One that is simply gone is reset.
      const bool mayComeBack = m_env->PluginMayBeRefused(pluginHandle);
      entry->settings->WriteLock();
      entry->settings->DropPlugin(mayComeBack);
      entry->settings->WriteUnlock();
      entry->SetPlugin(nullptr);
      if (mayComeBack) {
        // Told once for all the servers of the file (TellRefusedServers),
        // and on each one's own pane, where it stays once that is closed.
        RefusedServers& servers = m_refusedServers[m_env->RefusedPluginFile(pluginHandle)];
        if (servers.count++ == 0) servers.first = entry->settings->GetUserSetServerName();
        const std::wstring why = OneLine(m_env->RefusedPluginWhy(pluginHandle));
        status = why.empty() ? std::wstring(ServerTexts::kNotMonitoredMayBeRefused)
                             : ServerTexts::kNotMonitoredRefused + why;
      } else {
        entry->settings->Save();
        m_env->ReportError(ServerTexts::kWarningTitle,
                           Format(ServerTexts::kPluginMissing, entry->settings->GetUserSetServerName()));
      }
    } else {
      IManagedPlugin* assigned = nullptr;
      AssignPlugin(handle, &index, pluginHandle, &assigned);
    }
    entry->data->BeginUpdate();
    entry->data->RestoreColumnWidths(key);
    if (!status.empty()) entry->data->SetStatusText(status);
    entry->data->EndUpdate();
  }
  if (info) FillInfo(index, info);
  return RV_OK;
}

bool MultipleServerManager::MoveToHandleKey(const std::wstring& keyName, RVHandle* handle) {
  if (!QFRegTool::IsAcceptableKeyName(keyName)) return false;
  const std::wstring servers = std::wstring(ServerTexts::kServersKey) + L"\\";
  win::RegTransaction move;
  if (move.Status() != win::ERROR_SUCCESS) return false;
  QFRegTool source;
  if (source.OpenExistingKey(servers + keyName) != 0) return false;
  // The handle the name gives, unless another server's key has it (or it is
  // empty): then a new one.
  RVHandle target = *handle;
  for (int tries = 0; tries < 3; ++tries, target = RVHandle()) {
    const std::wstring name = ServerKeyName(target);
    if (!QFRegTool::IsAcceptableKeyName(name)) continue;
    QFRegTool moved;
    unsigned long disposition = 0;
    if (moved.OpenKey(servers + name, disposition) != 0) return false;
    if (disposition != win::REG_CREATED_NEW_KEY) continue;
    if (moved.Replicate(source) != 1) return false;
    moved.CloseKey();
    source.CloseKey();
    if (!DeleteServerKey(keyName) || move.Commit() != win::ERROR_SUCCESS) return false;
    *handle = target;
    return true;
  }
  return false;
}

bool MultipleServerManager::DeleteServerKey(const std::wstring& keyName) {
  QFRegTool reg;
  if (reg.OpenKey(ServerTexts::kServersKey) != 0) return false;
  bool gone = reg.DeleteFolder(keyName.c_str()) == 1;
  reg.CloseKey();
  return gone;
}

RVRESULT MultipleServerManager::LoadServers() {
  m_env->AddMainIcon();
  UnreadServers unread;
  bool committed = false;
  {
    // The list read as one state, and whatever loading writes (a migrated
    // layout, a damaged key deleted, a missing plug-in dropped) one commit.
    win::RegTransaction batch;
    // Taken only when the store is as the preload read it; nothing changes
    // it while this transaction lasts.
    if (m_preload && !m_preload->Finish()) m_preload.reset();
    LoadServerKeys(unread);
    TellRefusedServers();
    m_preload.reset();
    // Quitting halfway leaves the store as it was: a repair is made at the
    // next start, with every server loaded.
    if (win::IsShuttingDown()) return RV_OK;
    committed = batch.Status() == win::ERROR_SUCCESS && batch.Commit() == win::ERROR_SUCCESS;
  }
  // A deletion is told only once it is saved: one the store refused (a
  // store that is only read) leaves the server there, not shown.
  if (unread.deleted && committed)
    m_env->ReportError(ServerTexts::kRegistryErrorTitle, ServerTexts::kRegistryErrors);
  else if (unread.deleted || unread.kept)
    m_env->ReportError(ServerTexts::kRegistryErrorTitle, ServerTexts::kServersNotRead);
  StartMonitoringAll();
  return RV_OK;
}

void MultipleServerManager::PreloadSettings() {
  if (!m_preload && m_count == 0) m_preload = std::make_unique<SettingsPreload>(m_env);
}

void MultipleServerManager::LoadServerKeys(UnreadServers& unread) {
  std::vector<std::wstring> names;
  if (const std::vector<std::wstring>* listed = m_preload ? m_preload->KeyNames() : nullptr) {
    // Listed while the plug-ins loaded, and the store is as it was then.
    names = *listed;
  } else {
    // Read only: a list with no servers is not made at a start.
    QFRegTool reg;
    if (reg.OpenExistingKey(ServerTexts::kServersKey) == 0) {
      std::wstring name;
      for (long rc = reg.NextKey(name, 0); rc == 0 && !win::IsShuttingDown(); rc = reg.NextKey(name, 0))
        names.push_back(name);
      reg.CloseKey();
    }
  }
  // The worker threads and the tray's icon ids go to the servers in the
  // order they load: the user's list decides which are monitored, not the
  // keys' order.
  std::wstring order;
  QFRegTool root;
  if (root.OpenKey() == 0 && root.GetStr(ServerTexts::kServerOrderValue, order) != 0) order.clear();
  root.CloseKey();
  // A key deleted while loading moves nothing in this list.
  for (const std::wstring& name : InListOrder(std::move(names), order)) {
    if (win::IsShuttingDown()) break;
    bool keyGone = false;
    if (LoadServerKey(name, nullptr, &keyGone) == RV_LOCKED) (keyGone ? unread.deleted : unread.kept) = true;
  }
}

void MultipleServerManager::StartMonitoringAll() {
  for (int i = 0; i < m_count; ++i) {
    MonitoredServer* entry = m_entries[i];
    if (!entry->plugin || !entry->settings->IsMonitoring()) continue;
    int index = i;
    ResumeMonitoring(entry->settings->GetServerHandle(), &index);
  }
}

RVRESULT MultipleServerManager::StartMonitoring(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  if (!entry->plugin) return RV_LOCKED;
  int id = entry->reservedIconId;
  entry->reservedIconId = 0;
  if (id <= 0) {
    if (m_env->IsIconIdPoolEmpty()) {
      // Not monitored after all: a server loaded or imported as monitored
      // holds no worker thread for it.
      entry->plugin->SetMonitored(&server, false);
      return RV_FAIL;
    }
    id = m_env->PopIconId();
  }
  m_env->AddServerIcon(server, id, id + 1);
  entry->trayIconId = id;
  m_env->InitializeIconPlugin(server, entry->settings->GetIconPlugin());
  entry->settings->StartMonitoring();
  entry->plugin->SetMonitored(&server, true);
  if (BeginRefreshCycle(server, hint) && !entry->data->IsBusy()) StartPing(entry, server);
  return RV_OK;
}

// Start-up and an import load every server before they start monitoring
// any: were each server stored as monitored given its worker thread, a store
// of thousands would make thousands of threads at once. So only as many get
// one as can be monitored, each taking its icon id now, in the order in which
// they are started; the others are refused at their start as before.
bool MultipleServerManager::ReserveWorker(MonitoredServer* entry) {
  if (entry->trayIconId > 0) return true;
  if (!entry->settings->IsMonitoring() || m_env->IsIconIdPoolEmpty()) return false;
  entry->reservedIconId = m_env->PopIconId();
  return true;
}

void MultipleServerManager::ReturnReservedIconId(MonitoredServer* entry) {
  if (entry->reservedIconId > 0) m_env->PushIconId(entry->reservedIconId);
  entry->reservedIconId = 0;
}

void MultipleServerManager::ReleaseTrayIcon(MonitoredServer* entry) {
  if (entry->trayIconId > 0) {
    m_env->RemoveServerIcon(entry->settings->GetServerHandle());
    m_env->PushIconId(entry->trayIconId);
  }
  entry->trayIconId = -1;
}

RVRESULT MultipleServerManager::StopMonitoring(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  if (entry->settings->IsMonitoring()) {
    ReleaseTrayIcon(entry);
    DeleteTimer(server, hint);
  }
  ReturnReservedIconId(entry);
  entry->settings->StopMonitoring();
  if (entry->plugin) entry->plugin->SetMonitored(&server, false);
  return RV_OK;
}

RVRESULT MultipleServerManager::ResumeMonitoring(RVHandle server, int* hint) {
  const RVRESULT started = StartMonitoring(server, hint);
  if (started > 0 || started == RV_NOT_FOUND) return started;
  // Stored off, else it would be refused again at every start.
  MonitoredServer* entry = m_entries[*hint];
  entry->settings->StopMonitoring();
  entry->settings->Save();
  const wchar_t* text = started == RV_LOCKED ? ServerTexts::kMonitorNoPlugin : ServerTexts::kMonitorLimit;
  m_env->ReportError(ServerTexts::kStartErrorTitle, Format(text, entry->settings->GetUserSetServerName()));
  return started;
}

RVRESULT MultipleServerManager::DeleteTimer(RVHandle, int* hint) {
  if (MonitoredServer* entry = EntryAt(*hint)) entry->DeleteTimer();
  return RV_OK;
}

RVRESULT MultipleServerManager::DeleteServer(RVHandle server, int* hint) { return RemoveServer(server, hint, true); }

RVRESULT MultipleServerManager::UnloadServer(RVHandle server, int* hint) { return RemoveServer(server, hint, false); }

RVRESULT MultipleServerManager::RemoveServer(RVHandle server, int* hint, bool fromStore) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  if (entry->data->IsBusy() || entry->data->IsWritingWeb()) {
    const wchar_t* text = entry->data->IsBusy()         ? ServerTexts::kDeleteBusy
                          : entry->data->IsWritingWeb() ? ServerTexts::kDeleteWeb
                                                        : ServerTexts::kDeleteOther;
    m_env->ReportError(ServerTexts::kDeleteTitle, Format(text, entry->settings->GetUserSetServerName()));
    return RV_LOCKED;
  }
  try {
    if (entry->settings->IsMonitoring()) StopMonitoring(server, hint);
    DeleteTimer(server, hint);
  } catch (...) {
  }
  IManagedPlugin* none = nullptr;
  AssignPlugin(server, hint, kNoPlugin, &none);
  if (fromStore && entry->settings->DeleteFromRegistry() != RV_OK)
    m_env->ReportError(ServerTexts::kRegistryErrorTitle,
                       Format(ServerTexts::kDeleteNotSaved, entry->settings->GetUserSetServerName()));
  RemoveEntry(*hint);
  return RV_OK;
}

RVRESULT MultipleServerManager::AssignPlugin(RVHandle server, int* hint, RVHandle pluginHandle,
                                             IManagedPlugin** out) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  *out = nullptr;
  MonitoredServer* entry = m_entries[*hint];
  if (entry->data->IsBusy()) return RV_LOCKED;
  if (entry->plugin) entry->plugin->RemoveServer(&server);
  ReturnReservedIconId(entry);
  if (pluginHandle != kNoPlugin) {
    IManagedPlugin* plugin = m_env->FindPlugin(pluginHandle);
    if (!plugin) {
      entry->SetPlugin(nullptr);
      return RV_OUT_OF_RANGE;
    }
    entry->data->Clear();
    entry->settings->WriteLock();
    entry->plugin = plugin;
    entry->settings->SetPluginHandle(plugin->GetHandle());
    entry->settings->SetServerType(plugin->GetDisplayName());
    entry->settings->WriteUnlock();
    if (plugin->AddServer(&server, entry->settings, entry->data, ReserveWorker(entry)) == RV_PLUGIN_ERROR) {
      AssignPlugin(server, hint, kNoPlugin, out);
      *out = nullptr;
      return RV_PLUGIN_ERROR;
    }
    *out = plugin;
  } else {
    entry->plugin = nullptr;
    entry->settings->WriteLock();
    entry->settings->SetPluginHandle(kNoPlugin);
    entry->settings->SetServerType(L"");
    entry->settings->WriteUnlock();
    // A server without plug-in is not monitored: its icons and id go back.
    ReleaseTrayIcon(entry);
    entry->DeleteTimer();
  }
  entry->SetPlugin(entry->plugin);
  return RV_OK;
}

RVRESULT MultipleServerManager::SetServerPlugin(RVHandle server, int* hint, RVHandle plugin,
                                                IManagedPlugin** out) {
  RVRESULT rc = AssignPlugin(server, hint, plugin, out);
  if (rc == RV_OK) {
    IManagedData* data = m_entries[*hint]->data;
    data->BeginUpdate();
    data->SetColumnWidthsToDefault();
    data->EndUpdate();
  }
  return rc;
}

RVRESULT MultipleServerManager::JoinServer(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  IManagedPlugin* plugin = m_entries[*hint]->plugin;
  return plugin ? static_cast<RVRESULT>(plugin->Join(&server)) : RV_PLUGIN_ERROR;
}

RVRESULT MultipleServerManager::ApplyIconSettings(RVHandle server, int* hint) {
  if (!FindServerIndex(server, hint)) return RV_NOT_FOUND;
  MonitoredServer* entry = m_entries[*hint];
  // A ping holds the live data for the whole query: waiting for it here would
  // freeze the window, so the ping-done applies them.
  if (entry->data->IsBusy()) {
    entry->iconSettingsPending = true;
    return RV_OK;
  }
  entry->iconSettingsPending = false;
  entry->settings->ReadLock();
  const bool monitored = entry->settings->IsMonitoring();
  if (monitored) m_env->InitializeIconPlugin(server, entry->settings->GetIconPlugin());
  entry->data->BeginUpdate();
  if (entry->data->HasUsersTable()) entry->settings->CheckBuddies(entry->data);
  // The icon alert draws into the server's tray icons, which exist only while
  // it is monitored; without them each of its calls would be an error report.
  if (monitored && !entry->alerts.empty())
    entry->alerts.front()->Fire(entry->oldState, entry->newState, entry->settings, entry->data);
  entry->data->EndUpdate();
  entry->settings->ReadUnlock();
  return RV_OK;
}

RVRESULT MultipleServerManager::SetSuspended(bool suspended) {
  m_suspended = suspended;
  return RV_OK;
}

void MultipleServerManager::OnTaskbarCreated() { m_env->ReAddAllIcons(); }
