// One mailbox check of a server on the calling thread (the server's ping
// worker): connects to the POP3 server named by the settings, runs the
// dialogue with the account's login and writes the outcome into the
// server's live data, inside an update of its own. Every reply is awaited
// at most the server's time-out by the clock, however busily it streams (the
// greeting's wait covers the connect); the check as a whole is not bounded,
// so a large mailbox answered in time is read whole. A connect that fails is
// "Couldn't connect to server."; a server that connects and sends no
// greeting in time, or leaves a command unanswered, is told as such.
//
// When the server lists STLS in its CAPA reply the connection becomes TLS
// before USER and PASS (QFSecureSocket): the certificate must chain to the
// system's CAs or the account's CA file and name the server's address as
// the user typed it. A failed handshake or certificate ends the check with
// "Secure connection failed: <why>", server down; nothing goes in the clear
// after the server offered STLS. A server without STLS (or without CAPA) is
// checked in the clear.
#pragma once

#include "mail/MailboxAccount.h"
#include "mail/Pop3Dialogue.h"

#include <string>

namespace mail {

class MailboxCheck {
 public:
  static constexpr const wchar_t* kUsersTable = L"UsersTable";
  static constexpr std::size_t kReceiveBuffer = 2000;

  // 0 when the check stopped before a connection could be made (address,
  // socket, connect), else 1, also for a check that ended with an error.
  static int CheckMailbox(MailboxAccount& account);

  // Writes a finished dialogue into the live data: the rows, the message
  // count as state, the size as aux status and "%d messages" (tip: " on "
  // and the server's name); or, after a failure, its error with the server
  // down and the table empty.
  static void WriteOutcome(const Pop3Dialogue& dialogue, IRVServerSettings* settings, IRVServerData* data);
  // Error report: table emptied, aux status "", status text, server down.
  static void ReportError(const std::wstring& text, IRVServerData* data);
};

}  // namespace mail
