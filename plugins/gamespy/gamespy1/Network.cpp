/*
 * Runs one status query against a server and writes its players, rules and status into the host's
 * data tables. Query reads the target and opens a scope. Run then sends the request and waits in a
 * loop until the deadline. ReceiveOne puts packets back in order by number through Hold and
 * Accept, and Finish sets the state and status text. QueryRun holds the per-query state.
 * Subclasses change the request, the first player index and the handling of each key through
 * virtual hooks.
 */
#include "gamespy1/Network.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/RVError.h"
#include "gamespy/QueryScope.h"
#include "gamespy/TableIds.h"
#include "gamespy1/ReplyPacket.h"
#include "win/winsock.h"

namespace gamespy1 {

struct Network::QueryRun {
  std::unique_ptr<ReplyPacket> current = std::make_unique<ReplyPacket>();
  // Packets whose predecessors have not come yet, in arrival order.
  std::vector<std::unique_ptr<ReplyPacket>> held;
  // Set by the first datagram with a valid trailer; from then on, only datagrams with its query id
  // count.
  bool accepted = false;
  int acceptedId = 0;
  // The packet number Accept needs next, starting at 1.
  int expected = 1;
  // The latest parse result; REPLY_UNEVEN_ROWS makes Finish treat the reply as incomplete.
  int lastParse = REPLY_COMPLETE;
  // A datagram beyond the bounds of a reply was dropped.
  bool dropped = false;
  // The reply's last packet (the one with "\final\") came.
  bool finalSeen = false;
  Clock::time_point deadline;
};

Network::Network(PlayerValueMode playerValues)
    : m_parser(playerValues),
      m_winsock(rvnet::kQueryInitFailureTitle, rvnet::kQueryInitFailureText) {}

Network::~Network() = default;

void Network::Refresh() {
  // Without settings, nothing is queried.
  if (!m_settings) return;
  std::wstring hostAndPort;
  m_settings->ReadLock();
  hostAndPort = m_settings->GetServerAddress() + L":" + std::to_wstring(m_settings->GetServerPort());
  m_settings->ReadUnlock();
  Query(hostAndPort.c_str());
}

int Network::Query(const wchar_t* /*serverText*/) {
  if (!m_settings || !m_data) return 0;
  m_errorText.clear();
  QueryRun run;
  // The name and maximum are cleared for each query; the player count is left to the parser and
  // subclasses.
  m_reply.serverName.clear();
  m_reply.maxPlayers = 0;

  const std::wstring tip = ReadQueryTarget();

  gamespy::QueryScope scope(*m_data, m_socket);
  Run(run);
  Finish(run, tip);
  return 0;
}

void Network::Run(QueryRun& run) {
  // OpenTo returns an error text that is empty on success. A failed open returns before the tables
  // are reset, and Finish then clears them as a down server.
  m_errorText = m_socket.OpenTo(m_winsock.Started(), m_address, m_port);
  if (!m_errorText.empty()) return;
  if (m_data->HasTable(gamespy::kUsersTableId)) m_data->ResetData(gamespy::kUsersTableId);
  m_data->ResetData(gamespy::kPropertiesTableId);

  if (!SendQuery()) return;
  // A time-out of 0 (or less) would never end the loop: one second at least.
  run.deadline = Clock::now() + std::chrono::seconds(std::max(m_timeout, 1));
  for (;;) {
    // Each wait is the time left, rounded up to whole milliseconds and capped by GetWaitTimeout.
    // With 2500 ms left and a 100 ms tick, the wait is 100 ms, so the request repeats each tick
    // until a datagram is accepted.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(run.deadline - Clock::now());
    const auto wait = std::clamp<long long>(left.count(), 0, GetWaitTimeout());
    switch (m_socket.Wait(static_cast<int>(wait))) {
      case rvnet::QuerySocket::WaitResult::Failed:
        m_errorText = L"SocketError";
        return;
      case rvnet::QuerySocket::WaitResult::Nothing:
        if (TimedOut(run)) return;
        // The request is repeated until the first datagram is accepted.
        if (!run.accepted && !SendQuery()) return;
        break;
      case rvnet::QuerySocket::WaitResult::Readable:
        if (!ReceiveOne(run)) return;
        break;
    }
    // Also while datagrams keep coming: the time-out bounds the query.
    if (TimedOut(run)) return;
  }
}

bool Network::TimedOut(QueryRun& run) {
  if (Clock::now() < run.deadline) return false;
  // A time-out after a datagram was accepted is no error; Finish judges what arrived.
  if (!run.accepted) m_errorText = L"Timeout";
  return true;
}

bool Network::ReceiveOne(QueryRun& run) {
  ReplyPacket& packet = *run.current;
  packet.Reuse();
  packet.length = m_socket.Receive(packet.Data(), packet.Capacity());
  if (packet.length < 0) {
    // A failed receive doesn't stop the loop. Only WSAECONNABORTED records the server as down.
    if (win::WSAGetLastError() == win::WSAECONNABORTED) m_errorText = L"Server Down";
    return true;
  }
  // A datagram with no valid trailer ends the whole query.
  if (!packet.ParseTrailer()) {
    m_errorText = L"Server returned bad packet";
    return false;
  }
  if (!run.accepted)
    run.acceptedId = packet.queryId;
  else if (packet.queryId != run.acceptedId)
    return true;  // the answer to a repeated request
  run.accepted = true;
  run.finalSeen = run.finalSeen || packet.HasFinal();
  // Any number other than the expected one, earlier or later, goes to Hold.
  if (packet.packetNumber != run.expected)
    Hold(run);
  else
    Accept(run);
  return true;
}

void Network::Hold(QueryRun& run) {
  const int number = run.current->packetNumber;
  // A number outside 1 to kMaxReplyPackets, or a full hold, drops the packet and marks the reply
  // incomplete.
  if (number < 1 || number > kMaxReplyPackets ||
      run.held.size() >= static_cast<std::size_t>(kMaxReplyPackets)) {
    run.dropped = true;
    return;
  }
  run.current->Compact();
  run.held.push_back(std::move(run.current));
  // The held packet keeps its buffer, so the next receive needs a fresh packet.
  run.current = std::make_unique<ReplyPacket>();
}

void Network::Accept(QueryRun& run) {
  for (;;) {
    // Parses the packet, then pulls in held packets while they follow in sequence. For example,
    // with 3 and 2 held, accepting 1 parses 1, 2 and 3 and leaves expected at 4.
    run.lastParse = ParseReply(*run.current);
    ++run.expected;
    auto next = std::find_if(run.held.begin(), run.held.end(), [&](const auto& packet) {
      return packet->packetNumber == run.expected;
    });
    if (next == run.held.end()) return;
    run.current = std::move(*next);
    run.held.erase(next);
  }
}

void Network::Finish(QueryRun& run, const std::wstring& tip) {
  // A reply without its last packet is as incomplete as one with a gap.
  const bool incomplete = run.lastParse == REPLY_UNEVEN_ROWS || !run.held.empty() || run.dropped ||
                          (m_errorText.empty() && !run.finalSeen);
  if (incomplete) {
    // An incomplete reply still shows that the server answered, so the state is up, but the
    // partial results are cleared.
    m_data->SetStateUp();
    ClearResults();
    m_errorText = L"Server did not return complete data";
  } else if (!m_errorText.empty()) {
    // Any other error marks the server down and clears its results.
    m_data->SetStateDown();
    ClearResults();
  }
  // For example, 12 players of 16 on server S give "12/16 players on S"; on an error, the error
  // text is shown instead.
  m_data->SetStatusText(m_errorText.empty() ? std::to_wstring(m_reply.playerCount) + L"/" +
                                                  std::to_wstring(m_reply.maxPlayers) +
                                                  L" players on " + m_reply.serverName
                                            : m_errorText);
  m_data->SetTipText(tip);
}

void Network::ClearResults() {
  m_data->SetAuxStatus(L"");
  m_data->SetNumUsers(0);
  m_data->SetMaxUsers(0);
  if (m_data->HasTable(gamespy::kUsersTableId)) m_data->ResetData(gamespy::kUsersTableId);
  m_data->ResetData(gamespy::kPropertiesTableId);
}

int Network::ParseReply(ReplyPacket& packet) {
  return m_parser.Parse(packet.Text(), packet.packetNumber, *this, *m_data, m_reply);
}

bool Network::HandleKey(const char* /*key*/, const char* /*value*/) { return false; }

// The default request is "\status\"; subclasses override GetQuery.
void Network::GetQuery(std::string& request) { request = "\\status\\"; }

bool Network::UseReportedPlayerCount() { return false; }

int Network::GetFirstPlayerIndex() { return 0; }

int Network::SendQuery() {
  std::string request;
  GetQuery(request);
  // The terminating NUL goes out too.
  if (m_socket.Send(request.c_str(), request.size() + 1)) return 1;
  // A failed send ends the query with this error text and 0.
  m_errorText = L"Socket Error: Couldn't Send";
  return 0;
}

// The wait tick is never shorter than 10 ms.
int Network::GetWaitTimeout() const { return std::max(m_waitTick, 10); }

}  // namespace gamespy1
