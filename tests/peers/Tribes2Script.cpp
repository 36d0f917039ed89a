/*
 * Assembles Tribes 2 query replies byte by byte. Numbers go out little-endian through Little, and
 * strings carry a one-byte length through Counted. Each reply starts with its type byte, followed
 * by the same five bytes that follow the type byte in InfoRequest and StatusRequest.
 */
#include "peers/Tribes2Script.h"

namespace {

const std::string kEcho("\x02\x01\x02\x03\x04", 5);

// Writes the lowest `bytes` bytes of value, least significant first. With bytes 2, cpu 1800
// becomes 08 07.
void Little(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Only the low byte of the size is stored as the length.
std::string Counted(std::string_view text) { return static_cast<char>(text.size()) + std::string(text); }

}  // namespace

std::string Tribes2Script::Info(std::string_view versionDigits, std::string_view serverName,
                                std::uint32_t netProtocol, std::uint32_t minimum, std::uint32_t build) {
  std::string out = "\x10" + kEcho;
  // The length byte covers "VER" and the digits: version "5" gives 4.
  out += static_cast<char>(3 + versionDigits.size());
  out += "VER";
  out += versionDigits;
  // Only the exact version "5" gets the net-protocol field. Any other version goes straight to
  // minimum.
  if (versionDigits == "5") Little(out, netProtocol, 4);
  Little(out, minimum, 4);
  Little(out, build, 4);
  out += Counted(serverName);
  return out;
}

std::string Tribes2Script::Status::Reply() const {
  std::string out = "\x14" + kEcho;
  out += Counted(gameType) + Counted(mission) + Counted(map);
  out += static_cast<char>(flags);
  out += static_cast<char>(players);
  out += static_cast<char>(maxPlayers);
  out += static_cast<char>(bots);
  Little(out, cpu, 2);
  out += Counted(info);
  // A negative textLength writes the real size. A set value lets a test write a length that
  // disagrees with the text.
  Little(out, textLength < 0 ? static_cast<std::uint32_t>(text.size()) : static_cast<std::uint32_t>(textLength), 2);
  out += text;
  return out;
}

std::string Tribes2Script::PlayerLine(std::uint8_t type, std::string_view name, std::string_view team,
                                      std::string_view score) {
  std::string line = "x";
  line += static_cast<char>(type);
  line += name;
  line += "\x11y";
  line += team;
  line += '\t';
  line += score;
  line += '\n';
  return line;
}
