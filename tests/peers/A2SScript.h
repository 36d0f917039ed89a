// Replies of the Half-Life and Source server queries, and scripted servers
// for the scripted UDP peer that answer them: info, players and rules, with
// the Source challenge ('A') on players and rules and, like current servers,
// on info too; replies split into FE FF FF FF datagrams; silence.
#pragma once

#include "peers/ScriptedUdpPeer.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class A2SScript {
 public:
  struct Player {
    int index;  // sent only when 32 or less; -1 sends none
    std::string name;
    std::int32_t score;
    float seconds;
  };
  struct SourceInfo {
    std::string name = "Source Box";
    std::string map = "de_dust2";
    std::string directory = "cstrike";
    std::string description = "Counter-Strike: Source";
    std::int16_t appId = 240;
    int players = 2;
    int maxPlayers = 16;
    int bots = 1;
    char serverType = 'd';
    char system = 'l';
    int password = 0;
    int secure = 1;
  };
  using Rules = std::vector<std::pair<std::string, std::string>>;

  // Field encoders (little-endian; strings with their NUL).
  static std::string Header(char type);
  static std::string Str(std::string_view text);
  static std::string Byte(int value);
  static std::string Short(int value);
  static std::string Long(std::int32_t value);
  static std::string Float(float value);

  // Replies.
  static std::string HalfLifeInfo(std::string_view address, std::string_view name,
                                  std::string_view map, std::string_view directory,
                                  std::string_view description, int players, int maxPlayers,
                                  int protocol);
  static std::string Info(const SourceInfo& info);
  static std::string Players(const std::vector<Player>& players);
  static std::string Players(int count, const std::vector<Player>& players);
  static std::string RulesReply(const Rules& rules);
  static std::string RulesReply(int count, const Rules& rules);
  static std::string Challenge(std::string_view fourBytes);
  // How a server numbers split datagrams: Source's total and number bytes,
  // mostly followed by a 16-bit packet size; Half-Life's one byte (number in
  // the high four bits, total in the low four).
  enum class SplitForm { SourceNoSize, Source, HalfLife };
  // The reply cut into `parts` split datagrams (FE FF FF FF, id, then the
  // numbering of the form).
  static std::vector<std::string> Split(const std::string& reply, int parts,
                                        SplitForm form = SplitForm::SourceNoSize);

  // A Source server. It answers players and rules requests that lack its
  // challenge with an 'A'; with `challengeInfo` it does the same for the info
  // request, which must then carry the challenge after the text's NUL.
  struct SourceServer {
    std::string info;
    std::string players;
    std::string rules;
    std::string challenge = std::string("\x11\x00\x33\x44", 4);
    bool challengeInfo = false;
    int splitRules = 0;  // rules in this many split datagrams; 0 whole
    SplitForm splitForm = SplitForm::SourceNoSize;
  };
  static ScriptedUdpPeer::Script Serve(SourceServer server);
  // A Half-Life server: "info", "players" and "rules"; an empty reply is
  // never sent.
  static ScriptedUdpPeer::Script ServeHalfLife(std::string info, std::string players,
                                               std::string rules);
};
