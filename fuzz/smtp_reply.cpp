// SMTP replies: the input (after a set-up byte) is everything a mail server
// sends during one message, served from a listener on 127.0.0.1 to the real
// dialogue. Set-up bits: 0 authentication (EHLO, STARTTLS, SASL), 1 a body
// of lines that need dot stuffing. A failed dialogue leaves exactly one
// "Email Error" entry; a message sent leaves none.
//
// What the lane's table says of it: everything a mail server says while an
// alert is sent, served from 127.0.0.1 to the real dialogue (first byte: bit 0
// authentication with EHLO, STARTTLS and SASL, bit 1 a body that needs dot
// stuffing); a failure leaves exactly one "Email Error" entry, a sent message
// none; the reply reader gives the same first reply fed whole or a byte at a
// time (seeds in corpus/smtp/)
#include "RVServices/RVError.h"
#include "email/SaslSession.h"
#include "email/SmtpDialogue.h"
#include "email/SmtpReply.h"

#include "LoopbackServer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

int Entries(const std::wstring& log) {
  int count = 0;
  for (std::size_t at = log.find(L"Email Error"); at != std::wstring::npos; at = log.find(L"Email Error", at + 1))
    ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  static fuzzloop::StreamServer& server = *new fuzzloop::StreamServer;
  static const bool sasl = SaslSession::Initialize();
  (void)sasl;
  const std::uint8_t setup = bytes[0];
  const std::string_view replies(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  EmailJob job;
  job.sendTo = L"admin@example.org";
  job.sendFrom = L"Ravensight <monitor@example.org>";
  job.address = L"127.0.0.1";
  job.port = server.Port();
  job.subject = L"Server down";
  job.body = (setup & 2) ? L".\r\n..lead\rmid\n.\n" : L"The server stopped answering.";
  job.useAuth = setup & 1;
  job.authUser = L"user";
  job.authPass = L"secret";
  job.timeoutMs = 5000;

  RVError::Shutdown();
  server.Offer(replies);
  SmtpDialogue dialogue(job, nullptr);
  const bool sent = dialogue.Run();
  server.WaitServed(1);
  const int errors = Entries(RVError::GetInstance()->GetLog());
  if (errors != (sent ? 0 : 1)) __builtin_trap();

  // The reader alone, fed a byte at a time, finds the same first reply as
  // when fed everything at once.
  SmtpReplyReader whole, bytewise;
  whole.Feed(replies);
  for (std::size_t i = 0; i < replies.size() && bytewise.GetState() == SmtpReplyReader::State::Incomplete; ++i)
    bytewise.Feed(replies.substr(i, 1));
  if (whole.GetState() != bytewise.GetState()) __builtin_trap();
  if (whole.GetState() == SmtpReplyReader::State::Complete && whole.Text() != bytewise.Text()) __builtin_trap();
  if (whole.Text().size() > SmtpReplyReader::kMaxReply) __builtin_trap();
  return 0;
}
