#include "admin/RCONStoredSettings.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFNumber.h"
#include "RVServices/QFRegTool.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <stdexcept>


RCONStoredSettings RCONStoredSettings::Read(const std::wstring& settingsKey) {
  RCONStoredSettings stored;
  QFRegTool reg;
  if (reg.OpenKey(settingsKey) != 0) return stored;
  const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
  try {
    std::wstring password;
    if (reg.GetCodedStr(L"Password", password, pair.start, pair.step) == 0)
      stored.password = password;
  } catch (const std::invalid_argument&) {
    // A plain value where a coded one belongs: no password.
  }
  try {
    std::wstring length;
    if (reg.GetStr(L"BufferLength", length) == 0) stored.bufferLength = QFLeadingInt(length);
  } catch (const std::invalid_argument&) {
  }
  bool remember = false;
  if (reg.GetDword(L"Remember", remember) == 0) stored.remember = remember;
  reg.CloseKey();
  return stored;
}
