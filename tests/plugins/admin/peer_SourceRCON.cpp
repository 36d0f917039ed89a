// The Source remote console over TCP against scripted servers on 127.0.0.1,
// through the whole session.
#include "admin/CSourceAdminNetworkDlg.h"

#include "ConsoleFixture.h"
#include "peers/SourceRconPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Source = ConsoleFixture<CSourceAdminNetworkDlg>;
using Peer = SourceRconPeer;

// Handles queued messages one at a time until `until` holds.
template <class F>
bool DispatchUntil(F until) {
  const auto stop = std::chrono::steady_clock::now() + 60s;
  while (!until()) {
    win::MSG msg;
    if (win::PeekMessage(&msg))
      win::DispatchMessage(&msg);
    else if (std::chrono::steady_clock::now() > stop)
      return false;
    else
      std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

TEST(SourceRCON, PacketLayout) {
  const std::string auth = CSourceAdminNetworkDlg::BuildPacket(77, 3, "password");
  ASSERT_EQ(22u, auth.size());
  EXPECT_EQ(std::string("\x12\0\0\0\x4d\0\0\0\x03\0\0\0password\0\0", 22), auth);
  EXPECT_EQ(std::string("\x10\0\0\0\xff\xff\xff\x3f\x02\0\0\0status\0\0", 20),
            CSourceAdminNetworkDlg::BuildPacket(0x3fffffff, 2, "status"));
}

// The answers to the authentication in one write (as loopback nearly always
// delivers them: one read), in two, and the auth answer alone without the
// empty response first; the command goes out each way.
TEST(SourceRCON, AuthenticatesThenSendsTheCommand) {
  for (int writes : {0, 1, 2}) {
    Peer peer(Peer::Server("secret", {"a\n\nb\n"}, writes));
    Source s(peer.Port());
    // A host name is looked up off the GUI thread; the exchange goes on after.
    if (writes == 2) s.settings.address = L"localhost";
    int result = 0;
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"", L"b"}), s.Run(L"rcon status", &result)) << writes;
    EXPECT_EQ(1, result);
    const auto requests = peer.Requests();
    ASSERT_EQ(2u, requests.size()) << writes;
    EXPECT_EQ(Peer::Make(requests[0].id, 3, "secret"), requests[0].bytes);
    EXPECT_EQ(Peer::Make(requests[0].id, 2, "status"), requests[1].bytes);
    EXPECT_GE(requests[0].id, 0);
    EXPECT_EQ(L"> status\r\na\r\n\r\nb\r\n", s.Console());
    EXPECT_EQ(CSourceAdminNetworkDlg::kFinished, s.Connection()->GetState());
  }
}

TEST(SourceRCON, WrongPasswordSendsNoCommand) {
  for (int writes : {0, 1, 2}) {
    Peer peer(Peer::Server("other", {"never"}, writes));
    Source s(peer.Port());
    EXPECT_EQ(std::vector<std::wstring>{L"Bad RCON Password."}, s.Run(L"status")) << writes;
    ASSERT_EQ(1u, peer.Requests().size());
    EXPECT_EQ(3, peer.Requests()[0].type);
  }
}

// Replies of several packets, packets cut over writes and several packets in
// one write all give the same text.
TEST(SourceRCON, ReplyPacketsAreCutFromTheStream) {
  const std::string p1 = Peer::Make(5, 0, "hostname: box\nmap");
  const std::string p2 = Peer::Make(5, 0, ": de_dust\n");
  struct Row {
    const char* what;
    std::vector<std::string> writes;
  };
  const Row rows[] = {
      {"two packets, two writes", {p1, p2}},
      {"two packets, one write", {p1 + p2}},
      {"cut inside the size field and the body", {p1.substr(0, 2), p1.substr(2, 9) , p1.substr(11) + p2.substr(0, 20), p2.substr(20)}},
  };
  for (const Row& row : rows) {
    Peer peer([&](int, const Peer::Packet& request) {
      Peer::Reply reply;
      if (request.type == 3)
        reply.writes = {Peer::Make(request.id, 0, "") + Peer::Make(request.id, 2, "")};
      else
        reply.writes = row.writes;
      return reply;
    });
    Source s(peer.Port());
    EXPECT_EQ((std::vector<std::wstring>{L"hostname: box", L"map: de_dust"}), s.Run(L"status")) << row.what;
  }
}

TEST(SourceRCON, EndsOfAnExchange) {
  struct Row {
    const char* what;
    Peer::Script script;
    std::vector<std::wstring> lines;
  };
  const Peer::Script silence = [](int, const Peer::Packet&) { return Peer::Reply{}; };
  const Peer::Script authOnly = [](int, const Peer::Packet& request) {
    Peer::Reply reply;
    if (request.type == 3) reply.writes = {Peer::Make(request.id, 0, "") + Peer::Make(request.id, 2, "")};
    return reply;
  };
  const Peer::Script replyThenClose = [](int, const Peer::Packet& request) {
    Peer::Reply reply;
    if (request.type == 3) {
      reply.writes = {Peer::Make(request.id, 0, "") + Peer::Make(request.id, 2, "")};
    } else {
      reply.writes = {Peer::Make(request.id, 0, "bye\n")};
      reply.close = true;
    }
    return reply;
  };
  const Peer::Script welcome = [](int, const Peer::Packet& request) {
    Peer::Reply reply;
    if (request.type == 3) reply.writes = {Peer::Make(request.id, 0, "welcome"), Peer::Make(request.id, 2, "")};
    return reply;
  };
  // No auth answer after an empty response: the command never went out.
  const Peer::Script emptyOnly = [](int, const Peer::Packet& request) {
    Peer::Reply reply;
    if (request.type == 3) reply.writes = {Peer::Make(request.id, 0, "")};
    return reply;
  };
  const Row rows[] = {
      {"accepted, then silence", silence, {L"Timeout"}},
      {"an empty response, no auth answer", emptyOnly, {L"Timeout"}},
      {"authenticated, no reply", authOnly, {L"Request sent successfully."}},
      {"reply, then close", replyThenClose, {L"bye", L"Socket closed."}},
      {"a first packet with a body", welcome, {L"welcome", L"Request sent successfully."}},
  };
  for (const Row& row : rows) {
    Peer peer(row.script);
    Source s(peer.Port());
    s.settings.timeout = 1;
    int result = 0;
    EXPECT_EQ(row.lines, s.Run(L"status", &result)) << row.what;
    EXPECT_EQ(1, result) << row.what;
  }
}

TEST(SourceRCON, UnreachableServers) {
  {
    Source s(Peer::UnusedPort());
    s.settings.timeout = 3600;
    EXPECT_EQ(std::vector<std::wstring>{L"The attempt to connect was rejected."}, s.Run(L"status"));
  }
  {
    Source s(Peer::UnusedPort());
    s.settings.address = L"no such host.invalid";
    EXPECT_EQ(std::vector<std::wstring>{WinsockText(win::WSAHOST_NOT_FOUND)}, s.Run(L"status"));
  }
  {
    // A size field no packet has: the exchange ends at once.
    Peer peer([](int, const Peer::Packet&) { return Peer::Reply{{std::string("\xff\xff\xff\x7f", 4)}, false}; });
    Source s(peer.Port());
    s.settings.timeout = 3600;
    EXPECT_EQ(std::vector<std::wstring>{L"The server's reply is not a remote-console packet."}, s.Run(L"status"));
  }
}

TEST(SourceRCON, BusyConnectionRefusesAndTellsTheSession) {
  Peer peer([](int, const Peer::Packet&) { return Peer::Reply{}; });
  Source s(peer.Port());
  s.settings.timeout = 1;
  ASSERT_EQ(1, s.session->SendCommand(L"status"));
  EXPECT_EQ(-4, s.Connection()->SendCommand(L"kick x", L"secret"));
  EXPECT_EQ(1, s.pane.updates);
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return s.pane.updates == 2; }, 60s));
  EXPECT_EQ(L"> status\r\n\r\n> kick x\r\nMessage not sent - RCON process busy.\r\nTimeout\r\n", s.Console());
}

// A tick that the timer posted just before an exchange ended is stale by the
// time it is handled; the next exchange must not take it for its own.
TEST(SourceRCON, AStaleTickDoesNotEndTheNextExchange) {
  Peer peer(Peer::Server("secret", {"fine\n"}));
  Source s(peer.Port());
  s.settings.timeout = 3600;
  RecordingResponse first;
  ASSERT_EQ(1, s.session->SendCommandWithResponse(L"status", &first));
  CSourceAdminNetworkDlg* connection = s.Connection();
  // The exchange ends by an error notice; a tick is queued right behind it.
  win::PostMessage(connection->GetWindow(), CSourceAdminNetworkDlg::kSocketMessage,
                   static_cast<win::WPARAM>(connection->GetSocket()),
                   win::WSAMAKESELECTREPLY(win::FD_READ, win::WSAECONNRESET));
  win::PostMessage(connection->GetWindow(), CSourceAdminNetworkDlg::kTimerMessage, 0, 0);
  ASSERT_TRUE(DispatchUntil([&] { return first.completed == 1; }));
  EXPECT_EQ(std::vector<std::wstring>{WinsockText(win::WSAECONNRESET)}, first.lines);
  RecordingResponse second;
  ASSERT_EQ(1, s.session->SendCommandWithResponse(L"status", &second));
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return second.completed == 1; }, 60s));
  EXPECT_EQ(std::vector<std::wstring>{L"fine"}, second.lines);
}
