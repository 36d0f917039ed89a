// The GameSpy-1 status query of one monitored server: sends "\status\" over
// UDP, collects the reply datagrams of one query id in packet order, hands
// each to the reply parser, and writes state, status text and tray tip into
// the server's live data. Game classes change it only through the virtual
// operations.
//
// One object per server, used by one thread at a time (the server's ping
// worker). Every query ends within its time-out, at least one second.
#pragma once

#include <chrono>
#include <string>

#include "rvnet/QuerySocket.h"
#include "rvnet/WinsockScope.h"
#include "gamespy/ServerQuery.h"
#include "gamespy1/ReplyHooks.h"
#include "gamespy1/ReplyParser.h"

namespace gamespy1 {

class ReplyPacket;

class Network : public gamespy::ServerQuery, public ReplyHooks {
 public:
  // The most datagrams one reply may have, and so the most held back out of
  // order: a hostile server cannot make a query grow without bound.
  static constexpr int kMaxReplyPackets = 64;

  explicit Network(PlayerValueMode playerValues = PlayerValueMode::ToNextBackslash);
  ~Network() override;

  // The ping step: the server's "address:port" read under the settings'
  // read lock, then Query.
  void Refresh() override;
  // One complete query. The text ("address:port") is not used: address,
  // port and time-out come from the settings. Returns 0.
  int Query(const wchar_t* serverText);

  virtual int ParseReply(ReplyPacket& packet);
  bool HandleKey(const char* key, const char* value) override;
  virtual void GetQuery(std::string& request);
  bool UseReportedPlayerCount() override;
  int GetFirstPlayerIndex() override;

  // Sends the request and its NUL; 0 with "Socket Error: Couldn't Send".
  int SendQuery();
  // One wait for data in milliseconds, never below 10.
  int GetWaitTimeout() const;

  // What the last query left.
  const std::wstring& GetErrorText() const { return m_errorText; }
  const ReplyValues& GetReplyValues() const { return m_reply; }

 protected:
  // Server name, counts and user-column count of the reply.
  ReplyValues m_reply;
  // Non-empty at the end means the query failed.
  std::wstring m_errorText;
  int m_waitTick = 1000;

 private:
  struct QueryRun;
  using Clock = std::chrono::steady_clock;

  // From the socket to the end of the wait loop.
  void Run(QueryRun& run);
  // False when the query must finish at once.
  bool ReceiveOne(QueryRun& run);
  void Hold(QueryRun& run);
  // Parses the current packet and every held one that follows it.
  void Accept(QueryRun& run);
  bool TimedOut(QueryRun& run);
  void Finish(QueryRun& run, const std::wstring& tip);
  void ClearResults();

  ReplyParser m_parser;
  rvnet::QuerySocket m_socket;
  rvnet::WinsockScope m_winsock;
};

}  // namespace gamespy1
