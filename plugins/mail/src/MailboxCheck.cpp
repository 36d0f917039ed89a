#include "mail/MailboxCheck.h"

#include "mail/LineAssembler.h"

#include "RVFramework/RVBrackets.h"
#include "RVServices/QFNetUtil.h"
#include "RVServices/QFSecureSocket.h"
#include "win/text.h"
#include "win/winsock.h"

#include <chrono>

namespace mail {

namespace {

using Clock = std::chrono::steady_clock;
using Status = QFSecureSocket::Status;

constexpr const wchar_t* kNoGreeting = L"Couldn't connect to server.";
constexpr const char* kSilentGreeting = "Connected, but the server sent no greeting in time.";
constexpr const wchar_t* kLost = L"Lost connection with server.";
constexpr const wchar_t* kBadLogin = L"The user name or password holds a line break or NUL character.";
constexpr const char* kTlsFailed = "Secure connection failed: ";

std::wstring WinsockText(int code) {
  std::wstring text;
  QFNetUtil::getStringFromWinsockError(code, text);
  return text;
}

struct Target {
  std::wstring address;
  int port = 0;
  int timeout = 0;
  std::wstring name;
};

Target ReadTarget(IRVServerSettings* settings) {
  settings->ReadLock();
  Target target{settings->GetServerAddress(), settings->GetServerPort(), settings->GetTimeout(), {}};
  settings->ReadUnlock();
  return target;
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// What the certificate must name and which further CAs vouch for it.
struct TlsPeer {
  std::string host;
  std::string caFile;
};

// The command whose reply the dialogue awaits in `state`.
const char* AwaitedCommand(MailboxState state) {
  switch (state) {
    case MAILBOX_CAPA: return "CAPA";
    case MAILBOX_STLS: return "STLS";
    case MAILBOX_USER: return "USER";
    case MAILBOX_PASS: return "PASS";
    case MAILBOX_STAT: return "STAT";
    case MAILBOX_LIST: return "LIST";
    case MAILBOX_TOP: return "TOP";
    default: return "QUIT";
  }
}

// Runs the dialogue over the connection until it is finished or fails; the
// outcome is in the dialogue.
// Every reply is due within `wait` of its command (the greeting by
// `deadline`, a time-out after the connect's start), by the clock: a reply
// that keeps streaming bytes ends at its deadline too. The check as a whole
// has no bound of its own, so a large mailbox answered in time is never cut
// short; quitting wakes every wait.
void Converse(QFSecureSocket& socket, Pop3Dialogue& dialogue, const TlsPeer& peer, std::chrono::milliseconds wait,
              Clock::time_point deadline) {
  LineAssembler lines;
  char buffer[MailboxCheck::kReceiveBuffer];
  // False when the check is over.
  const auto send = [&](const std::string& command) {
    if (socket.Send(command, MillisecondsLeft(Clock::now() + wait)) != Status::Ok) {
      dialogue.Fail(win::WideToAnsi(WinsockText(socket.LastError())));
      return false;
    }
    deadline = Clock::now() + wait;
    return true;
  };
  while (!dialogue.IsFinished()) {
    std::string line;
    if (lines.Next(line)) {
      dialogue.OnLine(line);
      if (dialogue.WantsTls()) {
        // Bytes that came in the clear after "+OK" are no reply of the secure session.
        lines.Clear();
        std::string error;
        const Status secured = socket.StartTls(peer.host, peer.caFile, MillisecondsLeft(Clock::now() + wait), error);
        if (secured != Status::Ok) {
          // No QUIT: the connection is in no state to carry one.
          dialogue.Fail(kTlsFailed + error);
          return;
        }
        dialogue.OnSecured();
      }
      const std::string command = dialogue.TakeCommand();
      if (!command.empty() && !send(command)) return;
      continue;
    }
    std::size_t got = 0;
    // Past the deadline with the reply still unfinished, it is late however
    // busily the server sends.
    const int left = MillisecondsLeft(deadline);
    switch (left == 0 ? Status::TimedOut : socket.Receive(buffer, sizeof buffer, got, left)) {
      case Status::Ok:
        lines.Feed(std::string_view(buffer, got));
        break;
      case Status::Closed:
        // Closing instead of answering QUIT still ends a good check well.
        if (dialogue.State() == MAILBOX_QUIT && !dialogue.Failed()) {
          dialogue.OnLine("+OK");
        } else {
          dialogue.Fail(win::WideToAnsi(kLost));
        }
        return;
      case Status::TimedOut:
        // Connected: the server is there and did not answer.
        dialogue.Fail(dialogue.State() == MAILBOX_GREETING
                          ? std::string(kSilentGreeting)
                          : std::string("The server did not answer ") + AwaitedCommand(dialogue.State()) + " in time.");
        return;
      case Status::Aborted:
      case Status::Failed:
        dialogue.Fail(win::WideToAnsi(WinsockText(socket.LastError())));
        return;
    }
  }
}

}  // namespace

void MailboxCheck::ReportError(const std::wstring& text, IRVServerData* data) {
  RVServerUpdate update(data);
  data->ResetData(kUsersTable);
  data->SetAuxStatus(L"");
  data->SetStatusText(text);
  data->SetStateDown();
}

void MailboxCheck::WriteOutcome(const Pop3Dialogue& dialogue, IRVServerSettings* settings, IRVServerData* data) {
  if (dialogue.Failed()) {
    ReportError(win::AnsiToWide(dialogue.Error()), data);
    return;
  }
  RVServerUpdate update(data);
  data->ResetData(kUsersTable);
  int row = 0;
  for (const MailboxRow& message : dialogue.Rows()) {
    data->AddRow(kUsersTable);
    data->SetData(kUsersTable, 0, row, win::Utf8ToWide(message.from));
    data->SetData(kUsersTable, 1, row, win::AnsiToWide(message.size));
    data->SetData(kUsersTable, 2, row, win::Utf8ToWide(message.subject));
    data->SetData(kUsersTable, 3, row, win::Utf8ToWide(message.date));
    ++row;
  }
  data->SetState(dialogue.MessageCount());
  data->SetAuxStatus(win::AnsiToWide(dialogue.MailboxSize()));
  std::wstring status = std::to_wstring(dialogue.MessageCount()) + L" messages";
  data->SetStatusText(status);
  settings->ReadLock();
  status += L" on " + settings->GetUserSetServerName();
  settings->ReadUnlock();
  data->SetTipText(status);
}

int MailboxCheck::CheckMailbox(MailboxAccount& account) {
  const MailboxLogin login = account.GetLogin();
  std::string user = win::WideToAnsi(login.user);
  std::string password = win::WideToAnsi(login.password);
  if (!Pop3Dialogue::IsSafeCredential(user) || !Pop3Dialogue::IsSafeCredential(password)) {
    ReportError(kBadLogin, account.data);
    return 0;
  }
  const Target target = ReadTarget(account.settings);
  const auto wait = std::chrono::milliseconds(1000LL * (target.timeout < 0 ? 0 : target.timeout));
  // The greeting's wait covers the connect.
  const auto deadline = Clock::now() + wait;
  unsigned long address = 0;
  if (QFNetUtil::getServerFromString(target.address.c_str(), address) != RV_OK) {
    const int code = win::WSAGetLastError();
    ReportError(WinsockText(code ? code : win::WSAHOST_NOT_FOUND), account.data);
    return 0;
  }
  if (target.port < 1 || target.port > 65535) {
    ReportError(WinsockText(win::WSAEADDRNOTAVAIL), account.data);
    return 0;
  }
  QFSecureSocket socket;
  if (!socket.Open()) {
    ReportError(WinsockText(socket.LastError()), account.data);
    return 0;
  }
  switch (socket.Connect(address, static_cast<unsigned short>(target.port), MillisecondsLeft(deadline))) {
    case Status::Ok:
      break;
    case Status::TimedOut:
    case Status::Closed:
    case Status::Aborted:
      ReportError(kNoGreeting, account.data);
      return 1;
    case Status::Failed: {
      const int code = socket.LastError();
      // Refused or unreachable: the server is not there to greet.
      ReportError(code == win::WSAECONNREFUSED ? std::wstring(kNoGreeting) : WinsockText(code), account.data);
      return code == win::WSAECONNREFUSED ? 1 : 0;
    }
  }
  Pop3Dialogue dialogue;
  dialogue.Begin(std::move(user), std::move(password), Pop3Tls::IfOffered);
  const TlsPeer peer{win::WideToUtf8(target.address), win::WideToUtf8(account.GetCaFile())};
  Converse(socket, dialogue, peer, wait, deadline);
  socket.Close();
  WriteOutcome(dialogue, account.settings, account.data);
  return 1;
}

}  // namespace mail
