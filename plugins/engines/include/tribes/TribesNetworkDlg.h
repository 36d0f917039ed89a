// The Tribes query: the request "b**" is answered by one datagram beginning
// "c**b" with the server's rules, teams and players, over the query loop of
// the Half-Life engine. Every read is bounded by the datagram: a reply too
// short for the fields before the players is no reply (the request goes
// again), and a player whose name runs past the end ends the player list.
#pragma once

#include "halflife/CNetworkDlg.h"

namespace tribes {

class TribesNetworkDlg : public halflife::CNetworkDlg {
 public:
  using CNetworkDlg::CNetworkDlg;

  static constexpr const wchar_t* kUnknownTeam = L"Unknown";

  std::string GetInfoRequest() override { return "b**"; }
  std::string GetPlayersRequest() override { return {}; }
  std::string GetRulesRequest() override { return {}; }
  // One reply carries everything: once it is read the query is complete.
  void OnDatagram(const char* bytes, int length) override;
  // Writes nothing unless the reply is accepted.
  bool ParseInfo(const char* bytes, int length) override;
};

}  // namespace tribes
