// The Tribes 2 query over the query loop of the Half-Life engine: the info
// request (0E 02 01 02 03 04) first, then, once its reply (0x10) is read and
// at once, the status request (12 02 01 02 03 04), whose reply (0x14) gives
// the rules, the counts and the players. Only the first info reply sends
// the status request at once; a missing status reply is asked again after
// an idle second, as every missing reply is. The query version of the last info
// reply stays from query to query: it decides two of the status flags.
//
// Every read is bounded by the datagram: a reply too short for its fields
// before the text block is no reply (the request goes again); a text block
// cut short keeps the rows read so far. A repeated reply replaces the rows
// of the one before it, so repeats cannot grow the tables.
#pragma once

#include "halflife/CNetworkDlg.h"

#include <string_view>
#include <vector>

namespace tribes {

class Tribes2NetworkDlg : public halflife::CNetworkDlg {
 public:
  using CNetworkDlg::CNetworkDlg;

  std::string GetInfoRequest() override;
  // The status request, once the info reply is in.
  std::string GetPlayersRequest() override;
  std::string GetRulesRequest() override { return {}; }
  void ResetQuery() override;
  void OnDatagram(const char* bytes, int length) override;
  bool ParseInfo(const char* bytes, int length) override;
  // The status reply.
  bool ParsePlayers(const char* bytes, int length) override;

  int GetQueryVersion() const { return m_queryVersion; }

 private:
  // The players into "UsersTable", the teams' count into `rows`.
  void ParseTextBlock(std::string_view block, std::vector<Row>& rows);
  // "PropertiesTable" anew: the last info reply's rows, then the last
  // status reply's.
  void PublishRules();

  int m_queryVersion = 0;
  std::vector<Row> m_infoReplyRows;
  std::vector<Row> m_statusReplyRows;
};

}  // namespace tribes
