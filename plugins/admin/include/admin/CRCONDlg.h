// The Admin pane's "Console" page: the server's console text (read-only),
// a command line with a history button "^", and Send. A command runs
// through the server's session; the page stays locked ("Sending
// Command...") until the session says the command has finished, then shows
// the new lines of the session's buffer. The page keeps no text or history
// of its own: both live in the session. GUI thread only.
#pragma once

#include "admin/AdminServer.h"
#include "admin/ITabPage.h"

#include <QWidget>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class CRCONDlg final : public QWidget, public ITabPage {
 public:
  // The console never holds more text than this; the oldest lines go first.
  static constexpr int kMaxConsoleChars = 100000;
  static constexpr const wchar_t* kSendingText = L"Sending Command...";

  // paneWindow receives the page's Apply/Reset enable messages.
  CRCONDlg(win::HWND paneWindow, admin::SessionOf sessionOf, QWidget* parent);

  bool IsModified() override { return false; }
  int Save() override { return 0; }
  int SetServer(RVPluginServerStruct* server, win::LPARAM flags) override;
  int Apply(win::WPARAM, win::LPARAM) override;
  int Reset(win::WPARAM, win::LPARAM) override;
  int Show(bool show) override;

  // RVPN_RCONUPDATED: the command of `record` has finished.
  void OnCommandFinished(const RVPluginServerStruct* record);

  // The history button's menu while it is open (null otherwise).
  QMenu* HistoryMenu() const { return m_historyMenu; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IRCONData* Session() const;
  void SendLine();
  void UpdateConsole();
  void TrimConsole(int maxLines);
  void SetLocked(bool locked);
  void ShowHistoryEntry(int index);
  void HistoryOlder();
  void HistoryNewer();
  void OpenHistoryMenu();
  void SendEnable(bool on);

  win::HWND m_paneWindow;
  admin::SessionOf m_sessionOf;
  admin::ServerRef m_server;
  int m_historyIndex = -1;
  QPlainTextEdit* m_console;
  QToolButton* m_historyButton;
  QLineEdit* m_command;
  QPushButton* m_send;
  QMenu* m_historyMenu = nullptr;
};
