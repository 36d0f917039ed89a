// The Star Wars Battlefront games (Howlite, Rhodonite) differ only in their
// Players columns: the same query class, teams after the rules as "Teams",
// and the "Email Address" join option (501): "-email " and the value between
// double quotes, when one is set.
#pragma once

#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/HowliteNetwork.h"

#include <span>
#include <string>

class IRVServerSettings;

namespace gshooks {

// declareMore: the option, text, not required.
void DeclareEmailAddress(IRVServerSettings* settings);
// joinOptions.
void AppendEmailAddress(IRVServerSettings* settings, std::wstring& options);

inline constexpr Column kBattlefrontTeams[] = {{L"Name", 140}, {L"Score", 140}};

constexpr PluginTraits BattlefrontTraits(std::span<const Column> players) {
  return {
      .makeQuery = MakeQuery<gamespy2::HowliteNetwork>,
      .players = players,
      .teams = kBattlefrontTeams,
      .teamCaption = L"Teams",
      .teamsAfterRules = true,
      .joinParameters = kNameAndPassword,
      .declareMore = DeclareEmailAddress,
      .texts = {.name = L"-name ", .password = L"-ppass "},
      .joinOptions = AppendEmailAddress,
  };
}

}  // namespace gshooks
