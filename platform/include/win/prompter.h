// Message boxes and file/folder choosers go through one injectable prompter:
// Qt dialogs in the program, scripted answers in tests. A message box asked
// for from a worker thread is shown on the GUI thread.
//
// A quit that comes while a question or chooser is open inside some pane's work
// (OpenPrompts) closes it as cancelled (CloseOpenPrompts: a box answers
// IDCANCEL, whatever its buttons, and the work it asked about is not done) and
// comes again once that work has returned (AfterOpenPrompts: posted when the
// last prompt ends, not polled), so no pane goes while its method still waits.
// A dialog that a chooser opens itself (Qt's "already exists" question) is
// closed with it. The prompter leaves Qt's modality off, so every way to quit
// reaches the program while a question is open: the window manager's close of
// the main window, the tray menu (only its Quit is enabled meanwhile; a double
// click on a tray icon does nothing), a termination signal.
//
// Every message box and file or folder chooser goes through one Prompter
// (SetPrompter/GetPrompter). Until the program sets one, a prompter writes
// [caption] text to standard error, answers with the box's default button and
// cancels choosers. win::MessageBox, ChooseFile and ChooseFolder run the
// prompter through CallOnGuiThread, so a question from a worker is shown on the
// GUI thread (an exception thrown there comes back to the asker).
//
// win::qt::QtPrompter shows QMessageBox with the MB_* button set, icon and
// default button (MB_DEFBUTTON2/3), as plain text (server text is never read as
// markup), owned by WidgetFromWindow(owner). Escape and the close button answer
// Cancel, or OK when OK is alone; boxes without either cannot be closed without
// a choice, as in Win32. Choosers are QFileDialog (open, save, folder), started
// in the given folder or at the given file, with the request's filters and its
// selectedFilter chosen at first.
//
// A box or chooser waits in a loop of its own, as exec does, but without Qt's
// modality: Qt keeps a window blocked by a modal one from the window manager's
// close (it drops it before any event or filter sees it) and from every click,
// the tray icon's and the menus' of that window too, so a quit could not reach
// the program while a question waited. An event filter keeps input
// (IsUserInput: keys, the mouse, shortcuts, drags) from every window but the
// newest prompt, menus (the tray menu, whose items the program limits to Quit
// meanwhile) and the tray icon (IsTrayIcon). A dialog that a prompt opens
// itself (the file chooser's "already exists" question, its "not found" notes),
// which Qt runs as modal, is taken as a prompt too: its show event comes before
// it reaches the screen, and there its modality is taken off; it takes the
// input as the newest prompt and leaves the list when it finishes.
// win::OpenPrompts() counts the prompts open; CloseOpenPrompts() closes them
// and the dialogs they opened, the newest first, each as cancelled: a box
// answers IDCANCEL whatever its buttons (neither Yes nor No: the caller does
// not do the work it asked about), a chooser chooses nothing, the chooser's own
// question is not answered Yes. AfterOpenPrompts(fn) runs fn once the last
// prompt open has ended (at once when none is): a quit that closed them goes on
// then, without polling meanwhile.
//
// ScriptedPrompter (tests) answers from two FIFO queues (box answers; chooser
// paths or cancels) and records each question with the thread it was asked on
// (a file chooser's filters too); with nothing scripted a box gets its default
// button and a chooser is cancelled.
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
