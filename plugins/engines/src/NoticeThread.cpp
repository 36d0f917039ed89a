/*
 * Runs one shared background thread whose hidden control window creates and destroys engine
 * windows on that thread and pumps their messages. Acquire and Release keep a reference count
 * under g_lock. The first Acquire starts ThreadMain and waits on g_ready until the control window
 * exists or failed. The last Release posts kStop and joins the thread. CreateEngineWindow and
 * DestroyEngineWindow SendMessage to the control window, so the caller blocks until the thread has
 * run the request; without a live reference g_control is null.
 */
#include "NoticeThread.h"

#include "win/module.h"
#include "win/sync.h"

#include <mutex>

namespace halflife {

namespace {

constexpr const wchar_t* kControlClass = L"HalfLifeNoticeControl";
constexpr const wchar_t* kEngineClass = L"HalfLifeNetworkDlg";
constexpr win::UINT kCreateEngine = win::WM_USER + 1;
constexpr win::UINT kDestroyEngine = win::WM_USER + 2;
constexpr win::UINT kStop = win::WM_USER + 3;

// Lives on the caller's stack; it stays valid because SendMessage returns only after ControlProc
// has handled it.
struct CreateRequest {
  void* engine;
  win::WNDPROC proc;
};

std::mutex g_lock;
int g_references = 0;
win::HANDLE g_thread = nullptr;
win::HWND g_control = nullptr;
win::HANDLE g_ready = nullptr;

win::HINSTANCE Module() {
  return win::GetModuleFromAddress(reinterpret_cast<const void*>(&Module));
}

win::LRESULT ControlProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  switch (msg) {
    case kCreateEngine: {
      auto* request = reinterpret_cast<CreateRequest*>(lParam);
      win::WNDCLASS wc;
      wc.lpfnWndProc = request->proc;
      wc.hInstance = Module();
      wc.lpszClassName = kEngineClass;
      win::RegisterClass(&wc);  // once; later calls find it registered
      // The engine pointer goes in as the creation parameter, and the new HWND travels back
      // through the LRESULT to CreateEngineWindow.
      return reinterpret_cast<win::LRESULT>(
          win::CreateWindow(kEngineClass, L"Network Message Window", Module(), request->engine));
    }
    case kDestroyEngine:
      win::DestroyWindow(reinterpret_cast<win::HWND>(wParam));
      return 0;
    case kStop:
      // Ends the GetMessage loop in ThreadMain, which then tears down the window and classes.
      win::PostQuitMessage(0);
      return 0;
    default:
      return win::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

win::DWORD ThreadMain(void*) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = ControlProc;
  wc.hInstance = Module();
  wc.lpszClassName = kControlClass;
  win::RegisterClass(&wc);
  g_control = win::CreateWindow(kControlClass, L"", Module());
  // Signalled whether or not the window was created; Acquire reads g_control to tell which.
  win::SetEvent(g_ready);
  if (!g_control) return 1;
  win::MSG msg;
  while (win::GetMessage(&msg)) win::DispatchMessage(&msg);
  win::DestroyWindow(g_control);
  // Both classes go when the thread ends, so a later first Acquire registers them afresh.
  win::UnregisterClass(kEngineClass, Module());
  win::UnregisterClass(kControlClass, Module());
  return 0;
}

}  // namespace

bool NoticeThread::Acquire() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_references > 0) {
    ++g_references;
    return true;
  }
  g_control = nullptr;
  g_ready = win::CreateEvent(true, false);
  g_thread = win::CreateThread(ThreadMain, nullptr);
  // When the thread cannot be created there is nothing to wait for; g_control stays null and the
  // call fails below.
  if (g_thread) win::WaitForSingleObject(g_ready, win::INFINITE);
  win::CloseHandle(g_ready);
  g_ready = nullptr;
  // A thread whose window failed has returned 1; joining it leaves no thread behind, and
  // g_references stays 0.
  if (!g_control) {
    if (g_thread) {
      win::WaitForSingleObject(g_thread, win::INFINITE);
      win::CloseHandle(g_thread);
      g_thread = nullptr;
    }
    return false;
  }
  g_references = 1;
  return true;
}

void NoticeThread::Release() {
  std::lock_guard<std::mutex> hold(g_lock);
  // A Release at zero is ignored. The wait runs while g_lock is held, so a concurrent Acquire
  // blocks until the old thread is gone.
  if (g_references == 0 || --g_references > 0) return;
  win::PostMessage(g_control, kStop, 0, 0);
  win::WaitForSingleObject(g_thread, win::INFINITE);
  win::CloseHandle(g_thread);
  g_thread = nullptr;
  g_control = nullptr;
}

win::HWND NoticeThread::CreateEngineWindow(CNetworkDlg* engine, win::WNDPROC proc) {
  CreateRequest request{engine, proc};
  return reinterpret_cast<win::HWND>(
      win::SendMessage(g_control, kCreateEngine, 0, reinterpret_cast<win::LPARAM>(&request)));
}

void NoticeThread::DestroyEngineWindow(win::HWND hwnd) {
  win::SendMessage(g_control, kDestroyEngine, reinterpret_cast<win::WPARAM>(hwnd), 0);
}

}  // namespace halflife
