#include "plugins/PingThreadContext.h"

#include "win/sync.h"
#include "win/window.h"

PingThreadContext::PingThreadContext(const RVHandle& server, ServerPlugin* owner)
    : PingThreadContextHead(server), owner(owner) {}

PingThreadContext::~PingThreadContext() {
  if (goEvent) win::CloseHandle(goEvent);
  if (ackEvent) win::CloseHandle(ackEvent);
  if (thread) win::CloseHandle(thread);
}

bool PingThreadContext::MakeEvents() {
  if (!goEvent) goEvent = win::CreateEvent(true, false);
  if (!ackEvent) ackEvent = win::CreateEvent(true, true);
  return goEvent && ackEvent;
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
