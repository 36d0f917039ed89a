/*
 * Reads a typed port with the shared typed-number reader, bounded by SettingRules::kMaxPort, and
 * words a refusal that states that range.
 */
#include "panes/TypedPort.h"

#include "settings/SettingRules.h"

std::optional<int> ReadTypedPort(std::wstring_view text) {
  return ReadTypedNumber(text, 0, SettingRules::kMaxPort, 0);
}

std::wstring RefusedPortText(const std::wstring& typed) {
  return RefusedTypedText(L"port", typed,
                          L"a port is a number from 0 to " + std::to_wstring(SettingRules::kMaxPort));
}
