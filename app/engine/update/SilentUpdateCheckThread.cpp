/*
 * Runs the update check on a worker thread that sleeps for the chosen interval or until a command
 * arrives, then asks the service for a newer version. The GUI side and the worker share only the
 * UpdateThreadState: setters fill its fields and push a command into its queue under its mutex,
 * then set `wake` and notify, and Run drains the queue each time it wakes. The destructor queues a
 * stop and then joins the worker, or detaches it if it has not finished within the wait.
 */
#include "update/SilentUpdateCheckThread.h"

#include "update/HttpUpdateService.h"

#include "win/module.h"
#include "win/prompter.h"
#include "win/sync.h"

#include <chrono>
#include <exception>

namespace {

// The process-wide instance, read and changed only under g_instanceMutex, so ProgressOfInstance
// never reads an instance that DestroyInstance is deleting.
SilentUpdateCheckThread* g_checkThread = nullptr;
std::mutex g_instanceMutex;

// How long the destructor waits for a check in progress to give up.
constexpr auto kStopWait = std::chrono::seconds(30);

void Report(const wchar_t* text) { win::MessageBox(nullptr, text, L"ERROR", win::MB_OK); }

}  // namespace

SilentUpdateCheckThread* SilentUpdateCheckThread::GetInstance() {
  std::lock_guard lock(g_instanceMutex);
  if (g_checkThread == nullptr) {
    g_checkThread = new SilentUpdateCheckThread(std::make_shared<HttpUpdateService>());
  }
  return g_checkThread;
}

void SilentUpdateCheckThread::DestroyInstance() {
  std::lock_guard lock(g_instanceMutex);
  delete g_checkThread;
  g_checkThread = nullptr;
}

SilentUpdateCheckThread::SilentUpdateCheckThread(std::shared_ptr<IUpdateService> service,
                                                 std::shared_ptr<UpdateClock> clock)
    : m_state(std::make_shared<UpdateThreadState>()) {
  // The worker gets its own copies of the shared pointers, so the state, service and clock stay
  // alive after a detach, even once this object is deleted.
  win::StartThread(
      m_thread,
      [state = m_state, service = std::move(service), clock = std::move(clock)] { Run(state, service, clock); },
      "updates are not looked for at this start");
}

SilentUpdateCheckThread::~SilentUpdateCheckThread() {
  // A thread that never started has nothing to stop or join.
  if (!m_thread.joinable()) return;  // it never started
  std::unique_lock lock(m_state->mutex);
  // The stop goes through the queue to end the loop, and `stopping` is what a check in progress
  // polls through its `cancelled` callback.
  m_state->commands.push_back(UPDATE_THREAD_STOP);
  m_state->stopping = true;
  m_state->wake = true;
  m_state->wakeChanged.notify_all();
  // The worker never holds the mutex while it checks, and a check gives up
  // when it sees `stopping`; a service that still hangs is left behind with
  // the shared state rather than hanging the program's end. So is one that
  // may wait for the loader, which a plug-in's throw left locked.
  const auto wait = win::LoaderLockedByAThrow() ? std::chrono::seconds(0) : kStopWait;
  // Waits for the worker to set `finished`; a zero wait only tests whether it already has.
  bool ended = m_state->wakeChanged.wait_for(lock, wait, [this] { return m_state->finished; });
  lock.unlock();
  if (ended) {
    m_thread.join();
  } else {
    m_thread.detach();
  }
}

bool SilentUpdateCheckThread::WaitOfChoice(int choice, win::DWORD& ms) {
  switch (choice) {
    case UPDATE_INTERVAL_NEVER:
      ms = win::INFINITE;
      return true;
    case UPDATE_INTERVAL_DAILY:
      // 86,400,000 ms is 24 hours; the weekly wait below is 7 times that.
      ms = 86'400'000;
      return true;
    case UPDATE_INTERVAL_WEEKLY:
      ms = 604'800'000;
      return true;
    case UPDATE_INTERVAL_MONTHLY:
      ms = 2'147'483'647;
      return true;
    default:
      return false;
  }
}

void SilentUpdateCheckThread::SetNotifyWindow(win::HWND window) {
  std::lock_guard lock(m_state->mutex);
  m_state->notifyWindow = window;
}

win::HWND SilentUpdateCheckThread::GetNotifyWindow() {
  std::lock_guard lock(m_state->mutex);
  return m_state->notifyWindow;
}

void SilentUpdateCheckThread::queue(int command) {
  std::lock_guard lock(m_state->mutex);
  m_state->commands.push_back(command);
  m_state->wake = true;
  m_state->wakeChanged.notify_all();
}

void SilentUpdateCheckThread::SetInterval(int choice) {
  m_interval = choice;
  {
    std::lock_guard lock(m_state->mutex);
    // A choice outside the table leaves `wait` as it was, but the command is still queued so the
    // worker wakes.
    WaitOfChoice(choice, m_state->wait);
  }
  queue(UPDATE_THREAD_NEW_INTERVAL);
}

void SilentUpdateCheckThread::CheckNow() { queue(UPDATE_THREAD_CHECK_NOW); }

// Takes the instance mutex so that DestroyInstance cannot delete the instance while its progress
// is read.
std::optional<SilentUpdateCheckThread::Progress> SilentUpdateCheckThread::ProgressOfInstance() {
  std::lock_guard lock(g_instanceMutex);
  if (g_checkThread == nullptr) return std::nullopt;
  return g_checkThread->GetProgress();
}

SilentUpdateCheckThread::Progress SilentUpdateCheckThread::GetProgress() {
  std::lock_guard lock(m_state->mutex);
  return Progress{m_state->checking, m_state->checksEnded};
}

void SilentUpdateCheckThread::Run(std::shared_ptr<UpdateThreadState> state,
                                  std::shared_ptr<IUpdateService> service,
                                  std::shared_ptr<UpdateClock> clock) {
  try {
    bool running = true;
    bool checkRequested = false;
    std::unique_lock lock(state->mutex);
    while (running) {
      // The wait length is read from the state on each pass, so a new interval applies from the
      // next wait; false means the interval ran out, which is itself a reason to check.
      bool woken = clock->WaitForWake(lock, state->wakeChanged, state->wait,
                                      [&state] { return state->wake; });
      if (woken) {
        state->wake = false;
        // The whole batch is drained, so several CHECK_NOW requests in one wake lead to one check;
        // anything after a STOP is left in the queue.
        while (running && !state->commands.empty()) {
          int command = state->commands.front();
          state->commands.pop_front();
          if (command == UPDATE_THREAD_STOP) {
            running = false;
          } else if (command == UPDATE_THREAD_CHECK_NOW) {
            checkRequested = true;
          } else if (command != UPDATE_THREAD_NEW_INTERVAL) {
            // The mutex is released while the message box is up, so the GUI thread is not held on
            // it.
            lock.unlock();
            Report(L"!!!Unknown iMsg in SilentUpdateCheckThread!!!");
            lock.lock();
            running = false;
          }
        }
        // A wake with no check request, such as a new interval, starts a fresh full wait.
        if (!checkRequested) {
          continue;
        }
      }
      if (!running) {
        break;
      }
      // One check per expiry or per batch of requests.
      checkRequested = false;
      // The window is copied under the lock because the service runs with the mutex released.
      win::HWND notify = state->notifyWindow;
      state->checking = true;
      lock.unlock();
      service->Check(notify, [&state] {
        std::lock_guard stopLock(state->mutex);
        return state->stopping;
      });
      lock.lock();
      // `checksEnded` rises once per finished check, so a watcher sees a check end even when
      // `checking` was already false by the time it looked.
      state->checking = false;
      ++state->checksEnded;
    }
    state->finished = true;
    state->wakeChanged.notify_all();
  } catch (...) {
    Report(L"!!!Silent Update Check Thread Crashed!!!");
    std::lock_guard lock(state->mutex);
    if (state->checking) ++state->checksEnded;
    state->checking = false;
    state->finished = true;
    state->wakeChanged.notify_all();
  }
}
