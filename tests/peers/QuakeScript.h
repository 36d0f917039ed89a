// Quake-engine status replies for the scripted UDP peer, in the dialects of
// Quake 3 ("getstatus" / "statusResponse"), Quake 2 ("status" / "print")
// and QuakeWorld, the Quake 1 internet-play dialect ("status" / "n", with
// the NUL its servers send after the last player line).
#pragma once

#include "peers/ScriptedUdpPeer.h"

#include <string>
#include <utility>
#include <vector>

class QuakeScript {
 public:
  enum class Dialect { Quake3, Quake2, QuakeWorld };
  using Rules = std::vector<std::pair<std::string, std::string>>;

  // The request a client of the dialect sends.
  static std::string Request(Dialect dialect);
  // A whole reply: header, "\key\value" pairs, a line end, then each player
  // line with its line end.
  static std::string Reply(Dialect dialect, const Rules& rules,
                           const std::vector<std::string>& playerLines);
  // Answers every request of the dialect with the datagrams and, as a real
  // server does, nothing else.
  static ScriptedUdpPeer::Script Answer(Dialect dialect, std::vector<std::string> datagrams);
};
