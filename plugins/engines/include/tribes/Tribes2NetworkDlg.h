// The Tribes 2 query over the query loop of the Half-Life engine: the info
// request (0E 02 01 02 03 04) first, then, once its reply (0x10) is read and
// at once, the status request (12 02 01 02 03 04), whose reply (0x14) gives
// the rules, the counts and the players. The query version of the last info
// reply stays from query to query: it decides two of the status flags.
//
// Every read is bounded by the datagram: a reply too short for its fields
// before the text block is no reply (the request goes again); a text block
// cut short keeps the rows read so far.
#pragma once

#include "halflife/CNetworkDlg.h"

#include <string_view>

namespace tribes {

class Tribes2NetworkDlg : public halflife::CNetworkDlg {
 public:
  using CNetworkDlg::CNetworkDlg;

  std::string GetInfoRequest() override;
  // The status request, once the info reply is in.
  std::string GetPlayersRequest() override;
  std::string GetRulesRequest() override { return {}; }
  void OnDatagram(const char* bytes, int length) override;
  bool ParseInfo(const char* bytes, int length) override;
  // The status reply.
  bool ParsePlayers(const char* bytes, int length) override;

  int GetQueryVersion() const { return m_queryVersion; }

 private:
  void ParseTextBlock(std::string_view block);

  int m_queryVersion = 0;
};

}  // namespace tribes
