// The GameSpy-2 query of one monitored server: one binary request over UDP,
// one reply datagram, read into the server's live data (name, map, counts,
// "UsersTable", "PropertiesTable" and "TeamTable") with state, status text
// and tray tip. The game classes change what keys and cells mean through the
// virtual operations.
//
// Reply layout after the 5-byte header (0x00 and the request id): server
// key/value strings up to an empty key; 0x00 and a player count byte; the
// player field names up to an empty name; the player rows, one string per
// field, up to a NUL where a row would start; that NUL and a team count byte;
// then, by the game's team mode, team field names and rows, or team
// key/value pairs. Every read is bounded by the datagram: a string without
// its NUL ends the parse, and what was read so far stays.
//
// One object per server, used by one thread at a time (the server's ping
// worker). Every query ends within its time-out, at least one second.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gamespy/ServerQuery.h"
#include "rvnet/QuerySocket.h"
#include "rvnet/WinsockScope.h"

namespace rvnet {
class DatagramReader;
}

namespace gamespy2 {

inline constexpr const wchar_t* kInitFailureText =
    L"An instance of Zudazaz Evirede NetworkDlg could not init Winsock. Network functionality will fail.";

// What follows the player rows (GetTeamSectionMode).
enum TeamSection : int {
  kNoTeams = 0,
  kTeamPairs = 1,
  kTeamTable = 2,
};

class Network : public gamespy::ServerQuery {
 public:
  Network();
  ~Network() override;

  void Refresh() override { Query(); }
  // One complete query; address, port and time-out come from the settings.
  // Returns 0.
  int Query();

  // The request datagram (10 bytes) and the header of its reply (5 bytes).
  virtual std::string_view GetQuery() const;
  virtual std::string_view GetReplyHeader() const;
  // One server key; anything but 1 ends the parse of the reply.
  virtual int HandleServerKey(std::string_view key, std::string_view value);
  // One cell of player row `row` (from 0) under the field name of its column.
  virtual int SetPlayerCell(std::string_view field, std::string_view value, int row, int column);
  // At the start of every query, inside its update.
  virtual void Reset() {}
  virtual int GetTeamSectionMode() { return kNoTeams; }
  virtual int SetTeamCell(std::string_view field, std::string_view value, int row, int column);
  // One team pair (kTeamPairs); anything but 1 ends the parse.
  virtual int HandleTeamKey(std::string_view key, std::string_view value);
  virtual int GetTeamColumnCount();

  // Sends the request; 0 with "Socket Error: Couldn't Send".
  int SendQuery();
  // 0: not a reply (too short, or another header), nothing changed; 1: the
  // reply was read. The live data's update must be open.
  int ParseReply(const char* buffer, int length);
  // One wait for data in milliseconds, never below 10.
  int GetWaitTimeout() const { return m_waitTick < 10 ? 10 : m_waitTick; }

  // What the last query left.
  const std::wstring& GetErrorText() const { return m_errorText; }
  const std::wstring& GetServerName() const { return m_serverName; }
  int GetPlayerCount() const { return m_playerCount; }
  int GetMaxPlayers() const { return m_maxPlayers; }

 protected:
  enum class Section { Server, Players, Teams };

  // Adds the pair as the next row of "PropertiesTable".
  void AddPropertyRow(std::string_view key, std::string_view value);

  std::wstring m_serverName;
  // Kept from query to query: a reply without "numplayers" leaves it.
  int m_playerCount = 0;
  int m_maxPlayers = 0;
  std::wstring m_errorText;
  int m_waitTick = 1000;
  // The field names of the section being read.
  std::vector<std::string> m_fieldNames;

 private:
  void Run();
  void Finish(const std::wstring& tip);
  void ResetTables();
  // The readers of the parse; false ends it.
  bool ReadKeyValue(rvnet::DatagramReader& reader, Section section);
  bool ReadFieldNames(rvnet::DatagramReader& reader);
  bool ReadRows(rvnet::DatagramReader& reader, Section section);

  rvnet::QuerySocket m_socket;
  rvnet::WinsockScope m_winsock;
};

}  // namespace gamespy2
