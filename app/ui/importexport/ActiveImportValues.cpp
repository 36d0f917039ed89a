#include "importexport/ActiveImportValues.h"

#include "RVHostApi/JoinParam.h"
#include "RVServices/CNodestore.h"
#include "RVServices/QFRegTool.h"
#include "win/registry.h"
#include "win/text.h"

#include <algorithm>
#include <cwchar>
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

// The join parameters' ids as value names below JoinParams\<plug-in>.
const std::wstring kJoinValues[] = {std::to_wstring(JOIN_PARAM_ID_APPLICATION),
                                    std::to_wstring(JOIN_PARAM_ID_CUSTOM)};

// A text value with more than its type letter, or a number; `query` reads
// a value as RegQueryValueEx does.
template <typename Query>
bool HasContent(Query query, const wchar_t* name) {
  unsigned long type = 0;
  unsigned long size = 0;
  if (query(name, &type, nullptr, &size) != win::ERROR_SUCCESS) return false;
  if (type != win::REG_SZ) return true;
  std::string bytes(size, '\0');
  if (query(name, &type, reinterpret_cast<unsigned char*>(bytes.data()), &size) != win::ERROR_SUCCESS) return false;
  bytes.resize(size);
  std::wstring text = win::Utf16LEToWide(bytes);
  text = text.substr(0, text.find(L'\0'));
  return !text.empty() && text != L"R" && text != L"E";
}

bool HasContent(CNodestore& key, const wchar_t* name) {
  return HasContent([&](const wchar_t* n, unsigned long* type, unsigned char* data,
                        unsigned long* size) { return key.RegQueryValueExW(n, type, data, size); },
                    name);
}

// The values of a stored key that have content.
std::vector<std::wstring_view> WithContent(const std::wstring& keyPath) {
  std::vector<std::wstring_view> found;
  win::HKEY key = nullptr;
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, (std::wstring(QFRegTool::kRootPath) + L"\\" + keyPath).c_str(),
                        win::KEY_READ, &key) != win::ERROR_SUCCESS)
    return found;
  const auto query = [key](const wchar_t* n, unsigned long* type, unsigned char* data, unsigned long* size) {
    win::DWORD t = 0;
    win::DWORD s = static_cast<win::DWORD>(*size);
    const long rc = win::RegQueryValueEx(key, n, &t, data, &s);
    *type = t;
    *size = s;
    return rc;
  };
  for (const wchar_t* name : kServerValues)
    if (HasContent(query, name)) found.push_back(name);
  win::RegCloseKey(key);
  return found;
}

bool Contains(const std::vector<std::wstring_view>& names, const wchar_t* name) {
  return std::find(names.begin(), names.end(), std::wstring_view(name)) != names.end();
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

// The switches that act on the values above, each with the values it needs:
// with those declined it would only raise an error at every refresh (web
// output without its templates, the local copy without its folder, the
// upload without its host) or play nothing, so it is stored off. A switch
// whose values were not there is left as it came.
const std::vector<Switch>& Switches() {
  // Never destroyed: read until the process ends.
  static const auto* switches = new std::vector<Switch>{
      {L"WebEnable", {L"WebTemplateLoc"}},
      {L"WebLocalEnable", {L"WebFinalLoc"}},
      {L"WebFTPEnable", {L"WebFTPAddress"}},
      {L"SoundUse",
       {L"SoundBudJoin", L"SoundBudLeft", L"SoundPlayerJoin", L"SoundPlayerLeft", L"SoundServerUp", L"SoundServerDown"}},
  };
  return *switches;
}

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
  // Only a value that held something takes its switch with it: an export
  // carries every value, empty ones too.
  const std::vector<std::wstring_view> declined = WithContent(serverKeyPath);
  std::vector<std::wstring_view> removed;
  for (const wchar_t* name : kServerValues) {
    const long rc = serverKey.DeleteKey(name);
    if (rc == 1) removed.push_back(name);
    if (rc != 1 && rc != win::ERROR_FILE_NOT_FOUND) return rc;
  }
  for (const Dependent& value : kDependentValues) {
    if (!Contains(removed, value.owner)) continue;
    const long rc = serverKey.DeleteKey(value.name);
    if (rc != 1 && rc != win::ERROR_FILE_NOT_FOUND) return rc;
  }
  bool outputOff = false;
  for (const Switch& s : Switches()) {
    if (std::none_of(s.needs.begin(), s.needs.end(), [&](const wchar_t* n) { return Contains(declined, n); }))
      continue;
    const long rc = serverKey.AddDword(s.name, 0);
    if (rc != win::ERROR_SUCCESS) return rc;
    outputOff = outputOff || std::wcscmp(s.name, L"WebLocalEnable") == 0 || std::wcscmp(s.name, L"WebFTPEnable") == 0;
  }
  // Web output left with neither of its outputs would only raise an error
  // at every refresh too.
  bool local = false;
  bool ftp = false;
  if (outputOff && (serverKey.GetDword(L"WebLocalEnable", local) != 0 || !local) &&
      (serverKey.GetDword(L"WebFTPEnable", ftp) != 0 || !ftp)) {
    const long rc = serverKey.AddDword(L"WebEnable", 0);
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
