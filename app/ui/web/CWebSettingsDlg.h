// The Web Settings pane: per server, whether pages are made, the template
// folder, the local output folder, and the FTP upload (address with port,
// path, login, password, extended error log). One object serves every
// server; Apply stores into the server's settings, Reset shows them again.
// A template folder that is the local folder (also through another spelling
// or a link) is refused: the stored folders stay and web output goes off,
// while the fields keep what was typed. An FTP address whose port is no
// port is refused before anything is stored.
#pragma once

#include "panes/RVHostPane.h"

#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CWebSettingsDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 117;
  enum ControlId {
    kCreate = 1055,
    kTemplate = 1052,
    kTemplateBrowse = 1051,
    kLocal = 1169,
    kLocalFolder = 1053,
    kLocalBrowse = 1054,
    kFtp = 1114,
    kAddress = 1112,
    kPath = 1113,
    kLogin = 1110,
    kPassword = 1111,
    kLogging = 1117,
  };

  explicit CWebSettingsDlg(IMainWindow* main);
  ~CWebSettingsDlg() override;

 protected:
  void OnServerChanged(win::WPARAM server, win::LPARAM flags) override;
  void OnApply() override;
  void OnReset() override;

 private:
  void BuildControls();
  void Load();
  // The texts into the edits, the settings' flags into the boxes and the
  // members, then the enabling rules.
  void Show(bool webFromSettings);
  void ApplyEnablingRules();
  void Apply();
  void Browse(bool templateFolder);
  void OnBox(bool& flag, QCheckBox* box, bool rules);
  void OnEdit(std::wstring& text, QLineEdit* edit);

  std::wstring m_template;
  std::wstring m_local;
  bool m_web = false;
  bool m_ftp = false;
  bool m_localOn = false;
  bool m_logging = false;
  std::wstring m_login;
  std::wstring m_password;
  std::wstring m_path;
  std::wstring m_address;
  std::shared_ptr<MonitoredServerInfo> m_server;

  QCheckBox* m_createBox = nullptr;
  QLineEdit* m_templateEdit = nullptr;
  QPushButton* m_templateBrowse = nullptr;
  QCheckBox* m_localBox = nullptr;
  QLineEdit* m_localEdit = nullptr;
  QPushButton* m_localBrowse = nullptr;
  QCheckBox* m_ftpBox = nullptr;
  QLineEdit* m_addressEdit = nullptr;
  QLineEdit* m_pathEdit = nullptr;
  QLineEdit* m_loginEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
  QCheckBox* m_loggingBox = nullptr;
};
