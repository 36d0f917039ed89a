// The update check against a small HTTP server on 127.0.0.1.
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"

#include "RVServices/QFRegTool.h"
#include "support/TempRegistry.h"
#include "peers/TinyHttpServer.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

const auto kNeverCancelled = [] { return false; };

void SetCheckUrl(const std::string& url) {
  QFRegTool reg;
  reg.OpenKey(L"SoftwareUpdate");
  if (url.empty()) {
    reg.DeleteKey(L"CheckURL");
  } else {
    reg.AddStr(L"CheckURL", std::wstring(url.begin(), url.end()));
  }
  reg.CloseKey();
}

class UpdateServiceTest : public testing::Test {
 protected:
  TempRegistry registry;
  TinyHttpServer server;
  HttpUpdateService service{"3.5.0"};
};

using Outcome = HttpUpdateService::Outcome;

TEST_F(UpdateServiceTest, WithoutAnAddressNoUpdateIsEverFound) {
  server.Serve("200 OK", "9.0.0\n");
  EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), "");
  EXPECT_EQ(service.Find(HttpUpdateService::ReadCheckUrl(), kNeverCancelled), Outcome::kNoAddress);
  service.Check(nullptr, kNeverCancelled);
  EXPECT_EQ(server.Requests(), 0);
}

TEST_F(UpdateServiceTest, AnswersOfTheServer) {
  struct Case {
    const char* status;
    std::string body;
    Outcome outcome;
  };
  const Case cases[] = {
      {"200 OK", "3.6.0\n", Outcome::kNewer},
      {"200 OK", "  3.5.1\r\nrelease notes follow\r\n", Outcome::kNewer},
      {"200 OK", "3.5.0", Outcome::kCurrent},
      {"200 OK", "3.4.12\n", Outcome::kCurrent},
      {"200 OK", "<html>not a version</html>", Outcome::kFailed},
      {"200 OK", "", Outcome::kFailed},
      {"404 Not Found", "9.9.9", Outcome::kFailed},
      {"500 Internal Server Error", "9.9.9", Outcome::kFailed},
      {"200 OK", "9.9.9\n" + std::string(8000, 'x'), Outcome::kFailed},  // too long
  };
  for (const Case& c : cases) {
    server.Serve(c.status, c.body);
    EXPECT_EQ(service.Find(server.Url(), kNeverCancelled), c.outcome) << c.status << " " << c.body.substr(0, 40);
  }
  EXPECT_EQ(server.Requests(), static_cast<int>(std::size(cases)));
}

TEST_F(UpdateServiceTest, OnlyHttpIsFollowed) {
  server.Serve("302 Found", "", "Location: file:///etc/hostname\r\n");
  EXPECT_EQ(service.Find(server.Url(), kNeverCancelled), Outcome::kFailed);
  std::string body;
  EXPECT_FALSE(HttpUpdateService::Fetch("file:///etc/hostname", kNeverCancelled, body));
  EXPECT_FALSE(HttpUpdateService::Fetch("ftp://127.0.0.1:1/x", kNeverCancelled, body));
  // A redirect to another page of the same server is fine.
  TinyHttpServer target;
  target.Serve("200 OK", "4.0\n");
  server.Serve("302 Found", "", "Location: " + target.Url() + "\r\n");
  EXPECT_EQ(service.Find(server.Url(), kNeverCancelled), Outcome::kNewer);
}

TEST_F(UpdateServiceTest, ACancelledCheckGivesUp) {
  server.Serve("200 OK", "9.0\n");
  EXPECT_EQ(service.Find(server.Url(), [] { return true; }), Outcome::kCancelled);
}

// The whole road: the thread asks the service, the service reads the stored
// address, the notify window receives WM_RV_UPDATE_FOUND.
int g_updateFound = 0;
std::vector<win::WPARAM> g_checked;  // the other ends of checks
win::LRESULT NotifyProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == WM_RV_UPDATE_FOUND) {
    ++g_updateFound;
    return 0;
  }
  if (msg == WM_RV_UPDATE_CHECKED) {
    g_checked.push_back(wParam);
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(UpdateServiceTest, ANewerVersionIsAnnouncedToTheNotifyWindow) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &NotifyProc;
  wc.lpszClassName = L"RVUpdateNotifyTest";
  win::RegisterClass(&wc);
  win::HWND window = win::CreateWindow(L"RVUpdateNotifyTest", L"", nullptr);
  ASSERT_NE(window, nullptr);

  server.Serve("200 OK", "99.0\n");
  SetCheckUrl(server.Url());
  {
    SilentUpdateCheckThread thread(std::make_shared<HttpUpdateService>("3.5.0"));
    thread.SetNotifyWindow(window);
    thread.CheckNow();
    EXPECT_TRUE(win::PumpMessagesUntil([] { return g_updateFound == 1; },
                                       std::chrono::seconds(30)));
  }
  EXPECT_EQ(server.Requests(), 1);

  // Every other end of a check is told, for a check the user asked for.
  struct Case {
    const char* what;
    std::string checkUrl;
    const char* status;
    const char* body;
    win::WPARAM result;
  } cases[] = {
      {"the same version as ours", server.Url(), "200 OK", "3.5.0\n", UPDATE_CHECK_CURRENT},
      {"no address", "", "200 OK", "99.0\n", UPDATE_CHECK_NO_ADDRESS},
      {"no such page", server.Url(), "404 Not Found", "99.0\n", UPDATE_CHECK_FAILED},
      {"no version", server.Url(), "200 OK", "soon\n", UPDATE_CHECK_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_checked.clear();
    server.Serve(c.status, c.body);
    SetCheckUrl(c.checkUrl);
    SilentUpdateCheckThread thread(std::make_shared<HttpUpdateService>("3.5.0"));
    thread.SetNotifyWindow(window);
    thread.CheckNow();
    EXPECT_TRUE(win::PumpMessagesUntil([] { return !g_checked.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(g_checked, std::vector<win::WPARAM>{c.result});
  }
  win::PumpPendingMessages();
  EXPECT_EQ(g_updateFound, 1);
  win::DestroyWindow(window);
}

}  // namespace
