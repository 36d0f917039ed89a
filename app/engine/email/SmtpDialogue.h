// The SMTP dialogue of one message: greeting, HELO (or EHLO, STARTTLS when
// offered, and SASL authentication when the account asks for it), MAIL
// FROM, RCPT TO, DATA, QUIT. Every failure is one "Email Error" entry in the
// error window and ends the dialogue; every step has a time-out.
//
// It runs over QFSecureSocket (services). The greeting's argument is the
// address literal of the connected socket ("[127.0.0.1]"); envelope addresses
// get angle brackets unless they have them; replies are read whole
// (SmtpReplyReader, 64 KB at most), and AUTH and STARTTLS are found in any line
// of the EHLO reply. With UseAuth and a server offering STARTTLS the connection
// is upgraded (certificate checked) before AUTH, and EHLO is sent again.
#pragma once

#include "RVServices/QFSecureSocket.h"
#include "email/EmailJob.h"
#include "email/SmtpReply.h"

#include <atomic>
#include <string>

class SmtpDialogue {
 public:
  // abort, when set, ends the dialogue at its next wait (shutdown).
  SmtpDialogue(const EmailJob& job, const std::atomic<bool>* abort);
  SmtpDialogue(const SmtpDialogue&) = delete;
  SmtpDialogue& operator=(const SmtpDialogue&) = delete;

  // True when the message was accepted and QUIT answered.
  bool Run();

 private:
  bool Connect(std::string& localAddress);
  bool Authenticate(const std::string& mechanisms);
  bool AuthExchange(class SaslSession& session, int startResult, const std::string& mechanism,
                    const std::string& initial, bool hasInitial);
  bool StartTls(const std::string& greeting);
  bool SendLine(const std::string& line);
  // Reads one whole reply; false (reported) when none came.
  bool ReadReply();
  // ReadReply and check its code; `whole` quotes the whole reply on error.
  bool Expect(int code, bool whole = false);
  bool Command(const std::string& line, int code, bool whole = false);
  // Reports the text, closes the socket; always false.
  bool Fail(const std::wstring& text);
  bool ServerSaid(bool whole);

  const EmailJob& m_job;
  QFSecureSocket m_socket;
  SmtpReplyReader m_reader;
  std::string m_address;
  bool m_cleanupWinsock = false;
};
