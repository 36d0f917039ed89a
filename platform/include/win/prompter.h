// Message boxes and file/folder choosers go through one injectable prompter:
// Qt dialogs in the program, scripted answers in tests. A message box asked
// for from a worker thread is shown on the GUI thread.
#pragma once

#include "win/types.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win {

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct FileChooserRequest {
  HWND owner = nullptr;
  std::wstring title;
  std::wstring initialPath;  // folder or file
  std::wstring filter;       // Qt style: "Wave files (*.wav);;All files (*)"
  std::wstring selectedFilter;  // one of filter's entries, chosen at first; empty: the first
  bool save = false;
  // Added to a chosen name that has none, before the save chooser asks
  // whether to replace the file of that name ("xml", no dot).
  std::wstring defaultSuffix;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  // Returns the IDxxx of the button chosen.
  virtual int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                         UINT type) = 0;
  // True with the chosen path, false when the user cancelled.
  virtual bool ChooseFile(const FileChooserRequest& request, std::wstring& path) = 0;
  virtual bool ChooseFolder(HWND owner, const std::wstring& title,
                            const std::wstring& initialFolder, std::wstring& path) = 0;
  // Closes the questions and choosers open now, each as cancelled.
  virtual void CloseOpen() {}
};

// The process's prompter. Until one is set, a prompter that writes message
// boxes to standard error, answers with the default button and cancels
// choosers is used.
void SetPrompter(std::shared_ptr<Prompter> prompter);
std::shared_ptr<Prompter> GetPrompter();

// Questions and choosers open now: someone's work waits for their answer
// (a quit must let it return first).
int OpenPrompts();
// Closes those open, each as cancelled (as Escape would).
void CloseOpenPrompts();
// Runs fn once none is open (at once when none is), on the thread that
// closes the last: the GUI thread, as that prompt's call returns.
void AfterOpenPrompts(std::function<void()> fn);

// Win32 forms; they run the prompter on the GUI thread (CallOnGuiThread).
int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
bool ChooseFile(const FileChooserRequest& request, std::wstring& path);
bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                  std::wstring& path);

// Test double: records every question and answers from scripts (FIFO). With
// no scripted answer left, a message box gets its default button (IDOK, or
// IDYES/IDRETRY/IDABORT by type, the second or third button with
// MB_DEFBUTTON2/3) and a chooser is cancelled. Box answers and path answers
// are two separate queues; files and folders share the path queue.
class ScriptedPrompter : public Prompter {
 public:
  struct Asked {
    enum Kind { Box, File, Folder } kind;
    std::wstring text;     // message text, or chooser title
    std::wstring caption;  // message caption, or chooser initial path
    UINT type = 0;
    DWORD threadId = 0;    // the thread it was shown on
    HWND owner = nullptr;
    std::wstring filter;          // a file chooser's filters
    std::wstring selectedFilter;  // and the one chosen at first
  };

  void AnswerBox(int id);
  // Runs while the next message box is open, as input that comes meanwhile.
  void WhileNextBoxOpen(std::function<void()> input);
  void AnswerPath(const std::wstring& path);  // the next chooser returns this
  void CancelChooser();                       // the next chooser is cancelled

  std::vector<Asked> Questions() const;
  void Clear();

  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                 UINT type) override;
  bool ChooseFile(const FileChooserRequest& request, std::wstring& path) override;
  bool ChooseFolder(HWND owner, const std::wstring& title, const std::wstring& initialFolder,
                    std::wstring& path) override;

  // The button a box of this type answers with by default (also the answer
  // of the standard-error prompter).
  static int DefaultButton(UINT type);

 private:
  // The next scripted chooser answer; false when cancelled or none is left.
  bool NextPath(std::wstring& path);  // caller holds m_lock

  mutable std::mutex m_lock;
  std::deque<int> m_boxAnswers;
  std::function<void()> m_whileOpen;
  std::deque<std::pair<bool, std::wstring>> m_pathAnswers;
  std::vector<Asked> m_asked;
};

}  // namespace win
