/*
 * Keeps one shared prompter for the process, creating a stderr prompter when none was set. Each
 * public prompt call runs through that prompter inside a GUI-thread call, counted in g_open while
 * it runs. Callbacks given to AfterOpenPrompts wait in g_afterPrompts until that count falls to
 * zero.
 */
#include "win/prompter.h"

#include "StderrPrompter.h"
#include "win/window.h"

#include <atomic>
#include <exception>

namespace win {
namespace {

std::mutex g_lock;
std::shared_ptr<Prompter> g_prompter;
// Prompts open, all on the GUI thread.
std::atomic<int> g_open{0};
// What waits for the last of them to end.
std::mutex g_waitLock;
std::vector<std::function<void()>> g_afterPrompts;

// Takes the queue under the lock but runs it outside, so a callback may queue another or open a
// prompt without deadlocking; if a prompt opened meanwhile, the queue stays for that one's close.
void RunAfterPrompts() {
  std::vector<std::function<void()>> due;
  {
    std::lock_guard<std::mutex> guard(g_waitLock);
    if (g_open > 0) return;
    due.swap(g_afterPrompts);
  }
  for (auto& fn : due) fn();
}

// Because the guard lives inside the try, its destructor runs even when fn throws, so a failing
// prompt still lowers the count and releases waiting callbacks.
struct Open {
  Open() { ++g_open; }
  ~Open() {
    if (--g_open == 0) RunAfterPrompts();
  }
};

// Runs the question on the GUI thread, counted as open while it runs; an
// exception comes back to the asker.
template <typename Fn>
void OnGuiThread(Fn&& fn) {
  std::exception_ptr failure;
  CallOnGuiThread([&] {
    try {
      Open open;
      fn();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void SetPrompter(std::shared_ptr<Prompter> prompter) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_prompter = std::move(prompter);
}

std::shared_ptr<Prompter> GetPrompter() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_prompter) g_prompter = std::make_shared<detail::StderrPrompter>();
  return g_prompter;
}

int OpenPrompts() { return g_open; }

// With no prompt open, fn runs at once on the caller's thread, after the lock is released.
void AfterOpenPrompts(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> guard(g_waitLock);
    if (g_open > 0) {
      g_afterPrompts.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void CloseOpenPrompts() {
  if (g_open > 0) GetPrompter()->CloseOpen();
}

int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  auto prompter = GetPrompter();
  int answer = IDCANCEL;
  OnGuiThread([&] { answer = prompter->MessageBox(owner, text, caption, type); });
  return answer;
}

bool ChooseFile(const FileChooserRequest& request, std::wstring& path) {
  auto prompter = GetPrompter();
  bool chosen = false;
  // Filled locally so the caller's path changes only when something was chosen.
  std::wstring result;
  OnGuiThread([&] { chosen = prompter->ChooseFile(request, result); });
  if (chosen) path = result;
  return chosen;
}

bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                  std::wstring& path) {
  auto prompter = GetPrompter();
  bool chosen = false;
  std::wstring result;
  OnGuiThread([&] { chosen = prompter->ChooseFolder(owner, title, initialFolder, result); });
  if (chosen) path = result;
  return chosen;
}

}  // namespace win
