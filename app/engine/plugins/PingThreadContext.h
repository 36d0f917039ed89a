// A server's ping worker record (one per server of a ServerPlugin). The
// handle comes first (PingThreadContextHead), so the record's address is
// the pointer that the ping export and RVHM_PINGDONE carry.
//
// Shared by the GUI thread and the worker: each holds one reference, and the
// last Release frees the record through the GUI thread's queue, after any
// RVHM_PINGDONE that still points at it. A worker thread exists while the
// server is monitored, or while it is queried: one that is not monitored
// gets a worker for its ping, which ends once it is idle.
#pragma once

#include "RVHostApi/PingThreadContext.h"
#include "win/types.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class ServerPlugin;

constexpr int RV_PINGCMD_NONE = 0;
constexpr int RV_PINGCMD_PING = 1;
constexpr int RV_PINGCMD_STOP = 2;
// The server is no longer monitored: the plug-in lets go of what it kept for
// the next query, on the worker that owns it, before the worker ends.
constexpr int RV_PINGCMD_UNMONITORED = 3;

class PingThreadContext : public PingThreadContextHead {
 public:
  PingThreadContext(const RVHandle& server, ServerPlugin* owner);
  PingThreadContext(const PingThreadContext&) = delete;
  PingThreadContext& operator=(const PingThreadContext&) = delete;

  void AddRef() { ++m_refs; }
  void Release();
  // The acknowledgement event, made once; false when it cannot be.
  bool MakeAckEvent();

  // GUI side, under commandMutex: hands a command over (wake the worker
  // with goSignal once the mutex is let go), and whether the last one was
  // taken.
  void Hand(int next);
  bool Taken() const { return !pending; }
  // GUI side, without the mutex: waits at most `milliseconds` until the
  // command handed last is taken, handling messages sent to the thread
  // meanwhile (the worker may be sending one); true once it is.
  bool WaitTaken(win::DWORD milliseconds);
  // Worker side: the next command, waiting for one while the server is
  // monitored; RV_PINGCMD_NONE when the worker is to end (not monitored
  // and nothing to do), which also marks it not running.
  int NextCommand();

  ServerPlugin* const owner;
  // Under commandMutex: the command handed over and not taken yet, whether
  // a worker thread runs, and whether it stays when idle (the server is
  // monitored) or ends (a worker is made again for the next ping).
  int command = RV_PINGCMD_NONE;
  bool pending = false;
  bool running = false;
  bool resident = false;
  std::mutex commandMutex;
  // GUI -> worker, with commandMutex: "a command is waiting" (or "look
  // again": residency changed). A plain condition, not a layer event: the
  // hand-over happens on every ping of every server.
  std::condition_variable goSignal;
  // Made with the first worker (most servers of a large list never get
  // one); GUI thread only until then. Manual reset: worker -> GUI,
  // "command taken", set only while the GUI waits for that (ackWanted,
  // under commandMutex).
  win::HANDLE ackEvent = nullptr;
  bool ackWanted = false;
  // The latest worker thread (it may have ended); none while no worker was
  // ever made. GUI thread only.
  win::HANDLE thread = nullptr;
  // Set when the GUI gave up waiting for a stop: the worker then finishes
  // its ping without touching its owner and ends.
  std::atomic<bool> abandoned{false};

 private:
  ~PingThreadContext();
  std::atomic<int> m_refs{1};
};
