// Web output passes uploading to the real FTP server (pyftpdlib): the pages
// with and without the local copy, a login and path that need encoding, a
// refused login with its masked log and a failed later upload; and, with no
// FTP server needed, a server that never answers and the program's quit.
#include "engine/web/WebServerFixture.h"

#include "peers/SilentTcpServer.h"
#include "win/shutdown.h"
#include "support/FtpServer.h"
#include "support/RequirePeer.h"

#include "web/FtpUpload.h"
#include "win/text.h"


namespace fs = std::filesystem;
using webtest::ReadFile;
using webtest::WriteFile;

namespace {

// The login and password hold ':', a space and '@'; the FtpServer member is created with the same
// pair, and the upload must still log in.
constexpr const char* kUser = "web:user";
constexpr const char* kPassword = "p:ss w@rd";

// Uploads to an FTP server of the test's choice.
class WebOutputFtpTest : public webtest::WebServerTest {
 protected:
  void UseFtp(int port, const std::string& password, bool log = false) {
    Change([&](RVSettings& s) {
      s.SetWebFTPEnable(true);
      s.SetWebFTPAddress(L"127.0.0.1:" + std::to_wstring(port));
      s.SetWebFTPPath(L"\\pages\\sub dir\\");
      s.SetWebFTPLogin(win::Utf8ToWide(kUser));
      s.SetWebFTPPassword(win::Utf8ToWide(password));
      s.SetWebFTPDebugEnable(log);
    });
  }
  // The URL that error texts must show for the path UseFtp sets: backslashes become slashes, the
  // trailing one is dropped, and the space becomes %20.
  std::wstring BaseUrl(int port) const { return L"ftp://127.0.0.1:" + std::to_wstring(port) + L"/pages/sub%20dir"; }
};

// Uploads to the real FTP server.
class WebOutputFtpServerTest : public WebOutputFtpTest {
 protected:
  void SetUp() override {
    WebOutputFtpTest::SetUp();
    // The base SetUp runs first so that the settings exist. RV_REQUIRE_PEER then handles the case
    // where no FTP server is available, and the upload folder is created under the server's home.
    RV_REQUIRE_PEER(FtpServer::Missing());
    ASSERT_TRUE(ftp.Problem().empty()) << ftp.Problem();
    fs::create_directories(ftp.Home() / "pages" / "sub dir");
    UseFtp(ftp.Port(), kPassword);
  }
  fs::path Uploaded(const std::string& name) const { return ftp.Home() / "pages" / "sub dir" / name; }

  FtpServer ftp{kUser, kPassword};
};

TEST_F(WebOutputFtpServerTest, PagesStayLocalAndTheSameBytesAreUploaded) {
  // The CSS template's text appears after <head>, the name comes from the user-set name with its
  // quotes escaped, and lines end in \r\n. "my page.htm" checks a name with a space.
  WriteFile(templates / "index.html", "<head><insert servername>\n<insert userstable>");
  WriteFile(templates / "my page.htm", "<insert totalusers>");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
  for (const char* name : {"index.html", "my page.htm"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(Uploaded(name)));
    EXPECT_EQ(ReadFile(Uploaded(name)), ReadFile(pages / name));
  }
  EXPECT_EQ(ReadFile(Uploaded("my page.htm")), "2\r\n");
  EXPECT_NE(ReadFile(Uploaded("index.html")).find("<head>p{}Srv &quot;1&quot;\r\n<table"), std::string::npos);
}

TEST_F(WebOutputFtpServerTest, WithFtpAloneNoPageStaysOnDisk) {
  WriteFile(templates / "index.html", "<insert servername>");
  // Local writing is off, so only the upload should produce the page.
  Change([](RVSettings& s) { s.SetWebLocalEnable(false); });
  // The pass runs in a folder of its own, so a file left behind would show.
  TempDir work{"rvwebcwd"};
  // The working folder is restored before any ASSERT, so a failure cannot leave the process in the
  // temporary folder.
  const fs::path previous = fs::current_path();
  fs::current_path(work.Path());
  const bool ended = RunPass();
  fs::current_path(previous);
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
  EXPECT_EQ(ReadFile(Uploaded("index.html")), "Srv &quot;1&quot;\r\n");
  // Neither the pages folder nor the working folder keeps a file.
  EXPECT_TRUE(fs::is_empty(pages.Path()));
  EXPECT_TRUE(fs::is_empty(work.Path()));
}

TEST_F(WebOutputFtpServerTest, RefusedLoginStopsEachExtensionOnceAndShowsTheMaskedLog) {
  WriteFile(templates / "a.html", "a");
  WriteFile(templates / "b.html", "b");
  WriteFile(templates / "c.htm", "c");
  // Three pages with two extensions and a wrong password with the debug log on. Each extension
  // gives one error followed by one log entry, 4 in all, so entries 0–1 and 2–3 come in pairs.
  UseFtp(ftp.Port(), "wrong secret", true);
  ASSERT_TRUE(RunPass());
  const auto errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 4u) << win::WideToUtf8(RVError::GetInstance()->GetLog());
  for (int i : {0, 2}) {
    EXPECT_EQ(errors[i].title, L"FTP Web-Upload Error");
    EXPECT_EQ(errors[i].text.rfind(L"Failed to upload to " + BaseUrl(ftp.Port()) + L" for \"Srv \"1\"\".\r\nError message: \"", 0), 0u)
        << win::WideToUtf8(errors[i].text);
    EXPECT_NE(errors[i].text.find(L"\"\r\nError number: 67"), std::wstring::npos) << win::WideToUtf8(errors[i].text);
    EXPECT_EQ(errors[i + 1].title, L"FTP Web-Upload Error Log");
    // The password appears only as asterisks in the log; the word "secret" from it never shows.
    EXPECT_NE(errors[i + 1].text.find(L"> PASS ********"), std::wstring::npos) << win::WideToUtf8(errors[i + 1].text);
    EXPECT_EQ(errors[i + 1].text.find(L"secret"), std::wstring::npos);
  }
  // The local pages are still made.
  EXPECT_EQ(ReadFile(pages / "b.html"), "b\r\n");
}

TEST_F(WebOutputFtpServerTest, FailedLaterUploadIsReportedAndTheRestGoesOn) {
  WriteFile(templates / "a.html", "a");
  WriteFile(templates / "b.html", "b");
  WriteFile(templates / "c.html", "c");
  // A folder already at b.html's name stops that upload. The error names b.html, and a.html and
  // c.html still arrive.
  fs::create_directory(Uploaded("b.html"));  // the server cannot store it
  ASSERT_TRUE(RunPass());
  const auto errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u) << win::WideToUtf8(RVError::GetInstance()->GetLog());
  EXPECT_EQ(errors[0].title, L"FTP Web-Upload Error");
  EXPECT_EQ(errors[0].text.rfind(L"Failed to complete upload of b.html to " + BaseUrl(ftp.Port()) +
                                     L" for \"Srv \"1\"\".\r\nError message: \"",
                                 0),
            0u)
      << win::WideToUtf8(errors[0].text);
  EXPECT_EQ(ReadFile(Uploaded("a.html")), "a\r\n");
  EXPECT_EQ(ReadFile(Uploaded("c.html")), "c\r\n");
}

TEST_F(WebOutputFtpTest, ServerThatNeverAnswersTimesOut) {
  // Accepts connections but never answers. SetTimeouts({2, 2, 2}) shortens the waits, and they are
  // reset afterwards so later tests are unaffected. The pass must end within 30 seconds with one
  // error carrying the number 28.
  SilentTcpServer silent;
  WriteFile(templates / "a.html", "a");
  UseFtp(silent.Port(), kPassword);
  FtpUpload::SetTimeouts({2, 2, 2});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(RunPass());
  FtpUpload::SetTimeouts({});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  const auto errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find(L"Error number: 28"), std::wstring::npos) << win::WideToUtf8(errors[0].text);
}

TEST_F(WebOutputFtpTest, RunningPassKeepsItsMarkUntilShutdownStopsIt) {
  SilentTcpServer silent;
  WriteFile(templates / "a.html", "a");
  UseFtp(silent.Port(), kPassword);
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  ASSERT_EQ(parser.Start(), 1);
  // After 300 ms the pass is still hanging on the silent server, so the data is marked as parsing
  // and one pass is running.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(data->IsWebParsing());
  EXPECT_EQ(passes.Running(), 1);
  // Shutdown gives up the hung upload instead of waiting for its time-out.
  const auto started = std::chrono::steady_clock::now();
  // Shutdown must return within 10 seconds and clear the parsing mark.
  passes.Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(data->IsWebParsing());
}

TEST_F(WebOutputFtpTest, AnUploadInFlightGivesUpWhenTheProgramQuits) {
  SilentTcpServer silent;
  WriteFile(templates / "a.html", "a");
  UseFtp(silent.Port(), kPassword);  // a minute for the server's greeting
  RVWebParser parser(passes);
  parser.SetServer(settings.get(), data, nullptr);
  ASSERT_EQ(parser.Start(), 1);
  ASSERT_EQ(passes.Running(), 1);
  // The program's shutdown request alone ends it; the pass set is not asked.
  win::BeginShutdown();
  const auto started = std::chrono::steady_clock::now();
  while (passes.Running() > 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  win::EndShutdown();
  EXPECT_EQ(passes.Running(), 0);
}

}  // namespace
