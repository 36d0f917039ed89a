/*
 * Implements the join checks: ReadJoinRule copies one rule out of the properties table inside a
 * read bracket, the validators test text character by character, and the Get functions combine the
 * two, so any refusal they show comes after the bracket has closed at ReadJoinRule's return.
 */
#include "RVFramework/JoinChecks.h"

#include "RVFramework/RVBrackets.h"
#include "RVHostApi/IRVServerData.h"
#include "win/prompter.h"
#include "win/shell.h"

#include <algorithm>

namespace {

constexpr wchar_t kPropertiesTable[] = L"PropertiesTable";
constexpr std::size_t kMaxFolderName = 64;
constexpr std::size_t kMaxAddress = 255;

bool IsAsciiAlnum(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

}  // namespace

JoinRule ReadJoinRule(IRVServerData* data, const std::wstring& key) {
  JoinRule rule;
  RVServerRead read(data);
  // A table not made yet counts as empty.
  rule.rows = std::max(0, data->GetNumRows(kPropertiesTable));
  std::wstring name;
  for (int row = 0; row < rule.rows; ++row) {
    // Rows whose name cannot be read are skipped; the first match ends the search, so a duplicate
    // key further down is ignored.
    if (data->GetData(kPropertiesTable, 0, row, name) != RV_OK || name != key) continue;
    rule.found = data->GetData(kPropertiesTable, 1, row, rule.value) == RV_OK;
    // A failed value read leaves found false and the value empty, which the Get functions treat
    // like a missing rule.
    if (!rule.found) rule.value.clear();
    break;
  }
  return rule;
}

bool IsJoinPort(const std::wstring& text) {
  // More than five characters is refused before the loop, so value stays at most 99999 and cannot
  // overflow; "0" and "65536" then fail the range test.
  if (text.empty() || text.size() > 5) return false;
  long value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + (c - L'0');
  }
  return value >= 1 && value <= 65535;
}

bool IsPlainFolderName(const std::wstring& text) {
  if (text.empty() || text.size() > kMaxFolderName || text[0] == L'-' || text[0] == L'.') return false;
  for (wchar_t c : text)
    if (!IsAsciiAlnum(c) && c != L'_' && c != L'-' && c != L'.') return false;
  return true;
}

bool IsSafeServerName(const std::wstring& text) {
  for (wchar_t c : text)
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == L'"' || c == L';') return false;
  return true;
}

bool IsJoinAddress(const std::wstring& text) {
  if (text.empty() || text.size() > kMaxAddress || text[0] == L'-' || text[0] == L'+') return false;
  for (wchar_t c : text)
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && c <= 0xA0) || c == L'"' || c == L'\\') return false;
  return true;
}

bool CheckJoinAddress(const std::wstring& address) {
  if (IsJoinAddress(address)) return true;
  return RefuseJoin(L"The server address is not a host name or an IP address. The join was not started.");
}

bool RefuseJoin(const std::wstring& text) {
  win::MessageBox(nullptr, text, kJoinErrorCaption, win::MB_OK);
  return false;
}

bool GetJoinPortFromRule(IRVServerData* data, const std::wstring& key, std::wstring& port) {
  const JoinRule rule = ReadJoinRule(data, key);
  // A missing rule, an unreadable value and a table with no rows all leave the value empty, so all
  // three give the update message.
  if (rule.value.empty()) return RefuseJoin(kJoinUpdateFirst);
  if (!IsJoinPort(rule.value))
    return RefuseJoin(L"The server's \"" + key + L"\" rule is not a port from 1 to 65535. The join was not started.");
  port = rule.value;
  return true;
}

bool GetGameFolderFromRule(IRVServerData* data, const std::wstring& key, std::wstring& folder) {
  folder.clear();
  const JoinRule rule = ReadJoinRule(data, key);
  if (rule.rows == 0) return RefuseJoin(kJoinUpdateFirst);
  if (rule.value.empty()) return true;
  if (!IsPlainFolderName(rule.value))
    return RefuseJoin(L"The server's \"" + key +
                      L"\" rule is not a plain folder name (letters, digits, '_', '-' and '.'). "
                      L"The join was not started.");
  folder = rule.value;
  return true;
}

std::wstring QuoteJoinValue(const std::wstring& value) { return win::QuoteArgumentAlways(value); }
