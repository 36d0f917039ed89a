/*
 * Runs one status query. It reads the address, port and time-out from the settings under their
 * read lock, opens the socket, sends the fixed getstatus datagram and waits until the parser
 * accepts a reply. It then writes the outcome to the server data between BeginUpdate and
 * EndUpdate. An empty m_errorText means success; any step that sets it makes Finish report the
 * server as down.
 */
#include "quake/Network.h"

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/RVError.h"
#include "RVServices/RVReportScope.h"
#include "rvnet/ReplyWait.h"
#include "win/text.h"

namespace quake {

Network::Network(IRVServerSettings* settings, IRVServerData* data, int timeoutSeconds)
    : m_timeout(timeoutSeconds), m_settings(settings), m_data(data),
      m_winsock(rvnet::kQueryInitFailureTitle, rvnet::kQueryInitFailureText) {}

Network::~Network() = default;

int Network::Query(const wchar_t* /*hostAndPort*/) {
  // Returns 0 both here and after a full query, so the return value says nothing about the
  // outcome.
  if (!m_settings || !m_data) return 0;
  // The query's reports go at its end, each cause once.
  RVReportScope reports;
  m_errorText.clear();
  m_hostName.clear();
  m_maxClients = 0;

  // The time-out read here replaces the one passed to the constructor, and all four values come
  // from one locked read.
  m_settings->ReadLock();
  m_port = m_settings->GetServerPort();
  m_address = m_settings->GetServerAddress();
  m_timeout = m_settings->GetTimeout();
  const std::wstring tipText = m_settings->GetUserSetServerName();
  m_settings->ReadUnlock();

  m_data->BeginUpdate();
  Run();
  Finish(tipText);
  m_data->EndUpdate();
  // A monitored server's next query comes soon: its socket stays.
  m_socket.EndQuery(m_errorText.empty() && m_settings->IsMonitoring());
  return 0;
}

void Network::Run() {
  // OpenTo reports failure as error text; an empty string means the socket is open.
  m_errorText = m_socket.OpenTo(m_winsock.Started(), m_address, m_port);
  if (!m_errorText.empty()) return;
  // Both tables are cleared only once the socket is open and before the request goes, so rows from
  // a previous query never mix with this reply.
  m_data->ResetData(UsersTableId());
  m_data->ResetData(PropertiesTableId());
  if (!SendQuery()) return;
  WaitForReply();
}

void Network::WaitForReply() {
  rvnet::ReplyWait wait;
  wait.timeoutSeconds = m_timeout;
  wait.tickMs = GetWaitTimeout();
  // An idle tick re-sends the request; a datagram ends the wait only when ParseReply returns 1.
  wait.resend = [this] { return SendQuery(); };
  wait.accept = [this](char* datagram, int length) { return ParseReply(datagram, length) == 1; };
  wait.Run(m_socket, m_errorText);
}

void Network::Finish(const std::wstring& tipText) {
  std::wstring status;
  if (!m_errorText.empty()) {
    m_data->SetStateDown();
    m_data->SetAuxStatus(L"");
    m_data->SetNumUsers(0);
    m_data->SetMaxUsers(0);
    m_data->ResetData(UsersTableId());
    m_data->ResetData(PropertiesTableId());
    status = m_errorText;
  } else {
    // The player count shown is the number of rows the parser added, not a count taken from the
    // reply.
    const int users = m_data->GetWorkingNumRows(UsersTableId());
    m_data->SetState(users);
    status = win::IntToWide(users) + L"/" + win::IntToWide(m_maxClients) + L" players on " +
             m_hostName;
  }
  m_data->SetStatusText(status);
  // The tip is the user-set name read under the lock, on success and on failure alike.
  m_data->SetTipText(tipText);
}

bool Network::SendQuery() {
  std::string query;
  GetQuery(query);
  if (m_socket.Send(query.data(), query.size())) return true;
  // Setting the text here both stops Run and makes Finish report the server as down.
  m_errorText = L"Socket Error: Couldn't Send";
  return false;
}

const std::wstring& Network::UsersTableId() {
  // A function-local static is built once on first use, and C++11 makes that initialisation
  // thread-safe.
  static const std::wstring id(kUsersTable);
  return id;
}

const std::wstring& Network::PropertiesTableId() {
  static const std::wstring id(kPropertiesTable);
  return id;
}

// The explicit length of 14 (four 0xFF bytes plus "getstatus\n") keeps every byte in the string.
void Network::GetQuery(std::string& query) { query = std::string("\xFF\xFF\xFF\xFFgetstatus\n", 14); }

void Network::GetReplyHeader(std::string& header) {
  header = std::string("\xFF\xFF\xFF\xFFstatusResponse\n", 19);
}

}  // namespace quake
