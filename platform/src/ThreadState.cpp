/*
 * Keeps each thread's ThreadState in a shared_ptr owned through a pthread key, with a thread_local
 * raw pointer for quick access. CurrentThread makes a state on first use, and AdoptThreadState
 * installs one made elsewhere. At thread exit, the key's destructor runs endThread (or
 * EndCurrentThread runs it earlier). Under KernelLock, endThread marks the thread dead, removes
 * its windows, drops its queue, takes its mutexes and, for the GUI thread, its pending tasks. It
 * then abandons those mutexes and destroys the tasks and hook outside the lock.
 */
#include "ThreadState.h"

#include "GuiThread.h"
#include "Kernel.h"
#include "KernelObject.h"
#include "WindowTable.h"

#include <pthread.h>

#include <atomic>

namespace win::detail {

namespace {

// Ids start at 1, and each new ThreadState takes the next one.
std::atomic<DWORD> g_nextId{1};
thread_local ThreadState* t_current = nullptr;

using Holder = std::shared_ptr<ThreadState>;

void endThread(Holder state);

void atThreadExit(void* value) {
  t_current = nullptr;
  auto* holder = static_cast<Holder*>(value);
  Holder state = std::move(*holder);
  delete holder;
  endThread(std::move(state));
}

// A key rather than a thread_local object: its destructor runs after every
// thread_local destructor, so code in those may still use the layer.
pthread_key_t threadKey() {
  static pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, atThreadExit);
    return k;
  }();
  return key;
}

void install(Holder state) {
  t_current = state.get();
  pthread_setspecific(threadKey(), new Holder(std::move(state)));
}

void endThread(Holder state) {
  std::function<void()> hook;
  std::deque<std::function<void()>> tasks;
  std::vector<std::shared_ptr<KernelObject>> owned;
  {
    KernelGuard lock(KernelLock());
    state->alive = false;
    auto& windows = WindowTable::Get();
    while (!state->windows.empty()) windows.Remove(*state->windows.begin());
    hook = state->queue.DropAll();
    owned.swap(state->ownedMutexes);
    if (GuiThread::Get().thread == state) tasks = GuiThread::Get().Forget();
  }
  for (auto& mutex : owned) {
    // Each mutex is abandoned under its own lock, never under KernelLock.
    std::lock_guard<std::mutex> guard(mutex->lock);
    mutex->Abandon();
  }
  // Destroyed here, outside the lock: their captures may call the layer.
  tasks.clear();
  hook = nullptr;
}

}  // namespace

ThreadState::ThreadState() : id(g_nextId.fetch_add(1)) {}

ThreadState& CurrentThread() {
  if (!t_current) install(std::make_shared<ThreadState>());
  return *t_current;
}

std::shared_ptr<ThreadState> CurrentThreadShared() {
  CurrentThread();
  // CurrentThread guarantees the key holds a Holder; the copy returned shares ownership with it.
  return *static_cast<Holder*>(pthread_getspecific(threadKey()));
}

void AdoptThreadState(std::shared_ptr<ThreadState> state) { install(std::move(state)); }

void EndCurrentThread() {
  if (!t_current) return;
  auto* holder = static_cast<Holder*>(pthread_getspecific(threadKey()));
  // Clearing the key first keeps the pthread destructor, which runs only for non-null values, from
  // ending the thread a second time.
  pthread_setspecific(threadKey(), nullptr);
  atThreadExit(holder);
}

}  // namespace win::detail
