// The mail sender against real SMTP (aiosmtpd: without and with AUTH PLAIN
// and LOGIN, STARTTLS with a CA of the tests' own) and against a scripted
// server for the shapes and faults real servers do not show: multi-line and
// split replies, an error code and silence at each step, endless replies,
// a second sender while one waits for its server.
#include "email/EmailAccount.h"
#include "email/ToolEmail.h"

#include "RVServices/QFRegTool.h"
#include "peers/ScriptedSmtpPeer.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ErrorEntries.h"
#include "support/RequirePeer.h"
#include "support/SmtpServer.h"
#include "support/TempRegistry.h"
#include "support/TestCa.h"
#include "win/shutdown.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The suite starts the SASL library once. Each test clears the error log and gets its own
// temporary registry, so an account stored in one test is not seen by another.
class ToolEmailTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ToolEmail::initSasl(); }
  void SetUp() override { ClearErrorLog(); }

  static void StoreAccount(int port, bool useAuth, const std::wstring& password = L"rvsecret",
                           const std::wstring& from = L"alerts@ravensight.test") {
    ASSERT_TRUE(EmailAccount::SaveBasic(from, L"admin@ravensight.test", L"127.0.0.1", static_cast<unsigned long>(port)));
    ASSERT_TRUE(EmailAccount::SaveAuth(useAuth, L"rvuser", password));
  }
  // An extra CA file under the account's key. Sends after this trust server certificates that this
  // CA signed.
  static void StoreCaFile(const std::string& file) {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(EmailAccount::kKey), 0);
    reg.AddStr(L"CAFile", std::wstring(file.begin(), file.end()));
    reg.CloseKey();
  }
  // One synchronous send. The timeout is in milliseconds and holds for each step of the dialogue:
  // 1000 shows as "1 seconds" in the errors below.
  static bool Send(const std::wstring& subject, const std::wstring& body, int timeoutMs = 5000) {
    ToolEmail email;
    email.setSubject(subject);
    email.setBody(body);
    email.setTimeout(timeoutMs);
    return email.sendNow();
  }
  // Every logged entry must carry the title "Email Error". The texts come back in the order they
  // were logged.
  static std::vector<std::wstring> ErrorTexts() {
    std::vector<std::wstring> texts;
    for (const ErrorEntry& e : ErrorEntries()) {
      EXPECT_EQ(e.title, L"Email Error");
      texts.push_back(e.text);
    }
    return texts;
  }

  TempRegistry registry;
};

// The moment a Date header names, when it is in the mail format's form
// ("Mon, 14 Dec 2026 19:23:49 +0100").
std::optional<std::time_t> MailDate(const std::string& text) {
  // The form "Mon, 14 Dec 2026 19:23:49 +0100". A single-digit day is allowed. Anything else gives
  // nullopt.
  static const std::regex form(
      R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{1,2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\d{4}) )"
      R"((\d{2}):(\d{2}):(\d{2}) ([+-])(\d{2})(\d{2}))");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return std::nullopt;
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  std::tm t{};
  t.tm_mday = std::stoi(m[2]);
  // Each month name takes three letters, so "Mar" at offset 6 gives 6 / 3 = 2, the zero-based
  // month tm_mon wants.
  t.tm_mon = static_cast<int>(months.find(m[3].str()) / 3);
  t.tm_year = std::stoi(m[4]) - 1900;
  t.tm_hour = std::stoi(m[5]);
  t.tm_min = std::stoi(m[6]);
  t.tm_sec = std::stoi(m[7]);
  // "+0100" gives (1 * 60 + 0) * 60 = 3600 seconds.
  const long offset = (std::stol(m[9]) * 60 + std::stol(m[10])) * 60;
  // timegm reads the fields as UTC. Taking away a positive offset turns local time into UTC:
  // 19:23:49 +0100 becomes 18:23:49 UTC. A "-" offset is added instead.
  return timegm(&t) - (m[8] == "-" ? -offset : offset);
}

// The header lines of the data block, up to the blank line.
std::vector<std::string> HeaderNames(const std::string& data) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t end = data.find("\r\n", at);
    // Stops at the blank line that ends the header block (end == at), or where no CR LF follows.
    if (end == std::string::npos || end == at) break;
    // Each name is the text up to the line's first colon.
    names.push_back(data.substr(at, data.find(':', at) - at));
    at = end + 2;
  }
  return names;
}

TEST_F(ToolEmailTest, WithoutAuthenticationGreetsWithHeloAndDelivers) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  SmtpServer server;
  ASSERT_TRUE(server.Started());
  StoreAccount(server.Port(), false);
  // The body mixes bare LF and bare CR and has lines that start with a dot, including a line that
  // is only ".".
  ASSERT_TRUE(Send(L"Server is down", L"first\nsecond\r.dot\n.\nlast")) << testing::PrintToString(ErrorTexts());
  ASSERT_TRUE(server.WaitForMessages(1, std::chrono::seconds(5)));
  const std::string mail = server.Messages()[0];
  EXPECT_EQ(HeaderOf(mail, "X-Helo"), "[127.0.0.1]");
  EXPECT_EQ(HeaderOf(mail, "X-Mail-From"), "alerts@ravensight.test");
  EXPECT_EQ(HeaderOf(mail, "X-Rcpt-To"), "admin@ravensight.test");
  EXPECT_EQ(HeaderOf(mail, "X-Auth"), "none");
  EXPECT_EQ(HeaderOf(mail, "Subject"), "Server is down");
  EXPECT_EQ(HeaderOf(mail, "From"), "alerts@ravensight.test");
  EXPECT_EQ(HeaderOf(mail, "To"), "admin@ravensight.test");
  // Every line end CR LF; a line "." did not end the data.
  EXPECT_EQ(BodyOf(mail).substr(0, 34), "first\r\nsecond\r\n.dot\r\n.\r\nlast\r\n\r\n");
  EXPECT_TRUE(ErrorTexts().empty());
}

// Clients sort by the date and filters look for it; each mail has its own
// identifier.
TEST_F(ToolEmailTest, EveryMailCarriesItsDateAndAMessageIdOfItsOwn) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  SmtpServer server;
  ASSERT_TRUE(server.Started());
  StoreAccount(server.Port(), false);
  // The Date header has one-second resolution, so both mails must fall between these two readings.
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(Send(L"one", L"b")) << testing::PrintToString(ErrorTexts());
  ASSERT_TRUE(Send(L"two", L"b")) << testing::PrintToString(ErrorTexts());
  const std::time_t after = std::time(nullptr);
  ASSERT_TRUE(server.WaitForMessages(2, std::chrono::seconds(5)));
  std::set<std::string> ids;
  for (const std::string& mail : server.Messages()) {
    const std::optional<std::time_t> when = MailDate(HeaderOf(mail, "Date"));
    ASSERT_TRUE(when) << "Date: " << HeaderOf(mail, "Date");
    EXPECT_GE(*when, before);
    EXPECT_LE(*when, after);
    const std::string id = HeaderOf(mail, "Message-ID");
    // The identifier is hex digits and dots, at the sender's domain.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(<[0-9a-f.]+@ravensight\.test>)"))) << id;
    ids.insert(id);
  }
  // Two mails, two different identifiers.
  EXPECT_EQ(ids.size(), 2u);
}

TEST_F(ToolEmailTest, AuthenticatesWithPlainAndWithLogin) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  for (const char* mechanism : {"PLAIN", "LOGIN"}) {
    SmtpServer::Options options;
    // The server offers only the mechanism under test, so a pass proves that the client speaks it.
    options.excludeMechanisms = {std::string(mechanism) == "PLAIN" ? "LOGIN" : "PLAIN"};
    SmtpServer server(options);
    ASSERT_TRUE(server.Started());
    StoreAccount(server.Port(), true);
    EXPECT_TRUE(Send(L"Ravensight Test Email", L"This test was sent by Ravensight.")) << mechanism;
    ASSERT_TRUE(server.WaitForMessages(1, std::chrono::seconds(5))) << mechanism;
    EXPECT_EQ(HeaderOf(server.Messages()[0], "X-Auth"), std::string(mechanism) + " rvuser");
    // The server has no certificate, so no STARTTLS took place.
    EXPECT_EQ(HeaderOf(server.Messages()[0], "X-Tls"), "no");
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(ToolEmailTest, AWrongPasswordIsTheServersRefusal) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  SmtpServer server;
  ASSERT_TRUE(server.Started());
  StoreAccount(server.Port(), true, L"wrong");
  EXPECT_FALSE(Send(L"s", L"b"));
  ASSERT_EQ(ErrorTexts().size(), 1u);
  // The server's refusal is quoted as it came, and nothing was delivered.
  EXPECT_EQ(ErrorTexts()[0], L"Error -- Server Said: 535 5.7.8 Authentication credentials invalid");
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(ToolEmailTest, StartTlsBeforeTheLoginWhenTheServerOffersIt) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  TestCa ca;
  ASSERT_TRUE(ca.Ok()) << ca.Error();
  SmtpServer::Options options;
  options.certFile = ca.CertFile();
  options.keyFile = ca.KeyFile();
  SmtpServer server(options);
  ASSERT_TRUE(server.Started());
  StoreAccount(server.Port(), true);

  // The tests' CA is no CA of the system: without the extra CA file the
  // certificate is refused and nothing travels, the password least of all.
  EXPECT_FALSE(Send(L"s", L"b"));
  ASSERT_EQ(ErrorTexts().size(), 1u);
  // rfind at 0 tests for a prefix: the text may go on after these words.
  EXPECT_EQ(ErrorTexts()[0].rfind(L"Error -- Secure connection failed: certificate check failed", 0), 0u)
      << testing::PrintToString(ErrorTexts());
  ClearErrorLog();

  StoreCaFile(ca.CaFile());
  EXPECT_TRUE(Send(L"secure", L"over TLS")) << testing::PrintToString(ErrorTexts());
  ASSERT_TRUE(server.WaitForMessages(1, std::chrono::seconds(5)));
  EXPECT_EQ(HeaderOf(server.Messages()[0], "X-Tls"), "yes");
  // The login happened after TLS, with PLAIN.
  EXPECT_EQ(HeaderOf(server.Messages()[0], "X-Auth").substr(0, 6), "PLAIN ");
}

TEST_F(ToolEmailTest, AServerCertificateNoTrustedCaSignedIsRefused) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  TestCa ca;
  ASSERT_TRUE(ca.Ok()) << ca.Error();
  SmtpServer::Options options;
  options.certFile = ca.RogueCertFile();
  options.keyFile = ca.RogueKeyFile();
  SmtpServer server(options);
  ASSERT_TRUE(server.Started());
  StoreAccount(server.Port(), true);
  // Even with the tests' CA stored, a certificate that this CA did not sign fails the check, and
  // no mail arrives.
  StoreCaFile(ca.CaFile());
  EXPECT_FALSE(Send(L"s", L"b"));
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_NE(ErrorTexts()[0].find(L"certificate check failed"), std::wstring::npos);
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(ToolEmailTest, SendThenReportsTheResultWhenTheDialogueHasEnded) {
  RV_REQUIRE_PEER(SmtpServer::Missing());
  SmtpServer server;
  ASSERT_TRUE(server.Started());
  StoreAccount(server.Port(), true);
  std::atomic<int> result{-1};
  {
    ToolEmail email;
    email.setSubject(L"Ravensight Test Email");
    email.setBody(L"This test was sent by Ravensight.");
    // Asynchronous: the callback gets the result once the dialogue has ended.
    email.sendThen([&result](bool sent) { result = sent ? 1 : 0; });
  }  // the send works on its own copy
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (result < 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(server.WaitForMessages(1, std::chrono::seconds(5)));
  // The running count falls to zero once the send's thread is done.
  while (ToolEmail::runningSends() > 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ToolEmail::runningSends(), 0);
}

// --- the scripted server ---------------------------------------------------

TEST_F(ToolEmailTest, RepliesInAnyShapeAreReadWhole) {
  // Replies split in the middle of a line, even inside "250", and multi-line replies. The client
  // has to join the segments until it reads a final line (code followed by a space). Replies are
  // keyed by the command verb. DATA-END is the reply after the data block.
  ScriptedSmtpPeer peer({"220-peer.test ESMTP\r\n", "220-second line\r\n220 ", "ready\r\n"},
                        ScriptedSmtpPeer::Replies({
                            {"EHLO", {"250-peer.test\r\n250-SIZE 1000\r\n25", "0 AUTH PLAIN\r\n"}},
                            {"MAIL", {"25", "0 OK\r\n"}},
                            {"DATA-END", {"250-queued\r\n", "250 as 42\r\n"}},
                        }));
  // The sender is stored with angle brackets here.
  StoreAccount(peer.Port(), true, L"rvsecret", L"<alerts@ravensight.test>");
  EXPECT_TRUE(Send(L"s", L"b")) << testing::PrintToString(ErrorTexts());
  // "250 AUTH ..." as the last line is found; PLAIN goes with its initial
  // response in the AUTH command.
  EXPECT_EQ(peer.Command("AUTH"), "AUTH PLAIN cnZ1c2VyAHJ2dXNlcgBydnNlY3JldA==");
  EXPECT_EQ(peer.Command("EHLO"), "EHLO [127.0.0.1]");
  // Stored with angle brackets, sent as it is; without, they are added.
  EXPECT_EQ(peer.Command("MAIL"), "MAIL FROM:<alerts@ravensight.test>");
  EXPECT_EQ(peer.Command("RCPT"), "RCPT TO:<admin@ravensight.test>");
  EXPECT_EQ(peer.Commands().back(), "QUIT");
}

TEST_F(ToolEmailTest, WithoutAnAuthLineTheMailGoesUnauthenticated) {
  // EHLO offers no AUTH line.
  ScriptedSmtpPeer peer({"220 peer\r\n"}, ScriptedSmtpPeer::Replies({{"EHLO", {"250-peer\r\n250 SIZE 1000\r\n"}}}));
  StoreAccount(peer.Port(), true);
  EXPECT_TRUE(Send(L"s", L"b"));
  // The password is stored, but no AUTH is sent. The mail goes on without a login.
  EXPECT_EQ(peer.Command("AUTH"), "");
  EXPECT_EQ(peer.Command("MAIL"), "MAIL FROM:<alerts@ravensight.test>");
}

// A sender without a domain: the identifier takes the address the greeting
// named.
TEST_F(ToolEmailTest, TheHeaderBlockHasDateFromToSubjectAndMessageId) {
  ScriptedSmtpPeer peer({"220 peer\r\n"}, ScriptedSmtpPeer::Replies());
  // The sender has no domain, so the identifier falls back to the greeting's address.
  StoreAccount(peer.Port(), false, L"rvsecret", L"alerts");
  ASSERT_TRUE(Send(L"s", L"b")) << testing::PrintToString(ErrorTexts());
  std::string data;
  for (const std::string& command : peer.Commands())
    if (command.size() > 5 && command.compare(command.size() - 5, 5, "\r\n.\r\n") == 0) data = command;
  ASSERT_FALSE(data.empty());
  // Exactly these five header lines, in this order.
  EXPECT_EQ(HeaderNames(data), (std::vector<std::string>{"Date", "From", "To", "Subject", "Message-ID"}));
  EXPECT_TRUE(MailDate(HeaderOf(data, "Date"))) << data;
  EXPECT_TRUE(std::regex_match(HeaderOf(data, "Message-ID"), std::regex(R"(<[0-9a-f.]+@\[127\.0\.0\.1\]>)"))) << data;
}

// What the error window says when the mail server cannot be reached names it.
TEST_F(ToolEmailTest, AnUnreachableMailServerIsNamed) {
  const int unused = ScriptedUdpPeer::UnusedPort();  // nothing listens there over TCP either
  struct Case {
    std::wstring address;
    int port;
    std::wstring error;
  } cases[] = {
      {L"", 25, L"Could not find valid server: no mail server name is set."},
      // Not a name a look-up could find (and no query leaves the machine).
      {L"no such host.invalid", 25,
       L"Could not find valid server \"no such host.invalid\": the name could not be looked up."},
      {L"127.0.0.1", unused, L"Could not connect to server 127.0.0.1:" + std::to_wstring(unused) + L"."},
  };
  // Only the basic account is saved for each case. Each case starts with an empty log, so it must
  // yield exactly its own error.
  for (const Case& c : cases) {
    ClearErrorLog();
    ASSERT_TRUE(EmailAccount::SaveBasic(L"alerts@ravensight.test", L"admin@ravensight.test", c.address,
                                        static_cast<unsigned long>(c.port)));
    EXPECT_FALSE(Send(L"s", L"b", 2000));
    EXPECT_EQ(ErrorTexts(), std::vector<std::wstring>{c.error});
  }
}

TEST_F(ToolEmailTest, AnErrorCodeAtEachStepEndsTheSendWithTheServersWords) {
  struct Case {
    std::string verb;
    ScriptedSmtpPeer::Segments reply;
    std::wstring error;
  } cases[] = {
      {"EHLO", {"550-not you\r\n550 go away\r\n"}, L"Error -- Server Said: 550-not you\r\n550 go away"},
      {"AUTH", {"535 5.7.8 bad login\r\n"}, L"Error -- Server Said: 535 5.7.8 bad login"},
      {"MAIL", {"553-sender refused\r\n553 really\r\n"}, L"Error -- Server Said: 553-sender refused"},
      {"RCPT", {"550 no such user\r\n"}, L"Error -- Server Said: 550 no such user"},
      {"DATA", {"451 later\r\n"}, L"Error -- Server Said: 451 later"},
      {"DATA-END", {"552 too big\r\n"}, L"Error -- Server Said: 552 too big"},
      {"QUIT", {"500 what\r\n"}, L"Error -- Server Said: 500 what"},
      {"AUTH", {"334 \r\n"}, L"Error -- Login or password is invalid."},
  };
  for (const Case& c : cases) {
    ClearErrorLog();
    ScriptedSmtpPeer peer({"220 peer\r\n"}, ScriptedSmtpPeer::Replies({{c.verb, c.reply}}));
    StoreAccount(peer.Port(), true);
    EXPECT_FALSE(Send(L"s", L"b")) << c.verb;
    EXPECT_EQ(ErrorTexts(), std::vector<std::wstring>{c.error}) << c.verb;
  }
  ClearErrorLog();
  // The server refuses in its greeting, before any command.
  ScriptedSmtpPeer refusing({"554 no service\r\n"}, ScriptedSmtpPeer::Replies());
  StoreAccount(refusing.Port(), false);
  EXPECT_FALSE(Send(L"s", L"b"));
  EXPECT_EQ(ErrorTexts(), std::vector<std::wstring>{L"Error -- Server Said: 554 no service"});
}

TEST_F(ToolEmailTest, ASilentServerEndsTheSendAtEachStep) {
  for (const char* verb : {"GREETING", "EHLO", "AUTH", "MAIL", "DATA-END", "QUIT"}) {
    ClearErrorLog();
    const bool greeting = std::string(verb) == "GREETING";
    // An empty segment list means no reply at that step. GREETING means the server never greets.
    ScriptedSmtpPeer peer(greeting ? ScriptedSmtpPeer::Segments{} : ScriptedSmtpPeer::Segments{"220 peer\r\n"},
                          ScriptedSmtpPeer::Replies({{verb, {}}}));
    StoreAccount(peer.Port(), true);
    const auto start = Clock::now();
    EXPECT_FALSE(Send(L"s", L"b", 1000)) << verb;
    // The one-second timeout ends the send well before five seconds, at any step.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << verb;
    EXPECT_EQ(ErrorTexts(), std::vector<std::wstring>{L"Error -- Server Said: (no reply within 1 seconds)"}) << verb;
  }
  // Half a reply, then nothing: what came is quoted.
  ClearErrorLog();
  ScriptedSmtpPeer half({"220 peer\r\n"}, ScriptedSmtpPeer::Replies({{"MAIL", {"250-one line\r\n"}}}));
  StoreAccount(half.Port(), false);
  EXPECT_FALSE(Send(L"s", L"b", 1000));
  // The part of the reply that did arrive is quoted before the timeout note.
  EXPECT_EQ(ErrorTexts(), std::vector<std::wstring>{L"Error -- Server Said: 250-one line (no reply within 1 seconds)"});
}

TEST_F(ToolEmailTest, AnEndlessReplyEndsTheSend) {
  std::string flood;
  while (flood.size() < 80 * 1024) flood += "250-" + std::string(70, 'x') + "\r\n";
  ScriptedSmtpPeer peer({"220 peer\r\n"}, ScriptedSmtpPeer::Replies({{"EHLO", {flood}}}));
  StoreAccount(peer.Port(), true);
  EXPECT_FALSE(Send(L"s", L"b"));
  ASSERT_EQ(ErrorTexts().size(), 1u);
  EXPECT_NE(ErrorTexts()[0].find(L"(reply too long)"), std::wstring::npos);
}

TEST_F(ToolEmailTest, ASenderWaitingForItsServerHoldsNoLockOverOthers) {
  // The first server stalls inside the authentication; a second send with
  // authentication goes through meanwhile.
  ScriptedSmtpPeer stalled({"220 slow\r\n"}, ScriptedSmtpPeer::Replies({{"AUTH", {}}}));
  ScriptedSmtpPeer quick({"220 quick\r\n"}, ScriptedSmtpPeer::Replies());
  StoreAccount(stalled.Port(), true);
  ToolEmail first;
  first.setTimeout(4000);
  std::atomic<int> firstResult{-1};
  // The first send runs on its own and is allowed 4 seconds per step.
  first.sendThen([&](bool sent) { firstResult = sent; });
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  // Waits until the first send has sent AUTH, which the stalled server never answers.
  while (stalled.Command("AUTH").empty() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(stalled.Command("AUTH").empty());

  // The account now points at the quick server. The first send is already past reading it, since
  // it has sent AUTH.
  StoreAccount(quick.Port(), true);
  EXPECT_TRUE(Send(L"s", L"b", 2000));
  EXPECT_EQ(firstResult, -1);  // still waiting
  while (firstResult < 0 && Clock::now() < deadline + std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The stalled send fails once its 4-second step runs out.
  EXPECT_EQ(firstResult, 0);
}

}  // namespace

namespace {

TEST_F(ToolEmailTest, ExitStopsRunningSendsBeforeTheLibraryEnds) {
  ScriptedSmtpPeer silent({}, ScriptedSmtpPeer::Replies());
  StoreAccount(silent.Port(), true);
  std::atomic<int> result{-1};
  ToolEmail email;  // the default minute per step
  email.sendThen([&](bool sent) { result = sent; });
  const auto start = Clock::now();
  // Waits up to two seconds for the send to be counted as running.
  while (ToolEmail::runningSends() == 0 && Clock::now() - start < std::chrono::seconds(2))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Ending the library must end the waiting send within five seconds, not after its minute, and
  // report the send as failed.
  ToolEmail::doneSasl();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ToolEmail::runningSends(), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ErrorTexts().size(), 1u);  // at the connect or at the greeting
  // The suite starts the library only once, so it is restarted here for the tests after this one.
  ToolEmail::initSasl();  // for the tests after this one
}

TEST_F(ToolEmailTest, ASendInFlightGivesUpWhenTheProgramQuits) {
  ScriptedSmtpPeer silent({}, ScriptedSmtpPeer::Replies());
  StoreAccount(silent.Port(), true);
  std::atomic<int> result{-1};
  ToolEmail email;  // the default minute per step
  email.sendThen([&](bool sent) { result = sent; });
  // The count already includes this send when sendThen returns.
  ASSERT_EQ(ToolEmail::runningSends(), 1);
  // The program's shutdown request alone ends it; the library stays.
  win::BeginShutdown();
  const auto start = Clock::now();
  while (ToolEmail::runningSends() > 0 && Clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Ends the shutdown state, so the tests that follow can send again.
  win::EndShutdown();
  EXPECT_EQ(ToolEmail::runningSends(), 0);
  // Pumps window messages for up to five seconds, until the callback has set the result.
  win::PumpMessagesUntil([&] { return result != -1; }, std::chrono::seconds(5));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ErrorTexts().size(), 1u);  // at the connect or at the greeting
}

}  // namespace
