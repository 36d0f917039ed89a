// A server's ping worker record (one per server of a ServerPlugin). The
// handle comes first (PingThreadContextHead), so the record's address is
// the pointer that the ping export and RVHM_PINGDONE carry.
//
// Shared by the GUI thread and the worker: each holds one reference, and the
// last Release frees the record through the GUI thread's queue, after any
// RVHM_PINGDONE that still points at it.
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
  bool threadStarted = false;
  // Under commandMutex.
  int command = RV_PINGCMD_NONE;
  // Manual reset, not signalled: GUI -> worker, "a command is waiting".
  win::HANDLE goEvent;
  win::HANDLE commandMutex;
  // Manual reset, signalled: worker -> GUI, "command taken" or "idle".
  win::HANDLE ackEvent;
  win::HANDLE thread = nullptr;
  // Set when the GUI gave up waiting for a stop: the worker then finishes
  // its ping without touching its owner and ends.
  std::atomic<bool> abandoned{false};

 private:
  ~PingThreadContext();
  std::atomic<int> m_refs{1};
};
