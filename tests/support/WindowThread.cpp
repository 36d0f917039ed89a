/*
 * Gives test windows one class, registered once, whose procedure forwards messages to the Handler
 * passed at creation. The Handler pointer comes in as the creation parameter and is kept in
 * GWLP_USERDATA at WM_NCCREATE. WindowThread makes its window on its own thread, whose loop runs
 * until m_stop is signalled or WM_QUIT is seen.
 */
#include "support/WindowThread.h"

#include "win/sync.h"

#include <mutex>

namespace rvtest {

using namespace win;

namespace {

LRESULT HandlerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(cs->lpCreateParams));
  }
  // Until WM_NCCREATE has stored the pointer, and whenever the Handler is empty, messages go to
  // DefWindowProc.
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  return handler && *handler ? (*handler)(hwnd, msg, wParam, lParam)
                             : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

HINSTANCE TestModule() {
  static char marker;
  return reinterpret_cast<HINSTANCE>(&marker);
}

HWND MakeHandlerWindow(Handler* handler) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASS wc;
    wc.lpfnWndProc = HandlerProc;
    wc.hInstance = TestModule();
    wc.lpszClassName = L"Test";
    RegisterClass(&wc);
  });
  return CreateWindow(L"Test", L"", TestModule(), handler);
}

WindowThread::WindowThread(Handler handler)
    : m_handler(std::move(handler)), m_stop(CreateEvent(true, false)) {
  HANDLE ready = CreateEvent(true, false);
  m_thread = std::thread([this, ready] {
    m_hwnd = MakeHandlerWindow(&m_handler);
    m_id = GetCurrentThreadId();
    SetEvent(ready);
    // Sent messages are handled inside the wait; posted ones here.
    while (MsgWaitForMultipleObjects(1, &m_stop, INFINITE) != WAIT_OBJECT_0) {
      MSG msg;
      while (PeekMessage(&msg)) {
        if (msg.message == WM_QUIT) return;
        DispatchMessage(&msg);
      }
    }
  });
  // The constructor returns only after the thread has set m_hwnd and m_id, so hwnd() and id() are
  // valid at once.
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

WindowThread::~WindowThread() {
  Stop();
  CloseHandle(m_stop);
}

void WindowThread::Stop() {
  if (!m_thread.joinable()) return;
  SetEvent(m_stop);
  m_thread.join();
}

}  // namespace rvtest
