// The per-server ping workers of a ServerPlugin: the hand-over of a command
// from the GUI thread, the worker loop, and stopping.
//
// A monitored server's worker is made when the server is added or monitored and
// kept; another server's is made for its ping and ends when idle, so threads
// follow what is monitored or queried (IManagedPlugin::SetMonitored tells the
// host). A monitored server's worker that is no longer monitored is handed one
// last command before it ends: it calls the plug-in's optional unmonitored
// export, so the plug-in closes the socket it kept for the next query on the
// thread that uses it.
//
// A command reaches the worker through a condition on the record's command
// mutex. A ping is handed over without waiting: the worker's acknowledgement of
// a command is waited for before the next command (by then it has long come,
// since a server is pinged again only after its ping is done), so a pass waits
// on no worker. The GUI thread waits for a worker only there and to stop it
// (GuiWait: on a layer event, handling messages sent to it meanwhile, since a
// plug-in may send an interim RVHM_PINGDONE during its ping); it gives up after
// the server's time-out plus 30 seconds and leaves the worker to end alone (a
// server removed then is told to neither the plug-in nor its extenders).
// Everything else of a plug-in runs on the GUI thread; the ping export and the
// extenders' pings run on the worker.
//
// At a quit the process's shutdown request (win::BeginShutdown) comes first, so
// every query gives up at once and the stops take moments whatever the servers
// do; the waits for stopping workers then share 2 seconds in all, for a worker
// held elsewhere (a name lookup). A worker given up on then may still run once
// its lookup returns, into its plug-in's extender list and any extender: while
// one is left, the plug-in manager frees none of its plug-ins and extenders
// (nor their libraries), and main ends the process with _Exit(0) right after
// ProgramStartup::Shutdown (ProgramStartup::EndIfWorkersLeftRunning). A plug-in
// stops all its workers in one pass before its servers' removal, and keeps the
// records of those that never had one and its table of servers.
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVResult.h"
#include "host/LeftToExit.h"
#include "plugins/GuiWait.h"
#include "plugins/PluginFault.h"
#include "plugins/PingThreadContext.h"
#include "plugins/PluginHostWindow.h"
#include "plugins/ReadSection.h"
#include "plugins/ServerPlugin.h"
#include "plugins/ServerPluginExtender.h"
#include "win/codemark.h"
#include "win/shutdown.h"
#include "win/sync.h"
#include "win/window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>

namespace {

std::atomic<win::DWORD> g_workerGrace{30000};

// Once the program quits, every wait of a query gives up at once (win::poll),
// so a worker ends within moments; what is left of this bound, shared by all
// the stops, is for a worker held elsewhere (a name lookup).
constexpr auto kShutdownWait = std::chrono::seconds(2);

win::DWORD BoundedAtShutdown(win::DWORD limit) {
  using Clock = std::chrono::steady_clock;
  static std::atomic<Clock::rep> deadline{0};
  if (!win::IsShuttingDown()) {
    deadline.store(0);
    return limit;
  }
  Clock::rep expected = 0;
  deadline.compare_exchange_strong(expected, (Clock::now() + kShutdownWait).time_since_epoch().count());
  const auto left = Clock::time_point(Clock::duration(deadline.load())) - Clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  return static_cast<win::DWORD>(std::clamp<long long>(ms, 0, limit));
}

// The command mutex held for a scope.
class CommandLock {
 public:
  explicit CommandLock(PingThreadContext* context) : m_lock(context->commandMutex) {}

 private:
  std::lock_guard<std::mutex> m_lock;
};

// A new worker's first ping would otherwise fault in its malloc arena and
// stack pages during the pass; this runs as the worker starts, at set-up.
void TouchWorkingMemory() {
  constexpr std::size_t kHeapBytes = 96 * 1024, kStackBytes = 48 * 1024, kPage = 4096;
  if (auto* heap = static_cast<volatile char*>(std::malloc(kHeapBytes))) {
    for (std::size_t i = 0; i < kHeapBytes; i += kPage) heap[i] = 0;
    std::free(const_cast<char*>(heap));
  }
  [[maybe_unused]] volatile char stack[kStackBytes];
  for (std::size_t i = 0; i < kStackBytes; i += kPage) stack[i] = 0;
}

}  // namespace

void ServerPlugin::SetWorkerGrace(win::DWORD milliseconds) { g_workerGrace.store(milliseconds); }

win::DWORD ServerPlugin::WorkerWaitLimit(RVHandle* server) {
  int timeout = 0;
  if (IRVServerSettings* settings = GetServerSettings(*server)) {
    settings->ReadLock();
    timeout = settings->GetTimeout();
    settings->ReadUnlock();
  }
  return BoundedAtShutdown(static_cast<win::DWORD>(std::clamp(timeout, 0, 3600)) * 1000 + g_workerGrace.load());
}

bool ServerPlugin::StartWorker(PingThreadContext* context) {
  if (context->running) return true;
  if (!context->MakeAckEvent()) return false;
  context->AddRef();  // the worker's reference
  win::HANDLE thread;
  {
    // Ours, though a plug-in's call may be why it is made now.
    const win::ProgramCode own;
    thread = win::CreateThread(&ServerPlugin::PingThread, context);
  }
  if (!thread) {
    context->Release();
    return false;
  }
  // An earlier worker that ended when it was idle.
  if (context->thread) win::CloseHandle(context->thread);
  context->thread = thread;
  context->running = true;
  return true;
}

bool ServerPlugin::IsMonitored(RVHandle* server) {
  IRVServerSettings* settings = GetServerSettings(*server);
  return settings && settings->IsMonitoring();
}

int ServerPlugin::Ping(RVHandle* server) {
  auto it = m_workers.find(*server);
  if (it == m_workers.end()) return RV_NOT_FOUND;
  PingThreadContext* context = it->second;
  TakePreviousCommand(context, server);
  {
    CommandLock lock(context);
    context->resident = IsMonitored(server);
    // A monitored server's worker was made when it was added or monitored;
    // a worker of an unmonitored server is made for this ping and ends after it.
    if (!StartWorker(context)) return RV_FAIL;
    context->Hand(RV_PINGCMD_PING);
  }
  // Woken with the command mutex let go: the woken worker takes that mutex
  // first, and finding it held it would sleep once more.
  context->goSignal.notify_one();
  // The acknowledgement is waited for before the next command instead of
  // now, so a pass hands every worker its ping without waiting on any.
  return RV_OK;
}

bool ServerPlugin::CommandTaken(RVHandle* server) const {
  auto it = m_workers.find(*server);
  if (it == m_workers.end() || !it->second->ackEvent) return false;
  CommandLock lock(it->second);
  return it->second->Taken();
}

void ServerPlugin::SetMonitored(RVHandle* server, bool monitored) {
  auto it = m_workers.find(*server);
  if (it == m_workers.end()) return;
  PingThreadContext* context = it->second;
  bool wake = false;
  {
    CommandLock lock(context);
    context->resident = monitored;
    if (monitored) {
      // Made now rather than at the first ping, so that a refresh pass does
      // not pay for creating threads and waiting for them to come up.
      StartWorker(context);
    } else {
      // The worker tells the plug-in (its kept socket is closed on the thread
      // that uses it) and ends; a busy one after its ping. A ping handed
      // over and not taken yet runs unmonitored, which keeps nothing.
      if (context->running && context->Taken()) context->Hand(RV_PINGCMD_UNMONITORED);
      wake = context->running;
    }
  }
  if (wake) context->goSignal.notify_one();
}

// A command replaces the previous one only once the worker has taken that:
// at once, since a server is pinged again only after its ping is done. A
// worker still busy with an earlier ping takes it when that ping is over.
void ServerPlugin::TakePreviousCommand(PingThreadContext* context, RVHandle* server) {
  {
    CommandLock lock(context);
    if (context->Taken()) return;
  }
  context->WaitTaken(WorkerWaitLimit(server));
}

win::DWORD ServerPlugin::PingThread(void* parameter) {
  auto* context = static_cast<PingThreadContext*>(parameter);
  // A plug-in's stack overflow in its ping still reaches the fault handler.
  const PluginFault::ThreadStack faultStack;
  TouchWorkingMemory();
  for (;;) {
    const int command = context->NextCommand();
    if (command == RV_PINGCMD_NONE || command == RV_PINGCMD_STOP) break;
    if (command == RV_PINGCMD_PING) context->owner->RunPing(context);
    if (command == RV_PINGCMD_UNMONITORED && !context->abandoned) context->owner->Unmonitored(&context->handle);
  }
  context->Release();
  return 0;
}

void ServerPlugin::RunPing(PingThreadContext* context) {
  ServerPluginBase::Ping(&context->handle);
  // Given up on while pinging: the owner may be gone, and nobody waits.
  if (context->abandoned) return;
  {
    ReadSection read(m_extenderLock);
    for (ServerPluginExtender* extender : m_extenders)
      if (extender->WantsPing()) extender->Ping(&context->handle);
  }
  win::PostMessage(PluginHostWindow::Get(), RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(&context->handle),
                   RV_PINGDONE_COMPLETE);
}

bool ServerPlugin::StopWorker(PingThreadContext* context, const std::function<win::DWORD()>& waitLimit) {
  if (!context->thread) {
    // No worker was ever made: nothing to wait for (the common case at quit).
    context->resident = false;
    context->Release();
    return true;
  }
  bool stopped = true;
  win::DWORD limit = 0;
  bool limitKnown = false;
  auto taken = [context] {
    CommandLock lock(context);
    return context->Taken();
  };
  auto wait = [&] {
    if (taken()) return true;
    if (!limitKnown) limit = waitLimit();
    limitKnown = true;
    return context->WaitTaken(limit);
  };
  // A ping handed over must be taken (and run) before the stop replaces it.
  wait();
  bool running = false;
  {
    CommandLock lock(context);
    running = context->running;
    context->resident = false;
    if (running) context->Hand(RV_PINGCMD_STOP);
  }
  if (running) context->goSignal.notify_one();
  if (running && !wait()) {
    context->abandoned = true;
    // It may have taken the stop just now.
    if (!taken()) {
      stopped = false;
      win::DuplicateHandle(context->thread);
      m_abandoned.push_back(context->thread);
    }
  }
  context->Release();
  return stopped;
}

bool ServerPlugin::StopAllWorkers() {
  const bool leave = LeftToExit::Enabled();
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    // At the process's end a record that never had a worker is memory alone.
    if (leave && !it->second->thread) {
      ++it;
      continue;
    }
    if (!StopWorker(it->second, [] { return BoundedAtShutdown(g_workerGrace.load()); }))
      m_givenUp.insert(it->first);
    it = m_workers.erase(it);
  }
  if (leave && !m_workers.empty()) LeftToExit::Keep(std::move(m_workers));
  m_workers.clear();
  bool running = false;
  for (win::HANDLE thread : m_abandoned) {
    if (!WaitHandlingSentMessages(thread, BoundedAtShutdown(g_workerGrace.load()))) running = true;
    win::CloseHandle(thread);
  }
  m_abandoned.clear();
  // Freeing the library under a thread that runs its code would crash.
  if (running) {
    KeepLoaded();
    m_workersLeft = true;
  }
  return !m_workersLeft;
}
