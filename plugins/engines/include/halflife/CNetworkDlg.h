// The UDP query engine of the Half-Life family, speaking the Half-Life
// protocol itself ("info" -> 'C', "players" -> 'D', "rules" -> 'E');
// CSourceNetworkDlg speaks the Source protocol over the same loop.
//
// One object per monitored server. The query runs on the server's ping
// worker and waits there on its own socket, so no other thread (the GUI
// thread least of all) is on the path of a datagram.
//
// Query runs one query: it sends the requests whose replies are missing,
// re-sends them after every idle second, hands each datagram to OnDatagram and
// writes the outcome into the live data, whose update the caller holds open.
// It ends at the latest one second after the time-out (a timeout of 0 gives
// one idle second), also when the server floods it.
#pragma once

#include "halflife/SplitReplies.h"
#include "rvnet/KeptPeer.h"
#include "win/socket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IRVServerData;

namespace halflife {

// A moment as whole seconds and microseconds, from the monotonic clock.
struct QueryTime {
  long long seconds = 0;
  long long microseconds = 0;
};

class CNetworkDlg {
 public:
  static constexpr int kBufferSize = 2000;
  // Any datagram whole: servers with many rules send replies above 2000
  // bytes, larger ones split.
  static constexpr int kDatagramSize = 65536;
  static constexpr const wchar_t* kUsersTable = L"UsersTable";
  static constexpr const wchar_t* kPropertiesTable = L"PropertiesTable";
  // The row under which the info reply gives the game folder (the join
  // looks it up by this name).
  static constexpr const wchar_t* kGameDirRow = L"Game Directory";

  // The server's live data; not owned, it must outlive the engine.
  explicit CNetworkDlg(IRVServerData* data);
  CNetworkDlg(const CNetworkDlg&) = delete;
  CNetworkDlg& operator=(const CNetworkDlg&) = delete;
  // Releases Winsock when Create started it.
  virtual ~CNetworkDlg();

  // Starts Winsock for the engine; false (reported as "Network Init
  // Failure") when it could not be, and every query then fails.
  bool Create();

  // Configuration before each query; each returns 1.
  virtual int SetTimeout(int seconds);
  int SetSecondTimeout(int seconds);
  int SetAddress(const wchar_t* text);
  int SetPort(int port);  // the low 16 bits
  // Whether a query that went well leaves its socket open for the next
  // (a monitored server's), see rvnet::KeptPeer.
  void SetKeepSocket(bool keep) { m_keepSocket = keep; }
  // Between queries, on the thread that runs them: the socket kept for the
  // next query is closed.
  void CloseKeptSocket() { CloseSocket(); }
  // One whole query on the calling thread; the outcome goes to the live data
  // (the caller holds its update open). Returns 1.
  int Query();

  // Protocol operations. Each parse takes one whole datagram and writes
  // nothing unless it accepts the reply.
  virtual void ResetQuery() {}
  virtual void EmptyHook() {}
  virtual void OnDatagram(const char* bytes, int length);
  virtual bool ParseInfo(const char* bytes, int length);
  virtual bool ParsePlayers(const char* bytes, int length);
  virtual bool ParseRules(const char* bytes, int length);
  virtual std::string GetInfoRequest();
  virtual std::string GetPlayersRequest();
  virtual std::string GetRulesRequest();
  // How the server numbers the pieces of a split reply.
  virtual SplitReplies::Form GetSplitForm() const { return SplitReplies::Form::HalfLife; }

  // What the current query has found.
  const std::wstring& GetServerName() const { return m_serverName; }
  const std::wstring& GetMap() const { return m_map; }
  int GetNumPlayers() const { return m_numPlayers; }
  int GetMaxPlayers() const { return m_maxPlayers; }
  int GetInfoRows() const { return m_infoRows; }
  bool InfoReceived() const { return m_infoReceived; }
  bool PlayersReceived() const { return m_playersReceived; }
  bool RulesReceived() const { return m_rulesReceived; }

  // "hh:mm:ss"; hours may take more digits.
  static std::wstring FormatPlayerTime(int seconds);
  static void GetTime(QueryTime& time);
  static long long ElapsedMs(const QueryTime& now, const QueryTime& start);

 protected:
  using Row = std::pair<std::wstring, std::wstring>;

  // The requests of one reply kind each, for SendMissingNow.
  enum RequestKind : unsigned { kSendInfo = 1, kSendPlayers = 2, kSendRules = 4, kSendEvery = 7 };

  // Appends a row of these cells to a working table (a cell past the
  // table's columns is left out); false when the table is full (its bound of
  // rows or text), the cells that did not fit left out.
  bool AddTableRow(const wchar_t* table, const std::vector<std::wstring>& cells);
  // Appends name/value rows to the working "PropertiesTable"; false when
  // the table is full.
  bool AddPropertyRows(const std::vector<Row>& rows);
  // Asks for the missing requests of these kinds to go again as soon as the
  // datagram being handled is done, without waiting for an idle second (a
  // protocol that has just learnt what its requests need). Every missing
  // request goes again after an idle second whatever was asked here.
  void SendMissingNow(unsigned kinds = kSendEvery) { m_sendNow |= kinds; }
  // A query that times out leaves the server's name and tip as they were
  // (otherwise both become "Timeout").
  virtual bool KeepsNameOnTimeout() const { return false; }
  // Every reply kind is in: the wait ends at once.
  bool IsComplete() const { return m_infoReceived && m_playersReceived && m_rulesReceived; }
  // Info and players are in: the query succeeds when the time runs out.
  virtual bool IsEnough() const { return m_infoReceived && m_playersReceived; }

  IRVServerData* m_data;
  std::wstring m_serverName;
  std::wstring m_map;
  int m_numPlayers = 0;
  int m_maxPlayers = 0;
  int m_infoRows = 0;
  bool m_playersReceived = false;
  bool m_rulesReceived = false;
  bool m_infoReceived = false;

 private:
  enum class Outcome { Success, Timeout, Failure };
  enum class Wait { Readable, Idle, Failed };

  // Opens the socket (or uses the kept one), sends and waits; the outcome
  // of the whole exchange.
  Outcome Exchange();
  // Connects the new socket to address:m_port; false with the error set.
  bool Connect(unsigned long address);
  // With the socket connected: sends and waits.
  Outcome Begin();
  Outcome WaitForReplies();
  Outcome Failed();
  // Waits up to `ms` for a datagram (or a pending error) on the socket.
  Wait WaitReadable(long long ms);
  bool SendRequests(unsigned kinds = kSendEvery);
  bool SendRequest(const std::string& request);
  bool ReceiveDatagram();
  // The row of AddTableRow with its cells given one by one (defined beside it).
  template <typename Cell>
  bool AppendRow(const std::wstring& table, int count, Cell cell);
  void WriteOutcome(Outcome outcome);
  void CloseSocket();

  bool m_winsockStarted = false;
  QueryTime m_queryStart;
  int m_timeout = 0;
  int m_secondTimeout = 0;
  std::wstring m_address;
  std::uint16_t m_port = 0;
  win::SOCKET m_socket = win::INVALID_SOCKET;
  rvnet::KeptPeer m_peer;
  bool m_keepSocket = false;
  int m_lastError = 0;  // Winsock code of the failure that ended the query
  unsigned m_sendNow = 0;  // RequestKind bits
  char m_requestBuffer[kBufferSize];
  // Not cleared: only what a receive writes is ever read, so a server's
  // untouched pages cost no memory.
  std::unique_ptr<char[]> m_receiveBuffer{new char[kDatagramSize]};
  SplitReplies m_splits;
  int m_bytesSent = 0;
  int m_requestLength = 0;
  long long m_bytesReceived = 0;  // nothing shows it
};

}  // namespace halflife
