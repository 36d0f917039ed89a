// Test windows whose procedure is a std::function, and a thread that owns
// one such window and runs a message loop until stopped.
#pragma once

#include "win/window.h"

#include <functional>
#include <thread>

namespace rvtest {

using Handler = std::function<win::LRESULT(win::HWND, win::UINT, win::WPARAM, win::LPARAM)>;

// The module the test windows' class belongs to.
win::HINSTANCE TestModule();
// A window of the calling thread that calls `handler` (which must outlive it;
// an empty one leaves everything to DefWindowProc).
win::HWND MakeHandlerWindow(Handler* handler);

class WindowThread {
 public:
  explicit WindowThread(Handler handler);
  ~WindowThread();
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  // Ends the loop and joins; the window dies with its thread.
  void Stop();
  win::HWND hwnd() const { return m_hwnd; }
  win::DWORD id() const { return m_id; }

 private:
  Handler m_handler;
  win::HWND m_hwnd = nullptr;
  win::DWORD m_id = 0;
  win::HANDLE m_stop;
  std::thread m_thread;
};

}  // namespace rvtest
