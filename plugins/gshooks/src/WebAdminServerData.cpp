/*
 * Reads a server's stored web-administration login into the record, giving each value that cannot
 * be read its default. The default password comes from the plug-in's settings without creating any
 * key.
 */
#include "gshooks/WebAdminServerData.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "gamespy/ServerQuery.h"
#include "win/registry.h"

#include <stdexcept>

namespace gshooks {

WebAdminServerData::~WebAdminServerData() { delete query; }

// If the server's key cannot be opened, all four values take their defaults.
void WebAdminServerData::ReadLogin(const std::wstring& settingsKey, const std::wstring& pluginGuid) {
  QFRegTool reg;
  if (reg.OpenKey(settingsKey) != win::ERROR_SUCCESS) {
    password = DefaultPassword(pluginGuid);
    userName = L"Admin";
    port = L"80";
    remember = false;
    return;
  }
  const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
  // A coded read throws invalid_argument on a plainly stored value, which is then read as plain
  // text; any failing read code gives the default password.
  long read = win::ERROR_FILE_NOT_FOUND;
  try {
    read = reg.GetCodedStr(L"Password", password, pair.start, pair.step);
  } catch (const std::invalid_argument&) {
    // Stored in the clear by an older version: still the server's password.
    read = reg.GetStr(L"Password", password);
  }
  if (read != win::ERROR_SUCCESS) password = DefaultPassword(pluginGuid);
  try {
    if (reg.GetStr(L"UserName", userName) != win::ERROR_SUCCESS) userName = L"Admin";
  } catch (const std::invalid_argument&) {
    userName = L"Admin";
  }
  try {
    if (reg.GetStr(L"Port", port) != win::ERROR_SUCCESS) port = L"80";
  } catch (const std::invalid_argument&) {
    port = L"80";
  }
  // Remembered only when the value is present and nonzero.
  int number = 0;
  remember = reg.GetDword(L"Remember", number) == win::ERROR_SUCCESS && number != 0;
}

// Example: GUID "{X}" looks under "Plugins\{X}" below the settings root of the current user. A
// missing key, a missing value or an unreadable one gives kDefaultPassword.
std::wstring WebAdminServerData::DefaultPassword(const std::wstring& pluginGuid) {
  const std::wstring path = L"Plugins\\" + pluginGuid;
  win::HKEY key = nullptr;
  // Opened, not created: reading the default leaves the settings as they are.
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, (std::wstring(QFRegTool::kRootPath) + L"\\" + path).c_str(),
                        win::KEY_READ, &key) != win::ERROR_SUCCESS)
    return kDefaultPassword;
  win::RegCloseKey(key);
  QFRegTool reg;
  std::wstring value;
  try {
    if (reg.OpenKey(path) == win::ERROR_SUCCESS && reg.GetStr(kDefaultPasswordValue, value) == win::ERROR_SUCCESS)
      return value;
  } catch (const std::invalid_argument&) {
  }
  return kDefaultPassword;
}

}  // namespace gshooks
