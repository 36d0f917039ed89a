// The Medal of Honor remote console: as the Quake one, but sent to the game
// port that the server reports in its rules ("hostport"), since the server's
// port setting is that of the status query.
#pragma once

#include "admin/CQuakeRCONNetworkDlg.h"

class MOH_RCONNetworkDlg : public CQuakeRCONNetworkDlg {
 public:
  using CQuakeRCONNetworkDlg::CQuakeRCONNetworkDlg;

  // 0 before the first rules arrived; -1 (reported) when the rule is not a
  // port number, so nothing is sent to a port the server made up.
  int GetRCONAddress(int& port, std::wstring& address, RCONServer* server) override;

  // The port a "hostport" text names, or 0 unless it is 1..65535 in plain
  // decimal digits.
  static int ParseHostPort(const std::wstring& text);
};
