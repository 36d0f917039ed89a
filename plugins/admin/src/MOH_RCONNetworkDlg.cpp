#include "admin/MOH_RCONNetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"

namespace {

constexpr const wchar_t* kPropertiesTable = L"PropertiesTable";

}  // namespace

int MOH_RCONNetworkDlg::ParseHostPort(const std::wstring& text) {
  if (text.empty() || text.size() > 5) return 0;
  int port = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    port = port * 10 + (c - L'0');
  }
  return port >= 1 && port <= 65535 ? port : 0;
}

int MOH_RCONNetworkDlg::GetRCONAddress(int& port, std::wstring& address, RCONServer* server) {
  if (!server || !server->data || !server->settings) return 0;
  std::wstring hostPort;
  bool found = false;
  server->data->BeginRead();
  const int rows = server->data->GetNumRows(kPropertiesTable);
  for (int row = 0; row < rows && !found; ++row) {
    std::wstring name;
    if (server->data->GetData(kPropertiesTable, 0, row, name) == RV_OK && name == L"hostport") {
      found = true;
      server->data->GetData(kPropertiesTable, 1, row, hostPort);
    }
  }
  server->data->EndRead();
  if (!found || hostPort.empty()) return 0;
  const int value = ParseHostPort(hostPort);
  if (value == 0) {
    Report(L"The server reported a game port (\"hostport\") that is not a number from 1 to "
           L"65535; the command was not sent.");
    return -1;
  }
  server->settings->ReadLock();
  address = server->settings->GetServerAddress();
  server->settings->ReadUnlock();
  port = value;
  return 1;
}
