#include "plugins/PingThreadContext.h"

#include "plugins/GuiWait.h"
#include "win/sync.h"
#include "win/window.h"

PingThreadContext::PingThreadContext(const RVHandle& server, ServerPlugin* owner)
    : PingThreadContextHead(server), owner(owner) {}

PingThreadContext::~PingThreadContext() {
  if (ackEvent) win::CloseHandle(ackEvent);
  if (thread) win::CloseHandle(thread);
}

bool PingThreadContext::MakeAckEvent() {
  if (!ackEvent) ackEvent = win::CreateEvent(true, false);
  return ackEvent != nullptr;
}

void PingThreadContext::Hand(int next) {
  command = next;
  pending = true;
}

bool PingThreadContext::WaitTaken(win::DWORD milliseconds) {
  {
    std::lock_guard<std::mutex> lock(commandMutex);
    if (!pending) return true;
    if (!ackEvent) return false;
    ackWanted = true;
    win::ResetEvent(ackEvent);
  }
  WaitHandlingSentMessages(ackEvent, milliseconds);
  std::lock_guard<std::mutex> lock(commandMutex);
  ackWanted = false;
  return !pending;
}

int PingThreadContext::NextCommand() {
  std::unique_lock<std::mutex> lock(commandMutex);
  for (;;) {
    if (pending) {
      pending = false;
      if (ackWanted) {
        ackWanted = false;
        win::SetEvent(ackEvent);
      }
      return command;
    }
    if (!resident) {
      // Not monitored and nothing to do: the thread goes; the next ping
      // makes another.
      running = false;
      return RV_PINGCMD_NONE;
    }
    goSignal.wait(lock);
  }
}

void PingThreadContext::Release() {
  if (--m_refs > 0) return;
  // Without a worker ever made, nothing was posted with this record's
  // address, and the last reference was the GUI thread's.
  if (!thread) {
    delete this;
    return;
  }
  // Queued behind whatever the worker posted with this record's address.
  win::PostToGuiThread([this] { delete this; });
}
