// The Medal of Honor remote console: as the Quake one, but sent to the game
// port that the server reports in its rules ("hostport"), since the server's
// port setting is that of the status query.
#pragma once

#include "admin/CQuakeRCONNetworkDlg.h"

class IRVServerData;

class MOH_RCONNetworkDlg : public CQuakeRCONNetworkDlg {
 public:
  using CQuakeRCONNetworkDlg::CQuakeRCONNetworkDlg;

  // 0 until the rules hold a usable "hostport": nothing is sent to a port
  // the server made up, and the user is asked to update the server's data.
  int GetRCONAddress(int& port, std::wstring& address, RCONServer* server) override;

  // The port a "hostport" text names, or 0 unless it is 1..65535 in plain
  // decimal digits.
  static int ParseHostPort(const std::wstring& text);
  // The port of the first "hostport" row of the displayed rules, read under
  // the live data's read lock; 0 when there is none or it is no port.
  static int ReadHostPort(IRVServerData& data);
};
