/*
 * Serializes a Tribes query reply from the struct's members in a fixed field order. Each string
 * carries a one-byte length prefix, and the two-byte cpu goes out low byte first.
 */
#include "peers/TribesScript.h"

std::string TribesScript::Counted(std::string_view text) {
  std::string out(1, static_cast<char>(text.size()));
  out += text;
  return out;
}

std::string TribesScript::Reply() const {
  std::string out = "c**b";
  out += Counted(gameName) + Counted(version) + Counted(serverName);
  out += static_cast<char>(dedicated);
  out += static_cast<char>(password);
  out += static_cast<char>(players);
  out += static_cast<char>(maxPlayers);
  out += static_cast<char>(cpu & 0xFF);
  // Low byte first: cpu 450 gives C2 01.
  out += static_cast<char>(cpu >> 8);
  out += Counted(mods) + Counted(game) + Counted(map) + Counted("unused");
  out += static_cast<char>(teamCount);
  // Two empty counted strings, each one zero byte, sit between teamCount and the team entries.
  out += Counted("") + Counted("");
  for (const auto& [name, score] : teams) {
    out += Counted(name);
    // With fewer than two teams, the score is a single zero byte, the same bytes Counted("") would
    // write.
    if (teamCount < 2)
      out += '\0';
    else
      out += Counted(score);
  }
  // Every entry of playerList is written, whatever the players field says.
  for (const Player& player : playerList) {
    out += static_cast<char>(player.ping);
    out += static_cast<char>(player.loss);
    out += static_cast<char>(player.team);
    out += Counted(player.name) + Counted(player.score);
  }
  return out;
}
