// The process-wide owner of the monitored servers: loads, adds, deletes,
// moves servers between plug-ins, starts and stops monitoring, and runs each
// server's refresh cycle and ping-done work (MultipleServerManager_Refresh).
//
// GUI thread only. Every operation that names a server takes its handle and
// a pointer to an index hint: the search runs from the hint down to 0 and
// writes the found index back. Entries only move down, so a stored index
// stays a valid upper bound.
//
// Everything outside itself is reached through narrow interfaces:
// IManagedSettings and IManagedData (adapters ManagedSettings, ManagedData over
// RVSettings and RuntimeServerData), IManagedPlugin (the plug-in host), IAlert
// (one per alert, in the order icons, sound, e-mail) and IServerEnvironment
// (the program's binding is host/ProgramEnvironment), so that tests run it over
// fakes. Walks with GetNext carry their own cursor.
//
// The start loads the servers in the user's list order (the stored
// "ServerOrder", those it does not name after, in the keys' order;
// MultipleServerManager_Order.cpp), so the tray-icon ids and worker threads of
// a store with more monitored servers than can be monitored go to the first
// servers of the list, as an import follows its file's order; the key names are
// read first, so a key deleted while loading moves nothing. A saved server key
// whose name a handle cannot carry (characters the handle trims) is deleted by
// its own name. Moving a server to no plug-in gives its tray-icon id back and
// removes its icons and timer. The icon plug-in goes to the tray as the plain
// file name.
#pragma once

#include "RVServices/RVHandle.h"
#include "RVServices/RVResult.h"
#include "servers/MonitoredServerInfo.h"
#include "servers/SettingsPreload.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class IManagedSettings;
class IServerEnvironment;
class MonitoredServer;

class MultipleServerManager {
 public:
  static constexpr unsigned kRefreshTimerMessage = 2124;  // WM_RV_REFRESH_TIMER
  static constexpr int kGrowStep = 5;

  // The timer's interval for a refresh rate in seconds. The timer counts
  // milliseconds in an int: longer rates (above about 24.8 days, which the
  // timing pane allows) wait the longest it can, never a wrapped value.
  static int RefreshIntervalMs(int seconds);

  // The environment must outlive the instance.
  static void SetEnvironment(IServerEnvironment* env);
  static MultipleServerManager* GetInstance();
  // The key names in the user's list order: those that `serverOrder` (the
  // stored "ServerOrder") names, in its order, then the others as given.
  static std::vector<std::wstring> InListOrder(std::vector<std::wstring> keyNames,
                                               const std::wstring& serverOrder);
  static void DestroyInstance();

  explicit MultipleServerManager(IServerEnvironment* env);
  ~MultipleServerManager();
  MultipleServerManager(const MultipleServerManager&) = delete;
  MultipleServerManager& operator=(const MultipleServerManager&) = delete;

  // 1 and the server's index in *hint when found; *hint is tried first.
  int FindServerIndex(RVHandle server, int* hint);
  int FindServerByIconId(int iconId, RVHandle* server, int* index);
  RVRESULT GetServerInfo(RVHandle server, int* hint, MonitoredServerInfo* info);
  // One walk over all servers. The caller owns the cursor (start it at 0),
  // so walks are independent and one that stops early harms no other. At
  // the end stores null and puts the cursor back to 0; otherwise a new
  // record that the caller deletes.
  RVRESULT GetNext(MonitoredServerInfo** info, int* cursor);
  int GetCount() const { return m_count; }
  int GetCapacity() const { return m_capacity; }

  // A new server, its values set by `setUp` (given its settings, not
  // locked) and its plug-in `plugin` ("0": none) assigned, then saved once.
  // The server stays added when the plug-in refuses it; the result is then
  // the plug-in's failure (as SetServerPlugin's).
  RVRESULT AddNewServer(MonitoredServerInfo* info, RVHandle plugin = RVHandle("0"),
                        const std::function<void(IManagedSettings*)>& setUp = {});
  RVRESULT LoadServer(const std::wstring& keyName, MonitoredServerInfo* info);
  RVRESULT LoadServers();
  // Starts reading the saved servers' settings on a thread of its own, for
  // LoadServers to take (SettingsPreload).
  void PreloadSettings();
  RVRESULT StartMonitoring(RVHandle server, int* hint);
  RVRESULT StopMonitoring(RVHandle server, int* hint);
  // Starts every server loaded as monitored (ResumeMonitoring).
  void StartMonitoringAll();
  // Starts a server loaded or imported as monitored; one that cannot be
  // (no tray icon id left, no plug-in) is stored as not monitored and
  // reported by name.
  RVRESULT ResumeMonitoring(RVHandle server, int* hint);
  RVRESULT DeleteServer(RVHandle server, int* hint);
  // A server whose key the store does not hold (an import undone): out of
  // the engine as by DeleteServer, the store not asked.
  RVRESULT UnloadServer(RVHandle server, int* hint);
  RVRESULT DeleteTimer(RVHandle server, int* hint);
  RVRESULT AssignPlugin(RVHandle server, int* hint, RVHandle plugin, IManagedPlugin** out);
  RVRESULT SetServerPlugin(RVHandle server, int* hint, RVHandle plugin, IManagedPlugin** out);
  RVRESULT JoinServer(RVHandle server, int* hint);
  // A busy server's icon settings are applied at its ping-done.
  RVRESULT ApplyIconSettings(RVHandle server, int* hint);
  RVRESULT SetSuspended(bool suspended);
  void OnTaskbarCreated();

  // Refresh cycle.
  bool BeginRefreshCycle(RVHandle server, int* index);
  RVRESULT OnTimerTick(RVHandle server, int* hint);
  RVRESULT TickServer(RVHandle server, int* hint);
  // A server that was moved (address, port or type): what its last query
  // found is cleared, and with `query` it is queried now as by a tick. While
  // a ping runs for its old place both wait for that ping's end, which then
  // queries the server if it is monitored, else clears what the ping found.
  RVRESULT ServerMoved(RVHandle server, int* hint, bool query);
  RVRESULT RefreshNow(RVHandle server, int* hint);
  RVRESULT StartPing(MonitoredServer* entry, RVHandle server);
  RVRESULT OnPingDone(RVHandle server, int* hint);
  RVRESULT PlayBuddySounds(MonitoredServer* entry);

  // For tests and the tray: the entry at an index, or null.
  MonitoredServer* EntryAt(int index) const;

 private:
  // An entry with new settings, or with `settings` (taking its reference).
  bool AddEntry(IManagedSettings* settings = nullptr);
  void FillInfo(int index, MonitoredServerInfo* info);
  void RemoveEntry(int index);
  RVRESULT RemoveServer(RVHandle server, int* hint, bool fromStore);
  bool ArmTimer(MonitoredServer* entry, const RVHandle& server, int index, int intervalMs);
  RVRESULT LoadServerKey(const std::wstring& keyName, MonitoredServerInfo* info, bool* keyGone);
  // Loads every server key below "Servers" in the user's list order (so the
  // servers first in the list are the ones monitored when more are stored
  // as monitored than can be); `deleted` when a damaged one went.
  // Servers whose keys could not be loaded: deleted (in the loading's
  // transaction), or left as they are (the deletion failed).
  struct UnreadServers {
    bool deleted = false;
    bool kept = false;
  };
  void LoadServerKeys(UnreadServers& unread);
  // The servers of refused plug-in files found by the loading since the
  // last call, told in one warning for each file, then forgotten.
  void TellRefusedServers();
  void ReleaseTrayIcon(MonitoredServer* entry);
  // Whether the server keeps a worker thread from when its plug-in gets it:
  // one with its icon id, or one stored as monitored that can take an id now
  // (it keeps it for StartMonitoring).
  bool ReserveWorker(MonitoredServer* entry);
  void ReturnReservedIconId(MonitoredServer* entry);
  // Moves a server key whose name no handle gives (one written by hand:
  // braces or blanks around a handle, too long) with all below it to the key
  // of *handle, or of a new handle when that one is taken or empty, in one
  // commit; *handle becomes the server's. False when nothing moved.
  bool MoveToHandleKey(const std::wstring& keyName, RVHandle* handle);
  // Deletes a server key by its own name; true when it is gone.
  bool DeleteServerKey(const std::wstring& keyName);
  // Fills m_indexByHandle; the newest entry wins for a handle met twice.
  void IndexHandles();
  // Every server's column widths, in one registry transaction.
  void SaveAllColumnWidths();
  // Every server with a plug-in removed from it (its worker stopped, the
  // plug-in told), at the end.
  void RemoveFromPlugins();

  IServerEnvironment* m_env;
  std::vector<MonitoredServer*> m_entries;  // size is the capacity
  int m_count = 0;
  int m_capacity = 0;
  bool m_suspended = false;
  // Handle text to index: emptied when entries come, go or load their
  // handle, checked on every use and rebuilt when it misses.
  std::unordered_map<RVHandle, int> m_indexByHandle;
  std::unique_ptr<SettingsPreload> m_preload;  // until LoadServers
  struct RefusedServers {
    std::wstring first;  // the first one's name
    int count = 0;
  };
  // By the refused file's path (empty: a file that may hold the plug-in).
  std::map<std::wstring, RefusedServers> m_refusedServers;
};
