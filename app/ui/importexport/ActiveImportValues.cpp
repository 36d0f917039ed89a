#include "importexport/ActiveImportValues.h"

#include "RVHostApi/JoinParam.h"
#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"
#include "win/text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Values of the server's own key; "JoinApp" and "JoinParams" are where the
// first settings layout kept the join application and parameters.
constexpr const wchar_t* kServerValues[] = {
    L"WebTemplateLoc",  L"WebFinalLoc",   L"WebFTPAddress",   L"WebFTPLogin",    L"WebFTPPath",
    L"SoundBudJoin",    L"SoundBudLeft",  L"SoundPlayerJoin", L"SoundPlayerLeft", L"SoundServerUp",
    L"SoundServerDown", L"JoinApp",       L"JoinParams"};
constexpr const wchar_t* kJoinParamsKey = L"JoinParams";

// Values that belong to one above and go where it went: the FTP password
// with the login, the FTP port with the host.
struct Dependent {
  const wchar_t* name;
  const wchar_t* owner;
};
constexpr Dependent kDependentValues[] = {{L"WebFTPPassword", L"WebFTPLogin"}, {L"WebFTPPort", L"WebFTPAddress"}};

// The switches that act on the values above: with those gone they would
// only raise an error at every refresh, so they are stored off.
constexpr const wchar_t* kSwitches[] = {L"WebEnable", L"WebLocalEnable", L"WebFTPEnable", L"SoundUse"};

// The join parameters' ids as value names below JoinParams\<plug-in>.
const std::wstring kJoinValues[] = {std::to_wstring(JOIN_PARAM_ID_APPLICATION),
                                    std::to_wstring(JOIN_PARAM_ID_CUSTOM)};

// A text value with more than its type letter, or a number.
bool HasContent(CNodestore& key, const wchar_t* name) {
  unsigned long type = 0;
  unsigned long size = 0;
  if (key.RegQueryValueExW(name, &type, nullptr, &size) != win::ERROR_SUCCESS) return false;
  if (type != win::REG_SZ) return true;
  std::string bytes(size, '\0');
  if (key.RegQueryValueExW(name, &type, reinterpret_cast<unsigned char*>(bytes.data()), &size) != win::ERROR_SUCCESS)
    return false;
  bytes.resize(size);
  std::wstring text = win::Utf16LEToWide(bytes);
  text = text.substr(0, text.find(L'\0'));
  return !text.empty() && text != L"R" && text != L"E";
}

std::vector<std::wstring> SubkeyNames(CNodestore& key) {
  std::vector<std::wstring> names;
  for (unsigned long i = 0;; ++i) {
    wchar_t name[261] = {};
    if (key.RegEnumKeyW(i, name, 261) != win::ERROR_SUCCESS || !name[0]) break;
    names.emplace_back(name);
  }
  return names;
}

}  // namespace

namespace ActiveImportValues {

bool Carries(CNodestore& serverKey) {
  for (const wchar_t* name : kServerValues)
    if (HasContent(serverKey, name)) return true;
  CNodestore join;
  if (serverKey.RegOpenKeyW(kJoinParamsKey, join) != win::ERROR_SUCCESS) return false;
  bool carries = false;
  for (const std::wstring& plugin : SubkeyNames(join)) {
    CNodestore values;
    if (join.RegOpenKeyW(plugin.c_str(), values) != win::ERROR_SUCCESS) continue;
    for (const std::wstring& name : kJoinValues) carries = carries || HasContent(values, name.c_str());
    values.RegCloseKey();
  }
  join.RegCloseKey();
  return carries;
}

long Remove(const std::wstring& serverKeyPath) {
  QFRegTool serverKey;
  long opened = serverKey.OpenExistingKey(serverKeyPath);
  if (opened != win::ERROR_SUCCESS) return opened;
  std::vector<std::wstring_view> removed;
  for (const wchar_t* name : kServerValues) {
    const long rc = serverKey.DeleteKey(name);
    if (rc == 1) removed.push_back(name);
    if (rc != 1 && rc != win::ERROR_FILE_NOT_FOUND) return rc;
  }
  for (const Dependent& value : kDependentValues) {
    if (std::find(removed.begin(), removed.end(), std::wstring_view(value.owner)) == removed.end()) continue;
    const long rc = serverKey.DeleteKey(value.name);
    if (rc != 1 && rc != win::ERROR_FILE_NOT_FOUND) return rc;
  }
  for (const wchar_t* name : kSwitches) {
    const long rc = serverKey.AddDword(name, 0);
    if (rc != win::ERROR_SUCCESS) return rc;
  }
  QFRegTool join;
  if (join.OpenExistingKey(serverKeyPath + L"\\" + kJoinParamsKey) != win::ERROR_SUCCESS) return 0;
  std::vector<std::wstring> plugins;
  std::wstring name;
  while (join.NextKey(name, 0) == win::ERROR_SUCCESS) plugins.push_back(name);
  for (const std::wstring& plugin : plugins) {
    QFRegTool values;
    if (values.OpenExistingKey(serverKeyPath + L"\\" + kJoinParamsKey + L"\\" + plugin) != win::ERROR_SUCCESS)
      continue;
    for (const std::wstring& value : kJoinValues) {
      const long rc = values.DeleteKey(value.c_str());
      if (rc != 1 && rc != win::ERROR_FILE_NOT_FOUND) return rc;
    }
  }
  return 0;
}

}  // namespace ActiveImportValues
