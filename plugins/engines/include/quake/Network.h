// The Quake-engine status query of one monitored server, in the Quake 3
// dialect: sends "getstatus" over UDP, reads the "statusResponse" reply into
// the server's live data (name, map, counts, a "PropertiesTable" row per
// rule, a "UsersTable" row per player) and writes state, status text and
// tray tip. The dialects of other games override the virtual operations.
//
// One object per server, used by one thread at a time (the server's ping
// worker). Every query ends within its time-out (at least one second), also
// when the server floods it with datagrams.
#pragma once

#include "rvnet/QuerySocket.h"
#include "rvnet/ReplyWait.h"
#include "rvnet/WinsockScope.h"
#include "quake/TextCursor.h"

#include <string>
#include <string_view>

class IRVServerData;
class IRVServerSettings;

namespace quake {

struct PlayerLine;

class Network {
 public:
  static constexpr const wchar_t* kUsersTable = L"UsersTable";
  static constexpr const wchar_t* kPropertiesTable = L"PropertiesTable";
  // The largest datagram read; one byte of the buffer stays free.
  static constexpr int kReceiveSize = rvnet::ReplyWait::kReceiveSize;

  // Neither pointer is owned; both must outlive the object.
  Network(IRVServerSettings* settings, IRVServerData* data, int timeoutSeconds);
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  virtual ~Network();

  // Runs one query; returns when it has ended. The text ("address:port") is
  // not used: address, port and time-out come from the settings. Returns 0;
  // the outcome is in the live data.
  int Query(const wchar_t* hostAndPort);
  // Between queries, on the thread that runs them: the socket kept for the
  // next query (a monitored server's) is closed.
  void CloseKeptSocket() { m_socket.Close(); }

  // The request datagram.
  virtual void GetQuery(std::string& query);
  // The bytes every accepted reply begins with.
  virtual void GetReplyHeader(std::string& header);
  // One server variable; 1 = go on, anything else stops this reply.
  virtual int HandleServerKey(std::string_view key, std::string_view value);
  // One player line at the cursor, which moves past what was read; 1 = go
  // on, anything else stops this reply.
  virtual int HandlePlayerLine(TextCursor& cursor);

  // Sends the request; false with "Socket Error: Couldn't Send".
  bool SendQuery();
  // 0: not a reply to this query (header mismatch), nothing changed.
  // 1: reply taken, even when its parsing stopped early. The live data's
  // update must be open.
  int ParseReply(const char* buffer, int length);

  // What the last query left: empty when it went well.
  const std::wstring& GetErrorText() const { return m_errorText; }
  const std::wstring& GetHostName() const { return m_hostName; }
  int GetMaxClients() const { return m_maxClients; }
  // One wait tick in milliseconds, never below 10.
  int GetWaitTimeout() const { return m_waitMs < 10 ? 10 : m_waitMs; }

 protected:
  // How the rules part of a reply ended.
  enum class RulesEnd { Players, Stop };

  // The rules part of the body, from its start; leaves the cursor on the
  // character that ended the last value when the players follow.
  virtual RulesEnd ParseRules(TextCursor& cursor);
  // A "UsersTable" row with the line's score and ping: its index, or -1 with
  // "Error: Malformed Packet" when the line did not begin with the numbers.
  int AddScoreRow(const PlayerLine& line);
  // The row's filtered name: 1 when the line had one, else 0.
  int SetPlayerName(int row, const PlayerLine& line);
  // Text from the wire into a cell of the working table.
  void SetCell(const std::wstring& table, int column, int row, std::string_view text);
  void SetCell(const std::wstring& table, int column, int row, int number);
  // The table ids as the live data takes them, made once: a text made from
  // kUsersTable for each call cost an allocation per cell of every reply.
  static const std::wstring& UsersTableId();
  static const std::wstring& PropertiesTableId();

  int m_timeout;
  IRVServerSettings* m_settings;
  IRVServerData* m_data;
  std::wstring m_hostName;
  int m_maxClients = 0;
  std::wstring m_errorText;

 private:
  void Run();
  void WaitForReply();
  void Finish(const std::wstring& tipText);
  void ParsePlayers(TextCursor& cursor);

  int m_waitMs = 1000;
  std::string m_replyHeader;
  rvnet::QuerySocket m_socket;
  std::wstring m_address;
  int m_port = 0;
  rvnet::WinsockScope m_winsock;
};

}  // namespace quake
