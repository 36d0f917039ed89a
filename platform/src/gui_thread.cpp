// The GUI thread: calls and tasks from other threads reach it through an
// internal message window that it owns.
#include "GuiThread.h"

#include "Kernel.h"
#include "win/codemark.h"
#include "win/window.h"

#include <exception>

namespace win {

using detail::GuiThread;
using detail::KernelGuard;
using detail::KernelLock;

namespace {

constexpr UINT kCallMessage = WM_USER + 1;
constexpr UINT kTaskMessage = WM_USER + 2;
constexpr wchar_t kClassName[] = L"RavensightGuiThread";

// The internal window's class belongs to no module of the program.
HINSTANCE layerModule() {
  static char marker;
  return reinterpret_cast<HINSTANCE>(&marker);
}

struct Call {
  const std::function<void()>* fn = nullptr;
  bool ran = false;
  std::exception_ptr error;
};

LRESULT guiWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kCallMessage) {
    auto* call = reinterpret_cast<Call*>(wParam);
    call->ran = true;
    try {
      (*call->fn)();
    } catch (...) {
      call->error = std::current_exception();
    }
    return 0;
  }
  if (msg == kTaskMessage) {
    std::function<void()> task;
    {
      KernelGuard lock(KernelLock());
      auto& tasks = GuiThread::Get().tasks;
      if (tasks.empty()) return 0;
      task = std::move(tasks.front());
      tasks.pop_front();
    }
    task();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

namespace detail {

GuiThread& GuiThread::Get() {
  // Never destroyed: threads still running at exit may use it.
  static auto* gui = new GuiThread;
  return *gui;
}

std::deque<std::function<void()>> GuiThread::Forget() {
  thread.reset();
  window = nullptr;
  std::deque<std::function<void()>> left = std::move(tasks);
  tasks.clear();
  return left;
}

}  // namespace detail

void SetGuiThread() {
  auto me = detail::CurrentThreadShared();
  {
    KernelGuard lock(KernelLock());
    if (GuiThread::Get().thread == me) return;
  }
  WNDCLASS wc;
  wc.lpfnWndProc = guiWindowProc;
  wc.hInstance = layerModule();
  wc.lpszClassName = kClassName;
  RegisterClass(&wc);  // fails harmlessly when a former GUI thread registered it
  HWND window;
  {
    const ProgramCode own;  // its tasks are the program's
    window = CreateWindow(kClassName, L"", layerModule());
  }
  KernelGuard lock(KernelLock());
  auto& gui = GuiThread::Get();
  gui.thread = me;
  gui.window = window;
}

void ClearGuiThread() {
  auto me = detail::CurrentThreadShared();
  HWND window;
  std::deque<std::function<void()>> tasks;
  {
    KernelGuard lock(KernelLock());
    auto& gui = GuiThread::Get();
    if (gui.thread != me) return;
    window = gui.window;
    tasks = gui.Forget();
  }
  DestroyWindow(window);
  // What was queued for the GUI thread still runs on it, in order.
  for (auto& task : tasks) task();
}

bool IsGuiThread() {
  detail::ThreadState& me = detail::CurrentThread();
  KernelGuard lock(KernelLock());
  return GuiThread::Get().thread.get() == &me;
}

bool HasGuiThread() {
  KernelGuard lock(KernelLock());
  return GuiThread::Get().thread != nullptr;
}

void CallOnGuiThread(const std::function<void()>& fn) {
  detail::ThreadState& me = detail::CurrentThread();
  HWND window = nullptr;
  {
    KernelGuard lock(KernelLock());
    auto& gui = GuiThread::Get();
    if (gui.thread && gui.thread.get() != &me) window = gui.window;
  }
  if (!window) {
    fn();
    return;
  }
  Call call;
  call.fn = &fn;
  SendMessage(window, kCallMessage, reinterpret_cast<WPARAM>(&call), 0);
  // The GUI thread ended before it took the call: there is none any more.
  if (!call.ran) {
    fn();
    return;
  }
  if (call.error) std::rethrow_exception(call.error);
}

void PostToGuiThread(std::function<void()> fn) {
  KernelGuard lock(KernelLock());
  auto& gui = GuiThread::Get();
  if (!gui.thread) {
    lock.unlock();
    fn();
    return;
  }
  gui.tasks.push_back(std::move(fn));
  std::function<void()> hook = gui.thread->queue.Post(MSG{gui.window, kTaskMessage, 0, 0});
  lock.unlock();
  if (hook) hook();
}

}  // namespace win
