// One mailbox check as a POP3 dialogue, without a socket: it takes the
// server's reply lines one by one (whole lines, from a LineAssembler) and
// names the command to send next. Greeting, USER, PASS, STAT, LIST, one
// TOP per listed message, QUIT. The first failure is kept as the check's
// error and the dialogue goes on to QUIT; nothing after it changes the
// outcome.
#pragma once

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
};

class Pop3Dialogue {
 public:
  // Rows kept from a LIST reply at most; the TOP round trips are bounded by them.
  static constexpr std::size_t kMaxRows = 100000;
  // Characters of a reply without a status indicator that the error shows.
  static constexpr std::size_t kUnknownReplyShown = 50;

  // A user name or password that would end its command line early (CR, LF
  // or NUL) and run what follows as a command of its own.
  static bool IsSafeCredential(std::string_view text);

  // Starts a check: the greeting is awaited. The credentials are 8-bit.
  void Begin(std::string user, std::string password);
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

  int MessageCount() const { return m_count; }
  const std::string& MailboxSize() const { return m_size; }
  const std::vector<MailboxRow>& Rows() const { return m_rows; }

 private:
  void OnStatus(std::string_view line);
  void OnSuccess(std::string_view text);
  void OnListLine(std::string_view line);
  void OnTopLine(std::string_view line);
  void ReadStat(std::string_view text);
  void NextTopOrQuit();
  void Quit();

  MailboxState m_state = MAILBOX_IDLE;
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
};

}  // namespace mail
