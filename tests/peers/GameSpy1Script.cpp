/*
 * Builds GameSpy-1 reply datagrams by adding a queryid trailer to each body and marking the last
 * one final. Pick then reorders or drops datagrams by packet number, so a test can deliver them
 * out of order or with gaps.
 */
#include "peers/GameSpy1Script.h"

std::string GameSpy1Script::StatusRequest() { return std::string("\\status\\", 9); }

std::string GameSpy1Script::Datagram(std::string_view body, int queryId, int packetNumber,
                                     bool final) {
  std::string datagram(body);
  datagram += "\\queryid\\" + std::to_string(queryId) + "." + std::to_string(packetNumber);
  if (final) datagram += "\\final\\";
  return datagram;
}

std::vector<std::string> GameSpy1Script::Reply(const std::vector<std::string>& bodies,
                                               int queryId) {
  std::vector<std::string> datagrams;
  for (std::size_t i = 0; i < bodies.size(); ++i)
    datagrams.push_back(
        Datagram(bodies[i], queryId, static_cast<int>(i + 1), i + 1 == bodies.size()));
  return datagrams;
}

std::vector<std::string> GameSpy1Script::Pick(const std::vector<std::string>& datagrams,
                                              const std::vector<int>& numbers) {
  std::vector<std::string> picked;
  // Numbers count from 1, and at() throws std::out_of_range on 0 or past the end; {3,1} on three
  // datagrams yields the third, then the first.
  for (int n : numbers) picked.push_back(datagrams.at(static_cast<std::size_t>(n - 1)));
  return picked;
}
