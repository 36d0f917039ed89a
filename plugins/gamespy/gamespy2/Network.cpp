/*
 * Runs one query and writes its result into the server data. Query clears the last reply's values
 * and opens the update scope. Run connects, clears the tables, sends the request and hands
 * ReplyWait two callbacks, one that resends and one that parses datagrams. Finish then writes
 * either the player summary or, when any error text was set, a down state with emptied tables.
 */
#include "gamespy2/Network.h"

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"
#include "gamespy/QueryScope.h"
#include "gamespy/TableIds.h"
#include "rvnet/ReplyWait.h"

namespace gamespy2 {

namespace {

constexpr char kQuery[] = "\xFE\xFD\x00\x01\x02\x03\x04\xFF\xFF\xFF";
constexpr char kHeader[] = "\x00\x01\x02\x03\x04";

}  // namespace

Network::Network() : m_winsock(rvnet::kQueryInitFailureTitle, kInitFailureText) {}

Network::~Network() = default;

std::string_view Network::GetQuery() const { return {kQuery, sizeof kQuery - 1}; }

std::string_view Network::GetReplyHeader() const { return {kHeader, sizeof kHeader - 1}; }

int Network::Query() {
  // Without settings or data nothing is queried; 0 is returned either way.
  if (!m_settings || !m_data) return 0;
  m_errorText.clear();
  m_serverName.clear();
  m_maxPlayers = 0;

  const std::wstring tip = ReadQueryTarget();

  // Finish runs inside the scope, so its writes fall within the update, and the socket closes when
  // Query returns.
  gamespy::QueryScope scope(*m_data, m_socket);
  // Reset lets a subclass clear its per-query state before parsing starts.
  Reset();
  Run();
  Finish(tip);
  return 0;
}

void Network::Run() {
  m_errorText = m_socket.OpenTo(m_winsock.Started(), m_address, m_port);
  // A non-empty error text marks failure; Finish reports it.
  if (!m_errorText.empty()) return;
  ResetTables();
  if (!SendQuery()) return;
  rvnet::ReplyWait wait;
  wait.timeoutSeconds = m_timeout;
  wait.tickMs = GetWaitTimeout();
  wait.resend = [this] { return SendQuery() == 1; };
  wait.accept = [this](char* datagram, int length) { return ParseReply(datagram, length) == 1; };
  wait.Run(m_socket, m_errorText);
}

void Network::ResetTables() {
  m_data->ResetData(gamespy::kUsersTableId);
  m_data->ResetData(gamespy::kPropertiesTableId);
  if (m_data->HasTable(gamespy::kTeamTableId)) m_data->ResetData(gamespy::kTeamTableId);
}

void Network::Finish(const std::wstring& tip) {
  if (m_errorText.empty()) {
    // Example: 5 players, 16 maximum and name "X" give "5/16 players on X".
    m_data->SetState(m_playerCount);
    m_data->SetStatusText(std::to_wstring(m_playerCount) + L"/" + std::to_wstring(m_maxPlayers) +
                          L" players on " + m_serverName);
  } else {
    m_data->SetStateDown();
    m_data->SetAuxStatus(L"");
    m_data->SetNumUsers(0);
    m_data->SetMaxUsers(0);
    // The teams too: a server that is down shows none.
    ResetTables();
    m_data->SetStatusText(m_errorText);
  }
  m_data->SetTipText(tip);
}

int Network::SendQuery() {
  const std::string_view request = GetQuery();
  // Returns 1 on success, which the resend callback checks for.
  if (m_socket.Send(request.data(), request.size())) return 1;
  m_errorText = L"Socket Error: Couldn't Send";
  return 0;
}

}  // namespace gamespy2
