/*
 * Builds NetQuake control packets and answers requests from the fields of NetQuakeScript. Packet
 * frames a body with a four-byte header and the opcode. The Reply methods fill bodies from the
 * address, players and rules. Answer picks a reply by the opcode byte at offset 4 of the request.
 */
#include "peers/NetQuakeScript.h"

namespace {

// Appends value as four bytes, lowest first: 0x01020304 gives 04 03 02 01.
void Little(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string NetQuakeScript::Packet(std::uint8_t opcode, std::string_view body) {
  // The length covers the whole packet, header and opcode included: a 7-byte body gives 12, sent
  // as 00 0C.
  const std::size_t length = body.size() + 5;
  std::string out("\x80", 1);
  out += '\0';
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(opcode);
  out += body;
  return out;
}

std::string NetQuakeScript::InfoRequest() { return Packet(0x02, std::string_view("QUAKE\0\x03", 7)); }

std::string NetQuakeScript::InfoReply() const {
  std::string body = address + '\0' + hostName + '\0' + map + '\0';
  // The player count and maxPlayers are single bytes, so a count above 255 wraps.
  body += static_cast<char>(players.size());
  body += static_cast<char>(maxPlayers);
  body += '\x03';
  return Packet(0x83, body);
}

std::string NetQuakeScript::PlayerReply(int number) const {
  // at() throws for a number outside players; Answer checks the range before calling.
  const Player& player = players.at(static_cast<std::size_t>(number));
  std::string body(1, static_cast<char>(number));
  body += player.name + '\0';
  Little(body, player.colors);
  Little(body, static_cast<std::uint32_t>(player.frags));
  Little(body, player.seconds);
  body += player.address + '\0';
  return Packet(0x84, body);
}

std::string NetQuakeScript::RuleReply(std::string_view previous) const {
  std::size_t next = 0;
  // Finds the named rule and steps past it. An unknown name runs off the end and so gets the same
  // empty reply as the last rule.
  if (!previous.empty()) {
    while (next < rules.size() && rules[next].first != previous) ++next;
    ++next;
  }
  if (next >= rules.size()) return Packet(0x85, "");
  return Packet(0x85, rules[next].first + '\0' + rules[next].second + '\0');
}

std::vector<std::string> NetQuakeScript::Answer(const std::string& request) const {
  if (request.size() < 5) return {};
  switch (static_cast<std::uint8_t>(request[4])) {
    case 0x02:
      return {InfoReply()};
    case 0x03: {
      // A request with no byte after the opcode gets -1 and so no reply.
      const int number = request.size() > 5 ? static_cast<std::uint8_t>(request[5]) : -1;
      if (number < 0 || number >= static_cast<int>(players.size()) || number == unanswered) return {};
      return {PlayerReply(number)};
    }
    case 0x04:
      // The rule name runs from offset 5 to the next NUL, or to the end of the request when there
      // is none.
      return {RuleReply(std::string_view(request).substr(5, request.find('\0', 5) - 5))};
    default:
      return {};
  }
}
