// The windows, window classes and registered message names of the process.
// Handles are numbers from a counter and never reused, so a dead handle is
// simply not found. Classes are keyed by module and name (names compare
// without case), so two modules may each have a class of the same name.
// Everything here runs under KernelLock(), but for Removals.
#pragma once

#include "win/codemark.h"
#include "win/window.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace win::detail {

class ThreadState;

struct WindowClass {
  HINSTANCE module = nullptr;
  std::wstring name;
  WNDPROC proc = nullptr;
  WORD atom = 0;
  int windows = 0;  // live windows of the class; it cannot go while any is left
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<ThreadState> owner;
  std::shared_ptr<WindowClass> windowClass;
  WNDPROC proc = nullptr;
  std::intptr_t userData = 0;
  std::wstring name;
  bool destroying = false;
  int codeFile = -1;  // the plug-in file whose code made it (win/codemark.h); -1: the program's
};

class WindowTable {
 public:
  static WindowTable& Get();

  // Null for a dead or unknown handle.
  Window* Find(HWND hwnd);
  HWND Insert(std::shared_ptr<ThreadState> owner, std::shared_ptr<WindowClass> windowClass,
              const std::wstring& name);
  // Removes the window and what is queued for it.
  void Remove(HWND hwnd);
  // How many windows have been removed so far; read without the lock, so
  // that a holder of a list of windows asks after them only when it moved
  // (a window is out of the table when its removal counts).
  static std::uint64_t Removals() { return s_removals.load(std::memory_order_acquire); }

  std::shared_ptr<WindowClass> FindClass(HINSTANCE module, const std::wstring& name);
  // 0 when the class exists (or the atoms ran out).
  WORD AddClass(HINSTANCE module, const std::wstring& name, WNDPROC proc);
  void RemoveClass(HINSTANCE module, const std::wstring& name);
  // A module is being unloaded, its code with it: every class registered
  // for it, and every class whose procedure lies in its code (one that
  // registered with another module's handle, as a plug-in whose DllMain was
  // not found does), goes; a live window whose procedure lies there gets
  // none (DefWindowProc). `inCode` tells an address of its code.
  void RemoveCodeOf(HINSTANCE module, const std::function<bool(const void*)>& inCode);

  // 0 when the numbers ran out.
  UINT MessageNumber(const std::wstring& name);

 private:
  using ClassKey = std::pair<HINSTANCE, std::wstring>;
  static std::wstring fold(const std::wstring& name);

  static inline std::atomic<std::uint64_t> s_removals{0};
  std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> m_windows;
  std::uintptr_t m_nextWindow = 0x10010;
  std::map<ClassKey, std::shared_ptr<WindowClass>> m_classes;
  unsigned m_nextAtom = 0xC000;
  std::map<std::wstring, UINT> m_messages;
  unsigned m_nextMessage = 0xC000;
};

// Calls the window's current procedure (DefWindowProc when it has none) on
// the calling thread, under its ProcedureMark. Takes the lock only to look
// the window up.
LRESULT CallWindowProcedure(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// For one call of a window's procedure: the mark of the code that made the
// window, so that a crash there names its owner, never a file whose call
// waits meanwhile (a send back to it). A caller of the same file keeps its
// own place ("in AddServer").
class ProcedureMark {
 public:
  explicit ProcedureMark(int codeFile) noexcept : m_outer(GetCodeMark()) {
    if (m_outer.file != codeFile) SetCodeMark(codeFile < 0 ? CodeMark{} : CodeMark{codeFile, kWindowProcedurePlace});
  }
  ~ProcedureMark() { SetCodeMark(m_outer); }
  ProcedureMark(const ProcedureMark&) = delete;
  ProcedureMark& operator=(const ProcedureMark&) = delete;

 private:
  CodeMark m_outer;
};

}  // namespace win::detail
