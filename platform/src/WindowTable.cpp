/*
 * Keeps the process's windows by handle number, its window classes by module and case-folded name,
 * and its registered message names, each with a counter that only grows. Insert links a window to
 * its class (the class's window count), to its owner thread (the thread's window set) and to the
 * table; Remove undoes all three and drops what is queued for the window, so the two must pair.
 * RemoveCodeOf clears procedures that lie in unloading code.
 */
#include "WindowTable.h"

#include "ThreadState.h"

#include <algorithm>
#include <iterator>
#include <cwctype>

namespace win::detail {

WindowTable& WindowTable::Get() {
  // Never destroyed: threads still running at exit may use it.
  static auto* table = new WindowTable;
  return *table;
}

// Lower-cases each character with towlower, so "MyClass" and "MYCLASS" give one key; the class
// keeps its spelling in WindowClass::name.
std::wstring WindowTable::fold(const std::wstring& name) {
  std::wstring folded = name;
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

Window* WindowTable::Find(HWND hwnd) {
  // A number never issued, or already removed, misses and yields null.
  auto it = m_windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == m_windows.end() ? nullptr : it->second.get();
}

HWND WindowTable::Insert(std::shared_ptr<ThreadState> owner,
                         std::shared_ptr<WindowClass> windowClass, const std::wstring& name) {
  auto window = std::make_shared<Window>();
  // Odd numbers only, so that a handle never looks like an aligned pointer.
  std::uintptr_t id = m_nextWindow;
  // Numbers are never handed back, so a removed handle stays unknown.
  m_nextWindow += 2;
  window->hwnd = reinterpret_cast<HWND>(id);
  // The class's procedure is copied at creation; a later change of the class's proc does not reach
  // this window.
  window->proc = windowClass->proc;
  window->name = name;
  ++windowClass->windows;
  window->windowClass = std::move(windowClass);
  owner->windows.insert(window->hwnd);
  window->owner = std::move(owner);
  m_windows.emplace(id, window);
  return window->hwnd;
}

void WindowTable::Remove(HWND hwnd) {
  auto it = m_windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  if (it == m_windows.end()) return;
  // Moved out before the erase so the record lives on while its class and owner links are undone.
  std::shared_ptr<Window> window = std::move(it->second);
  m_windows.erase(it);
  s_removals.fetch_add(1, std::memory_order_release);
  --window->windowClass->windows;
  window->owner->windows.erase(hwnd);
  window->owner->queue.DropWindow(hwnd);
}

std::shared_ptr<WindowClass> WindowTable::FindClass(HINSTANCE module, const std::wstring& name) {
  auto it = m_classes.find(ClassKey(module, fold(name)));
  return it == m_classes.end() ? nullptr : it->second;
}

WORD WindowTable::AddClass(HINSTANCE module, const std::wstring& name, WNDPROC proc) {
  ClassKey key(module, fold(name));
  // Atoms run from 0xC000 to 0xFFFF and are not reused, so at most 0x4000 registrations ever
  // succeed; a duplicate key gives 0.
  if (m_classes.count(key) || m_nextAtom > 0xFFFF) return 0;
  auto windowClass = std::make_shared<WindowClass>();
  windowClass->module = module;
  windowClass->name = name;
  windowClass->proc = proc;
  windowClass->atom = static_cast<WORD>(m_nextAtom++);
  m_classes.emplace(std::move(key), windowClass);
  return windowClass->atom;
}

void WindowTable::RemoveClass(HINSTANCE module, const std::wstring& name) {
  // Windows hold the class by shared_ptr and keep it alive; the window count is not checked here.
  m_classes.erase(ClassKey(module, fold(name)));
}

void WindowTable::RemoveCodeOf(HINSTANCE module, const std::function<bool(const void*)>& inCode) {
  auto codeOf = [&](WNDPROC proc) { return proc && inCode(reinterpret_cast<const void*>(proc)); };
  for (auto it = m_classes.begin(); it != m_classes.end();) {
    if (it->first.first != module && !codeOf(it->second->proc)) {
      ++it;
      continue;
    }
    // A window may still hold the class: it must not reach the code either.
    if (codeOf(it->second->proc)) it->second->proc = nullptr;
    // erase returns the next iterator, so this path needs no ++.
    it = m_classes.erase(it);
  }
  // Also covers classes kept above (another module's, whose procedure lies elsewhere) that live
  // windows still reach through windowClass.
  for (auto& [id, window] : m_windows) {
    if (codeOf(window->proc)) window->proc = nullptr;
    if (codeOf(window->windowClass->proc)) window->windowClass->proc = nullptr;
  }
}

UINT WindowTable::MessageNumber(const std::wstring& name) {
  std::wstring key = fold(name);
  auto it = m_messages.find(key);
  if (it != m_messages.end()) return it->second;
  // Shares no counter with atoms: the first new name gets 0xC000, and the same name in another
  // case gets it again.
  if (m_nextMessage > 0xFFFF) return 0;
  UINT number = m_nextMessage++;
  m_messages.emplace(std::move(key), number);
  return number;
}

}  // namespace win::detail
