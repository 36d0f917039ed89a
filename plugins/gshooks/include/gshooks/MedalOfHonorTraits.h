// The Medal of Honor plug-ins (Xenotime, Beryl) differ only in their Players
// columns (and Beryl in its Admin pane): the base GameSpy-1 query, name and
// password, and the "Show Intro" join option (501).
#pragma once

#include "gshooks/GameSpyPluginTraits.h"

#include <span>
#include <string>

class IRVServerSettings;

namespace gshooks {

// declareMore: option 501, a boolean, not required.
void DeclareShowIntro(IRVServerSettings* settings);
// joinOptions: "+set cl_playtintro " and 1 when the option is "TRUE", 0 for
// any other value; nothing when it is empty or not declared.
void AppendShowIntro(IRVServerSettings* settings, std::wstring& options);

constexpr PluginTraits MedalOfHonorTraits(std::span<const Column> players) {
  return {
      .makeQuery = MakeQuery<gamespy1::Network>,
      .players = players,
      .joinParameters = kNameAndPassword,
      .declareMore = DeclareShowIntro,
      .texts = {.name = L"+set name ", .password = L"+password "},
      .joinOptions = AppendShowIntro,
  };
}

}  // namespace gshooks
