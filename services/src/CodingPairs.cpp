/*
 * Gives each coding use its start and step pair: the built-in pair from a table indexed by the
 * use, with either number replaced by a DWORD stored for that use under the current user's
 * settings key.
 */
#include "RVServices/CodingPairs.h"

#include "RVServices/QFRegTool.h"
#include "win/registry.h"

#include <string>

namespace {

struct Entry {
  const wchar_t* name;
  CodingPair builtIn;
};

// The five pairs differ from each other.
const Entry kEntries[] = {
    {L"EmailAuth", {1733, 37}},        {L"JoinPassword", {9421, 113}},
    {L"WebUpload", {20117, 71}},       {L"PluginPassword", {4099, 197}},
    {L"MailboxUsername", {15361, 29}},
};

// use is the index into kEntries, so it must lie in 0 to 4.
const Entry& Of(CodingUse use) { return kEntries[static_cast<int>(use)]; }

// Leaves value unchanged unless the named value exists, is a REG_DWORD and is exactly the size of
// a DWORD.
void ReadNumber(win::HKEY key, const std::wstring& name, int& value) {
  win::DWORD type = 0, data = 0, size = sizeof data;
  if (win::RegQueryValueEx(key, name.c_str(), &type, reinterpret_cast<win::BYTE*>(&data), &size) ==
          win::ERROR_SUCCESS &&
      type == win::REG_DWORD && size == sizeof data)
    value = static_cast<int>(data);
}

}  // namespace

CodingPair CodingPairs::BuiltIn(CodingUse use) { return Of(use).builtIn; }

const wchar_t* CodingPairs::Name(CodingUse use) { return Of(use).name; }

CodingPair CodingPairs::Get(CodingUse use) {
  CodingPair pair = BuiltIn(use);
  std::wstring path = std::wstring(QFRegTool::kRootPath) + L"\\" + kKey;
  win::HKEY key = nullptr;
  // Opened, not created: reading a pair leaves the settings as they are.
  if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, path.c_str(), win::KEY_READ, &key) !=
      win::ERROR_SUCCESS)
    return pair;
  std::wstring stem = Name(use);
  // Example: a stored JoinPasswordStart of 500 with no JoinPasswordStep gives {500, 113}.
  ReadNumber(key, stem + L"Start", pair.start);
  ReadNumber(key, stem + L"Step", pair.step);
  win::RegCloseKey(key);
  return pair;
}
