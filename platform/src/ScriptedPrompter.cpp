/*
 * Answers message boxes and file or folder choosers from queued answers instead of showing
 * anything, and records each question asked. Tests queue answers with AnswerBox, AnswerPath and
 * CancelChooser; each question takes the answer at the front, and an empty queue gives the box's
 * default button or a cancelled chooser. m_lock guards the queues, the record and the pending
 * callback, so answers may be queued from another thread.
 */
#include "win/prompter.h"
#include "win/sync.h"

#include <utility>

namespace win {

// Picks the button the box's default-button bits name, e.g. MB_YESNOCANCEL with MB_DEFBUTTON2 sets
// second and gives IDNO; any type not listed gives IDOK.
int ScriptedPrompter::DefaultButton(UINT type) {
  int second = (type & MB_DEFMASK) == MB_DEFBUTTON2;
  int third = (type & MB_DEFMASK) == MB_DEFBUTTON3;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return third ? IDIGNORE : second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL: return third ? IDCANCEL : second ? IDNO : IDYES;
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
  }
}

void ScriptedPrompter::AnswerBox(int id) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_boxAnswers.push_back(id);
}

void ScriptedPrompter::AnswerPath(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pathAnswers.emplace_back(true, path);
}

void ScriptedPrompter::CancelChooser() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_pathAnswers.emplace_back(false, std::wstring());
}

std::vector<ScriptedPrompter::Asked> ScriptedPrompter::Questions() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_asked;
}

void ScriptedPrompter::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_asked.clear();
  m_boxAnswers.clear();
  m_pathAnswers.clear();
}

// Called with m_lock held; a cancel entry pops the queue, leaves path unchanged and returns false,
// as an empty queue does.
bool ScriptedPrompter::NextPath(std::wstring& path) {
  if (m_pathAnswers.empty()) return false;
  auto [chosen, answer] = m_pathAnswers.front();
  m_pathAnswers.pop_front();
  if (chosen) path = answer;
  return chosen;
}

void ScriptedPrompter::WhileNextBoxOpen(std::function<void()> input) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_whileOpen = std::move(input);
}

int ScriptedPrompter::MessageBox(HWND owner, const std::wstring& text,
                                 const std::wstring& caption, UINT type) {
  std::function<void()> input;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Taken and cleared under the lock so it runs for this box only, then run outside it, so the
    // callback may queue answers through the locking methods without deadlock.
    input = std::exchange(m_whileOpen, nullptr);
  }
  if (input) input();
  std::lock_guard<std::mutex> guard(m_lock);
  m_asked.push_back(Asked{Asked::Box, text, caption, type, GetCurrentThreadId(), owner, {}, {}});
  if (m_boxAnswers.empty()) return DefaultButton(type);
  int answer = m_boxAnswers.front();
  m_boxAnswers.pop_front();
  return answer;
}

bool ScriptedPrompter::ChooseFile(const FileChooserRequest& request, std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The save flag is recorded in the type field.
  m_asked.push_back(Asked{Asked::File, request.title, request.initialPath,
                          request.save ? 1u : 0u, GetCurrentThreadId(), request.owner, request.filter,
                          request.selectedFilter});
  return NextPath(path);
}

bool ScriptedPrompter::ChooseFolder(HWND owner, const std::wstring& title,
                                    const std::wstring& initialFolder, std::wstring& path) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_asked.push_back(Asked{Asked::Folder, title, initialFolder, 0, GetCurrentThreadId(), owner, {}, {}});
  return NextPath(path);
}

}  // namespace win
