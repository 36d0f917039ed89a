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

TEST_F(UpdateServiceTest, WithoutAnAddressNoUpdateIsEverFound) {
  server.Serve("200 OK", "9.0.0\n");
  EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), "");
  EXPECT_FALSE(service.FindsNewerVersion(HttpUpdateService::ReadCheckUrl(), kNeverCancelled));
  service.Check(nullptr, kNeverCancelled);
  EXPECT_EQ(server.Requests(), 0);
}

TEST_F(UpdateServiceTest, AnswersOfTheServer) {
  struct Case {
    const char* status;
    std::string body;
    bool newer;
  };
  const Case cases[] = {
      {"200 OK", "3.6.0\n", true},
      {"200 OK", "  3.5.1\r\nrelease notes follow\r\n", true},
      {"200 OK", "3.5.0", false},
      {"200 OK", "3.4.12\n", false},
      {"200 OK", "<html>not a version</html>", false},
      {"200 OK", "", false},
      {"404 Not Found", "9.9.9", false},
      {"500 Internal Server Error", "9.9.9", false},
      {"200 OK", "9.9.9\n" + std::string(8000, 'x'), false},  // too long
  };
  for (const Case& c : cases) {
    server.Serve(c.status, c.body);
    EXPECT_EQ(service.FindsNewerVersion(server.Url(), kNeverCancelled), c.newer)
        << c.status << " " << c.body.substr(0, 40);
  }
  EXPECT_EQ(server.Requests(), static_cast<int>(std::size(cases)));
}

TEST_F(UpdateServiceTest, OnlyHttpIsFollowed) {
  server.Serve("302 Found", "", "Location: file:///etc/hostname\r\n");
  EXPECT_FALSE(service.FindsNewerVersion(server.Url(), kNeverCancelled));
  std::string body;
  EXPECT_FALSE(HttpUpdateService::Fetch("file:///etc/hostname", kNeverCancelled, body));
  EXPECT_FALSE(HttpUpdateService::Fetch("ftp://127.0.0.1:1/x", kNeverCancelled, body));
  // A redirect to another page of the same server is fine.
  TinyHttpServer target;
  target.Serve("200 OK", "4.0\n");
  server.Serve("302 Found", "", "Location: " + target.Url() + "\r\n");
  EXPECT_TRUE(service.FindsNewerVersion(server.Url(), kNeverCancelled));
}

TEST_F(UpdateServiceTest, ACancelledCheckGivesUp) {
  server.Serve("200 OK", "9.0\n");
  EXPECT_FALSE(service.FindsNewerVersion(server.Url(), [] { return true; }));
}

// The whole road: the thread asks the service, the service reads the stored
// address, the notify window receives WM_RV_UPDATE_FOUND.
int g_updateFound = 0;
win::LRESULT NotifyProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == WM_RV_UPDATE_FOUND) {
    ++g_updateFound;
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

  // The same version as ours: nothing is announced.
  server.Serve("200 OK", "3.5.0\n");
  {
    SilentUpdateCheckThread thread(std::make_shared<HttpUpdateService>("3.5.0"));
    thread.SetNotifyWindow(window);
    thread.CheckNow();
    EXPECT_TRUE(win::PumpMessagesUntil([&] { return server.Requests() == 2; },
                                       std::chrono::seconds(30)));
  }
  win::PumpPendingMessages();
  EXPECT_EQ(g_updateFound, 1);
  win::DestroyWindow(window);
}

}  // namespace
