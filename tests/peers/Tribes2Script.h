// Datagrams of the Tribes 2 query for the scripted UDP peer: the info and
// status requests and their replies, built field by field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Tribes2Script {
  static std::string InfoRequest() { return std::string("\x0E\x02\x01\x02\x03\x04", 6); }
  static std::string StatusRequest() { return std::string("\x12\x02\x01\x02\x03\x04", 6); }

  // 0x10, the echo, "VER" and the version digits, the protocol numbers
  // (the net protocol only with version 5), the name.
  static std::string Info(std::string_view versionDigits, std::string_view serverName,
                          std::uint32_t netProtocol = 9, std::uint32_t minimum = 7, std::uint32_t build = 25034);

  struct Status {
    std::string gameType = "Classic";
    std::string mission = "CTF";
    std::string map = "Katabatic";
    std::uint8_t flags = 0x01;
    std::uint8_t players = 2;
    std::uint8_t maxPlayers = 32;
    std::uint8_t bots = 1;
    std::uint16_t cpu = 1800;
    std::string info = "Welcome";
    // The text block; its length field says textLength when set, else its size.
    std::string text;
    int textLength = -1;
    std::string Reply() const;
  };

  // One player line of the text block.
  static std::string PlayerLine(std::uint8_t type, std::string_view name, std::string_view team,
                                std::string_view score);
};
