// The Admin pane's "Settings" page: the remote-console password, whether it
// is remembered, and the number of console lines. Apply hands them to the
// server's session and its buffer and stores them in the server's plug-in
// key (the password coded, and empty unless remembered); Reset reloads the
// stored values. Edits enable the host's Apply and Reset once. GUI thread
// only.
#pragma once

#include "admin/AdminServer.h"
#include "admin/ITabPage.h"

#include <QWidget>

#include <string>

class QCheckBox;
class QLineEdit;

class CRCONSettingsDlg final : public QWidget, public ITabPage {
 public:
  CRCONSettingsDlg(win::HWND paneWindow, admin::SessionOf sessionOf, QWidget* parent);

  bool IsModified() override { return m_modified; }
  int Save() override { return Apply(0, 0); }
  int SetServer(RVPluginServerStruct* server, win::LPARAM flags) override;
  int Apply(win::WPARAM, win::LPARAM) override;
  int Reset(win::WPARAM, win::LPARAM) override;
  int Show(bool show) override;

  // The lines text brought into the buffer's range: below the least (an
  // empty text too) the least, above the most the most, else unchanged.
  static std::wstring CorrectLines(const std::wstring& text);

 private:
  IRCONData* Session() const;
  void MarkModified();
  void ClearModified();
  void ShowValues();

  win::HWND m_paneWindow;
  admin::SessionOf m_sessionOf;
  admin::ServerRef m_server;
  bool m_modified = false;
  bool m_loading = false;
  bool m_remember = false;
  std::wstring m_password;
  std::wstring m_lines = L"45";
  QLineEdit* m_passwordEdit;
  QCheckBox* m_rememberBox;
  QLineEdit* m_linesEdit;
};
