// The Half-Life remote console over UDP against scripted servers on
// 127.0.0.1, through the whole session.
#include "admin/CAdminNetworkDlg.h"

#include "ConsoleFixture.h"
#include "peers/HalfLifeRconScript.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

using HalfLife = ConsoleFixture<CAdminNetworkDlg>;
using Script = HalfLifeRconScript;

// The s suffix keeps the trailing NUL, so the request is 4 + 14 + 1 = 19 bytes, as checked below.
const std::string kChallengeRequest = "\xff\xff\xff\xff" "challenge rcon\0"s;

// Every command datagram carries the same four 0xFF bytes, "rcon ", then the text and a closing
// NUL.
std::string Command(const std::string& text) { return "\xff\xff\xff\xff" "rcon " + text + '\0'; }

}  // namespace

TEST(HalfLifeRCON, Datagrams) {
  EXPECT_EQ(19u, kChallengeRequest.size());
  // Stage 0 gives the challenge request whatever the challenge, password and command.
  EXPECT_EQ(kChallengeRequest, CAdminNetworkDlg::BuildRequest(0, 7, L"pw", L"status"));
  // The password goes unquoted, blanks and all; text is the ANSI code page.
  EXPECT_EQ(Command("4294967295 my pass say \x80"),
            CAdminNetworkDlg::BuildRequest(1, 4294967295u, L"my pass", L"say \u20ac"));
  // Stage 2 leaves out the challenge number, the form sent to a server that never answered the
  // challenge request.
  EXPECT_EQ(Command("p\xe9 status"), CAdminNetworkDlg::BuildRequest(2, 7, L"p\u00e9", L"status"));

  struct Header {
    int stage;
    std::string datagram;
    int skipped;
  };
  // Each case pairs a stage with the bytes HeaderLength must skip: 4 for a challenge answer, 5 for
  // a printed reply, 14 for the first piece of a split reply and 9 for later ones.
  const Header headers[] = {
      {0, "\xff\xff\xff\xff" "challenge rcon 5\n", 4},
      {1, Script::Print("text"), 5},
      {2, Script::Piece(0, 2, "\xff\xff\xff\xffltext"), 14},
      {1, Script::Piece(1, 2, "more"), 9},
      {1, "\xfe\xff", 9},
  };
  for (const Header& h : headers)
    EXPECT_EQ(h.skipped, CAdminNetworkDlg::HeaderLength(h.stage, h.datagram.data(), static_cast<int>(h.datagram.size())))
        << h.datagram;

  struct Challenge {
    std::string text;
    bool found;
    unsigned value;
  };
  // Only one unsigned decimal after a single blank is accepted, up to 4294967295; 4294967296
  // overflows and is refused, as are a sign, a second blank, a letter or no number.
  const Challenge challenges[] = {
      {"challenge rcon 12345\n", true, 12345u},
      {"challenge rcon 4294967295\n", true, 4294967295u},
      {"challenge rcon 4294967296\n", false, 0},
      {"challenge rcon 3000000000\n", true, 3000000000u},  // beyond int
      {"challenge rcon -1\n", false, 0},
      {"challenge rcon  7\n", false, 0},
      {"challenge rcon x\n", false, 0},
      {"challenge rcon\n", false, 0},
  };
  for (const Challenge& c : challenges) {
    unsigned value = 0;
    EXPECT_EQ(c.found, CAdminNetworkDlg::ReadChallenge(c.text, value)) << c.text;
    // The value is compared only when a challenge was found; what ReadChallenge leaves in it
    // otherwise is not checked.
    if (c.found) {
      EXPECT_EQ(c.value, value) << c.text;
    }
  }
}

TEST(HalfLifeRCON, ChallengeThenCommandThenReply) {
  Script::Options options;
  options.reply = {Script::Print("hostname: box\n\n\nmap : crossfire\n")};
  ScriptedUdpPeer peer(Script::Server(options));
  HalfLife h(peer.Port());
  int result = 0;
  // The blank lines in the reply give no lines, and the leading "RCON " is dropped, so the console
  // echo and the datagram both carry just "status".
  EXPECT_EQ((std::vector<std::wstring>{L"hostname: box", L"map : crossfire"}), h.Run(L"RCON status", &result));
  EXPECT_EQ(1, result);
  EXPECT_EQ((std::vector<std::string>{kChallengeRequest, Command("1234567890 secret status")}), peer.Requests());
  EXPECT_EQ(L"> status\r\nhostname: box\r\nmap : crossfire\r\n", h.Console());
  // A finished exchange starts the next command with a new challenge.
  EXPECT_EQ(CAdminNetworkDlg::kChallenge, h.Connection()->GetStage());
}

// The first piece of a split reply loses 14 bytes, later ones 9; the pieces
// are joined in the order they come.
TEST(HalfLifeRCON, SplitReplies) {
  Script::Options options;
  // "us" at the end of one piece and "er2" in the next come out as the single line user2.
  options.reply = {Script::Piece(0, 3, "\xff\xff\xff\xffluser1\nus"), Script::Piece(1, 3, "er2\n"),
                   Script::Piece(2, 3, "user3\n")};
  ScriptedUdpPeer peer(Script::Server(options));
  HalfLife h(peer.Port());
  EXPECT_EQ((std::vector<std::wstring>{L"user1", L"user2", L"user3"}), h.Run(L"users"));
}

TEST(HalfLifeRCON, RefusedChallengesStartOverAtMostTwice) {
  struct Row {
    int badChallenges;
    std::vector<std::wstring> lines;
    int commandsSent;
  };
  // Each refused challenge starts a new round of challenge request plus command, up to three
  // rounds; after that the server's refusal text is the reply.
  const Row rows[] = {
      {1, {L"ok"}, 2},
      {2, {L"ok"}, 3},
      {100, {L"Bad challenge."}, 3},
  };
  for (const Row& row : rows) {
    Script::Options options;
    options.reply = {Script::Print("ok\n")};
    options.badChallenges = row.badChallenges;
    ScriptedUdpPeer peer(Script::Server(options));
    HalfLife h(peer.Port());
    EXPECT_EQ(row.lines, h.Run(L"status")) << row.badChallenges;
    const auto requests = peer.Requests();
    // Every round sends two datagrams, so the request count is twice the rounds.
    ASSERT_EQ(static_cast<std::size_t>(2 * row.commandsSent), requests.size()) << row.badChallenges;
    for (std::size_t i = 0; i < requests.size(); i += 2) {
      EXPECT_EQ(kChallengeRequest, requests[i]);
      EXPECT_EQ(Command("1234567890 secret status"), requests[i + 1]);
    }
  }
  // Words of the refusal inside a longer reply are just a reply.
  Script::Options options;
  options.reply = {Script::Print("echo: Bad challenge.\n")};
  ScriptedUdpPeer peer(Script::Server(options));
  HalfLife h(peer.Port());
  EXPECT_EQ(std::vector<std::wstring>{L"echo: Bad challenge."}, h.Run(L"echo Bad challenge."));
  // Two requests mean one round: the refusal words inside a longer reply start no new round.
  EXPECT_EQ(2, peer.RequestCount());
}

// Silence on the challenge request: after the time-out the command goes out
// without a challenge, which an old server answers; silence again gives
// "Timeout".
TEST(HalfLifeRCON, OldServersAndSilence) {
  {
    Script::Options options;
    options.noChallenge = true;
    options.reply = {Script::Print("old box\n")};
    ScriptedUdpPeer peer(Script::Server(options));
    HalfLife h(peer.Port());
    // Changing the time-out after construction takes effect because the session reads these
    // settings when it sends.
    h.settings.timeout = 1;
    EXPECT_EQ(std::vector<std::wstring>{L"old box"}, h.Run(L"status"));
    // The second datagram has no challenge number, the stage 2 form.
    EXPECT_EQ((std::vector<std::string>{kChallengeRequest, Command("secret status")}), peer.Requests());
  }
  {
    ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
    HalfLife h(peer.Port());
    h.settings.timeout = 1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(std::vector<std::wstring>{L"Timeout"}, h.Run(L"status"));
    // Two 1 s time-outs run back to back, on the challenge request and then on the command; 1900
    // ms leaves room for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1900ms);
    EXPECT_EQ(2, peer.RequestCount());
  }
}

TEST(HalfLifeRCON, FailuresEndTheExchange) {
  {
    // An answer to the challenge request that holds no challenge.
    ScriptedUdpPeer peer(ScriptedUdpPeer::Always({"\xff\xff\xff\xff" "lUnknown command\n"}));
    HalfLife h(peer.Port());
    // With an hour's time-out the error must come from the reply itself, not from waiting.
    h.settings.timeout = 3600;
    EXPECT_EQ((std::vector<std::wstring>{L"lUnknown command",
                                         L"The server did not answer the challenge request with a challenge."}),
              h.Run(L"status"));
  }
  {
    // A closed port (Linux reports it as ECONNREFUSED on the connected
    // socket): the reset's text, long before the time-out.
    HalfLife h(ScriptedUdpPeer::UnusedPort());
    h.settings.timeout = 3600;
    int result = 0;
    EXPECT_EQ(std::vector<std::wstring>{WinsockText(win::WSAECONNRESET)}, h.Run(L"status", &result));
    // The command is still accepted with 1; the failure arrives as a reply line.
    EXPECT_EQ(1, result);
  }
  {
    // Port 0 is refused before anything is sent: the result is 0, yet the message still reaches
    // the response and the pane is told once.
    HalfLife h(0);
    int result = 1;
    EXPECT_EQ(std::vector<std::wstring>{L"The server's port must be a number from 1 to 65535."},
              h.Run(L"status", &result));
    EXPECT_EQ(0, result);
  }
  {
    HalfLife h(ScriptedUdpPeer::UnusedPort());
    // The .invalid top-level name is reserved and never resolves.
    h.settings.address = L"no such host.invalid";
    EXPECT_EQ(std::vector<std::wstring>{WinsockText(win::WSAHOST_NOT_FOUND)}, h.Run(L"status"));
  }
}

TEST(HalfLifeRCON, BusyConnectionRefuses) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  HalfLife h(peer.Port());
  h.settings.timeout = 1;
  ASSERT_EQ(1, h.session->SendCommand(L"status"));
  // A second command while the first waits is refused with -4; the refusal goes to the console but
  // not to the history, which keeps one entry.
  EXPECT_EQ(-4, h.session->SendCommand(L"kick x"));
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return h.pane.updates == 1; }, 60s));
  EXPECT_EQ(L"> status\r\nMessage not sent - RCON process busy.\r\nTimeout\r\n", h.Console());
  EXPECT_EQ(1u, h.session->GetHistoryCount());
}
