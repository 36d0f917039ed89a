// Sends one plain-text e-mail over SMTP through the account the user set up
// (EmailAccount, settings key "Email"), with SASL authentication when the account asks
// for it and STARTTLS whenever the server offers it then. Failures go to
// the error window under "Email Error".
//
// Use: construct (reads the account), set subject and body (and, for a
// report to someone else, the recipient), then one of
//   sendAsync()       on a thread of its own, result not reported back;
//   sendThen(done)    on a thread of its own; `done(sent)` runs on the GUI
//                     thread when the dialogue has ended (how a window sends:
//                     the GUI never waits for the network);
//   sendNow()         on the calling thread, blocking: never on the GUI thread.
// The object may be destroyed at once after sendAsync/sendThen: the send
// works on its own copy. `done` must guard the lifetime of what it touches
// (a QPointer to the window, say).
//
// Every step has a time-out (connect, each command, each reply: 60 s by
// default). doneSasl, at program exit, stops running sends at their next
// wait and waits for them before the SASL library goes.
//
// Failures are one "Email Error" entry each: a time-out or a closed connection
// is "Error -- Server Said: " and what came, or "(no reply within N seconds)" /
// "(the server closed the connection)" when nothing came; a mail server name
// that is empty or cannot be looked up, and a connect that fails, name the
// server: its name, and its port. Each mail's header carries Date (at the local
// offset) and Message-ID (MailHeader) besides From, To and Subject. doneSasl
// stops running sends at their next wait (100 ms).
#pragma once

#include "email/EmailJob.h"

#include <functional>
#include <string>

class ToolEmail {
 public:
  static constexpr const wchar_t* kErrorTitle = L"Email Error";
  static constexpr int kDefaultTimeoutMs = 60000;

  using Completion = std::function<void(bool sent)>;

  ToolEmail();
  virtual ~ToolEmail();
  ToolEmail(const ToolEmail&) = delete;
  ToolEmail& operator=(const ToolEmail&) = delete;

  // (Re)reads the account from the settings.
  void load();
  void setSendTo(const std::wstring& to) { m_job.sendTo = to; }
  void setSubject(const std::wstring& subject) { m_job.subject = subject; }
  void setBody(const std::wstring& body) { m_job.body = body; }
  // Time-out of each step, in milliseconds.
  void setTimeout(int ms) { m_job.timeoutMs = ms; }
  const EmailJob& job() const { return m_job; }

  // background: on a new thread, true at once; else the dialogue's result.
  bool send(bool background);
  bool sendAsync() { return send(true); }
  bool sendNow() { return send(false); }
  void sendThen(Completion done);

  // Start-up, once before any send: the SASL client library with the
  // system's mechanisms. Always true.
  static bool initSasl();
  // Exit: running sends are stopped and waited for, then the library ends.
  static void doneSasl();
  // Sends running on their own threads now.
  static int runningSends();

 private:
  static bool runJob(const EmailJob& job);
  static void startThread(EmailJob job, Completion done);

  EmailJob m_job;
};
