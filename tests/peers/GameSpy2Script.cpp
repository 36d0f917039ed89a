/*
 * Serializes GameSpy-2 datagrams. Request puts the id between FE FD 00 and three FF bytes. Reply
 * writes the struct's fields in wire order, each string ending in a NUL and each list closed by an
 * extra NUL.
 */
#include "peers/GameSpy2Script.h"

namespace {

void AddString(std::string& out, std::string_view text) {
  out += text;
  out += '\0';
}

void AddTable(std::string& out, const std::vector<std::string>& fields,
              const std::vector<std::vector<std::string>>& rows) {
  for (const std::string& field : fields) AddString(out, field);
  // The empty name after the field list closes it; the rows that follow have no end marker of
  // their own.
  out += '\0';
  for (const auto& row : rows)
    for (const std::string& cell : row) AddString(out, cell);
}

}  // namespace

std::string GameSpy2Script::Request(std::string_view id) {
  std::string request("\xFE\xFD\x00", 3);
  request += id;
  request += "\xFF\xFF\xFF";
  return request;
}

std::string GameSpy2Script::Reply() const {
  std::string out(1, '\0');
  out += id;
  for (const auto& [key, value] : server) {
    AddString(out, key);
    AddString(out, value);
  }
  out += '\0';
  out += '\0';
  // The player count is one byte taken from the number of rows.
  out += static_cast<char>(players.size());
  AddTable(out, playerFields, players);
  // With Teams::None the datagram ends after the player rows, with no separator.
  if (teams == Teams::None) return out;
  out += '\0';
  if (teams == Teams::Table) {
    out += static_cast<char>(teamRows.size());
    AddTable(out, teamFields, teamRows);
  } else {
    out += static_cast<char>(teamPairs.size());
    for (const auto& [key, value] : teamPairs) {
      AddString(out, key);
      AddString(out, value);
    }
  }
  return out;
}
