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
#include <mutex>

class ServerPlugin;

constexpr int RV_PINGCMD_NONE = 0;
constexpr int RV_PINGCMD_PING = 1;
constexpr int RV_PINGCMD_STOP = 2;

class PingThreadContext : public PingThreadContextHead {
 public:
  PingThreadContext(const RVHandle& server, ServerPlugin* owner);
  PingThreadContext(const PingThreadContext&) = delete;
  PingThreadContext& operator=(const PingThreadContext&) = delete;

  void AddRef() { ++m_refs; }
  void Release();
  // The events, made once; false when they cannot be.
  bool MakeEvents();

  ServerPlugin* const owner;
  // Under commandMutex: the command handed over and not taken yet, whether
  // a worker thread runs, and whether it stays when idle (the server is
  // monitored) or ends (a worker is made again for the next ping).
  int command = RV_PINGCMD_NONE;
  bool pending = false;
  bool running = false;
  bool resident = false;
  std::mutex commandMutex;
  // Made with the first worker (most servers of a large list never get one);
  // GUI thread only until then. Manual reset, not signalled: GUI -> worker,
  // "a command is waiting" (or "look again": residency changed).
  win::HANDLE goEvent = nullptr;
  // Manual reset, signalled: worker -> GUI, "command taken" or "idle".
  win::HANDLE ackEvent = nullptr;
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
