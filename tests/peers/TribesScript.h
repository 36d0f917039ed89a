// Datagrams of the Tribes query for the scripted UDP peer: the request
// "b**" and a reply beginning "c**b", built field by field so that a test
// may cut or spoil it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TribesScript {
  struct Player {
    std::uint8_t ping = 0;  // the ping in milliseconds divided by 4
    std::uint8_t loss = 0;
    std::uint8_t team = 0;  // 255: no team
    std::string name;
    std::string score;  // the number from the ninth character to a TAB
  };

  static std::string Request() { return "b**"; }
  // One length byte and the text.
  static std::string Counted(std::string_view text);

  std::string gameName = "Tribes";
  std::string version = "1.11";
  std::string serverName = "Box";
  std::uint8_t dedicated = 1;
  std::uint8_t password = 0;
  std::uint8_t players = 0;
  std::uint8_t maxPlayers = 16;
  std::uint16_t cpu = 450;
  std::string mods = "base";
  std::string game = "CTF";
  std::string map = "Raindance";
  std::uint8_t teamCount = 2;
  // Name and score string of each team entry (one entry, its score unused,
  // when teamCount is 0 or 1).
  std::vector<std::pair<std::string, std::string>> teams = {{"Blood Eagle", "   10"}, {"Diamond Sword", "   20"}};
  std::vector<Player> playerList;

  std::string Reply() const;
};
