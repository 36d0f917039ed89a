// How the Half-Life family plug-ins join: "-game" and the server's game
// folder (from the row its engine writes), Steam's "-applaunch <app>" where
// the game is started through Steam, the player's switches of the template,
// and "-console" while option 501 is "TRUE".
#pragma once

#include "RVFramework/JoinTemplate.h"

namespace hlhooks {

class HalfLifeJoin final : public JoinTemplate {
 public:
  // steamAppId 0: no "-applaunch".
  HalfLifeJoin(const wchar_t* gameDirRow, int steamAppId) : m_gameDirRow(gameDirRow), m_steamAppId(steamAppId) {}

  // The server must have answered; a folder that is not a plain name is
  // refused.
  bool GetJoinPrefix(RVPluginServerStruct* entry, std::wstring& prefix) const override;
  void AppendJoinOptions(IRVServerSettings* settings, std::wstring& options) const override;

 private:
  const wchar_t* m_gameDirRow;
  int m_steamAppId;
};

}  // namespace hlhooks
