// The host's object for a protocol plug-in ("*.rvplugin"): the base's
// library handling plus the plug-in's default port, icon, aux caption and
// capability flags, the extenders attached to it, and the ping workers of
// its servers (ServerPlugin_Ping.cpp): one thread for each monitored server,
// and one for each other server while it is queried.
#pragma once

#include "RVServices/ReadWriteLock.h"
#include "plugins/ServerPluginBase.h"
#include "win/types.h"

#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PingThreadContext;
class ServerPluginExtender;

class ServerPlugin : public ServerPluginBase {
 public:
  // The program's own icon, for plug-ins without one.
  static constexpr unsigned kProgramIcon = 103;

  ServerPlugin(const std::wstring& fileName, const std::wstring& folder);
  ~ServerPlugin() override;

  // Stops the server's worker (a running ping ends first), then tells the
  // plug-in and the extenders; 1. A worker that could not be stopped, now or
  // as all were (StopAllWorkers), leaves the server untold to all of them:
  // -5.
  int RemoveServer(RVHandle* server) override;
  // Runs `removals` (RemoveServer of each of its servers, the server
  // manager's end): what the plug-in changes of the program's signal
  // handling meanwhile is looked at once, after them. With LeftToExit every
  // worker is stopped first (StopAllWorkers).
  void RemovingAtEnd(const std::function<void()>& removals);
  // The plug-in first; only when it accepted the server do the extenders
  // get it and the server a ping worker, a thread at once when `monitored`.
  // 1, or the plug-in's failure.
  int AddServer(RVHandle* server, IRVServerSettings* settings, IRVServerData* data, bool monitored);
  // Monitored as its settings say.
  int AddServer(RVHandle* server, IRVServerSettings* settings, IRVServerData* data) override;
  // Hands a ping to the server's worker without waiting for it to be taken
  // (the next command waits for that): 1; 0 when the hand-over failed; -6
  // for a server that was never added. A server that is not monitored gets
  // a worker for this ping, which ends once the ping is done.
  int Ping(RVHandle* server) override;
  // True once the server's worker has taken its last command (its ping is
  // then under way); never waits.
  bool CommandTaken(RVHandle* server) const;
  // A monitored server keeps its worker thread between pings (made now if
  // need be); another's ends when it is idle.
  void SetMonitored(RVHandle* server, bool monitored);
  int ShowInPane(RVHandle* server, IRVPluginPane* pane) override;
  // The plug-in's answer, unless an extender that wants the menu answers 0
  // or less: then that answer.
  int FillContextMenu(RVHandle* server, RVPluginMenu* menu) override;

  // The plug-in's answer to RVPM_JOIN, or -5.
  int Join(RVHandle* server);
  // Appends the extender unless it is attached already.
  void AddExtender(ServerPluginExtender* extender);
  // Takes the extender off the list (before it is freed); waits for calls
  // that are using the list.
  void RemoveExtender(ServerPluginExtender* extender);
  std::vector<ServerPluginExtender*> GetExtenders();

  int GetDefaultPort() const { return m_defaultPort; }
  win::HICON GetIcon() const { return m_icon; }
  std::wstring GetAuxStatusCaption() const { return m_auxCaption; }
  bool UsesPort() const { return m_usesPort; }
  bool IsPortEditable() const { return m_portEditable; }
  bool SupportsBuddies() const { return m_buddies; }
  bool IsAddressEditable() const { return m_addressEditable; }
  bool HasAuxStatus() const { return m_auxStatus; }
  bool SupportsJoin() const { return m_join; }

  // The default port text's value: all decimal digits and a port number,
  // else 0.
  static int ParseDefaultPort(const std::wstring& text);
  // How long the GUI thread waits beyond a server's time-out for its worker
  // before giving it up (tests shorten it).
  static void SetWorkerGrace(win::DWORD milliseconds);
  // Stops every worker (at quit within what is left of the shared bound);
  // false when one is still running: it may yet reach this object, its
  // extenders and the library, which must then be kept to the end of the
  // process. The destructor does it too.
  bool StopAllWorkers();

 private:
  void ReadProtocolInfo();
  // Worker side.
  static win::DWORD PingThread(void* context);
  void RunPing(PingThreadContext* context);
  // GUI side.
  win::DWORD WorkerWaitLimit(RVHandle* server);
  // Starts the worker if it is not running yet (under the command mutex);
  // false when it cannot start.
  static bool StartWorker(PingThreadContext* context);
  bool IsMonitored(RVHandle* server);
  // Waits, if need be, until the worker has taken the command handed last.
  void TakePreviousCommand(PingThreadContext* context, RVHandle* server);
  // Waits at most `waitLimit()` ms for each step, asked only when a worker
  // has to be waited for.
  bool StopWorker(PingThreadContext* context, const std::function<win::DWORD()>& waitLimit);

  int m_defaultPort = 0;
  win::HICON m_icon = nullptr;
  std::wstring m_auxCaption;
  bool m_usesPort = true;
  bool m_portEditable = true;
  bool m_buddies = false;
  bool m_addressEditable = true;
  bool m_auxStatus = false;
  bool m_join = false;
  std::vector<ServerPluginExtender*> m_extenders;
  std::unordered_map<RVHandle, PingThreadContext*> m_workers;
  // Threads of workers given up on; waited for before the library goes.
  std::vector<win::HANDLE> m_abandoned;
  // The servers of those: the plug-in is not told of their removal.
  std::unordered_set<RVHandle> m_givenUp;
  // One of them had not ended when the workers were stopped.
  bool m_workersLeft = false;
  ReadWriteLock m_extenderLock;
};
