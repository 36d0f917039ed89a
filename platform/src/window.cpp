// Window classes and message windows.
#include "win/window.h"

#include "Kernel.h"
#include "ThreadState.h"
#include "WindowTable.h"

namespace win {

using detail::KernelGuard;
using detail::KernelLock;
using detail::WindowTable;

namespace detail {

// Calls the window's current procedure on the calling thread, outside the lock.
LRESULT CallWindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // These values are copied out under the lock because the Window record can be removed as soon as
  // the lock is released. A procedure swapped in later with SetWindowLongPtr takes effect only on
  // the next call.
  WNDPROC proc;
  int codeFile;
  {
    KernelGuard lock(KernelLock());
    Window* window = WindowTable::Get().Find(hwnd);
    if (!window) {
      // A handle not in the table gives 0, which CreateWindow reads as a refused WM_NCCREATE.
      lock.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    proc = window->proc;
    codeFile = window->codeFile;
  }
  // The mark lives for the whole procedure call and is released on return or when the procedure
  // throws.
  const ProcedureMark mark(codeFile);
  // A procedure set to null through GWLP_WNDPROC falls back to DefWindowProc.
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace detail

namespace {

// The last step of every destruction, also when a procedure throws.
class Removal {
 public:
  explicit Removal(HWND hwnd) : m_hwnd(hwnd) {}
  // The destructor runs at the end of the declaring scope, so the table entry goes only after
  // WM_NCDESTROY has returned or thrown.
  ~Removal() {
    KernelGuard lock(KernelLock());
    WindowTable::Get().Remove(m_hwnd);
  }
  // Not copyable, so each Removal removes its window exactly once.
  Removal(const Removal&) = delete;
  Removal& operator=(const Removal&) = delete;

 private:
  HWND m_hwnd;
};

}  // namespace

WORD RegisterClass(const WNDCLASS* wc) {
  // A null class, null procedure, or null or empty class name is refused.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WORD atom;
  {
    KernelGuard lock(KernelLock());
    atom = WindowTable::Get().AddClass(wc->hInstance, wc->lpszClassName, wc->lpfnWndProc);
  }
  // A zero atom from AddClass is always reported as an existing class.
  if (!atom) SetLastError(ERROR_CLASS_ALREADY_EXISTS);
  return atom;
}

BOOL UnregisterClass(const wchar_t* className, HINSTANCE hInstance) {
  long error = ERROR_SUCCESS;
  {
    KernelGuard lock(KernelLock());
    auto& table = WindowTable::Get();
    // Classes are looked up by the pair of module and name. A null name counts as a class that
    // does not exist.
    auto windowClass = className ? table.FindClass(hInstance, className) : nullptr;
    if (!windowClass)
      error = ERROR_CLASS_DOES_NOT_EXIST;
    else if (windowClass->windows > 0)
      error = ERROR_CLASS_HAS_WINDOWS;
    else
      table.RemoveClass(hInstance, className);
  }
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

HWND CreateWindow(const wchar_t* className, const wchar_t* windowName, HINSTANCE hInstance,
                  void* createParams) {
  // The calling thread's record becomes the window's owner. DestroyWindow compares against it, so
  // only this thread can destroy the window.
  auto me = detail::CurrentThreadShared();
  HWND hwnd;
  {
    KernelGuard lock(KernelLock());
    auto& table = WindowTable::Get();
    auto windowClass = className ? table.FindClass(hInstance, className) : nullptr;
    if (!windowClass) {
      lock.unlock();
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A null window name is stored as an empty string.
    hwnd = table.Insert(me, std::move(windowClass), windowName ? windowName : L"");
    table.Find(hwnd)->codeFile = GetCodeMark().file;
  }
  CREATESTRUCT cs;
  cs.lpCreateParams = createParams;
  cs.hInstance = hInstance;
  cs.lpszName = windowName;
  cs.lpszClass = className;
  auto lParam = reinterpret_cast<LPARAM>(&cs);
  // When WM_NCCREATE gives 0, the window receives WM_NCDESTROY only, never WM_DESTROY.
  // DefWindowProc gives TRUE here, so a window using the default procedure is created.
  if (!detail::CallWindowProcedure(hwnd, WM_NCCREATE, 0, lParam)) {
    Removal removal(hwnd);
    detail::CallWindowProcedure(hwnd, WM_NCDESTROY, 0, 0);
    return nullptr;
  }
  // A WM_CREATE result of -1 takes the full destruction path, with WM_DESTROY and then
  // WM_NCDESTROY.
  if (detail::CallWindowProcedure(hwnd, WM_CREATE, 0, lParam) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // WM_CREATE may have destroyed the window itself.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  detail::ThreadState& me = detail::CurrentThread();
  {
    KernelGuard lock(KernelLock());
    detail::Window* window = WindowTable::Get().Find(hwnd);
    long error = ERROR_SUCCESS;
    // An unknown handle is checked first, and only then a window owned by another thread.
    if (!window)
      error = ERROR_INVALID_WINDOW_HANDLE;
    else if (window->owner.get() != &me)
      error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
      lock.unlock();
      SetLastError(static_cast<DWORD>(error));
      return FALSE;
    }
    // A second call from inside WM_DESTROY: the first one finishes the job.
    if (window->destroying) return TRUE;
    // The flag is set under the lock, so a nested call sees it. It is never cleared, because the
    // record is removed afterwards.
    window->destroying = true;
  }
  // The window stays in the table during both messages, so IsWindow and GetWindowLongPtr still
  // work inside them. It is removed only when the scope ends.
  Removal removal(hwnd);
  detail::CallWindowProcedure(hwnd, WM_DESTROY, 0, 0);
  detail::CallWindowProcedure(hwnd, WM_NCDESTROY, 0, 0);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  KernelGuard lock(KernelLock());
  return WindowTable::Get().Find(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND hwnd) {
  KernelGuard lock(KernelLock());
  detail::Window* window = WindowTable::Get().Find(hwnd);
  // Gives 0 for a handle that is not in the table.
  return window ? window->owner->id : 0;
}

// WM_CLOSE destroys the window, but from a thread other than the owner DestroyWindow fails with
// ERROR_ACCESS_DENIED. Every other message gives 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    default:
      return 0;
  }
}

// On error it gives 0 and sets the last error. A stored 0 can only be told apart by checking the
// last error, which a successful call does not clear. GWLP_HINSTANCE comes from the window's
// class, not the window itself.
std::intptr_t GetWindowLongPtr(HWND hwnd, int index) {
  long error = ERROR_SUCCESS;
  std::intptr_t value = 0;
  {
    KernelGuard lock(KernelLock());
    detail::Window* window = WindowTable::Get().Find(hwnd);
    if (!window)
      error = ERROR_INVALID_WINDOW_HANDLE;
    else if (index == GWLP_USERDATA)
      value = window->userData;
    else if (index == GWLP_WNDPROC)
      value = reinterpret_cast<std::intptr_t>(window->proc);
    else if (index == GWLP_HINSTANCE)
      value = reinterpret_cast<std::intptr_t>(window->windowClass->module);
    else
      error = ERROR_INVALID_INDEX;
  }
  if (error != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(error));
  return value;
}

// Gives the previous value. Only GWLP_USERDATA and GWLP_WNDPROC can be set; GWLP_HINSTANCE gives
// ERROR_INVALID_INDEX here, even though GetWindowLongPtr reads it.
std::intptr_t SetWindowLongPtr(HWND hwnd, int index, std::intptr_t value) {
  long error = ERROR_SUCCESS;
  std::intptr_t old = 0;
  {
    KernelGuard lock(KernelLock());
    detail::Window* window = WindowTable::Get().Find(hwnd);
    if (!window) {
      error = ERROR_INVALID_WINDOW_HANDLE;
    } else if (index == GWLP_USERDATA) {
      old = window->userData;
      window->userData = value;
    } else if (index == GWLP_WNDPROC) {
      old = reinterpret_cast<std::intptr_t>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(value);
    } else {
      error = ERROR_INVALID_INDEX;
    }
  }
  if (error != ERROR_SUCCESS) SetLastError(static_cast<DWORD>(error));
  return old;
}

}  // namespace win
