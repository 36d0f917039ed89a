/*
 * Loads and saves an RCON plugin's password, remember flag and buffer length under a registry key.
 * Read starts from the caller's default length and overrides it, and the password and remember
 * flag, with each value the key holds. Write stores all three and reports whether every write
 * succeeded.
 */
#include "admin/RCONStoredSettings.h"

#include "RVServices/CodingPairs.h"
#include "RVServices/QFNumber.h"
#include "RVServices/QFRegTool.h"

#include <stdexcept>

RCONStoredSettings RCONStoredSettings::Read(const std::wstring& settingsKey, const wchar_t* defaultBufferLength) {
  RCONStoredSettings stored;
  stored.bufferLengthText = defaultBufferLength;
  stored.bufferLength = QFLeadingInt(stored.bufferLengthText);
  QFRegTool reg;
  // A key that cannot be opened returns the defaults unchanged.
  if (reg.OpenExistingKey(settingsKey) != 0) return stored;
  // Write codes the password with the same pair, so Read can decode it.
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
    if (reg.GetStr(L"BufferLength", length) == 0) {
      // The length is kept both as written and as its parsed number.
      stored.bufferLengthText = length;
      stored.bufferLength = QFLeadingInt(length);
    }
  } catch (const std::invalid_argument&) {
  }
  bool remember = false;
  if (reg.GetDword(L"Remember", remember) == 0) stored.remember = remember;
  reg.CloseKey();
  return stored;
}

bool RCONStoredSettings::Write(const std::wstring& settingsKey, const std::wstring& password, bool remember,
                               const std::wstring& bufferLengthText) {
  QFRegTool reg;
  if (reg.OpenKey(settingsKey) != 0) return false;
  const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
  // Without remember, an empty password is written over any stored one.
  bool stored = reg.AddCodedStr(L"Password", remember ? password : std::wstring(), pair.start, pair.step) == 0;
  // The write comes before && so that it runs even after an earlier write failed.
  stored = reg.AddDword(L"Remember", remember ? 1 : 0) == 0 && stored;
  stored = reg.AddStr(L"BufferLength", bufferLengthText) == 0 && stored;
  reg.CloseKey();
  return stored;
}
