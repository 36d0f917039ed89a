// The update check against a small HTTP server on 127.0.0.1.
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"

#include "RVServices/QFRegTool.h"
#include "support/HelpCommand.h"
#include "support/PlainRegistryText.h"
#include "support/TempRegistry.h"
#include "peers/ScriptedUdpPeer.h"
#include "peers/TinyHttpServer.h"
#include "support/TempDir.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/text.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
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

// The help calls CheckURL a text value: written as plain text by hand it is
// the address; written by the settings' own calls it carries their type
// letter, which is no part of it.
TEST_F(UpdateServiceTest, TheAddressIsReadAsPlainTextAndInTheTypedForm) {
  struct Case {
    const char* what;
    bool plain;  // written by hand, else by the settings' calls
    std::u16string stored;
    std::string address;
  } cases[] = {
      {"plain http", true, u"http://127.0.0.1:8080/v.txt", "http://127.0.0.1:8080/v.txt"},
      {"plain https in capitals", true, u"HTTPS://updates.example/v", "HTTPS://updates.example/v"},
      {"typed http", false, u"http://127.0.0.1:8080/v.txt", "http://127.0.0.1:8080/v.txt"},
      {"typed without a scheme", false, u"updates.example/v", "updates.example/v"},
      {"plain without a scheme", true, u"updates.example/v", "updates.example/v"},
      {"plain starting with the letter", true, u"Rhttp://x.example/", "http://x.example/"},
      {"typed, blanks in it", false, u"http://a b/", ""},
      {"plain, a line end after it", true, u" http://x.example/v\r\n", "http://x.example/v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.plain) {
      ASSERT_EQ(PlainRegistryText().Store(L"SoftwareUpdate", L"CheckURL", c.stored), 0);
    } else {
      SetCheckUrl(std::string(c.stored.begin(), c.stored.end()));
    }
    EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), c.address);
  }
  // A coded value holds no address in the clear.
  QFRegTool reg;
  reg.OpenKey(L"SoftwareUpdate");
  reg.AddCodedStr(L"CheckURL", L"http://127.0.0.1/", 3, 5);
  reg.CloseKey();
  EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), "");

  // And the plain one is asked.
  server.Serve("200 OK", "9.0\n");
  const std::string url = server.Url();
  ASSERT_EQ(PlainRegistryText().Store(L"SoftwareUpdate", L"CheckURL", std::u16string(url.begin(), url.end())), 0);
  EXPECT_EQ(service.Find(HttpUpdateService::ReadCheckUrl(), kNeverCancelled), Outcome::kNewer);
  EXPECT_EQ(server.Requests(), 1);
}

// The command the help gives for setting both addresses, taken from the
// help page the build installs.
std::string HelpsAddressCommand() {
  return HelpCommand(win::WideToUtf8(win::GetProgramFolder()), "update-address");
}

// What an installer does as the help says: the help's command, run as
// written with the settings in their usual place, sets both addresses
// whether the values (and their key) exist or not, and the program reads
// them; with the installer's own addresses in place of the examples, the
// check asks that address.
TEST_F(UpdateServiceTest, TheHelpsCommandSetsBothAddresses) {
  const std::string command = HelpsAddressCommand();
  ASSERT_NE(command.find("sqlite3 "), std::string::npos) << command;
  const std::string checkUrl = "https://dl.example/ravensight/version.txt";
  const std::string downloadUrl = "https://dl.example/ravensight/";
  ASSERT_NE(command.find("'" + checkUrl + "'"), std::string::npos);
  ASSERT_NE(command.find("'" + downloadUrl + "'"), std::string::npos);

  TempDir home{"rvhome"};
  std::filesystem::create_directories(home.Path() / ".config" / "ravensight");
  setenv("RAVENSIGHT_REGISTRY", (home.Path() / ".config" / "ravensight" / "registry.db").c_str(), 1);
  win::RegCloseStore();
  {
    QFRegTool reg;  // the store as a first start leaves it, without the update key
    ASSERT_EQ(reg.OpenKey(L"Servers"), 0);
    reg.CloseKey();
    QFRegTool update;
    ASSERT_EQ(update.OpenExistingKey(L"SoftwareUpdate"), win::ERROR_FILE_NOT_FOUND);
  }
  // It says what it set, and where.
  const std::string file = (home.Path() / ".config" / "ravensight" / "registry.db").string();
  const auto Set = [&file](const std::string& check, const std::string& download) {
    return "Set CheckURL to " + check + " and DownloadURL to " + download + " in " + file + ".\n";
  };
  std::string output;
  ASSERT_EQ(RunAsUser(command, home.Path(), output), 0) << output;
  EXPECT_EQ(output, Set(checkUrl, downloadUrl));
  EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), checkUrl);
  EXPECT_EQ(HttpUpdateService::ReadDownloadUrl(), win::Utf8ToWide(downloadUrl));

  // Values the program wrote in its typed form are replaced, in place.
  SetCheckUrl("http://127.0.0.1:1/old.txt");
  ASSERT_EQ(RunAsUser(command, home.Path(), output), 0) << output;
  EXPECT_EQ(output, Set(checkUrl, downloadUrl));
  EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), checkUrl);

  std::string own = command;
  const std::string page = server.Url("/download.html");
  own.replace(own.find(checkUrl), checkUrl.size(), server.Url());
  own.replace(own.find(downloadUrl), downloadUrl.size(), page);
  ASSERT_EQ(RunAsUser(own, home.Path(), output), 0) << output;
  EXPECT_EQ(output, Set(server.Url(), page));
  EXPECT_EQ(HttpUpdateService::ReadDownloadUrl(), win::Utf8ToWide(page));
  server.Serve("200 OK", "9.0\n");
  EXPECT_EQ(service.Find(HttpUpdateService::ReadCheckUrl(), kNeverCancelled), Outcome::kNewer);
  EXPECT_EQ(server.Requests(), 1);
  win::RegCloseStore();
}

// A check that fails says why: nobody listening, a server that accepts and
// never answers (given up after the silence bound), one that answers too
// slowly (the whole bound), an error page, no version; a time-out in our
// words, naming the bound.
TEST_F(UpdateServiceTest, AFailedCheckSaysWhy) {
  std::uint16_t silentPort = 0;
  const int silent = BindLoopback(SOCK_STREAM, silentPort);
  ASSERT_EQ(listen(silent, 4), 0);  // connections wait in the queue, unanswered
  const std::uint16_t closedPort = ScriptedUdpPeer::UnusedPort();  // no TCP listener either
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/version.txt";
  const std::string silentUrl = "http://127.0.0.1:" + std::to_string(silentPort) + "/version.txt";
  // A server that sends its answer a byte at a time until the request's whole
  // bound is over and it is left (asked with a silence bound beyond that one,
  // so that a slow machine cannot make it look silent).
  std::uint16_t slowPort = 0;
  const int slowListener = BindLoopback(SOCK_STREAM, slowPort);
  ASSERT_EQ(listen(slowListener, 4), 0);
  const std::string slowUrl = "http://127.0.0.1:" + std::to_string(slowPort) + "/version.txt";
  std::thread slow([slowListener] {
    const int client = accept(slowListener, nullptr, nullptr);
    if (client < 0) return;
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    send(client, start.data(), start.size(), MSG_NOSIGNAL);
    // Bounded: at most a minute, far beyond the request's bound.
    for (int i = 0; i < 300 && send(client, "x", 1, MSG_NOSIGNAL) == 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    close(client);
  });
  struct Case {
    const char* what;
    std::string url;
    const char* status;
    std::string reasonStart;
    HttpUpdateService::Timeouts bounds = {2000, 1, 3000};
  } cases[] = {
      {"nobody listens", closedUrl, "200 OK",
       "the update address " + closedUrl + " could not be reached (Failed to connect to 127.0.0.1 port " +
           std::to_string(closedPort)},
      {"never answers", silentUrl, "200 OK",
       "the update address " + silentUrl + " did not answer in time (nothing received for 1 second)"},
      {"answers too slowly", slowUrl, "200 OK",
       "the update address " + slowUrl + " did not answer in time (no whole answer within 3 seconds)",
       {2000, 60, 3000}},
      {"error page", server.Url(), "404 Not Found",
       "the update address " + server.Url() + " answered with an error (The requested URL returned error: 404"},
      {"no version", server.Url(), "200 OK", "the update address did not answer with a version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpUpdateService::SetTimeouts(c.bounds);
    server.Serve(c.status, "soon\n");
    std::string reason;
    EXPECT_EQ(service.Find(c.url, kNeverCancelled, &reason), Outcome::kFailed);
    EXPECT_EQ(reason.substr(0, c.reasonStart.size()), c.reasonStart) << reason;
  }
  close(silent);
  slow.join();
  close(slowListener);
  HttpUpdateService::SetTimeouts({});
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
