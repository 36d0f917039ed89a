// "Command in Progress": shows a players-list command while it runs, then
// the server's reply under "Server responded with:" and OK. It is modal to
// its owner window while shown; OK, Enter and Escape hide it and give the
// owner back. One dialog serves every command of the plug-in: each command
// gets its own reply receiver, and a receiver of an earlier command (one
// the user closed the dialog on) no longer reaches the dialog. GUI thread
// only.
#pragma once

#include "admin/IAdminResponse.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class CInformationDlg final : public QDialog {
 public:
  static constexpr const wchar_t* kEmptyReply =
      L"The server responded with an empty message. The command may or may not have been completed.";

  explicit CInformationDlg(QWidget* owner);
  ~CInformationDlg() override;

  // Starts showing a command: its text, an empty reply, the compact form.
  // The receiver to give the session for this command; it stays valid as
  // long as the dialog.
  IAdminResponse* BeginCommand(const std::wstring& command);
  // Ends the current command at once with this reply (a command that was
  // refused or never sent).
  void EndCommand(const std::wstring& reply);

  void SetCommandText(const std::wstring& text);
  // The full form (reply and OK) or the compact one (the command only).
  void ShowResponseArea(bool show);

  std::wstring GetReplyText() const { return m_reply; }
  bool IsResponseAreaShown() const;

 protected:
  // Enter closes the dialog in its compact form too, where OK is not shown.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  class Receiver;

  void AddResponseLine(const std::wstring& line);
  void OnResponseComplete();

  std::wstring m_reply;
  std::vector<std::unique_ptr<Receiver>> m_receivers;
  Receiver* m_current = nullptr;
  QPlainTextEdit* m_command;
  QLabel* m_replyLabel;
  QPlainTextEdit* m_replyEdit;
  QPushButton* m_ok;
};
