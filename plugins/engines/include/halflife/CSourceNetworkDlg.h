// The query engine for Source engine servers: the info request
// "TSource Engine Query" with its 'I' reply, and the Half-Life players 'D' and
// rules 'E' replies behind a 4-byte challenge that the server hands out in an
// 'A' reply. Replies 'I', 'D' and 'E' count only once a challenge is known.
#pragma once

#include "halflife/CNetworkDlg.h"

#include <array>

namespace halflife {

class CSourceNetworkDlg : public CNetworkDlg {
 public:
  // The row under which the info reply gives the game folder; the join looks
  // the folder up under this name.
  static constexpr const wchar_t* kGameDirRow = L"Game Dir";

  using CNetworkDlg::CNetworkDlg;

  void ResetQuery() override;
  void OnDatagram(const char* bytes, int length) override;
  bool ParseInfo(const char* bytes, int length) override;
  // Once a challenge is known the info request carries it too (current
  // servers ask for it): the text, its NUL and the 4 challenge bytes.
  std::string GetInfoRequest() override;
  std::string GetPlayersRequest() override;
  std::string GetRulesRequest() override;
  SplitReplies::Form GetSplitForm() const override { return SplitReplies::Form::Source; }

  bool ChallengeKnown() const { return m_challengeKnown; }
  const std::array<char, 4>& GetChallenge() const { return m_challenge; }

 private:
  std::string ChallengeRequest(char type) const;

  std::array<char, 4> m_challenge{'\xFF', '\xFF', '\xFF', '\xFF'};
  bool m_challengeKnown = false;
  int m_challengeAsks = 0;     // players and rules requests sent without a challenge
  int m_challengeReplies = 0;  // 'A' replies that held one
};

}  // namespace halflife
