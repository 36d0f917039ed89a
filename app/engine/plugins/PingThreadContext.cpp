#include "plugins/PingThreadContext.h"

#include "win/sync.h"
#include "win/window.h"

PingThreadContext::PingThreadContext(const RVHandle& server, ServerPlugin* owner)
    : PingThreadContextHead(server),
      owner(owner),
      goEvent(win::CreateEvent(true, false)),
      commandMutex(win::CreateMutex(false)),
      ackEvent(win::CreateEvent(true, true)) {}

PingThreadContext::~PingThreadContext() {
  win::CloseHandle(goEvent);
  win::CloseHandle(ackEvent);
  win::CloseHandle(commandMutex);
  if (thread) win::CloseHandle(thread);
}

void PingThreadContext::Release() {
  if (--m_refs > 0) return;
  // Queued behind whatever the worker posted with this record's address.
  win::PostToGuiThread([this] { delete this; });
}
