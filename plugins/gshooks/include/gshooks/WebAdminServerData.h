// The per-server record of the plug-ins with web administration: the query
// object first (owned), then the server's web-administration login.
#pragma once

#include <string>

namespace gamespy {
class ServerQuery;
}

namespace gshooks {

struct WebAdminServerData {
  WebAdminServerData() = default;
  ~WebAdminServerData();
  WebAdminServerData(const WebAdminServerData&) = delete;
  WebAdminServerData& operator=(const WebAdminServerData&) = delete;

  gamespy::ServerQuery* query = nullptr;
  std::wstring userName;
  std::wstring password;
  std::wstring port;
  bool remember = false;

  // The login stored in the server's plug-in key (settingsKey, below the
  // settings root): "Password" (coded), "UserName", "Port", "Remember".
  // What is missing takes its default: the plug-in's default password
  // (DefaultPassword), "Admin", "80", false.
  void ReadLogin(const std::wstring& settingsKey, const std::wstring& pluginGuid);

  // The password a server gets when none is stored: the plain string value
  // "DefaultWebAdminPassword" of the key "Plugins\<GUID>" below the settings
  // root, else the built-in kDefaultPassword. Read only: the key is not made.
  static std::wstring DefaultPassword(const std::wstring& pluginGuid);
  static constexpr const wchar_t* kDefaultPassword = L"admin";
  static constexpr const wchar_t* kDefaultPasswordValue = L"DefaultWebAdminPassword";
};

}  // namespace gshooks
