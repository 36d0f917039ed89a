/*
 * Builds the team table from server keys that begin "team". A key not matched as a score adds a
 * row named by its value. A seen key plus "score" writes its value into column 1 of the next score
 * row, in arrival order.
 */
#include "gamespy2/TVNetwork.h"

#include "RVHostApi/IRVServerData.h"
#include "gamespy/TableIds.h"
#include "win/text.h"

namespace gamespy2 {

namespace {

constexpr std::string_view kScore = "score";

}  // namespace

void TVNetwork::Reset() {
  if (m_data) m_data->ResetData(gamespy::kTeamTableId);
  m_teamKeys.clear();
  // Score rows restart at 0 for each query.
  m_scoreRow = 0;
}

int TVNetwork::HandleServerKey(std::string_view key, std::string_view value) {
  if (!key.starts_with("team")) return Network::HandleServerKey(key, value);
  const wchar_t* teams = gamespy::kTeamTableId;
  // Example: "team1" adds row 0, and a later "team1score" writes its score into row 0.
  if (key.ends_with(kScore) && m_teamKeys.contains(key.substr(0, key.size() - kScore.size()))) {
    m_data->SetData(teams, 1, m_scoreRow++, win::AnsiToWide(value));
  } else {
    const int row = m_data->GetWorkingNumRows(teams);
    m_data->AddRow(teams);
    m_data->SetData(teams, 0, row, win::AnsiToWide(value));
    m_teamKeys.emplace(key);
  }
  return 1;
}

}  // namespace gamespy2
