// Datagrams of GameSpy-1 replies for the scripted UDP peer: bodies of
// "\key\value" pairs with the trailer "\queryid\<id>.<n>", the last packet
// with "\final\".
#pragma once

#include <string>
#include <string_view>
#include <vector>

class GameSpy1Script {
 public:
  // The request a GameSpy-1 client sends: "\status\" and its NUL.
  static std::string StatusRequest();
  // One datagram: the body, the trailer, and "\final\" after it when final.
  static std::string Datagram(std::string_view body, int queryId, int packetNumber, bool final);
  // A reply of bodies.size() datagrams numbered from 1, the last one final.
  static std::vector<std::string> Reply(const std::vector<std::string>& bodies, int queryId);
  // The datagrams with these packet numbers (from 1), in this order.
  static std::vector<std::string> Pick(const std::vector<std::string>& datagrams,
                                       const std::vector<int>& numbers);
};
