// Message windows and per-thread message queues.
//
// A window belongs to the thread that created it. SendMessage from that thread
// calls the procedure directly; from another thread it queues the message to
// the owner and blocks, handling messages sent to its own windows meanwhile.
// PostMessage queues and returns. Handles are never reused, so a dead handle
// fails cleanly (IsWindow false, SendMessage 0, PostMessage FALSE).
// Dispatch is per window: the same number may mean different things to
// different windows.
//
// A window is a message window: a table entry with a class, a procedure, a
// GWLP_USERDATA slot and an owner thread. Visible windows are QWidgets that own
// such an HWND (see "The GUI thread").
//
// - Handles. HWND values are numbers from a counter, never reused. A dead
//   handle is simply not in the table: IsWindow is FALSE, SendMessage gives 0
//   with ERROR_INVALID_WINDOW_HANDLE, PostMessage FALSE, GetWindowThreadId 0.
//   HANDLEs of kernel objects work the same way.
// - Classes are keyed by module (hInstance) and name, names compared without
//   case. Two plug-ins may both register "MessageWndClass" and each gets its
//   own. UnregisterClass is refused (ERROR_CLASS_HAS_WINDOWS) while a window of
//   the class lives, so a plug-in cannot be unloaded under its window.
// - Creation sends WM_NCCREATE then WM_CREATE, both with a CREATESTRUCT; FALSE
//   from the first or -1 from the second gives no window. DestroyWindow works
//   only on the owner thread (else ERROR_ACCESS_DENIED), sends WM_DESTROY then
//   WM_NCDESTROY, then removes the window; messages still posted to it are
//   dropped and threads blocked sending to it get 0.
// - Queues. Each thread gets a queue on first use. PostMessage appends to the
//   owner thread's queue (FIFO; a null window posts to the calling thread
//   itself). SendMessage on the owner thread calls the procedure directly; from
//   another thread it queues the message to the owner and blocks. While
//   blocked, the sender handles messages sent to its own windows, so a send
//   back to the blocked sender (even nested) completes.
// - Who handles sent messages: a thread handles messages sent to it only inside
//   SendMessage, GetMessage, PeekMessage, MsgWaitForMultipleObjects,
//   PumpPendingMessages and PumpMessagesUntil, and always before posted ones.
//   WaitForSingleObject and WaitForMultipleObjects do not handle them.
// - Dispatch is per window: DispatchMessage calls the procedure of the
//   message's own window (its current GWLP_WNDPROC), so a number such as 1124
//   may mean different things to different windows.
// - Whose code a procedure is (win/codemark.h): a thread carries the mark of
//   the plug-in file whose code it runs (the program sets it around every call
//   into a plug-in; none is the program's own code). A window keeps the file of
//   the code that made it, and every call of its procedure (sent, sent back to
//   a sender while it waits, dispatched) runs under that file's mark at
//   kWindowProcedurePlace, or under none for the program's windows; a caller of
//   the same file keeps its own mark. So a crash in a procedure run for another
//   names its owner, never a file whose call waits meanwhile.
// - RegisterWindowMessage gives numbers from 0xC000 up; the same name (without
//   case) gives the same number in the whole process.
// - GetWindowLongPtr(hwnd, GWLP_HINSTANCE) gives the module of the window's
//   class (read only).
// - GetMessage returns FALSE on WM_QUIT, which PostQuitMessage requests and
//   which is delivered once the posted messages before it are taken.
// - A thread that ends (one of ours or any other) loses its windows at once,
//   without WM_DESTROY: their handles die, their queued messages go, and every
//   thread blocked sending to them gets 0. A thread started by CreateThread is
//   cleaned up before its handle is signalled.
// - Tests and worker threads without Qt pump with PumpMessagesUntil(condition,
//   time-out) or PumpPendingMessages(); the latter dispatches only what is
//   queued when it starts, so a procedure that keeps posting cannot hold it.
// - PeekMessage(msg, hwnd, first, last) takes the first message posted to that
//   window in that range and nothing else: no sent message is handled, and the
//   other posts keep their order. The GUI thread uses it while long work of its
//   own holds the queue (the tray icons' clicks during an import).
#pragma once

#include "win/types.h"

#include <chrono>
#include <functional>

namespace win {

// Message numbers the layer itself gives meaning to.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
// Mouse messages (the tray reports them in lParam of an icon's callback).
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
  WNDPROC lpfnWndProc = nullptr;
  HINSTANCE hInstance = nullptr;  // classes are registered per module
  const wchar_t* lpszClassName = nullptr;
};

// lParam of WM_NCCREATE and WM_CREATE points to this.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  const wchar_t* lpszName = nullptr;
  const wchar_t* lpszClass = nullptr;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Returns a non-zero atom, or 0 (GetLastError: ERROR_CLASS_ALREADY_EXISTS).
WORD RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(const wchar_t* className, HINSTANCE hInstance);

// Creates a message window owned by the calling thread; the class is looked up
// in hInstance's module. WM_NCCREATE and WM_CREATE reach the procedure before
// this returns; a WM_CREATE result of -1 destroys the window and gives null.
HWND CreateWindow(const wchar_t* className, const wchar_t* windowName, HINSTANCE hInstance,
                  void* createParams = nullptr);
// Only the owning thread may destroy a window (else FALSE, ERROR_ACCESS_DENIED).
// Sends WM_DESTROY then WM_NCDESTROY; messages still queued for it are dropped.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
// The owning thread's id (GetCurrentThreadId), 0 for a dead handle.
DWORD GetWindowThreadId(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

constexpr int GWLP_WNDPROC = -4;
constexpr int GWLP_HINSTANCE = -6;  // the module of the window's class; read only
constexpr int GWLP_USERDATA = -21;
std::intptr_t GetWindowLongPtr(HWND hwnd, int index);
std::intptr_t SetWindowLongPtr(HWND hwnd, int index, std::intptr_t value);  // returns the old value

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Messages from 0xC000 up; the same name gives the same number in the process.
UINT RegisterWindowMessage(const wchar_t* name);

// Win32 message loop. GetMessage blocks, handling sent messages, and returns
// FALSE on WM_QUIT; PeekMessage with remove=true takes a posted message.
BOOL GetMessage(MSG* msg);
BOOL PeekMessage(MSG* msg, bool remove = true);
// Takes the first message posted to `hwnd` from `first` to `last`, leaving
// the others queued in their order and sent messages unhandled: for a thread
// busy with work of its own that must still answer a few messages.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
LRESULT DispatchMessage(const MSG* msg);
void PostQuitMessage(int exitCode);

// Headless pump for tests and worker threads: dispatches sent and posted
// messages of the calling thread until `until` is true or the time is up.
// Returns the value of `until` at the end.
bool PumpMessagesUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout);
// Dispatches what is queued for the calling thread now, without blocking.
void PumpPendingMessages();

// --- the GUI thread -------------------------------------------------------
// The thread that runs the user interface marks itself once. Its queue is
// drained by whoever wakes it: the Qt bridge installs a wake hook that posts
// an event into the Qt loop, which then calls PumpPendingMessages.
void SetGuiThread();
// The calling GUI thread stops being one (before its event loop goes away):
// tasks still queued for it run now, and later calls and tasks run on their
// callers.
void ClearGuiThread();
bool IsGuiThread();
bool HasGuiThread();
// Called (on any thread, never under the layer's lock) whenever a message is
// queued for the thread that set it; one hook per thread, set by the thread
// itself (null removes it). Calls are coalesced: after one, the next comes
// only once the thread has begun PumpPendingMessages. Set while messages are
// waiting, it is called at once.
void SetThreadWakeHook(std::function<void()> hook);

// Runs fn on the GUI thread: directly when called there, else as a sent
// message (so the GUI thread may be blocked in a send to the caller). Without a
// GUI thread it runs on the calling thread.
void CallOnGuiThread(const std::function<void()>& fn);
// Queues fn to the GUI thread and returns at once; without a GUI thread it
// runs at once on the calling thread.
void PostToGuiThread(std::function<void()> fn);

}  // namespace win
