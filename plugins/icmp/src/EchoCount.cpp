/*
 * Reads and writes the "PingRetries" DWORD under a server's settings key.
 */
#include "icmp/EchoCount.h"

#include "RVServices/QFRegTool.h"

namespace icmp {

int EchoCount::ReadStored(const std::wstring& settingsKey, int fallback) {
  QFRegTool reg;
  int value = fallback;
  // When the key cannot be opened, the caller's fallback comes back unchanged.
  if (reg.OpenKey(settingsKey) != 0) return fallback;
  reg.GetDword(L"PingRetries", value);
  reg.CloseKey();
  return value;
}

bool EchoCount::WriteStored(const std::wstring& settingsKey, int count) {
  QFRegTool reg;
  if (reg.OpenKey(settingsKey) != 0) return false;
  // The store reports success with 0.
  const bool stored = reg.AddDword(L"PingRetries", static_cast<unsigned long>(count)) == 0;
  reg.CloseKey();
  return stored;
}

}  // namespace icmp
