// The one error reporter of the process. Every deliverable reports a
// user-visible failure with RVError::GetInstance()->SetError(title, text); the
// entries collect in one modeless window that shows itself once the main
// window is known (SetParent). Every report brings it to the front, kept
// above the main window while that one is shown.
//
// The window lives on the GUI thread. A report from any other thread is
// formatted at once (its time stamp is the time of the report), queued to the
// GUI thread and the call returns; the lock is held only for the queue. Without
// a Qt application (headless tests, tools) the log is kept without a window.
#pragma once

#include "RVServices/RVExport.h"
#include "win/types.h"

#include <ctime>
#include <mutex>
#include <string>

class CErrorDlg;

class RVSERVICES_API RVError {
 public:
  static RVError* GetInstance();
  // Deletes the instance and its window; called once at shutdown while the
  // Qt application still exists. A later GetInstance starts afresh.
  static void Shutdown();

  void SetError(const wchar_t* title, const wchar_t* text);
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

  RVError& operator=(const RVError& other);

 protected:
  RVError();
  virtual ~RVError();

 private:
  friend class CErrorDlg;
  void appendOnGui(const std::wstring& title, const std::wstring& stamp, const std::wstring& text);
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
  bool m_shown = false;
  bool m_errorPending = false;
  std::wstring m_log;
};
