// The mailbox check against the real POP3 server (dovecot, also with STLS
// and a certificate of the tests' own CA) and against a scripted one for
// what dovecot never does.
#include "mail/MailboxCheck.h"

#include "peers/ScriptedTcpPeer.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/Pop3Server.h"
#include "support/RequirePeer.h"
#include "support/TestCa.h"

#include "RVHostApi/RVServerState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using mail::MailboxAccount;
using mail::MailboxCheck;

namespace {

// A server's settings and live data with the mailbox table, and its account.
struct Mailbox {
  FakeServerSettings settings;
  FakeServerData data;
  MailboxAccount account{&settings, &data};

  Mailbox(int port, const std::wstring& user, const std::wstring& password, int timeout = 3) {
    settings.port = port;
    settings.timeout = timeout;
    settings.userSetName = L"My mail";
    data.DefineTable(MailboxCheck::kUsersTable, {L"From", L"Size", L"Subject", L"Date"});
    account.SetLogin({user, password, false});
  }
  int Check() {
    data.BeginUpdate();
    const int result = MailboxCheck::CheckMailbox(account);
    data.EndUpdate();
    return result;
  }
};

Pop3Server::Message Note(int i) {
  return {"\"Ann Lee\" <ann@example.org>", "Note " + std::to_string(i), "Mon, 14 Dec 2026 10:0" + std::to_string(i) + ":00 +0000"};
}

// A well-behaved server: login, STAT of `stat`, a LIST of `list`, one TOP answer for all.
ScriptedTcpPeer::Script Mailbox2(std::vector<std::string> greeting, std::string stat, std::string list,
                                 std::vector<std::string> top) {
  return [=](const std::string& command) -> std::vector<std::string> {
    if (command.empty()) return greeting;
    if (command.rfind("USER", 0) == 0 || command.rfind("PASS", 0) == 0) return {"+OK\r\n"};
    if (command == "STAT") return {stat};
    if (command == "LIST") return {list};
    if (command.rfind("TOP", 0) == 0) return top;
    if (command == "QUIT") return {"+OK bye\r\n", ScriptedTcpPeer::kClose};
    return {"-ERR unknown\r\n"};
  };
}

// An empty mailbox behind `capa` (the CAPA reply) and `stls` (the STLS reply).
ScriptedTcpPeer::Script WithCapa(std::vector<std::string> capa, std::vector<std::string> stls) {
  const auto mailbox = Mailbox2({"+OK\r\n"}, "+OK 0 0\r\n", "", {});
  return [=](const std::string& command) -> std::vector<std::string> {
    if (command == "CAPA") return capa;
    if (command == "STLS") return stls;
    // A handshake the peer does not answer reads here as lines of bytes.
    for (char c : command)
      if (c < ' ' || c > '~') return {};
    return mailbox(command);
  };
}

std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

bool SentTheLogin(const ScriptedTcpPeer& peer) {
  for (const std::string& c : peer.Commands())
    if (c.rfind("USER", 0) == 0 || c.rfind("PASS", 0) == 0) return true;
  return false;
}

}  // namespace

TEST(MailboxCheckDovecot, ThreeMessagesAWrongPasswordAndAnEmptyMailbox) {
  RV_REQUIRE_PEER(Pop3Server::Missing());
  Pop3Server server;
  server.AddMailbox("al", "secret");
  server.AddMailbox("empty", "secret");
  for (int i = 1; i <= 3; ++i) server.AddMessage("al", Note(i));
  ASSERT_TRUE(server.Start()) << server.Error();

  Mailbox full(server.Port(), L"al", L"secret");
  EXPECT_EQ(full.Check(), 1);
  EXPECT_EQ(full.data.GetStatusText(), L"3 messages");
  EXPECT_EQ(full.data.GetTipText(), L"3 messages on My mail");
  EXPECT_EQ(full.data.GetState(), 3);
  const auto rows = full.data.Rows(MailboxCheck::kUsersTable);
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i][0], L"Ann Lee");
    EXPECT_EQ(rows[i][2], L"Note " + std::to_wstring(i + 1));
    EXPECT_EQ(rows[i][3], L"Mon, 14 Dec 2026 10:0" + std::to_wstring(i + 1) + L":00 +0000");
  }
  // The size the server gave, as it gave it, is the sum of the listed sizes.
  int sum = 0;
  for (const auto& row : rows) sum += std::stoi(row[1]);
  EXPECT_EQ(full.data.GetAuxStatus(), std::to_wstring(sum));

  Mailbox empty(server.Port(), L"empty", L"secret");
  empty.Check();
  EXPECT_EQ(empty.data.GetState(), 0);
  EXPECT_EQ(empty.data.GetAuxStatus(), L"0");
  EXPECT_EQ(empty.data.GetStatusText(), L"0 messages");
  EXPECT_TRUE(empty.data.Rows(MailboxCheck::kUsersTable).empty());

  // Last: the server holds back answers to this address after a failed login.
  Mailbox wrong(server.Port(), L"al", L"wrong");
  wrong.Check();
  EXPECT_EQ(wrong.data.GetState(), RV_STATE_DOWN);
  EXPECT_EQ(wrong.data.GetStatusText(), L"[AUTH] Authentication failed.");
  EXPECT_TRUE(wrong.data.Rows(MailboxCheck::kUsersTable).empty());
  EXPECT_EQ(wrong.data.GetAuxStatus(), L"");
}

TEST(MailboxCheckDovecot, EncodedAndFoldedFromAndSubjectAreShownDecoded) {
  RV_REQUIRE_PEER(Pop3Server::Missing());
  Pop3Server server;
  server.AddMailbox("al", "secret");
  const std::string date = "Mon, 14 Dec 2026 10:00:00 +0000";
  server.AddMessage("al", {"=?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <j@example.invalid>",
                           "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen?=", date});
  // Folded over two lines, in two charsets.
  server.AddMessage("al", {"\"=?ISO-8859-1?Q?J=F6rg?=\" <jorg@example.org>",
                           "=?KOI8-R?B?8NLJ18XU?=\r\n =?UTF-8?Q?_aus_M=C3=BCnchen?=", date});
  server.AddMessage("al", {"Ann Lee <ann@example.org>", "=?x-unknown?Q?as_it_stands?= and more", date});
  ASSERT_TRUE(server.Start()) << server.Error();

  Mailbox box(server.Port(), L"al", L"secret");
  EXPECT_EQ(box.Check(), 1);
  EXPECT_EQ(box.data.GetStatusText(), L"3 messages");
  const auto rows = box.data.Rows(MailboxCheck::kUsersTable);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], L"J\u00fcrgen M\u00fcller");
  EXPECT_EQ(rows[0][2], L"Gr\u00fc\u00dfe aus M\u00fcnchen");
  EXPECT_EQ(rows[1][0], L"J\u00f6rg");
  EXPECT_EQ(rows[1][2], L"\u041f\u0440\u0438\u0432\u0435\u0442 aus M\u00fcnchen");
  EXPECT_EQ(rows[2][0], L"Ann Lee");
  EXPECT_EQ(rows[2][2], L"=?x-unknown?Q?as_it_stands?= and more");
  for (const auto& row : rows) EXPECT_EQ(row[3], L"Mon, 14 Dec 2026 10:00:00 +0000");
}

TEST(MailboxCheckDovecot, ALineBreakInTheLoginIsRefusedBeforeAnythingIsSent) {
  RV_REQUIRE_PEER(Pop3Server::Missing());
  Pop3Server server;
  server.AddMailbox("al", "secret");
  server.AddMessage("al", Note(1));
  ASSERT_TRUE(server.Start()) << server.Error();
  for (const std::wstring& user : {std::wstring(L"al\r\nDELE 1"), std::wstring(L"al\nx"), std::wstring(L"al\0", 3)}) {
    Mailbox injected(server.Port(), user, L"secret");
    EXPECT_EQ(injected.Check(), 0);
    EXPECT_EQ(injected.data.GetState(), RV_STATE_DOWN);
    EXPECT_EQ(injected.data.GetStatusText(), L"The user name or password holds a line break or NUL character.");
  }
  Mailbox password(server.Port(), L"al", L"secret\r\nDELE 1");
  EXPECT_EQ(password.Check(), 0);
  // The message is still there.
  Mailbox check(server.Port(), L"al", L"secret");
  check.Check();
  EXPECT_EQ(check.data.GetState(), 1);
}

TEST(MailboxCheckScripted, StatusAndHeaderLinesSplitAcrossReadsFillTheRow) {
  ScriptedTcpPeer good(Mailbox2({"+O", "K hi\r\n"}, "+OK 1 3\r\n", "+OK\r\n1 321\r\n.\r\n",
                                {"+OK\r\n", "From: \"Bo", "b\" <b@x>\r\nSubj", "ect: split\r\n.\r\n"}));
  Mailbox split(good.Port(), L"u", L"p");
  split.Check();
  EXPECT_EQ(split.data.GetStatusText(), L"1 messages");
  const auto rows = split.data.Rows(MailboxCheck::kUsersTable);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], L"Bob");
  EXPECT_EQ(rows[0][1], L"321");
  EXPECT_EQ(rows[0][2], L"split");
}

TEST(MailboxCheckScripted, SilenceClosingAndStrangeRepliesEndTheCheckWithTheirTexts) {
  const auto silent = [](const std::string&) { return std::vector<std::string>{}; };
  {
    // Connected, and nothing comes: the server is there, it only never greets.
    ScriptedTcpPeer peer(silent);
    Mailbox box(peer.Port(), L"u", L"p", 1);
    EXPECT_EQ(box.Check(), 1);
    EXPECT_EQ(box.data.GetStatusText(), L"Connected, but the server sent no greeting in time.");
    EXPECT_EQ(box.data.GetState(), RV_STATE_DOWN);
  }
  {
    // Nobody at the port: the connect fails.
    std::uint16_t port = 0;
    ::close(BindLoopback(SOCK_STREAM, port));
    Mailbox box(port, L"u", L"p", 1);
    EXPECT_EQ(box.Check(), 1);
    EXPECT_EQ(box.data.GetStatusText(), L"Couldn't connect to server.");
    EXPECT_EQ(box.data.GetState(), RV_STATE_DOWN);
  }
  {
    // Silent after the greeting: the text names the command left unanswered.
    ScriptedTcpPeer peer([](const std::string& c) {
      return c.empty() ? std::vector<std::string>{"+OK\r\n"} : std::vector<std::string>{};
    });
    Mailbox box(peer.Port(), L"u", L"p", 1);
    box.Check();
    EXPECT_EQ(box.data.GetState(), RV_STATE_DOWN);
    EXPECT_EQ(box.data.GetStatusText(), L"The server did not answer CAPA in time.");
  }
  {
    ScriptedTcpPeer peer([](const std::string& c) {
      return c.empty() ? std::vector<std::string>{"+OK\r\n"} : std::vector<std::string>{ScriptedTcpPeer::kClose};
    });
    Mailbox box(peer.Port(), L"u", L"p");
    box.Check();
    EXPECT_EQ(box.data.GetStatusText(), L"Lost connection with server.");
  }
  {
    ScriptedTcpPeer peer(Mailbox2({"hello there\r\n"}, "", "", {}));
    Mailbox box(peer.Port(), L"u", L"p");
    box.Check();
    EXPECT_EQ(box.data.GetStatusText(), L"hello there");
    EXPECT_EQ(peer.Commands(), std::vector<std::string>{"QUIT"});
  }
}

// A mailbox of `messages`, each TOP answered after `delay(n)` for message n.
ScriptedTcpPeer::Script SlowTops(int messages, std::function<std::chrono::milliseconds(int)> delay) {
  std::string list = "+OK\r\n";
  for (int i = 1; i <= messages; ++i) list += std::to_string(i) + " 100\r\n";
  list += ".\r\n";
  const std::string stat = "+OK " + std::to_string(messages) + " " + std::to_string(100 * messages) + "\r\n";
  const auto mailbox = Mailbox2({"+OK\r\n"}, stat, list, {"+OK\r\nSubject: s\r\n.\r\n"});
  return [mailbox, delay](const std::string& command) {
    if (command.rfind("TOP ", 0) == 0) std::this_thread::sleep_for(delay(std::stoi(command.substr(4))));
    return mailbox(command);
  };
}

int Tops(const ScriptedTcpPeer& peer) {
  int tops = 0;
  for (const std::string& c : peer.Commands()) tops += c.rfind("TOP", 0) == 0 ? 1 : 0;
  return tops;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(MailboxCheckScripted, ALargeMailboxAnsweredInTimeIsReadWholeHoweverLongTheCheckTakes) {
  // Every TOP a little late, well within the time-out of a second: together
  // they take several time-outs, and the server is still up with every row.
  constexpr int kMessages = 300;
  ScriptedTcpPeer peer(SlowTops(kMessages, [](int) { return std::chrono::milliseconds(10); }));
  Mailbox box(peer.Port(), L"u", L"p", 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(box.Check(), 1);
  EXPECT_GT(SecondsSince(start), 2.0);
  EXPECT_EQ(box.data.GetStatusText(), L"300 messages");
  EXPECT_EQ(box.data.GetState(), kMessages);
  EXPECT_EQ(box.data.GetAuxStatus(), L"30000");
  const auto rows = box.data.Rows(MailboxCheck::kUsersTable);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(rows.back()[2], L"s");
  EXPECT_EQ(Tops(peer), kMessages);
  EXPECT_EQ(peer.Commands().back(), "QUIT");
}

TEST(MailboxCheckScripted, AReplyLaterThanTheTimeOutEndsTheCheckWithItsText) {
  // The third TOP comes after a second and a half, the others at once.
  ScriptedTcpPeer peer(SlowTops(5, [](int n) { return std::chrono::milliseconds(n == 3 ? 1500 : 0); }));
  Mailbox box(peer.Port(), L"u", L"p", 1);
  box.Check();
  EXPECT_EQ(box.data.GetState(), RV_STATE_DOWN);
  EXPECT_EQ(box.data.GetStatusText(), L"The server did not answer TOP in time.");
  EXPECT_TRUE(box.data.Rows(MailboxCheck::kUsersTable).empty());
  EXPECT_EQ(box.data.GetAuxStatus(), L"");
  EXPECT_EQ(Tops(peer), 3);
}

// The calling thread on the one processor it runs on, until the scope ends;
// threads it starts meanwhile share that processor.
class OneProcessor {
 public:
  OneProcessor() {
    pthread_getaffinity_np(pthread_self(), sizeof m_before, &m_before);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  }
  ~OneProcessor() { pthread_setaffinity_np(pthread_self(), sizeof m_before, &m_before); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t m_before;
};

TEST(MailboxCheckScripted, AReplyThatKeepsStreamingEndsAtItsTimeOut) {
  // Each floods until the check hangs up; it must do so at its time-out of a
  // second, while the server still sends, not when the flood ends
  // (ScriptedTcpPeer::kFloodForSeconds). The check and the peer share one
  // processor: the check reads only while the peer does not run, and the
  // peer's deep queue outlasts each of those turns, so the check never finds
  // the reply paused, however busy the machine.
  const std::vector<std::string> endlessLine = {ScriptedTcpPeer::Flood("x")};
  const std::vector<std::string> endlessList = {"+OK\r\n", ScriptedTcpPeer::Flood("1 100\r\n")};
  const auto mailbox = Mailbox2({"+OK\r\n"}, "+OK 3 300\r\n", "", {});
  const struct {
    const char* what;
    ScriptedTcpPeer::Script script;
    const wchar_t* status;
  } cases[] = {
      {"a greeting without a line end", Mailbox2(endlessLine, "", "", {}),
       L"Connected, but the server sent no greeting in time."},
      {"a LIST of endless lines",
       [=](const std::string& command) { return command == "LIST" ? endlessList : mailbox(command); },
       L"The server did not answer LIST in time."},
  };
  for (const auto& c : cases) {
    OneProcessor shared;
    ScriptedTcpPeer peer(c.script);
    Mailbox box(peer.Port(), L"u", L"p", 1);
    EXPECT_EQ(box.Check(), 1) << c.what;
    EXPECT_EQ(box.data.GetStatusText(), c.status) << c.what;
    EXPECT_EQ(box.data.GetState(), RV_STATE_DOWN) << c.what;
    EXPECT_TRUE(box.data.Rows(MailboxCheck::kUsersTable).empty()) << c.what;
    // The peer sees the hang-up at its next send.
    for (int i = 0; i < 1000 && peer.FloodsCutShort() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(peer.FloodsCutShort(), 1) << c.what;
  }
}

TEST(MailboxCheckScripted, AListShorterThanStatGivesOnlyListedRowsAndTopsForThem) {
  ScriptedTcpPeer peer(Mailbox2({"+OK\r\n"}, "+OK 5 900\r\n", "+OK\r\n1 300\r\n2 600\r\n.\r\n",
                                {"+OK\r\nSubject: s\r\n.\r\n"}));
  Mailbox box(peer.Port(), L"u", L"p");
  box.Check();
  EXPECT_EQ(box.data.GetState(), 5);
  EXPECT_EQ(box.data.GetAuxStatus(), L"900");
  EXPECT_EQ(box.data.Rows(MailboxCheck::kUsersTable).size(), 2u);
  std::vector<std::string> tops;
  for (const std::string& c : peer.Commands())
    if (c.rfind("TOP", 0) == 0) tops.push_back(c);
  EXPECT_EQ(tops, (std::vector<std::string>{"TOP 1 0", "TOP 2 0"}));
}

TEST(MailboxCheckScripted, ClosingRightAfterTheQuitReplyIsNoError) {
  ScriptedTcpPeer peer(Mailbox2({"+OK\r\n"}, "+OK 0 0\r\n", "", {}));
  Mailbox box(peer.Port(), L"u", L"p");
  box.Check();
  EXPECT_EQ(box.data.GetStatusText(), L"0 messages");
  EXPECT_EQ(box.data.GetState(), 0);
}

TEST(MailboxCheckDovecot, StlsBeforeTheLoginWithACertificateOfTheTestsCa) {
  RV_REQUIRE_PEER(Pop3Server::Missing());
  TestCa ca;
  ASSERT_TRUE(ca.Ok()) << ca.Error();
  Pop3Server server;
  server.UseTls(ca.CertFile(), ca.KeyFile());
  server.AddMailbox("al", "secret");
  for (int i = 1; i <= 3; ++i) server.AddMessage("al", Note(i));
  ASSERT_TRUE(server.Start()) << server.Error();

  // The tests' CA is none of the system's: the certificate is refused and
  // the login never leaves.
  Mailbox untrusted(server.Port(), L"al", L"secret");
  EXPECT_EQ(untrusted.Check(), 1);
  EXPECT_EQ(untrusted.data.GetStatusText().rfind(L"Secure connection failed: certificate check failed: ", 0), 0u)
      << testing::PrintToString(untrusted.data.GetStatusText());
  EXPECT_EQ(untrusted.data.GetState(), RV_STATE_DOWN);
  EXPECT_EQ(server.Log().find("user=<al>"), std::string::npos) << server.Log();

  Mailbox trusted(server.Port(), L"al", L"secret");
  trusted.account.SetCaFile(Wide(ca.CaFile()));
  EXPECT_EQ(trusted.Check(), 1);
  EXPECT_EQ(trusted.data.GetStatusText(), L"3 messages");
  EXPECT_EQ(trusted.data.GetState(), 3);
  ASSERT_EQ(trusted.data.Rows(MailboxCheck::kUsersTable).size(), 3u);
  EXPECT_EQ(trusted.data.Rows(MailboxCheck::kUsersTable)[2][2], L"Note 3");
  // The server logged the login as one over TLS.
  const std::string log = server.Log();
  const std::size_t login = log.find("Login: user=<al>");
  ASSERT_NE(login, std::string::npos) << log;
  EXPECT_NE(log.substr(login, log.find('\n', login) - login).find(", TLS"), std::string::npos) << log;
}

TEST(MailboxCheckScripted, CapaAndStlsRepliesDecideBetweenTlsTheClearAndAnError) {
  TestCa ca;
  ASSERT_TRUE(ca.Ok()) << ca.Error();
  const std::vector<std::string> offered = {"+OK\r\nTOP\r\nstls\r\nUSER\r\n.\r\n"};
  struct Case {
    const char* what;
    ScriptedTcpPeer::Script script;
    bool rogue;             // the peer's certificate is one no CA signed
    const wchar_t* status;  // the start of the status text
    std::vector<std::string> commands;
  } cases[] = {
      {"CAPA refused: an old server, checked in the clear",
       WithCapa({"-ERR unknown command\r\n"}, {}), false, L"0 messages",
       {"CAPA", "USER u", "PASS p", "STAT", "QUIT"}},
      {"no STLS listed: checked in the clear", WithCapa({"+OK\r\nTOP\r\nUSER\r\nSASL PLAIN STLS\r\n.\r\n"}, {}),
       false, L"0 messages", {"CAPA", "USER u", "PASS p", "STAT", "QUIT"}},
      {"STLS offered, then refused", WithCapa(offered, {"-ERR not now\r\n"}), false,
       L"Secure connection failed: the server offered STLS and refused it (not now)", {"CAPA", "STLS", "QUIT"}},
      {"STLS agreed, then clear text instead of a handshake",
       WithCapa(offered, {"+OK begin\r\n", "+OK no TLS here, send the password\r\n"}), false,
       L"Secure connection failed: ", {"CAPA", "STLS"}},
      {"STLS agreed, then silence", WithCapa(offered, {"+OK begin\r\n"}), false,
       L"Secure connection failed: no answer to the TLS handshake", {"CAPA", "STLS"}},
      {"a certificate that does not verify", WithCapa(offered, {"+OK begin\r\n", ScriptedTcpPeer::kStartTls}), true,
       L"Secure connection failed: certificate check failed: ", {"CAPA", "STLS"}},
      // A reply smuggled in the clear behind "+OK" is dropped, not taken as
      // the answer to USER.
      {"TLS made, clear bytes after +OK dropped",
       WithCapa(offered, {"+OK begin\r\n-ERR smuggled\r\n", ScriptedTcpPeer::kStartTls}), false, L"0 messages",
       {"CAPA", "STLS", "USER u", "PASS p", "STAT", "QUIT"}},
  };
  for (const Case& c : cases) {
    ScriptedTcpPeer::Certificate certificate{c.rogue ? ca.RogueCertFile() : ca.CertFile(),
                                             c.rogue ? ca.RogueKeyFile() : ca.KeyFile()};
    ScriptedTcpPeer peer(c.script, certificate);
    Mailbox box(peer.Port(), L"u", L"p", 1);
    box.account.SetCaFile(Wide(ca.CaFile()));
    EXPECT_EQ(box.Check(), 1) << c.what;
    const std::wstring status = box.data.GetStatusText();
    EXPECT_EQ(status.rfind(c.status, 0), 0u) << c.what << ": " << testing::PrintToString(status);
    const bool checked = std::wstring(c.status) == L"0 messages";
    EXPECT_EQ(box.data.GetState(), checked ? 0 : RV_STATE_DOWN) << c.what;
    std::vector<std::string> commands = peer.Commands();
    // After a failed handshake the peer may have read bytes of it as lines.
    if (!checked && commands.size() > c.commands.size()) commands.resize(c.commands.size());
    EXPECT_EQ(commands, c.commands) << c.what;
    if (!checked) {
      EXPECT_FALSE(SentTheLogin(peer)) << c.what;
    }
  }
}
