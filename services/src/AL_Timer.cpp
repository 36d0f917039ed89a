#include "RVServices/AL_Timer.h"

#include "win/prompter.h"
#include "win/sync.h"
#include "win/window.h"

#include <atomic>
#include <string>

namespace {

enum TimerState { kQuit = 0, kRunning = 1, kStopped = 2, kPaused = 3 };

constexpr win::DWORD kStateLockWaitMs = 30000;

// The message boxes of the timer thread are shown on the GUI thread, and the
// timer thread does not wait for them: the GUI thread may itself be waiting
// in a command of this timer.
void ReportOnGuiThread(const wchar_t* text) {
  std::wstring message = text;
  win::PostToGuiThread([message] { win::MessageBox(nullptr, message, L"Timer", win::MB_OK); });
}

bool Took(win::DWORD wait) { return wait == win::WAIT_OBJECT_0 || wait == win::WAIT_ABANDONED; }

}  // namespace

struct AL_Timer::SharedBlock {
  int interval = 0;
  win::HWND window = nullptr;
  unsigned long messageId = 0;
  AL_Timer_MessageBase* message = nullptr;
  win::HANDLE wake = nullptr;
  std::atomic<int> state{kQuit};
  win::HANDLE stateLock = nullptr;
  win::HANDLE ack = nullptr;
  std::uint64_t (*clock)() = &win::GetTickCount64;
  std::function<void()> beforePost;
  std::atomic<bool> ended{false};
  // Commands are numbered; the thread acknowledges the number it acted on,
  // so a command never takes the acknowledgement of a crash for its own.
  std::atomic<unsigned> commandSeq{0};
  std::atomic<unsigned> ackedSeq{0};

  // Holds the state lock for the timer thread; an abandoned lock ends it.
  struct Locked {
    explicit Locked(SharedBlock* s) : s(s) {
      win::DWORD w = win::WaitForSingleObject(s->stateLock, win::INFINITE);
      if (w == win::WAIT_ABANDONED) {
        win::ReleaseMutex(s->stateLock);
        throw Abandoned();
      }
      if (w != win::WAIT_OBJECT_0) throw Abandoned();
    }
    ~Locked() { win::ReleaseMutex(s->stateLock); }
    SharedBlock* s;
  };
  struct Abandoned {};

  void releaseMessage() {
    if (message) message->Release();
    message = nullptr;
  }

  // Under the state lock. The message carries a reference of its own, given
  // back here when it cannot be posted.
  void post() {
    Locked hold(this);
    if (beforePost) beforePost();
    if (message) message->Retain();
    if (!win::PostMessage(window, static_cast<win::UINT>(messageId),
                          reinterpret_cast<win::WPARAM>(message), 0) &&
        message)
      message->Release();
  }

  void run();
  static win::DWORD ThreadProc(void* param);
};

void AL_Timer::SharedBlock::run() {
  int remaining = 0;  // ms left of a paused wait, 0 = none
  std::uint64_t start = 0;
  bool haveStart = false;

  win::SetEvent(ack);  // ready, idle
  for (;;) {
    if (win::WaitForSingleObject(wake, win::INFINITE) != win::WAIT_OBJECT_0) throw Abandoned();
    int current, full;
    unsigned seen;
    {
      Locked hold(this);
      current = state;
      full = interval;
      seen = commandSeq;
    }
    win::ResetEvent(wake);
    switch (current) {
      case kQuit: {
        Locked hold(this);
        releaseMessage();
        ended = true;
        win::SetEvent(ack);
        return;
      }
      case kStopped:
        remaining = 0;
        haveStart = false;
        break;
      case kPaused:
        if (haveStart) {
          haveStart = false;
          const auto elapsed = static_cast<long long>(clock() - start);
          const long long left = (remaining ? remaining : full) - elapsed;
          remaining = left > 0 ? static_cast<int>(left) : 0;
          if (remaining == 0) post();
        }
        break;
      case kRunning: {
        const int wait = remaining ? remaining : full;
        start = clock();
        haveStart = true;
        ackedSeq = seen;
        win::SetEvent(ack);
        const win::DWORD woke = win::WaitForSingleObject(wake, static_cast<win::DWORD>(wait));
        if (woke == win::WAIT_TIMEOUT) {
          // One shot: the state stays running, the thread idles until the
          // next command, and a pause now finds no time spent.
          haveStart = false;
          remaining = 0;
          post();
        } else if (woke != win::WAIT_OBJECT_0) {
          throw Abandoned();
        }
        continue;  // acknowledged already
      }
    }
    ackedSeq = seen;
    win::SetEvent(ack);
  }
}

win::DWORD AL_Timer::SharedBlock::ThreadProc(void* param) {
  auto* s = static_cast<SharedBlock*>(param);
  try {
    s->run();
  } catch (const Abandoned&) {
    s->ended = true;
    win::SetEvent(s->ack);
    ReportOnGuiThread(L"!!!Wait Abandoned!!!");
  } catch (...) {
    s->ended = true;
    win::SetEvent(s->ack);
    ReportOnGuiThread(L"!!!Timer Thread Crashed!!!");
  }
  return 0;
}

AL_Timer::AL_Timer() : m_shared(new SharedBlock) {
  m_shared->wake = win::CreateEvent(true, false);
  m_shared->ack = win::CreateEvent(true, false);
  m_shared->stateLock = win::CreateMutex(false);
}

AL_Timer::~AL_Timer() {
  SharedBlock* s = m_shared;
  if (m_thread) {
    const bool locked = Took(win::WaitForSingleObject(s->stateLock, kStateLockWaitMs));
    s->state = kQuit;  // also without the lock: the thread must end
    if (locked) win::ReleaseMutex(s->stateLock);
    win::SetEvent(s->wake);
    win::WaitForSingleObject(m_thread, win::INFINITE);
    win::CloseHandle(m_thread);
  }
  s->releaseMessage();  // the thread is gone: nobody else touches it
  win::CloseHandle(s->wake);
  win::CloseHandle(s->ack);
  win::CloseHandle(s->stateLock);
  delete s;
}

void AL_Timer::SetClockForTest(std::uint64_t (*clock)()) { m_shared->clock = clock; }

void AL_Timer::SetPostHookForTest(std::function<void()> hook) {
  m_shared->beforePost = std::move(hook);
}

RVRESULT AL_Timer::Init(int intervalMs, win::HWND targetWindow, unsigned long messageId,
                        AL_Timer_MessageBase* message) {
  std::lock_guard<std::mutex> serial(m_commandLock);
  SharedBlock* s = m_shared;
  if (m_initialised || m_thread) return RV_FAIL;
  if (!s->wake || !s->ack || !s->stateLock) return RV_OUT_OF_MEMORY;
  s->interval = intervalMs > 0 ? intervalMs : 0;
  s->window = targetWindow;
  s->messageId = messageId;
  s->message = message;
  if (message) message->Retain();
  s->state = kQuit;
  win::ResetEvent(s->ack);
  m_thread = win::CreateThread(&SharedBlock::ThreadProc, s);
  if (!m_thread) {
    s->releaseMessage();
    return RV_OUT_OF_MEMORY;
  }
  const win::HANDLE waits[2] = {s->ack, m_thread};
  if (win::WaitForMultipleObjects(2, waits, false, win::INFINITE) != win::WAIT_OBJECT_0 ||
      s->ended)
    return RV_FAIL;  // the thread ended at once
  m_initialised = true;
  return RV_OK;
}

RVRESULT AL_Timer::command(int state) {
  if (!m_initialised) return RV_NOT_INITIALIZED;
  std::lock_guard<std::mutex> serial(m_commandLock);
  SharedBlock* s = m_shared;
  if (s->ended) return RV_FAIL;
  if (!Took(win::WaitForSingleObject(s->stateLock, kStateLockWaitMs))) return RV_FAIL;
  s->state = state;
  const unsigned seq = ++s->commandSeq;
  win::ReleaseMutex(s->stateLock);
  win::ResetEvent(s->ack);
  if (!win::SetEvent(s->wake)) return RV_FAIL;
  // Also the thread's end: after a crash nothing would acknowledge.
  const win::HANDLE waits[2] = {s->ack, m_thread};
  const win::DWORD woke = win::WaitForMultipleObjects(2, waits, false, win::INFINITE);
  return woke == win::WAIT_OBJECT_0 && s->ackedSeq == seq ? RV_OK : RV_FAIL;
}

RVRESULT AL_Timer::Start() {
  Stop();
  return command(kRunning);
}

RVRESULT AL_Timer::Stop() { return command(kStopped); }

RVRESULT AL_Timer::Pause() { return command(kPaused); }

RVRESULT AL_Timer::Resume() {
  Pause();
  return command(kRunning);
}

RVRESULT AL_Timer::SetNewTime(int intervalMs) {
  Stop();
  SharedBlock* s = m_shared;
  if (!Took(win::WaitForSingleObject(s->stateLock, kStateLockWaitMs))) return RV_FAIL;
  s->interval = intervalMs > 0 ? intervalMs : 0;
  win::ReleaseMutex(s->stateLock);
  return RV_OK;
}
