// The Quake-style remote console against the real Quake 3 engine server.
#include "admin/CQuakeRCONNetworkDlg.h"
#include "admin/RCONData.h"

#include "PaneRecorder.h"
#include "RecordingResponse.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "support/TempRegistry.h"

#include "win/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

TEST(OpenArenaRCON, CommandsWrongPasswordAndLongReplies) {
  RV_REQUIRE_PEER(Quake3Server::Missing());
  Quake3Server server({});
  // The server log tail is streamed into failure messages here and below so a failed start or
  // reply can be diagnosed.
  ASSERT_TRUE(server.WaitUntilAnswering(120s)) << server.LogTail();

  TempRegistry registry;
  FakeServerSettings settings;
  FakeServerData data;
  PaneRecorder pane;
  settings.port = server.Port();
  settings.timeout = 10;
  RCONServer record;
  record.settings = &settings;
  record.data = &data;
  record.settingsKey = L"Servers\\1\\{guid}";
  RCONData<CQuakeRCONNetworkDlg> session(nullptr, pane.hwnd, record);
  // The packet format is set on the connection before any command is sent.
  session.GetConnection()->SetPacketFormat(10, CQuakeRCONNetworkDlg::kQuakePrefix);

  auto run = [&](const std::wstring& command) {
    RecordingResponse response;
    EXPECT_EQ(1, session.SendCommandWithResponse(command, &response));
    // Waiting on the response's completion, not on pane updates, with a long limit for a real
    // server.
    EXPECT_TRUE(win::PumpMessagesUntil([&] { return response.completed == 1; }, 120s));
    return response.lines;
  };
  auto contains = [](const std::vector<std::wstring>& lines, const std::wstring& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& l) { return l.find(text) != std::wstring::npos; });
  };
  auto first = [](const std::vector<std::wstring>& lines) {
    // Gives the first reply line as UTF-8 for failure messages, or a marker when the reply is
    // empty.
    return lines.empty() ? std::string("(no line)") : win::WideToUtf8(lines[0]);
  };

  // A wrong password first: the exchange still completes and the server's refusal comes back as an
  // ordinary reply line.
  session.SetPassword(L"wrong");
  const auto refused = run(L"status");
  EXPECT_TRUE(contains(refused, L"Bad rconpassword.")) << first(refused) << server.LogTail();

  // The server's password is widened one char at a time, so it is expected to be ASCII.
  session.SetPassword(std::wstring(server.GetOptions().rconPassword.begin(),
                                   server.GetOptions().rconPassword.end()));
  const auto status = run(L"rcon status");
  EXPECT_TRUE(contains(status, L"map: oa_dm1")) << first(status);

  // cvarlist fills several datagrams; its last line counts them all.
  const auto cvars = run(L"cvarlist");
  // More than 100 lines only arrive if the reply's several datagrams were all taken in.
  EXPECT_GT(cvars.size(), 100u);
  EXPECT_TRUE(contains(cvars, L"total cvars")) << first(cvars);
  EXPECT_TRUE(contains(cvars, L"sv_hostname"));
}
