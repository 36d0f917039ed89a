/*
 * Carries one EmailJob's message through an SMTP conversation: connect, read the 220 greeting,
 * then either HELO or, when authentication is on, EHLO with optional STARTTLS and SASL
 * authentication, then MAIL FROM, RCPT TO, DATA with a built header, and QUIT. Each step returns
 * false on the first failure, and each failure after Winsock starts goes through Fail, which
 * records the message with RVError, closes the socket and undoes WSAStartup, so callers simply
 * return. m_reader holds the last reply, which later steps read for its code, first line or full
 * text.
 */
#include "email/SmtpDialogue.h"

#include "RVServices/QFNetUtil.h"
#include "RVServices/RVError.h"
#include "email/MailHeader.h"
#include "email/SaslSession.h"
#include "email/ToolEmail.h"
#include "win/text.h"
#include "win/winsock.h"

#include <ctime>
#include <string_view>

namespace {

constexpr std::size_t kReceiveChunk = 4096;
// A server that keeps asking for more never ends the exchange.
constexpr int kMaxSaslSteps = 16;

// Addresses, subject and body go out in the ANSI code page, while the credentials and the CA file
// path are converted to UTF-8.
std::string Ansi(const std::wstring& text) { return win::WideToAnsi(text); }

std::wstring Wide(std::string_view text) { return win::AnsiToWide(text); }

std::string TrimLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The text of a reply line after its code and separator, without line end.
std::string LineText(const std::string& line) {
  // Drops the three-digit code and its separator: "334 abc\r\n" gives "abc"; a line of four
  // characters or fewer gives an empty text.
  return line.size() > 4 ? TrimLineEnd(line.substr(4)) : std::string();
}

}  // namespace

SmtpDialogue::SmtpDialogue(const EmailJob& job, const std::atomic<bool>* abort) : m_job(job) {
  m_socket.SetAbortFlag(abort);
}

bool SmtpDialogue::Fail(const std::wstring& text) {
  RVError::GetInstance()->SetError(ToolEmail::kErrorTitle, text.c_str());
  m_socket.Close();
  // m_cleanupWinsock is true only between a successful WSAStartup and its cleanup, so Winsock is
  // cleaned up once, whichever step fails.
  if (m_cleanupWinsock) win::WSACleanup();
  m_cleanupWinsock = false;
  return false;
}

bool SmtpDialogue::ServerSaid(bool whole) {
  // whole quotes every line of a multi-line reply; otherwise only its first line is quoted.
  const std::string quoted = TrimLineEnd(whole ? m_reader.Text() : m_reader.FirstLine());
  return Fail(L"Error -- Server Said: " + Wide(quoted));
}

bool SmtpDialogue::SendLine(const std::string& line) {
  const QFSecureSocket::Status sent = m_socket.Send(line, m_job.timeoutMs);
  if (sent == QFSecureSocket::Status::Ok) return true;
  return Fail(std::wstring(L"Error -- Server Said: ") +
              (sent == QFSecureSocket::Status::TimedOut ? L"(the server took nothing more)"
                                                        : L"(the connection was lost)"));
}

bool SmtpDialogue::ReadReply() {
  // Resets the reader for a new reply, then feeds it received chunks until it reports the reply
  // complete or too long.
  m_reader.Next();
  char buffer[kReceiveChunk];
  while (m_reader.GetState() == SmtpReplyReader::State::Incomplete) {
    std::size_t got = 0;
    const QFSecureSocket::Status status = m_socket.Receive(buffer, sizeof buffer, got, m_job.timeoutMs);
    if (status == QFSecureSocket::Status::Ok) {
      m_reader.Feed(std::string_view(buffer, got));
      continue;
    }
    std::wstring why;
    switch (status) {
      case QFSecureSocket::Status::TimedOut:
        // With the default 60000 ms this reads "(no reply within 60 seconds)".
        why = L"(no reply within " + std::to_wstring(m_job.timeoutMs / 1000) + L" seconds)";
        break;
      case QFSecureSocket::Status::Closed:
        why = L"(the server closed the connection)";
        break;
      case QFSecureSocket::Status::Aborted:
        why = L"(the program is closing)";
        break;
      default:
        why = L"(the connection was lost)";
        break;
    }
    // Whatever part of the reply did arrive is quoted before the reason.
    const std::string partial = TrimLineEnd(m_reader.Text());
    return Fail(L"Error -- Server Said: " + (partial.empty() ? why : Wide(partial) + L" " + why));
  }
  if (m_reader.GetState() == SmtpReplyReader::State::TooLong)
    return Fail(L"Error -- Server Said: " + Wide(TrimLineEnd(m_reader.FirstLine())) + L" (reply too long)");
  return true;
}

bool SmtpDialogue::Expect(int code, bool whole) {
  if (!ReadReply()) return false;
  // A matching code returns true; any other goes to ServerSaid, which fails and returns false.
  return m_reader.Code() == code || ServerSaid(whole);
}

bool SmtpDialogue::Command(const std::string& line, int code, bool whole) {
  // When the send fails, no reply is awaited.
  return SendLine(line) && Expect(code, whole);
}

bool SmtpDialogue::Connect(std::string& localAddress) {
  win::WSADATA data{};
  if (win::WSAStartup(win::MAKEWORD(1, 1), &data) != 0) {
    RVError::GetInstance()->SetError(ToolEmail::kErrorTitle, L"Winsock initialization error occured.");
    return false;
  }
  // Set right after start-up so that every later Fail also cleans up Winsock.
  m_cleanupWinsock = true;
  if (!m_socket.Open()) return Fail(L"Socket bind error occured.");
  // The look-up sets no socket error: the message names the server itself.
  if (m_job.address.empty()) return Fail(L"Could not find valid server: no mail server name is set.");
  unsigned long server = 0;
  if (QFNetUtil::getServerFromString(m_job.address.c_str(), server) != RV_OK)
    return Fail(L"Could not find valid server \"" + m_job.address + L"\": the name could not be looked up.");
  if (m_socket.Connect(server, static_cast<unsigned short>(m_job.port), m_job.timeoutMs) != QFSecureSocket::Status::Ok)
    return Fail(L"Could not connect to server " + m_job.address + L":" + std::to_wstring(m_job.port) + L".");
  // The local address becomes the bracketed literal in HELO or EHLO and the Message-ID fallback.
  localAddress = m_socket.LocalAddress();
  if (localAddress.empty()) return Fail(L"Couldn't get Local IP address.");
  return true;
}

bool SmtpDialogue::StartTls(const std::string& greeting) {
  if (!Command("STARTTLS\r\n", 220)) return false;
  std::string error;
  const QFSecureSocket::Status secured =
      m_socket.StartTls(m_address, win::WideToUtf8(m_job.caFile), m_job.timeoutMs, error);
  if (secured != QFSecureSocket::Status::Ok)
    return Fail(L"Error -- Secure connection failed: " + win::Utf8ToWide(error));
  // What the server offered before the upgrade no longer counts.
  return Command(greeting, 250, true);
}

bool SmtpDialogue::Authenticate(const std::string& mechanisms) {
  if (!SaslSession::IsReady()) return Fail(L"Error -- SASL did not load correctly, authentication failed.");
  // The session lives only for this call, so its destructor wipes the password copies on every
  // return path.
  SaslSession session(win::WideToUtf8(m_job.authUser), win::WideToUtf8(m_job.authPass));
  if (session.Create(m_address) != SASL_OK) return Fail(L"Error -- SASL authentication system new client failed.");
  std::string mechanism, initial;
  bool hasInitial = false;
  const int started = session.Start(mechanisms, mechanism, initial, hasInitial);
  switch (started) {
    case SASL_OK:
    case SASL_CONTINUE:
      return AuthExchange(session, started, mechanism, initial, hasInitial);
    case SASL_NOMECH:
      return Fail(L"Error -- Do not understand the authentication mechanism requested by the server.");
    case SASL_INTERACT:
      return Fail(L"Error -- SASL authentication failed required unsupported interaction.");
    default:
      return Fail(L"Error -- SASL authentication failed.");
  }
}

bool SmtpDialogue::AuthExchange(SaslSession& session, int startResult, const std::string& mechanism,
                                const std::string& initial, bool hasInitial) {
  std::string line = "AUTH " + mechanism;
  if (hasInitial) {
    std::string encoded;
    if (!SaslSession::Encode64(initial, encoded)) return Fail(L"Error -- Buffer not big enough for Base 64 conversion.");
    // An empty initial response is sent as "=", which SMTP AUTH uses to tell it apart from no
    // initial response at all.
    line += " " + (encoded.empty() ? std::string("=") : encoded);
  }
  if (!SendLine(line + "\r\n") || !ReadReply()) return false;
  int result = startResult;
  // 334 carries a challenge and 235 ends the exchange; any other code is quoted as the server's
  // error. With the limit at 16, the server may send 16 challenges, and a 17th 334 fails.
  for (int step = 0; m_reader.Code() != 235; ++step) {
    if (m_reader.Code() != 334) return ServerSaid(false);
    if (step == kMaxSaslSteps) return Fail(L"Error -- Login or password is invalid.");
    std::string challenge;
    if (!SaslSession::Decode64(LineText(m_reader.FirstLine()), challenge)) return ServerSaid(false);
    std::string response;
    result = session.Step(challenge, response);
    if (result == SASL_INTERACT) return Fail(L"Error -- SASL authentication failed required unsupported interaction.");
    if (result != SASL_OK && result != SASL_CONTINUE) return Fail(L"Error -- Login or password is invalid.");
    std::string encoded;
    if (!SaslSession::Encode64(response, encoded)) return Fail(L"Error -- Buffer not big enough for Base 64 conversion.");
    if (!SendLine(encoded + "\r\n") || !ReadReply()) return false;
  }
  return true;
}

bool SmtpDialogue::Run() {
  // Set first because StartTls and Authenticate both read m_address.
  m_address = Ansi(m_job.address);
  std::string local;
  if (!Connect(local)) return false;
  if (!Expect(220)) return false;
  const std::string literal = "[" + local + "]";
  if (!m_job.useAuth) {
    if (!Command("HELO " + literal + "\r\n", 250)) return false;
  } else {
    const std::string ehlo = "EHLO " + literal + "\r\n";
    if (!Command(ehlo, 250, true)) return false;
    // StartTls leaves the reply to the repeated EHLO in m_reader, so the AUTH search below reads
    // the capabilities offered over the secure connection; without STARTTLS in the list the
    // conversation stays unencrypted.
    if (smtp::FindKeyword(m_reader.Text(), "STARTTLS") && !StartTls(ehlo)) return false;
    std::string mechanisms;
    if (smtp::FindKeyword(m_reader.Text(), "AUTH", &mechanisms) && !Authenticate(mechanisms)) return false;
  }
  const std::string from = Ansi(m_job.sendFrom);
  const std::string to = Ansi(m_job.sendTo);
  if (!Command("MAIL FROM:" + smtp::EnvelopeAddress(from) + "\r\n", 250)) return false;
  if (!Command("RCPT TO:" + smtp::EnvelopeAddress(to) + "\r\n", 250)) return false;
  if (!Command("DATA\r\n", 354)) return false;
  std::string header = "Date: " + MailHeader::DateNow() + "\r\n";
  header += "From: " + from + "\r\n" + "To: " + to + "\r\n" + "Subject: " + Ansi(m_job.subject) + "\r\n";
  header += "Message-ID: " + MailHeader::MessageId(std::time(nullptr), from, literal) + "\r\n";
  const std::string body = smtp::StuffDots(smtp::FixLineEnds(Ansi(m_job.body) + "\r\n"));
  // Header, blank line, body and the terminating "." line go out as one send, and only the 250
  // after the terminator counts as the mail being accepted.
  if (!Command(smtp::FixLineEnds(header) + "\r\n" + body + "\r\n.\r\n", 250)) return false;
  if (!Command("QUIT\r\n", 221)) return false;
  // The mail was accepted by now, so a failed close only records an error and the run still
  // succeeds.
  if (!m_socket.Close())
    RVError::GetInstance()->SetError(ToolEmail::kErrorTitle, L"Socket closed Incorrectly.");
  win::WSACleanup();
  // Cleared so a later Fail on this object cannot clean up Winsock a second time.
  m_cleanupWinsock = false;
  return true;
}
