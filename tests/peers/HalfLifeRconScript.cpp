/*
 * Builds the datagrams of a Half-Life remote-console server for ScriptedUdpPeer. Print and Piece
 * make reply datagrams. Server returns a script that checks each request's header and trailing
 * NUL, answers the challenge request, and then checks the challenge and password of an rcon
 * command before returning the configured reply. The refusal counter lives in a shared_ptr, so
 * every copy of the script lambda counts down the same value.
 */
#include "peers/HalfLifeRconScript.h"

#include <memory>

namespace {

const std::string kHeader = "\xff\xff\xff\xff";

}  // namespace

std::string HalfLifeRconScript::Print(const std::string& text) { return kHeader + "l" + text; }

std::string HalfLifeRconScript::Piece(int number, int count, const std::string& bytes) {
  std::string piece = "\xfe\xff\xff\xff";
  piece += std::string("\x01\x02\x03\x04", 4);
  // Packs the piece number into the high four bits and the count into the low four: number 1 of
  // count 2 gives 0x12.
  piece.push_back(static_cast<char>((number << 4) | count));
  return piece + bytes;
}

ScriptedUdpPeer::Script HalfLifeRconScript::Server(Options options) {
  auto refusals = std::make_shared<int>(options.badChallenges);
  return [options, refusals](int, const std::string& request) -> std::vector<std::string> {
    if (request.compare(0, 4, kHeader) != 0 || request.empty() || request.back() != '\0') return {};
    // Drops the four header bytes and the trailing NUL, so a 20-byte request yields 15 bytes of
    // text.
    const std::string text = request.substr(4, request.size() - 5);
    if (text == "challenge rcon") {
      if (options.noChallenge) return {};
      return {kHeader + "challenge rcon " + std::to_string(options.challenge) + "\n"};
    }
    if (text.compare(0, 5, "rcon ") != 0) return {};
    std::string rest = text.substr(5);
    if (!options.noChallenge) {
      const std::string challenge = rest.substr(0, rest.find(' '));
      rest = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
      // Refuses a wrong challenge, and also each of the first badChallenges right ones. The
      // counter drops on every refusal: with 2, the first two right commands are refused and the
      // third passes.
      if (challenge != std::to_string(options.challenge) || *refusals > 0) {
        --*refusals;
        return {Print("Bad challenge.\n")};
      }
    }
    // Only the word after the challenge is compared; the command after the password does not
    // affect the reply.
    const std::string password = rest.substr(0, rest.find(' '));
    if (password != options.password) return {Print("Bad rcon_password.\n")};
    return options.reply;
  };
}
