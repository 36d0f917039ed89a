// The Quake-style remote console against scripted UDP servers on 127.0.0.1,
// through the whole session.
#include "admin/CQuakeRCONNetworkDlg.h"
#include "admin/MOH_RCONNetworkDlg.h"
#include "admin/RCONData.h"

#include "ConsoleFixture.h"
#include "peers/ScriptedUdpPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

using namespace std::chrono_literals;

namespace {

const std::string kQ3Print = std::string("\xff\xff\xff\xffprint\n");

template <class T>
class Fixture : public ConsoleFixture<T> {
 public:
  explicit Fixture(int port, int headerLength = 10) : ConsoleFixture<T>(port) {
    this->Connection()->SetPacketFormat(headerLength, CQuakeRCONNetworkDlg::kQuakePrefix);
  }
};

using Quake = Fixture<CQuakeRCONNetworkDlg>;
using Moh = Fixture<MOH_RCONNetworkDlg>;

}  // namespace

TEST(QuakeRCON, RequestLayoutAndEcho) {
  EXPECT_EQ(std::string("\xff\xff\xff\xffrcon \"secret\" status\0", 25),
            CQuakeRCONNetworkDlg::BuildRequest(CQuakeRCONNetworkDlg::kQuakePrefix, L"secret",
                                               L"status"));
  EXPECT_EQ(std::string("\xff\xff\xff\xffrcon \"p\xe9\" say \x80\0", 20),
            CQuakeRCONNetworkDlg::BuildRequest(CQuakeRCONNetworkDlg::kQuakePrefix, L"p\u00e9",
                                               L"say \u20ac"));

  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({kQ3Print + "ok\n"}));
  Quake q(peer.Port());
  EXPECT_EQ(std::vector<std::wstring>{L"ok"}, q.Run(L"RcOn status"));
  EXPECT_EQ(std::vector<std::wstring>{L"ok"}, q.Run(L"rcon"));
  ASSERT_EQ(2, peer.RequestCount());
  EXPECT_EQ(std::string("\xff\xff\xff\xffrcon \"secret\" status\0", 25), peer.Requests()[0]);
  EXPECT_EQ(std::string("\xff\xff\xff\xffrcon \"secret\" rcon\0", 23), peer.Requests()[1]);
  EXPECT_EQ(L"> status\r\nok\r\n\r\n> rcon\r\nok\r\n", q.Console());
  EXPECT_EQ(2, q.pane.updates);
}

TEST(QuakeRCON, ReplyDatagramsAreJoinedAfterTheirHeaders) {
  struct Row {
    int header;
    std::vector<std::string> datagrams;
    std::vector<std::wstring> lines;
  };
  const Row rows[] = {
      {10, {kQ3Print + "line1\nli", kQ3Print + "ne2\n\n\nline3"}, {L"line1", L"line2", L"line3"}},
      {5, {"\xff\xff\xff\xffnhello\n", "\xff\xff\xff\xffn w\xe9"}, {L"hello", L" w\u00e9"}},
      {10, {"\xff\xff\xff\xff", kQ3Print + "a\0hidden"s, kQ3Print}, {L"a"}},
      {10, {kQ3Print + "\n\n"}, {}},
  };
  for (const Row& row : rows) {
    ScriptedUdpPeer peer(ScriptedUdpPeer::Always(row.datagrams));
    Quake q(peer.Port(), row.header);
    EXPECT_EQ(row.lines, q.Run(L"status"));
  }
}

TEST(QuakeRCON, QuietPeriodWaitsForLateDatagrams) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({kQ3Print + "first\n"}));
  Quake q(peer.Port());
  RecordingResponse response;
  ASSERT_EQ(1, q.session->SendCommandWithResponse(L"cvarlist", &response));
  ASSERT_TRUE(peer.WaitForRequests(1, 30s));
  // Still collecting: the reply is shown only after the server fell quiet.
  win::PumpPendingMessages();
  EXPECT_TRUE(q.session->IsBusy());
  EXPECT_TRUE(response.lines.empty());
  ASSERT_TRUE(peer.SendToClient(kQ3Print + "second\n"));
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return response.completed == 1; }, 60s));
  EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), response.lines);
}

TEST(QuakeRCON, SilenceAndUnreachableServers) {
  {
    ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
    Quake q(peer.Port());
    q.settings.timeout = 1;
    int result = 0;
    EXPECT_EQ(std::vector<std::wstring>{L"Timeout"}, q.Run(L"status", &result));
    EXPECT_EQ(1, result);
  }
  {
    Quake q(0);
    int result = 1;
    const auto lines = q.Run(L"status", &result);
    EXPECT_EQ(0, result);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"The server's port must be a number from 1 to 65535.", lines[0]);
  }
  {
    // A closed port: the port unreachable that comes back ends the exchange
    // with its error, long before the time-out.
    Quake q(ScriptedUdpPeer::UnusedPort());
    q.settings.timeout = 3600;
    int result = 0;
    EXPECT_EQ(std::vector<std::wstring>{WinsockText(win::WSAECONNRESET)}, q.Run(L"status", &result));
    EXPECT_EQ(1, result);
  }
  {
    Quake q(ScriptedUdpPeer::UnusedPort());
    // The name is looked up off the GUI thread; the exchange has begun.
    q.settings.address = L"no such host.invalid";
    int result = 0;
    EXPECT_EQ(std::vector<std::wstring>{WinsockText(win::WSAHOST_NOT_FOUND)}, q.Run(L"status", &result));
    EXPECT_EQ(1, result);
  }
}

TEST(QuakeRCON, ConnectionRefusesACommandWhileBusy) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  Quake q(peer.Port());
  q.settings.timeout = 1;
  auto* connection = q.session->GetConnection();
  ASSERT_EQ(1, q.session->SendCommand(L"status"));
  EXPECT_EQ(-4, connection->SendCommand(L"rcon kick", L"secret"));
  EXPECT_EQ(1, q.pane.updates);
  EXPECT_TRUE(connection->IsBusy());
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return q.pane.updates == 2; }, 60s));
  EXPECT_EQ(
      L"> status\r\n\r\n> kick\r\nMessage not sent - RCON process busy.\r\nTimeout\r\n",
      q.Console());
  EXPECT_EQ(1, peer.RequestCount());
}

TEST(QuakeRCON, MedalOfHonorSendsToTheReportedHostPort) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({kQ3Print + "done\n"}));
  const std::wstring rightPort = std::to_wstring(peer.Port());
  struct Row {
    bool table;
    std::wstring hostport;
    std::wstring line;
  };
  // A rule that is no port asks for fresh data too: nothing goes to a port
  // the server made up.
  const std::wstring update = L"You must update this server's data before RCON can occur.";
  const Row rows[] = {
      {false, L"", update},      {true, L"", update},      {true, L"0", update},   {true, L"65536", update},
      {true, L"12a", update},    {true, L" 27", update},   {true, L"-1", update},  {true, L"0x50", update},
      {true, L"+27", update},    {true, L"999999", update}, {true, rightPort, L"done"},
  };
  for (const Row& row : rows) {
    Moh m(ScriptedUdpPeer::UnusedPort());
    if (row.table) {
      m.data.DefineTable(L"PropertiesTable", {L"Rule", L"Value"});
      m.data.BeginUpdate();
      m.data.AddRow(L"PropertiesTable");
      m.data.SetData(L"PropertiesTable", 0, 0, L"hostname");
      m.data.SetData(L"PropertiesTable", 1, 0, L"x");
      m.data.AddRow(L"PropertiesTable");
      m.data.SetData(L"PropertiesTable", 0, 1, L"hostport");
      m.data.SetData(L"PropertiesTable", 1, 1, row.hostport);
      m.data.EndUpdate();
    }
    EXPECT_EQ(std::vector<std::wstring>{row.line}, m.Run(L"status")) << row.hostport;
    EXPECT_EQ(0, m.settings.ReadLocksHeld());
  }
  EXPECT_EQ(1, peer.RequestCount());
}

// Notices that outlived their socket or their datagram, and one that carries
// an error: the first two leave the exchange to end as it would have; the
// error ends it at once.
TEST(QuakeRCON, LateNoticesAndNoticeErrors) {
  struct Row {
    const char* what;
    bool ownSocket;
    int error;
    std::wstring line;
  };
  const Row rows[] = {
      {"a closed socket's notice", false, 0, L"Timeout"},
      {"nothing waiting", true, 0, L"Timeout"},
      {"an error", true, win::WSAECONNRESET, WinsockText(win::WSAECONNRESET)},
  };
  for (const Row& row : rows) {
    ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
    Quake q(peer.Port());
    q.settings.timeout = 1;
    RecordingResponse response;
    ASSERT_EQ(1, q.session->SendCommandWithResponse(L"status", &response)) << row.what;
    CQuakeRCONNetworkDlg* connection = q.session->GetConnection();
    const win::SOCKET socket = connection->GetSocket() + (row.ownSocket ? 0 : 1000);
    win::PostMessage(connection->GetWindow(), CQuakeRCONNetworkDlg::kSocketMessage,
                     static_cast<win::WPARAM>(socket),
                     win::WSAMAKESELECTREPLY(win::FD_READ, static_cast<win::WORD>(row.error)));
    ASSERT_TRUE(win::PumpMessagesUntil([&] { return response.completed == 1; }, 60s)) << row.what;
    EXPECT_EQ(std::vector<std::wstring>{row.line}, response.lines) << row.what;
    EXPECT_FALSE(q.session->IsBusy()) << row.what;
    EXPECT_EQ(1, q.pane.updates) << row.what;
  }
}

// A server that never stops sending: the reply is shown and the console
// freed once the reply reaches its cap in datagrams or in bytes, while the
// flood goes on.
TEST(QuakeRCON, AFloodingServerCannotHoldTheConsole) {
  struct Row {
    std::string datagram;
    std::size_t lines;
  };
  const Row rows[] = {
      {kQ3Print + "x\n", static_cast<std::size_t>(CQuakeRCONNetworkDlg::kMaxReplyDatagrams)},
      {kQ3Print + std::string(1900, 'y') + "\n",
       (CQuakeRCONNetworkDlg::kMaxReplyBytes + 1900) / 1901},
  };
  for (const Row& row : rows) {
    ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
    Quake q(peer.Port());
    std::atomic<bool> done{false};
    std::atomic<bool> floodOutlived{false};
    std::thread flood([&] {
      if (!peer.WaitForRequests(1, 60s)) return;
      // Bounded: at most a minute.
      const auto stop = std::chrono::steady_clock::now() + 60s;
      while (!done && std::chrono::steady_clock::now() < stop) {
        peer.SendToClient(row.datagram);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      floodOutlived = done.load();
    });
    RecordingResponse response;
    ASSERT_EQ(1, q.session->SendCommandWithResponse(L"status", &response));
    const bool ended = win::PumpMessagesUntil([&] { return response.completed == 1; }, 60s);
    done = true;
    flood.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(floodOutlived) << "the exchange ended while the server still sent";
    EXPECT_FALSE(q.session->IsBusy());
    EXPECT_EQ(row.lines, response.lines.size());
  }
}

// A server that sends a line now and then, each within the quiet period,
// would hold the console for as long as it likes: the reply is shown when
// its time is up, while the server still sends.
TEST(QuakeRCON, AReplyThatKeepsComingEndsAtItsLimit) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  Quake q(peer.Port());
  q.Connection()->SetReplyLimit(1500);
  std::atomic<bool> done{false};
  std::atomic<bool> stillSending{false};
  std::thread server([&] {
    if (!peer.WaitForRequests(1, 60s)) return;
    const auto stop = std::chrono::steady_clock::now() + 60s;
    while (!done && std::chrono::steady_clock::now() < stop) {
      peer.SendToClient(kQ3Print + "tick\n");
      std::this_thread::sleep_for(300ms);
    }
    stillSending = done.load();
  });
  RecordingResponse response;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(1, q.session->SendCommandWithResponse(L"status", &response));
  const bool ended = win::PumpMessagesUntil([&] { return response.completed == 1; }, 60s);
  const auto took = std::chrono::steady_clock::now() - start;
  done = true;
  server.join();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(stillSending);
  EXPECT_LT(took, 10s);
  EXPECT_GE(response.lines.size(), 3u);
  for (const std::wstring& line : response.lines) EXPECT_EQ(L"tick", line);
}

// The server would run only the first line of a command: one with CR, LF or
// NUL is not sent, and the console says why.
TEST(QuakeRCON, CommandsWithLineBreaksAreNotSent) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({kQ3Print + "ok\n"}));
  Quake q(peer.Port());
  const std::wstring refusal =
      L"The command was not sent: it holds a line break or a NUL character, and the server would run only what "
      L"comes before it.";
  for (const std::wstring& command : {L"say hi\nquit"s, L"say hi\rquit"s, std::wstring(L"say hi\0quit", 11)}) {
    int result = 1;
    EXPECT_EQ(std::vector<std::wstring>{refusal}, q.Run(command, &result));
    EXPECT_EQ(0, result);
  }
  EXPECT_EQ(0, peer.RequestCount());
  EXPECT_EQ(std::vector<std::wstring>{L"ok"}, q.Run(L"say hi"));
}
