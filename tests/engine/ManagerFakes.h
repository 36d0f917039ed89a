// Recording fakes of what the server manager reaches: settings, live data,
// plug-ins, alerts and the environment. Every call of interest appends a
// line to one shared log, so tests can check the order of work.
#pragma once

#include "servers/IAlert.h"
#include "servers/IManagedData.h"
#include "servers/IManagedPlugin.h"
#include "servers/IManagedSettings.h"
#include "servers/IServerEnvironment.h"
#include "win/text.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fakes {

using Log = std::vector<std::string>;

// Keeps each wide character as one char, which is exact for the ASCII text these fakes log.
inline std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

struct Settings : IManagedSettings {
  // Each settings object starts with the handle "srv-" plus its serial, so the first one made is
  // srv-1.
  Settings(Log* log, int serial) : log(log) {
    handle = RVHandle(("srv-" + std::to_string(serial)).c_str());
  }
  void Release() override { released = true; }
  // The lock calls do nothing and record nothing.
  void ReadLock() override {}
  void ReadUnlock() override {}
  void WriteLock() override {}
  void WriteUnlock() override {}
  RVHandle GetServerHandle() override { return handle; }
  // The handle is set before the failure check, so even a failed load leaves the requested server
  // as the handle.
  RVRESULT Load(const RVHandle& server) override {
    handle = server;
    if (failing.count(static_cast<const char*>(server))) return RV_FAIL;
    // A server with no stored plug-in keeps the plug-in handle it already had, which is "0" on a
    // new object.
    if (auto it = stored.find(static_cast<const char*>(server)); it != stored.end())
      pluginHandle = RVHandle(it->second.c_str());
    monitoring = storedMonitoring;
    return RV_OK;
  }
  RVRESULT Save() override {
    saved = true;
    return RV_OK;
  }
  RVRESULT DeleteFromRegistry() override {
    log->push_back("delete-key");
    return RV_OK;
  }
  bool IsMonitoring() override { return monitoring; }
  RVRESULT StartMonitoring() override {
    monitoring = true;
    return RV_OK;
  }
  RVRESULT StopMonitoring() override {
    monitoring = false;
    return RV_OK;
  }
  RVHandle GetPluginHandle() override { return pluginHandle; }
  RVRESULT SetPluginHandle(const RVHandle& p) override {
    pluginHandle = p;
    return RV_OK;
  }
  RVRESULT SetServerType(const std::wstring& t) override {
    type = t;
    return RV_OK;
  }
  // A dropped assignment sets the handle back to "0", clears the type, turns monitoring off, and
  // records in kept whether the stored assignment stays.
  RVRESULT DropPlugin(bool keepStored) override {
    pluginHandle = RVHandle("0");
    type.clear();
    monitoring = false;
    kept = keepStored;
    return RV_OK;
  }
  std::wstring GetUserSetServerName() override { return L"Box"; }
  std::wstring GetIconPlugin() override { return iconPlugin; }
  RVRESULT SetIconPlugin(const std::wstring& f) override {
    iconPlugin = f;
    return RV_OK;
  }
  int GetRefreshRate() override { return refreshRate; }
  MonitoringHours GetMonitoringHours() override { return hours; }
  bool GetBuddyCheck() override { return buddyCheck; }
  // Only logged; the data passed in is ignored.
  RVRESULT CheckBuddies(IManagedData*) override {
    log->push_back("check-buddies");
    return RV_OK;
  }
  bool IsBuddyJoined() override { return true; }
  bool IsBuddyLeft() override { return true; }
  bool GetSoundUse() override { return true; }
  std::wstring GetSoundBudJoin() override { return L"join.wav"; }
  std::wstring GetSoundBudLeft() override { return L"left.wav"; }
  bool GetWebOutput() override { return webOutput; }

  Log* log;
  RVHandle handle;
  // DropPlugin resets this to the same "0" it starts with.
  RVHandle pluginHandle{"0"};
  // Holds L"unset" until SetServerType or DropPlugin changes it; DropPlugin leaves it empty.
  std::wstring type = L"unset";
  std::wstring iconPlugin;
  bool monitoring = false;
  bool released = false;
  bool saved = false;
  bool kept = false;  // DropPlugin kept the stored assignment
  bool buddyCheck = false;
  bool webOutput = false;
  int refreshRate = 3600;
  MonitoringHours hours;
  // What Load finds: plug-in handle per server key, and the monitoring flag.
  std::map<std::string, std::string> stored;
  bool storedMonitoring = false;
  // Server keys whose Load fails with RV_FAIL.
  std::set<std::string> failing;
};

struct Data : IManagedData {
  explicit Data(Log* log) : log(log) {}
  // Release only marks the object; the environment frees its memory.
  void Release() override { released = true; }
  void BeginRead() override {}
  void EndRead() override {}
  // Update brackets are logged so tests can check which work falls between them.
  void BeginUpdate() override { log->push_back("begin-update"); }
  void EndUpdate() override { log->push_back("end-update"); }
  void SetBusy(bool b) override { busy = b; }
  bool IsBusy() override {
    // A ping that ends while the flags are being read.
    if (busyReadsLeft > 0 && --busyReadsLeft == 0) busy = false;
    return busy;
  }
  bool IsWritingWeb() override { return writingWeb; }
  int GetState() override { return state; }
  bool HasUsersTable() override { return true; }
  void Clear() override { log->push_back("clear"); }
  void ClearResults() override { log->push_back("clear results"); }
  void SetStatusText(const std::wstring& text) override { status = text; }
  void SetColumnWidthsToDefault() override {}
  void RestoreColumnWidths(const std::wstring&) override {}
  void SaveColumnWidths(const std::wstring&) override {}
  bool ColumnWidthsStored() override { return false; }

  Log* log;
  bool busy = false;
  int busyReadsLeft = 0;  // > 0: busy clears after that many reads
  bool writingWeb = false;
  bool released = false;
  int state = 3;
  std::wstring status;  // the status line set
};

struct Plugin : IManagedPlugin {
  Plugin(Log* log, const char* handle) : log(log), handle(handle) {}
  RVHandle GetHandle() override { return handle; }
  std::wstring GetDisplayName() override { return L"Fake Game"; }
  // Logs the call, records the monitored flag in call order, and returns addResult, so tests
  // choose the result.
  int AddServer(RVHandle*, IManagedSettings*, IManagedData*, bool monitored) override {
    log->push_back("add-server");
    addedMonitored.push_back(monitored);
    return addResult;
  }
  int RemoveServer(RVHandle*) override {
    log->push_back("remove-server");
    return 1;
  }
  int Ping(RVHandle* server) override {
    // The log line includes the server's handle text, such as "ping srv-1", so tests can check
    // which servers were pinged and in what order.
    log->push_back(std::string("ping ") + static_cast<const char*>(*server));
    return pingResult;
  }
  void SetMonitored(RVHandle*, bool monitored) override { monitoredCalls.push_back(monitored); }
  int Join(RVHandle*) override { return 1; }
  bool UsesPort() override { return usesPort; }

  Log* log;
  RVHandle handle;
  std::vector<bool> monitoredCalls;  // what SetMonitored was told, in order
  std::vector<bool> addedMonitored;  // what AddServer was told, in order
  bool usesPort = true;
  int addResult = 1;
  int pingResult = 1;  // 0: no worker took the ping
};

struct Alert : IAlert {
  Alert(Log* log, std::string name) : log(log), name(std::move(name)) {}
  void Fire(int oldState, int newState, IManagedSettings*, IManagedData*) override {
    // Logs the alert's name with the state change, such as "alert sound 1->3".
    log->push_back("alert " + name + " " + std::to_string(oldState) + "->" + std::to_string(newState));
  }
  void SetPlugin(IManagedPlugin*) override {}
  Log* log;
  std::string name;
};

struct Environment : IServerEnvironment {
  Environment() {
    // Fills the pool with the 250 even ids from 2722 down to 2224, so the back, handed out first,
    // is 2224, then 2226.
    for (int id = 2224 + 2 * 249; id >= 2224; id -= 2) pool.push_back(id);
  }
  ~Environment() override {
    // Frees the settings and data this environment made; the entries in plugins are not deleted
    // here.
    for (auto* s : settings) delete s;
    for (auto* d : data) delete d;
  }
  IManagedSettings* NewSettings() override {
    // Each new settings object gets a copy of stored, storedMonitoring and failing as they are at
    // that moment; later changes reach only objects made afterwards.
    auto* s = new Settings(&log, ++serial);
    s->stored = stored;
    s->storedMonitoring = storedMonitoring;
    s->failing = failing;
    settings.push_back(s);
    return s;
  }
  IManagedData* NewData() override {
    data.push_back(new Data(&log));
    return data.back();
  }
  IManagedPlugin* FindPlugin(const RVHandle& h) override {
    // Found by handle; an unknown handle gives null.
    for (auto* p : plugins)
      if (p->GetHandle() == h) return p;
    return nullptr;
  }
  // A plug-in counts as refusable when its handle equals any name in refusedPlugins.
  bool PluginMayBeRefused(const RVHandle& plugin) override {
    return std::any_of(refusedPlugins.begin(), refusedPlugins.end(),
                       [&](const std::string& refused) { return RVHandle(refused.c_str()) == plugin; });
  }
  std::wstring RefusedPluginFile(const RVHandle& plugin) override {
    // Gives an empty string when no refused file is listed for the plug-in.
    for (const auto& [refused, file] : refusedFiles)
      if (RVHandle(refused.c_str()) == plugin) return win::Utf8ToWide(file);
    return {};
  }
  std::wstring RefusedPluginWhy(const RVHandle& plugin) override {
    for (const auto& [refused, why] : refusedWhy)
      if (RVHandle(refused.c_str()) == plugin) return win::Utf8ToWide(why);
    return {};
  }
  std::vector<std::unique_ptr<IAlert>> NewAlerts() override {
    std::vector<std::unique_ptr<IAlert>> alerts;
    // Three alerts in the order icons, sound, email, each logging under its own name.
    for (const char* name : {"icons", "sound", "email"}) alerts.push_back(std::make_unique<Alert>(&log, name));
    return alerts;
  }
  bool IsIconIdPoolEmpty() override { return pool.empty(); }
  int PopIconId() override {
    // Takes from the back, so an id returned by PushIconId is the next one handed out; the pool
    // must not be empty when this is called.
    int id = pool.back();
    pool.pop_back();
    return id;
  }
  void PushIconId(int id) override { pool.push_back(id); }
  std::wstring GetFirstIconPluginName() override { return L"Default.rvicon"; }
  void AddMainIcon() override {}
  // Logged with the id, such as "add-icon 2224".
  void AddServerIcon(const RVHandle&, int id, int) override { log.push_back("add-icon " + std::to_string(id)); }
  void RemoveServerIcon(const RVHandle&) override { log.push_back("remove-icon"); }
  void InitializeIconPlugin(const RVHandle&, const std::wstring& file) override {
    log.push_back("icon-file " + Narrow(file));
  }
  void DisplayIcon(const RVHandle&, bool show) override { log.push_back(show ? "show-icon" : "hide-icon"); }
  void ReAddAllIcons() override {}
  // Web output and sounds also leave log lines, so tests can check where they fall among updates
  // and alerts.
  void StartWebOutput(IManagedSettings*, IManagedData*, IManagedPlugin*) override { log.push_back("web"); }
  void PlaySoundFile(const std::wstring& path) override { log.push_back("sound " + Narrow(path)); }
  int MinuteOfDay() override { return minute; }
  win::HWND MainWindow() override { return window; }
  void NotifyPingStarted(RVHandle*) override { log.push_back("ping-started"); }
  void ReportError(const std::wstring& title, const std::wstring& text) override {
    // Errors go to their own list as "title: text", not to the log.
    errors.push_back(Narrow(title) + ": " + Narrow(text));
  }

  // The lines of the log that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const {
    std::vector<std::string> out;
    // rfind at position 0 matches only at the start, so this keeps the lines that begin with
    // prefix, in log order.
    std::copy_if(log.begin(), log.end(), std::back_inserter(out),
                 [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    return out;
  }

  // The single log that every fake made by this environment writes to.
  Log log;
  std::vector<std::string> errors;
  std::vector<Settings*> settings;
  std::vector<Data*> data;
  std::vector<Plugin*> plugins;
  // The plug-ins whose files were refused at this start, and the files that
  // name theirs.
  std::set<std::string> refusedPlugins;
  std::map<std::string, std::string> refusedFiles;
  std::map<std::string, std::string> refusedWhy;  // plug-in, its refused file's report
  std::vector<int> pool;
  // Load state copied into each settings object when it is made; see NewSettings.
  std::map<std::string, std::string> stored;
  bool storedMonitoring = false;
  std::set<std::string> failing;
  int serial = 0;
  // Returned by MinuteOfDay; tests may set it.
  int minute = 600;
  win::HWND window = nullptr;
};

}  // namespace fakes
