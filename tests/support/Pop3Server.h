// The real POP3 server (dovecot) on 127.0.0.1 and a free port, in a
// temporary folder: passwd-file logins and maildir mailboxes made by the
// test, stopped at the end. As root it runs its logins as dovenull and the
// mail as user "mail". With a certificate it offers STLS (CAPA lists it).
#pragma once

#include "support/TempDir.h"

#include <string>
#include <sys/types.h>

class Pop3Server {
 public:
  struct Message {
    std::string from;
    std::string subject;
    std::string date;
  };

  Pop3Server();
  ~Pop3Server();
  Pop3Server(const Pop3Server&) = delete;
  Pop3Server& operator=(const Pop3Server&) = delete;

  // Empty when dovecot is there, else what is missing.
  static std::string Missing();

  // Before Start: a login and its mailbox.
  void AddMailbox(const std::string& user, const std::string& password);
  void AddMessage(const std::string& user, const Message& message);
  // Before Start: offer STLS with this certificate (PEM files).
  void UseTls(const std::string& certFile, const std::string& keyFile);
  // Starts dovecot and waits until it greets; false with Error() set.
  bool Start();
  int Port() const { return m_port; }
  const std::string& Error() const { return m_error; }
  // The server's log so far (its login lines say "TLS" for a secured login).
  std::string Log() const;

 private:
  TempDir m_dir{"rvpop3"};
  int m_port = 0;
  pid_t m_pid = -1;
  int m_messages = 0;
  std::string m_certFile;
  std::string m_keyFile;
  std::string m_error;
};
