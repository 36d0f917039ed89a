// Datagrams of the Raven Shield query for the scripted UDP peer: the
// request "REPORT" and its NUL, and a report of pairs (0xB6, key, blank,
// value, blank), the last pair followed by a closing 0xB6.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct RavenShieldScript {
  static std::string Request() { return std::string("REPORT", 7); }
  // "rvnshld", one byte, then the pairs.
  static std::string Report(const std::vector<std::pair<std::string, std::string>>& pairs, bool closed = true) {
    std::string out = "rvnshld ";
    for (const auto& [key, value] : pairs) out += "\xB6" + key + " " + value + " ";
    if (closed) out += "\xB6";
    return out;
  }
};
