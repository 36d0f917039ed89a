// Passes of several servers at once, as servers with one refresh rate end
// their checks together: every pass writes its own server's page, whole,
// and no pass waits for another.
#include "engine/SettingsFixture.h"
#include "engine/web/WebServerFixture.h"
#include "support/ErrorEntries.h"
#include "support/TempDir.h"

#include "data/RuntimeServerData.h"
#include "web/RVWebParser.h"
#include "web/WebPassSet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using webtest::ReadFile;
using webtest::WriteFile;

namespace {

// One server with web output into a page folder of its own; its texts carry
// its number, so a page with another server's text shows.
struct WebServer {
  explicit WebServer(int number, const TempDir& templates) : name("Server " + std::to_string(number)) {
    const std::wstring n = std::to_wstring(number);
    data = webtest::NewServerData(number, 16, L"map" + n, L"player" + n);
    Writing w(*settings);
    settings->SetUserSetServerName(L"Server " + n);
    webtest::EnableWebOutput(*settings, templates.Path(), pages.Path());
  }
  ~WebServer() { data->Release(); }

  // What one line of the template below becomes for this server.
  std::string Line(int number) const {
    const std::string n = std::to_string(number);
    return "S<BR>e<BR>r<BR>v<BR>e<BR>r<BR> <BR>" + n + "<BR>|" + name + "|map" + n + "|" + n +
           "/16|<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\" class=userTable>\r\n"
           "<tr class=headerRowColor>\r\n<td class=userTable>Name</td>\r\n</tr>\r\n<tr class=oddRowColor>\r\n"
           "<td class=userTable>player" + n + "</td>\r\n</tr>\r\n</table>\r\n";
  }

  std::string name;
  SettingsPtr settings = NewSettings();
  RuntimeServerData* data = nullptr;
  TempDir pages{"rvpages"};
};

TEST(WebPassSetTest, PassesOfSeveralServersAtOnceEachWriteTheirOwnPages) {
  TempRegistry registry;
  ClearErrorLog();
  TempDir templates{"rvtemplates"};
  // Long pages keep the passes running side by side.
  constexpr int kLines = 200;
  std::string line = "<insert servernamevert>|<insert servername>|<insert auxstat>|<insert totalusers>/"
                     "<insert maxusers>|<insert userstable>\n";
  std::string text;
  for (int i = 0; i < kLines; ++i) text += line;
  WriteFile(templates / "CSSTemplate.css", "p{}");
  WriteFile(templates / "a.html", text);
  WriteFile(templates / "b.htm", text);

  constexpr int kServers = 4;
  constexpr int kRounds = 60;
  std::vector<std::unique_ptr<WebServer>> servers;
  std::vector<std::string> expected;
  for (int s = 1; s <= kServers; ++s) {
    servers.push_back(std::make_unique<WebServer>(s, templates));
    std::string page;
    for (int i = 0; i < kLines; ++i) page += servers.back()->Line(s);
    expected.push_back(page);
  }

  WebPassSet passes;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (auto& server : servers) {
      RVWebParser parser(passes);
      parser.SetServer(server->settings.get(), server->data, nullptr);
      ASSERT_EQ(parser.Start(), 1);
    }
    // A guard against a hang only; the passes end on their own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (passes.Running() > 0) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int s = 0; s < kServers; ++s) {
      EXPECT_FALSE(servers[s]->data->IsWebParsing());
      for (const char* page : {"a.html", "b.htm"})
        ASSERT_EQ(ReadFile(servers[s]->pages / page), expected[s]) << servers[s]->name << " " << page;
    }
  }
  EXPECT_TRUE(ErrorEntries().empty());
}

// A pass held where no stop reaches it does not hold the quit: Shutdown
// gives up on it after its bound, and the pass, let go later, ends over
// what it keeps (its stop flag outlives the set).
TEST(WebPassSetTest, ShutdownLeavesAHeldPassBehindAndItEndsOnItsOwn) {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false, released = false, ended = false, sawStop = false;
  auto passes = std::make_unique<WebPassSet>();
  ASSERT_TRUE(passes->Run([&, stop = passes->StopFlag()] {
    std::unique_lock held(lock);
    entered = true;
    changed.notify_all();
    changed.wait(held, [&] { return released; });
    sawStop = stop->load();
    ended = true;
    changed.notify_all();
  }));
  {
    std::unique_lock held(lock);
    changed.wait(held, [&] { return entered; });
  }
  auto shutdown = std::async(std::launch::async, [&] { passes.reset(); });
  // A guard against a hang only: the bound is 3 s.
  const bool returned = shutdown.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  EXPECT_TRUE(returned);
  EXPECT_TRUE(WebPassSet::PassesLeftRunning());
  {
    std::unique_lock held(lock);
    released = true;
    changed.notify_all();
    changed.wait(held, [&] { return ended; });
  }
  EXPECT_TRUE(sawStop);
  if (!returned) shutdown.wait();
}

}  // namespace
