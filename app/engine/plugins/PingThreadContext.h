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

  ServerPlugin* const owner;
  // Under commandMutex: the command handed over and not taken yet, whether
  // a worker thread runs, and whether it stays when idle (the server is
  // monitored) or ends (a worker is made again for the next ping).
  int command = RV_PINGCMD_NONE;
  bool pending = false;
  bool running = false;
  bool resident = false;
  // Manual reset, not signalled: GUI -> worker, "a command is waiting" (or
  // "look again": residency changed).
  win::HANDLE goEvent;
  win::HANDLE commandMutex;
  // Manual reset, signalled: worker -> GUI, "command taken" or "idle".
  win::HANDLE ackEvent;
  // The latest worker thread (it may have ended); GUI thread only.
  win::HANDLE thread = nullptr;
  // Set when the GUI gave up waiting for a stop: the worker then finishes
  // its ping without touching its owner and ends.
  std::atomic<bool> abandoned{false};

 private:
  ~PingThreadContext();
  std::atomic<int> m_refs{1};
};
