// rvprobe end to end with the POP3 plug-in against the real POP3 server (and
// a scripted one too slow for the probe's wait) and with the ping plug-in against the kernel's echo on 127.0.0.1.
#include "peers/ScriptedTcpPeer.h"
#include "support/NetworkNamespace.h"
#include "support/Pop3Server.h"
#include "support/RequirePeer.h"
#include "support/RunProgram.h"
#include "support/TestCa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_rvprobeMailAndPing {

namespace {

// Full path of the rvprobe program in the folder BinDir() names; each run below starts it afresh
// as a child process.
std::string Probe() { return BinDir() + "/rvprobe"; }
// Path of a plug-in file by its name. For example, Plugin("POP3") gives BinDir() +
// "/plugins/POP3.rvplugin".
std::string Plugin(const std::string& name) { return BinDir() + "/plugins/" + name + ".rvplugin"; }

// Returns an empty string when this process may open some ICMP socket, and otherwise the reason it
// may not. The ping test hands the result to RV_REQUIRE_PEER, just as the mail tests hand over
// Pop3Server::Missing(). The datagram kind is tried before the raw kind, and the first one that
// opens is enough.
std::string IcmpMissing() {
  for (int type : {SOCK_DGRAM, SOCK_RAW}) {
    const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
    if (fd >= 0) {
      ::close(fd);
      return std::string();
    }
  }
  return "neither an ICMP datagram socket nor a raw socket is permitted here";
}

}  // namespace

// Three runs against one real server. The right password gives exit code 0 and the mailbox table.
// A wrong password gives 1 with the server's authentication status. An rcon command given to the
// POP3 plug-in gives 2.
TEST(RvprobeMailbox, TheLoginGivenIsTheLoginTheCheckUses) {
  RV_REQUIRE_PEER(Pop3Server::Missing());
  Pop3Server server;
  server.AddMailbox("al", "secret");
  // Three messages from the same sender, with subjects "Note 1" to "Note 3". They make the "3
  // messages" status, the 3 in the state line and the last row, which ends in "Note 3".
  for (int i = 1; i <= 3; ++i)
    server.AddMessage("al", {"Ann Lee <ann@example.org>", "Note " + std::to_string(i), "Mon, 14 Dec 2026"});
  ASSERT_TRUE(server.Start()) << server.Error();
  // Port() is read only after Start() has succeeded, so the address holds the port the server
  // really listens on.
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());

  ProgramResult run = RunProgram(Probe(), {"--address", address, "--user", "al", "--password", "secret", Plugin("POP3")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Plugin: POP3 - Email\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Status: 3 messages\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("State: 3 (up, 3 users)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Columns: From\tSize\tSubject\tDate\n"), std::string::npos) << run.out;
  // The row starts with the sender's name alone, "Ann Lee", without the address in angle brackets.
  EXPECT_NE(run.out.find("Row: Ann Lee\t"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\tNote 3\tMon, 14 Dec 2026\n"), std::string::npos) << run.out;

  ProgramResult wrong =
      RunProgram(Probe(), {"--address", address, "--user", "al", "--password", "nope", Plugin("POP3")});
  EXPECT_EQ(wrong.exitCode, 1);
  // A failed login is exit code 1, with the server's own "[AUTH]" text carried into the status
  // line.
  EXPECT_NE(wrong.out.find("Status: [AUTH] Authentication failed.\n"), std::string::npos) << wrong.out;

  // No password is given here, and the rcon option is given to a mail plug-in. The probe refuses
  // this with exit code 2 before any check.
  ProgramResult misuse = RunProgram(Probe(), {"--address", address, "--user", "al", "--rcon", "status", Plugin("POP3")});
  EXPECT_EQ(misuse.exitCode, 2);
}

// The server offers TLS with a certificate from a CA made for the test. Without --ca-file the
// certificate check fails. With that CA's file the login and listing go through, and the server's
// log shows a TLS session.
TEST(RvprobeMailbox, StlsWithTheCaFileGivenLogsInOverTls) {
  RV_REQUIRE_PEER(Pop3Server::Missing());
  TestCa ca;
  ASSERT_TRUE(ca.Ok()) << ca.Error();
  Pop3Server server;
  server.UseTls(ca.CertFile(), ca.KeyFile());
  server.AddMailbox("al", "secret");
  server.AddMessage("al", {"Ann Lee <ann@example.org>", "Over TLS", "Mon, 14 Dec 2026"});
  ASSERT_TRUE(server.Start()) << server.Error();
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());

  // The first run names no CA file, so the test CA's certificate is not accepted and the status
  // begins with the certificate failure.
  ProgramResult refused = RunProgram(Probe(), {"--address", address, "--user", "al", "--password", "secret", Plugin("POP3")});
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.out.find("Status: Secure connection failed: certificate check failed: "), std::string::npos)
      << refused.out;

  ProgramResult run = RunProgram(Probe(), {"--address", address, "--user", "al", "--password", "secret", "--ca-file",
                                           ca.CaFile(), Plugin("POP3")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Status: 1 messages\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\tOver TLS\tMon, 14 Dec 2026\n"), std::string::npos) << run.out;
  // The server's log entry for the session carries ", TLS", which shows the second run really
  // logged in over TLS.
  EXPECT_NE(server.Log().find(", TLS"), std::string::npos) << server.Log();

  // A CA file with no user or password is refused as misuse (exit code 2).
  ProgramResult misuse = RunProgram(Probe(), {"--address", address, "--ca-file", ca.CaFile(), Plugin("POP3")});
  EXPECT_EQ(misuse.exitCode, 2);
}

TEST(RvprobeMailbox, APingGivenUpOnIsReportedAsNoResultNeverAsUp) {
  // Every reply well within the time-out of 2 s (a busy machine adds to
  // each wait), the whole check far past the probe's wait (the time-out and
  // 30 s).
  constexpr int kMessages = 45;
  // LIST answer: "+OK", then 45 lines of the form "<number> 100", then the "." line that ends a
  // multi-line POP3 reply.
  std::string list = "+OK\r\n";
  for (int i = 1; i <= kMessages; ++i) list += std::to_string(i) + " 100\r\n";
  list += ".\r\n";
  ScriptedTcpPeer peer([&list](const std::string& command) -> std::vector<std::string> {
    // Each command waits 1 s before its answer, but the greeting (the empty command) does not.
    // Every reply stays under the 2 s time-out, yet USER, PASS, STAT, LIST, 45 TOPs and QUIT would
    // take about 50 s, far past the 32 s wait.
    if (!command.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    if (command.empty() || command.rfind("USER", 0) == 0 || command.rfind("PASS", 0) == 0) return {"+OK\r\n"};
    if (command == "STAT") return {"+OK " + std::to_string(kMessages) + " 2500\r\n"};
    if (command == "LIST") return {list};
    if (command.rfind("TOP", 0) == 0) return {"+OK\r\nSubject: s\r\n.\r\n"};
    // QUIT is answered, then the connection is closed.
    if (command == "QUIT") return {"+OK\r\n", ScriptedTcpPeer::kClose};
    return {"-ERR unknown\r\n"};
  });
  const std::string address = "127.0.0.1:" + std::to_string(peer.Port());

  // With --timeout 2 the probe's wait is 2 + 30 = 32 seconds, which is the number the status line
  // must show.
  ProgramResult run = RunProgram(Probe(), {"--address", address, "--timeout", "2", "--user", "al", "--password",
                                           "secret", Plugin("POP3")});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find("Status: no result: the ping did not end within 32 seconds\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("State: none (no result)\n"), std::string::npos) << run.out;
  // No "up" may appear anywhere in the output, not even inside another word.
  EXPECT_EQ(run.out.find("up"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("the ping did not end in time"), std::string::npos) << run.err;
  // The session was abandoned when the probe gave up, not waited for to its
  // end, and the plug-in, merely slow, is not called faulty.
  const std::vector<std::string> commands = peer.Commands();
  // Fewer than 45 TOP commands reached the peer, so the probe stopped partway through the message
  // list.
  EXPECT_LT(std::count_if(commands.begin(), commands.end(), [](const std::string& c) { return c.rfind("TOP", 0) == 0; }),
            kMessages);
  // QUIT never arrived, so the session was cut off rather than ended by the plug-in.
  EXPECT_EQ(std::find(commands.begin(), commands.end(), "QUIT"), commands.end());
  EXPECT_EQ(run.err.find("An error occured in the plugin"), std::string::npos) << run.err;
}

TEST(RvprobePing, LoopbackAnswersEveryEcho) {
  RV_REQUIRE_PEER(IcmpMissing());
  // The probe is born in the namespace of the thread that starts it.
  ProgramResult run;
  // RunProgram must run inside the lambda so that the child starts in the separate network
  // namespace. The assertion fails if RunApart cannot make that namespace.
  ASSERT_TRUE(NetworkNamespace::RunApart(
      [&] { run = RunProgram(Probe(), {"--address", "127.0.0.1:1", Plugin("Ping")}); }));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("Plugin: ICMP Ping\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Status: Server Responded Successfully\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Map: 4/4 successful\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Row: 3\t64\t"), std::string::npos) << run.out;
}

}  // namespace peer_rvprobeMailAndPing
