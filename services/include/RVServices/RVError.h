// The one error reporter of the process. Every deliverable reports a
// user-visible failure with RVError::GetInstance()->SetError(title, text); the
// entries collect in one modeless window that shows itself once the main
// window is known (SetParent). Every report brings it to the front, kept
// above the main window while that one is shown.
//
// The window lives on the GUI thread. A report from any other thread is
// formatted at once (its time stamp is the time of the report), added to the
// one batch that waits for the GUI thread and the call returns; the lock is
// held only for the batch. The batch is bounded: a report equal to one in it
// counts as a repeat of that one ("(N more reports like this)"), and what
// comes past kBatchEntries entries or kLogLimit characters is counted in one
// more entry. The GUI thread takes a whole batch in one append, so a burst of
// any size costs it one bounded step. Reports made inside an RVReportScope
// wait for the scope's end (each cause once). Without a Qt application
// (headless tests, tools) the log is kept without a window.
#pragma once

#include "RVServices/RVExport.h"
#include "win/types.h"

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

class CErrorDlg;
class RVReportScope;

class RVSERVICES_API RVError {
 public:
  static RVError* GetInstance();
  // Deletes the instance and its window; called once at shutdown while the
  // Qt application still exists. A later GetInstance starts afresh.
  static void Shutdown();

  void SetError(const wchar_t* title, const wchar_t* text);
  // A report that may repeat without end (one per datagram of a server):
  // inside an RVReportScope, reports of one title and `cause` are one entry,
  // whatever their texts. Elsewhere the same as SetError(title, text).
  void SetError(const wchar_t* title, const wchar_t* text, const wchar_t* cause);
  void SetParent(win::HWND parent);

  // What the log holds now, with its "\r\n" line breaks.
  std::wstring GetLog() const;
  bool IsShown() const;
  // The entry as appended to a log that already holds `previousLog`.
  static std::wstring FormatEntry(const std::wstring& previousLog, const std::wstring& title,
                                  const std::wstring& stamp, const std::wstring& text);
  static std::wstring FormatStamp(const std::tm& local);
  // The log keeps its newest entries within kLogLimit characters: a server
  // that makes an error of every datagram must not grow it without end.
  static constexpr std::size_t kLogLimit = 256 * 1024;
  // Drops whole entries from the front until `log` fits in `limit`; an entry
  // larger than the limit alone keeps its last `limit` characters.
  static void TrimLog(std::wstring& log, std::size_t limit);
  // At most this many entries wait for the GUI thread.
  static constexpr std::size_t kBatchEntries = 100;
  // The text of an entry that stands for itself and `repeats` more reports;
  // `where` ends the note (" in the same query").
  static std::wstring WithRepeats(const std::wstring& text, unsigned long long repeats,
                                  const std::wstring& where = L"");

  RVError& operator=(const RVError& other);

 protected:
  RVError();
  virtual ~RVError();

 private:
  friend class CErrorDlg;
  friend class RVReportScope;
  struct Pending {
    std::wstring title;
    std::wstring stamp;
    std::wstring text;
    unsigned long long repeats = 0;
  };
  // A report with its time stamp: to the batch from a worker, else at once.
  void Report(const std::wstring& title, const std::wstring& stamp, const std::wstring& text);
  void addToBatch(const std::wstring& title, const std::wstring& stamp, const std::wstring& text);
  // On the GUI thread: the batch waiting now, in one append.
  static void FlushBatch();
  void appendBatchOnGui();
  void appendOnGui(const std::wstring& title, const std::wstring& stamp, const std::wstring& text);
  void appendEntriesOnGui(const std::vector<Pending>& entries);
  void ensureWindowOnGui();
  void showOnGui(bool placeBehindParent);
  bool canUseWidgets() const;
  // CErrorDlg's buttons.
  void onOk();
  void onCancel();
  void onClose();

  mutable std::recursive_mutex m_lock;
  win::HWND m_parent = nullptr;
  CErrorDlg* m_dialog = nullptr;
  bool m_windowExists = false;
  // A worker asked the GUI thread for the window, which has not made it yet.
  bool m_windowAsked = false;
  bool m_shown = false;
  bool m_errorPending = false;
  std::wstring m_log;

  // The batch for the GUI thread, under its own lock (never held with m_lock).
  std::mutex m_batchLock;
  std::vector<Pending> m_batch;
  std::size_t m_batchCharacters = 0;
  // Reports past the batch's bounds: how many, and the first one's time.
  unsigned long long m_leftOut = 0;
  std::wstring m_leftOutStamp;
  bool m_flushPosted = false;
};
