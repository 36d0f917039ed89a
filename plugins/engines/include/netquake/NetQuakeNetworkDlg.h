// The NetQuake control protocol over the query loop of the Half-Life engine:
// the server-info request, then a chain of player requests (0, 1, ...) and
// a chain of rule requests (each naming the rule before it) until the empty
// rule reply. A reply taken asks only for the next item of its own chain; an
// idle second sends every missing request again (a lost datagram). A full
// table (its bound) ends its chain. Every packet starts with 80 00 and its
// big-endian length. The query is complete, and only then a success, when
// the info, every player and the end of the rules are in; its time limit is
// twice the setting.
#pragma once

#include "halflife/CNetworkDlg.h"

#include <set>
#include <string>
#include <string_view>

namespace netquake {

class NetQuakeNetworkDlg : public halflife::CNetworkDlg {
 public:
  using CNetworkDlg::CNetworkDlg;

  // Stores twice the value.
  int SetTimeout(int seconds) override;
  std::string GetInfoRequest() override;
  // The next player of the chain; nothing before the info reply.
  std::string GetPlayersRequest() override;
  // The rule after the last one taken; nothing before the info reply.
  std::string GetRulesRequest() override;
  void ResetQuery() override;
  // Checks the length field (a mismatch is reported and ignored), then by
  // opcode.
  void OnDatagram(const char* bytes, int length) override;

  static const wchar_t* GetColorName(int number);

 protected:
  bool IsEnough() const override { return IsComplete(); }

 private:
  // Each false: the body is malformed.
  bool ParseServerInfo(const char* body, int length);
  bool ParsePlayerInfo(const char* body, int length);
  bool ParseRuleInfo(const char* body, int length);
  void UpdatePlayersDone();

  int m_playersTaken = 0;
  int m_rulesTaken = 0;
  // The last rule's name as the server sent it: the next request names it.
  std::string m_lastRule;
  // The names of the rules taken in this query.
  std::set<std::string, std::less<>> m_ruleNames;
};

}  // namespace netquake
