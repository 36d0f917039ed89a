/*
 * Builds the bytes of Half-Life and Source query replies and turns them into scripts for the
 * scripted UDP peer. Header, Str, Byte, Short, Long and Float each encode one field, and the reply
 * builders join them in wire order. Split cuts a finished reply into numbered datagrams. Serve and
 * ServeHalfLife copy their replies into a lambda that matches each request and answers with no
 * datagram, one datagram, or the split pieces.
 */
#include "peers/A2SScript.h"

#include <algorithm>
#include <cstring>

namespace {

// The text of the Source info request after its four FF bytes; Serve matches info requests by this
// prefix.
constexpr std::string_view kSourceInfo = "TSource Engine Query";

// An empty reply stands for one the server never sends.
std::vector<std::string> Only(const std::string& reply) {
  // Returning no datagram lets a test model a server that stays silent on that query.
  return reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{reply};
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string A2SScript::Header(char type) { return std::string("\xFF\xFF\xFF\xFF", 4) + type; }

std::string A2SScript::Str(std::string_view text) { return std::string(text) + '\0'; }

std::string A2SScript::Byte(int value) { return std::string(1, static_cast<char>(value)); }

// Low byte first, so 0x1234 gives 34 then 12; bits above the sixteenth are dropped.
std::string A2SScript::Short(int value) { return Byte(value & 0xFF) + Byte((value >> 8) & 0xFF); }

std::string A2SScript::Long(std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  // The unsigned cast makes the shift well defined for negative values, so -1 becomes four FF
  // bytes.
  return Short(static_cast<int>(u & 0xFFFF)) + Short(static_cast<int>(u >> 16));
}

std::string A2SScript::Float(float value) {
  std::int32_t raw = 0;
  // The float's bit pattern is sent, not a converted value: memcpy copies its four bytes, and Long
  // writes them low byte first.
  std::memcpy(&raw, &value, sizeof raw);
  return Long(raw);
}

std::string A2SScript::HalfLifeInfo(std::string_view address, std::string_view name,
                                    std::string_view map, std::string_view directory,
                                    std::string_view description, int players, int maxPlayers,
                                    int protocol) {
  return Header('C') + Str(address) + Str(name) + Str(map) + Str(directory) + Str(description) +
         Byte(players) + Byte(maxPlayers) + Byte(protocol);
}

std::string A2SScript::Info(const SourceInfo& i) {
  return Header('I') + Byte(7) + Str(i.name) + Str(i.map) + Str(i.directory) + Str(i.description) +
         Short(i.appId) + Byte(i.players) + Byte(i.maxPlayers) + Byte(i.bots) + Byte(i.serverType) +
         Byte(i.system) + Byte(i.password) + Byte(i.secure);
}

std::string A2SScript::Players(const std::vector<Player>& players) {
  return Players(static_cast<int>(players.size()), players);
}

std::string A2SScript::Players(int count, const std::vector<Player>& players) {
  // The count is written as given and may differ from players.size(), so a test can send a count
  // that disagrees with the entries.
  std::string reply = Header('D') + Byte(count);
  for (const Player& p : players) {
    // A negative index leaves out the index byte, which gives the shorter player layout.
    if (p.index >= 0) reply += Byte(p.index);
    reply += Str(p.name) + Long(p.score) + Float(p.seconds);
  }
  return reply;
}

std::string A2SScript::RulesReply(const Rules& rules) {
  return RulesReply(static_cast<int>(rules.size()), rules);
}

std::string A2SScript::RulesReply(int count, const Rules& rules) {
  // The rules count takes two bytes, while the player count takes one.
  std::string reply = Header('E') + Short(count);
  for (const auto& [name, value] : rules) reply += Str(name) + Str(value);
  return reply;
}

std::string A2SScript::Challenge(std::string_view fourBytes) {
  return Header('A') + std::string(fourBytes);
}

std::vector<std::string> A2SScript::Split(const std::string& reply, int parts, SplitForm form) {
  std::vector<std::string> datagrams;
  // Ceiling division: a 10-byte reply in 3 parts gives a size of 4, so the pieces carry 4, 4 and 2
  // bytes.
  const std::size_t size =
      (reply.size() + static_cast<std::size_t>(parts) - 1) / static_cast<std::size_t>(parts);
  for (int n = 0; n < parts; ++n) {
    std::string datagram = std::string("\xFE\xFF\xFF\xFF", 4) + Long(4711);
    // Half-Life packs the part number and the total into one byte, so part 1 of 3 is 0x13.
    if (form == SplitForm::HalfLife)
      datagram += Byte((n << 4) | parts);
    else
      datagram += Byte(parts) + Byte(n);
    // Only the Source form adds the 16-bit field; SourceNoSize leaves it out.
    if (form == SplitForm::Source) datagram += Short(1248);
    // The clamp keeps substr in range when there are more parts than bytes; those later datagrams
    // carry an empty payload.
    const std::size_t start = std::min(reply.size(), static_cast<std::size_t>(n) * size);
    datagram += reply.substr(start, size);
    datagrams.push_back(datagram);
  }
  return datagrams;
}

ScriptedUdpPeer::Script A2SScript::Serve(SourceServer server) {
  return [server](int, const std::string& request) -> std::vector<std::string> {
    const std::string challenge = Challenge(server.challenge);
    const std::string infoRequest = std::string(4, '\xFF') + std::string(kSourceInfo);
    if (StartsWith(request, infoRequest)) {
      if (!server.challengeInfo) return Only(server.info);
      // The request must match exactly: the NUL after the text, then the four challenge bytes. Any
      // other tail is answered with the challenge.
      const std::string expected = infoRequest + '\0' + server.challenge;
      return request == expected ? Only(server.info) : Only(challenge);
    }
    // A challenged request is exactly nine bytes: four FF bytes, the type byte, then the challenge
    // from offset 5. Any other players or rules request gets the challenge.
    const bool challenged = request.size() == 9 && request.substr(5) == server.challenge;
    if (StartsWith(request, Header('U')))
      return challenged ? Only(server.players) : Only(challenge);
    if (StartsWith(request, Header('V'))) {
      if (!challenged) return Only(challenge);
      if (server.splitRules > 0) return Split(server.rules, server.splitRules, server.splitForm);
      return Only(server.rules);
    }
    // Any other request gets silence.
    return {};
  };
}

ScriptedUdpPeer::Script A2SScript::ServeHalfLife(std::string info, std::string players,
                                                 std::string rules) {
  return [info, players, rules](int, const std::string& request) -> std::vector<std::string> {
    const std::string header(4, '\xFF');
    // Requests must match exactly: four FF bytes and the word, with no NUL. Anything else gets
    // silence.
    const std::string* reply = request == header + "info"      ? &info
                               : request == header + "players" ? &players
                               : request == header + "rules"   ? &rules
                                                               : nullptr;
    return reply ? Only(*reply) : std::vector<std::string>{};
  };
}
