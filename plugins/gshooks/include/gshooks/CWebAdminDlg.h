// The "Web Admin" pane of the plug-ins whose servers are administered
// through their own web pages: the selected server's web-administration
// login (user name, password, port, whether the password is remembered)
// and a button that opens the server's administration page in the user's
// browser with the login in the address. Apply stores the login in the
// server's plug-in key (the password coded, and empty unless remembered);
// Reset reloads it. GUI thread only.
#pragma once

#include "RVFramework/RVPluginPaneBase.h"
#include "admin/AdminServer.h"

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;
struct RVPluginServerStruct;

namespace gshooks {
struct WebAdminServerData;
}

class CWebAdminDlg final : public RVPluginPaneBase {
 public:
  // Hands a URL to the user's browser. The default goes through the
  // platform's document opener (started directly, no shell).
  using Opener = std::function<void(const std::wstring& url)>;

  explicit CWebAdminDlg(win::HWND hostWindow = nullptr);

  void SetOpener(Opener opener) { m_opener = std::move(opener); }

  // "http://[user:password@]address[:port]/ServerAdmin/": the login only
  // when both halves are set, each percent-encoded so that no character of
  // it can end the userinfo; the port unless it is exactly "80".
  static std::wstring AdminUrl(const std::wstring& address, const std::wstring& userName,
                               const std::wstring& password, const std::wstring& port);

  static constexpr int kShowSettings = 2;

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  gshooks::WebAdminServerData* Record() const;
  void ShowServer(RVPluginServerStruct* server, win::LPARAM flags);
  void ShowValues();
  void Edited();
  void Apply();
  void Reset();
  void Launch();

  admin::ServerRef m_server;
  bool m_loading = false;
  bool m_remember = false;
  std::wstring m_userName;
  std::wstring m_password;
  std::wstring m_port;
  Opener m_opener;
  QLineEdit* m_userEdit;
  QLineEdit* m_passwordEdit;
  QCheckBox* m_rememberBox;
  QLineEdit* m_portEdit;
};
