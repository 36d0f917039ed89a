// Datagrams of the GameSpy-2 query for the scripted UDP peer: the 10-byte
// request and replies built section by section (server pairs, player field
// names and rows, then team pairs or a team table), which a test may cut or
// spoil at will.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct GameSpy2Script {
  // The request ids: the first servers' and the later ones'.
  static constexpr std::string_view kId{"\x01\x02\x03\x04", 4};
  static constexpr std::string_view kId3{"\x7E\x37\x2A\x00", 4};

  enum class Teams { None, Pairs, Table };

  // FE FD 00, the id, FF FF FF.
  static std::string Request(std::string_view id = kId);

  std::string id{kId};
  std::vector<std::pair<std::string, std::string>> server;
  std::vector<std::string> playerFields;
  std::vector<std::vector<std::string>> players;
  Teams teams = Teams::None;
  // Teams::Table: field names and rows; Teams::Pairs: key/value pairs.
  std::vector<std::string> teamFields;
  std::vector<std::vector<std::string>> teamRows;
  std::vector<std::pair<std::string, std::string>> teamPairs;

  // 00 and the id; the server pairs and an empty key; 00 and the player
  // count; the field names and an empty name; the rows; then, with teams,
  // 00 and the team count and the team section, which ends the datagram.
  std::string Reply() const;
};
