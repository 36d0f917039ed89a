/*
 * Builds the status request and reply datagrams of three Quake dialects, and a script that answers
 * only the exact request of one dialect. Reply joins the dialect's header, the rules as
 * backslash-separated pairs, and the player lines.
 */
#include "peers/QuakeScript.h"

std::string QuakeScript::Request(Dialect dialect) {
  return dialect == Dialect::Quake3 ? std::string("\xFF\xFF\xFF\xFFgetstatus\n", 14)
                                    : std::string("\xFF\xFF\xFF\xFFstatus\n", 11);
}

std::string QuakeScript::Reply(Dialect dialect, const Rules& rules,
                               const std::vector<std::string>& playerLines) {
  std::string reply = dialect == Dialect::Quake3   ? std::string("\xFF\xFF\xFF\xFFstatusResponse\n")
                      : dialect == Dialect::Quake2 ? std::string("\xFF\xFF\xFF\xFFprint\n")
                                                   : std::string("\xFF\xFF\xFF\xFFn");
  // Each pair adds "\key\value": the rule ("map", "q3dm1") gives "\map\q3dm1".
  for (const auto& [key, value] : rules) reply += "\\" + key + "\\" + value;
  reply += "\n";
  for (const std::string& line : playerLines) reply += line + "\n";
  // Only QuakeWorld replies end with a NUL after the last line.
  if (dialect == Dialect::QuakeWorld) reply.push_back('\0');
  return reply;
}

ScriptedUdpPeer::Script QuakeScript::Answer(Dialect dialect, std::vector<std::string> datagrams) {
  return [request = Request(dialect), datagrams = std::move(datagrams)](int, const std::string& got) {
    // Any other datagram gets no reply, even one that differs only in case or line end.
    return got == request ? datagrams : std::vector<std::string>{};
  };
}
