// One mailbox check as a POP3 dialogue, without a socket: it takes the
// server's reply lines one by one (whole lines, from a LineAssembler) and
// names the command to send next. Greeting, CAPA (and STLS when offered),
// USER, PASS, STAT, LIST, one TOP per listed message, QUIT. The first
// failure is kept as the check's error and the dialogue goes on to QUIT;
// nothing after it changes the outcome.
//
// TLS: a server whose CAPA lists STLS gets STLS before the login; once it
// agrees, WantsTls() says so and the caller does the handshake, then calls
// OnSecured() (USER follows) or Fail(). A server that refuses CAPA or does
// not list STLS is checked in the clear as before; one that lists STLS and
// then refuses it fails: the login never goes in the clear to a server that
// claimed TLS.
#pragma once

#include "RVServices/RVTable.h"
#include "mail/MailHeaders.h"

#include <string>
#include <string_view>
#include <vector>

namespace mail {

enum MailboxState {
  MAILBOX_IDLE = 0,
  MAILBOX_GREETING = 1,
  MAILBOX_USER = 2,
  MAILBOX_PASS = 3,
  MAILBOX_STAT = 4,
  MAILBOX_LIST = 5,
  MAILBOX_TOP = 6,
  MAILBOX_QUIT = 7,
  MAILBOX_CAPA = 8,
  MAILBOX_STLS = 9,
};

enum class Pop3Tls {
  IfOffered,  // ask CAPA, upgrade with STLS when it is listed
  Never,      // log in right after the greeting
};

class Pop3Dialogue {
 public:
  // Rows kept from a LIST reply at most, as many as the mailbox table takes;
  // the TOP round trips are bounded by them.
  static constexpr std::size_t kMaxRows = RVTable::kMaxRows;
  // Characters of a reply without a status indicator that the error shows.
  static constexpr std::size_t kUnknownReplyShown = 50;

  // A user name or password that would end its command line early (CR, LF
  // or NUL) and run what follows as a command of its own.
  static bool IsSafeCredential(std::string_view text);

  // Starts a check: the greeting is awaited. The credentials are 8-bit.
  void Begin(std::string user, std::string password, Pop3Tls tls);
  // One reply line, without its CR LF.
  void OnLine(std::string_view line);
  // The command to send now (CR LF included), empty when none; taken once.
  std::string TakeCommand();

  MailboxState State() const { return m_state; }
  // The QUIT reply came (or the check failed and quit): nothing more to await.
  bool IsFinished() const { return m_state == MAILBOX_IDLE; }
  bool Failed() const { return m_failed; }
  const std::string& Error() const { return m_error; }
  // Ends the check with an error from outside (connection lost, time-out).
  void Fail(std::string text);

  // The server agreed to STLS: the handshake is due before anything else
  // is sent, and whatever it sent in the clear after its "+OK" is dropped.
  bool WantsTls() const { return m_wantsTls; }
  // The connection is now TLS: the login goes on.
  void OnSecured();
  bool IsSecured() const { return m_secured; }

  int MessageCount() const { return m_count; }
  const std::string& MailboxSize() const { return m_size; }
  const std::vector<MailboxRow>& Rows() const { return m_rows; }

 private:
  void OnStatus(std::string_view line);
  void OnSuccess(std::string_view text);
  void OnCapaLine(std::string_view line);
  void Login();
  void OnListLine(std::string_view line);
  void OnTopLine(std::string_view line);
  void ReadStat(std::string_view text);
  void NextTopOrQuit();
  void Quit();

  MailboxState m_state = MAILBOX_IDLE;
  Pop3Tls m_tls = Pop3Tls::IfOffered;
  bool m_stlsOffered = false;
  bool m_wantsTls = false;
  bool m_secured = false;
  // The next line is a status line; otherwise a multi-line body is being read.
  bool m_expectStatus = true;
  std::string m_user;
  std::string m_password;
  std::string m_command;
  bool m_failed = false;
  std::string m_error;
  int m_count = 0;
  std::string m_size;
  std::vector<MailboxRow> m_rows;
  std::size_t m_currentRow = 0;
  HeaderReader m_headers;
};

}  // namespace mail
