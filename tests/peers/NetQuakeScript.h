// A NetQuake server for the scripted UDP peer: answers the server-info
// request, each player request by number and each rule request with the
// rule after the one it names (an empty reply after the last), as a
// NetQuake server's control protocol does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct NetQuakeScript {
  struct Player {
    std::string name;
    std::uint32_t colors = 0;  // shirt in bits 4-7, pants in bits 0-3
    std::int32_t frags = 0;
    std::uint32_t seconds = 0;
    std::string address{};
  };

  std::string address = "127.0.0.1:26000";
  std::string hostName = "NQ Box";
  std::string map = "e1m1";
  std::uint8_t maxPlayers = 16;
  std::vector<Player> players;
  std::vector<std::pair<std::string, std::string>> rules;
  // Player numbers the server never answers (one who left).
  int unanswered = -1;

  // 80 00, the big-endian length, the opcode and the body.
  static std::string Packet(std::uint8_t opcode, std::string_view body);
  static std::string InfoRequest();
  std::string InfoReply() const;
  std::string PlayerReply(int number) const;
  // The rule after `previous` ("" for the first); the empty reply after the last.
  std::string RuleReply(std::string_view previous) const;
  // The answer to one request.
  std::vector<std::string> Answer(const std::string& request) const;
};
