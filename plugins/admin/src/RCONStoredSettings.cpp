#include "admin/RCONStoredSettings.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <stdexcept>

namespace {

// _wtoi: leading blanks, a sign, digits; saturated instead of overflowing.
int DecimalValue(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && std::iswspace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > INT_MAX) {
      value = INT_MAX;
      break;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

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
    if (reg.GetStr(L"BufferLength", length) == 0) stored.bufferLength = DecimalValue(length);
  } catch (const std::invalid_argument&) {
  }
  bool remember = false;
  if (reg.GetDword(L"Remember", remember) == 0) stored.remember = remember;
  reg.CloseKey();
  return stored;
}
