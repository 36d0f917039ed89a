#include "mail/MailboxCheck.h"

#include "mail/LineAssembler.h"
#include "rvnet/StreamSocket.h"

#include "RVFramework/RVBrackets.h"
#include "RVServices/QFNetUtil.h"
#include "win/text.h"
#include "win/winsock.h"

#include <chrono>

namespace mail {

namespace {

using rvnet::StreamSocket;

constexpr const wchar_t* kNoGreeting = L"Couldn't connect to server.";
constexpr const wchar_t* kLost = L"Lost connection with server.";
constexpr const wchar_t* kBadLogin = L"The user name or password holds a line break or NUL character.";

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

// Runs the dialogue over the connection until it is finished or fails; the
// outcome is in the dialogue.
// The greeting is due by `deadline` (the connect's), every later reply within
// `wait` of its command.
void Converse(StreamSocket& socket, Pop3Dialogue& dialogue, std::chrono::seconds wait,
              StreamSocket::Clock::time_point deadline) {
  LineAssembler lines;
  char buffer[MailboxCheck::kReceiveBuffer];
  while (!dialogue.IsFinished()) {
    std::string line;
    if (lines.Next(line)) {
      dialogue.OnLine(line);
      const std::string command = dialogue.TakeCommand();
      if (command.empty()) continue;
      if (socket.Send(command.data(), command.size(), deadline + wait) != StreamSocket::Result::Ok) {
        dialogue.Fail(win::WideToAnsi(WinsockText(win::WSAGetLastError())));
        return;
      }
      // Each reply has the whole time-out.
      deadline = StreamSocket::Clock::now() + wait;
      continue;
    }
    std::size_t got = 0;
    switch (socket.Receive(buffer, sizeof buffer, got, deadline)) {
      case StreamSocket::Result::Ok:
        lines.Feed(std::string_view(buffer, got));
        break;
      case StreamSocket::Result::Closed:
        // Closing instead of answering QUIT still ends a good check well.
        if (dialogue.State() == MAILBOX_QUIT && !dialogue.Failed()) {
          dialogue.OnLine("+OK");
        } else {
          dialogue.Fail(win::WideToAnsi(kLost));
        }
        return;
      case StreamSocket::Result::TimedOut:
        dialogue.Fail(dialogue.State() == MAILBOX_GREETING ? win::WideToAnsi(kNoGreeting)
                                                           : win::WideToAnsi(WinsockText(win::WSAETIMEDOUT)));
        return;
      case StreamSocket::Result::Failed:
        dialogue.Fail(win::WideToAnsi(WinsockText(win::WSAGetLastError())));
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
    data->SetData(kUsersTable, 0, row, win::AnsiToWide(message.from));
    data->SetData(kUsersTable, 1, row, win::AnsiToWide(message.size));
    data->SetData(kUsersTable, 2, row, win::AnsiToWide(message.subject));
    data->SetData(kUsersTable, 3, row, win::AnsiToWide(message.date));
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
  const auto wait = std::chrono::seconds(target.timeout < 0 ? 0 : target.timeout);
  const auto deadline = StreamSocket::Clock::now() + wait;
  unsigned long address = 0;
  if (QFNetUtil::getServerFromString(target.address.c_str(), address) != RV_OK) {
    const int code = win::WSAGetLastError();
    ReportError(WinsockText(code ? code : win::WSAHOST_NOT_FOUND), account.data);
    return 0;
  }
  StreamSocket socket;
  switch (socket.Connect(address, target.port, deadline)) {
    case StreamSocket::Result::Ok:
      break;
    case StreamSocket::Result::TimedOut:
    case StreamSocket::Result::Closed:
      ReportError(kNoGreeting, account.data);
      return 1;
    case StreamSocket::Result::Failed: {
      const int code = win::WSAGetLastError();
      // Refused or unreachable: the server is not there to greet.
      ReportError(code == win::WSAECONNREFUSED ? std::wstring(kNoGreeting) : WinsockText(code), account.data);
      return code == win::WSAECONNREFUSED ? 1 : 0;
    }
  }
  Pop3Dialogue dialogue;
  dialogue.Begin(std::move(user), std::move(password));
  Converse(socket, dialogue, wait, deadline);
  socket.Close();
  WriteOutcome(dialogue, account.settings, account.data);
  return 1;
}

}  // namespace mail
