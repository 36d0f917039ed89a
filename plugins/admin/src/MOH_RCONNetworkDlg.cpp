/*
 * Finds the remote-console address for a server whose port comes from its "hostport" property in
 * the properties table rather than from the configured port; the address still comes from the
 * server settings.
 */
#include "admin/MOH_RCONNetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"

namespace {

constexpr const wchar_t* kPropertiesTable = L"PropertiesTable";

}  // namespace

// Accepts one to five digits forming 1 to 65535, otherwise returns 0. For example, "27015" gives
// 27015, while "99999", "0" and "070000" give 0.
int MOH_RCONNetworkDlg::ParseHostPort(const std::wstring& text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    port = port * 10 + (c - L'0');
  }
  return port >= 1 && port <= 65535 ? port : 0;
}

// Column 0 holds the property name and column 1 its value. A missing row leaves the text empty,
// which parses to 0.
int MOH_RCONNetworkDlg::ReadHostPort(IRVServerData& data) {
  std::wstring hostPort;
  data.BeginRead();
  const int rows = data.GetNumRows(kPropertiesTable);
  for (int row = 0; row < rows; ++row) {
    std::wstring name;
    if (data.GetData(kPropertiesTable, 0, row, name) == RV_OK && name == L"hostport") {
      data.GetData(kPropertiesTable, 1, row, hostPort);
      break;
    }
  }
  data.EndRead();
  return ParseHostPort(hostPort);
}

int MOH_RCONNetworkDlg::GetRCONAddress(int& port, std::wstring& address, RCONServer* server) {
  if (!server || !server->data || !server->settings) return 0;
  const int value = ReadHostPort(*server->data);
  // With no usable port, address and port are left untouched and 0 is returned.
  if (value == 0) return 0;
  server->settings->ReadLock();
  address = server->settings->GetServerAddress();
  server->settings->ReadUnlock();
  port = value;
  return 1;
}
