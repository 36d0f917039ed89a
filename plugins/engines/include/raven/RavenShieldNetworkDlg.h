// The Raven Shield query over the query loop of the Half-Life engine: the
// request "REPORT" and its NUL, answered by one datagram beginning
// "rvnshld" whose pairs are 0xB6, a two-character key, a blank and the
// value up to a blank followed by 0xB6. Player lists ("/a/b") fill the
// Players columns. Every read is bounded by the datagram.
#pragma once

#include "halflife/CNetworkDlg.h"

#include <string_view>

namespace raven {

class RavenShieldNetworkDlg : public halflife::CNetworkDlg {
 public:
  using CNetworkDlg::CNetworkDlg;

  std::string GetInfoRequest() override { return std::string("REPORT", 7); }
  std::string GetPlayersRequest() override { return {}; }
  std::string GetRulesRequest() override { return {}; }
  void OnDatagram(const char* bytes, int length) override;
  // False when the datagram is no report; a report is taken however few of
  // its pairs could be read.
  bool ParseReport(const char* bytes, int length);
  // One pair; always 1.
  int HandleReportKey(std::string_view key, std::string_view value);
  // One player list into one Players column: the first list makes the rows,
  // later ones fill them (items beyond them are dropped).
  void SetPlayerColumn(std::string_view list, int column);

 protected:
  bool KeepsNameOnTimeout() const override { return true; }
};

}  // namespace raven
