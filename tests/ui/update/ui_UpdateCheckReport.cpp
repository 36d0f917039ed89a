// "Check for Update" (and the pane's Check Now, which posts the same
// command) against a small HTTP server: every answer is told, the program's
// own checks stay silent, a failed check says why, the pane shows a check
// under way and its end, a check after an announcement asks again, only
// "Yes" opens the download page, and without a download address it says so.
#include "main/CRavensightDlg.h"
#include "main/MainWindowMessages.h"
#include "peers/ScriptedUdpPeer.h"
#include "peers/TinyHttpServer.h"
#include "support/PlainRegistryText.h"
#include "support/ArgsRecord.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "RVServices/QFRegTool.h"
#include "update/CCheckForUpdatesDlg.h"
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"
#include "update/UpdateCheckReport.h"
#include "win/prompter.h"
#include "win/registry.h"
#include "win/text.h"
#include "win/window.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_UpdateCheckReport {

namespace {

using namespace mainwnd;

void SetValue(const wchar_t* name, const std::string& value) {
  QFRegTool reg;
  reg.OpenKey(L"SoftwareUpdate");
  if (value.empty()) {
    reg.DeleteKey(name);
  } else {
    reg.AddStr(name, win::Utf8ToWide(value));
  }
  reg.CloseKey();
}

class UpdateCheckReportTest : public testing::Test {
 protected:
  void SetUp() override {
    win::SetPrompter(prompter);
    ASSERT_TRUE(main.Create());
    SilentUpdateCheckThread::GetInstance()->SetNotifyWindow(main.GetHwnd());
  }
  void TearDown() override {
    SilentUpdateCheckThread::DestroyInstance();
    win::SetPrompter(nullptr);
  }
  void CheckForUpdate() { win::PostMessage(main.GetHwnd(), WM_SYSCOMMAND, SC_CHECKFORUPDATE, 0); }
  enum Answer { kYes, kNo, kEscape };
  // Waits for the update-found dialog, says nothing else was told, answers it.
  bool AnnouncedThen(Answer answer) {
    if (!QtPumpUntil([&] { return !main.findChildren<QWidget*>("ctl147").isEmpty(); }, 60000)) return false;
    EXPECT_TRUE(prompter->Questions().empty()) << "the dialog is the answer";
    QWidget* dialog = main.findChildren<QWidget*>("ctl147")[0];
    if (answer == kYes) QTest::mouseClick(dialog->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    if (answer == kNo) QTest::mouseClick(dialog->findChild<QPushButton*>("ctl2"), Qt::LeftButton);
    if (answer == kEscape) QTest::keyClick(dialog, Qt::Key_Escape);
    return QtPumpUntil([&] { return main.findChildren<QWidget*>("ctl147").isEmpty(); }, 10000);
  }
  // The one message box the check ends in.
  std::vector<win::ScriptedPrompter::Asked> Told() {
    EXPECT_TRUE(QtPumpUntil([&] { return !prompter->Questions().empty(); }, 60000));
    return prompter->Questions();
  }

  TempRegistry registry;
  TinyHttpServer server;
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
  CRavensightDlg main;
};

TEST_F(UpdateCheckReportTest, EveryAnswerOfACheckTheUserAskedForIsTold) {
  const std::uint16_t closedPort = ScriptedUdpPeer::UnusedPort();  // no TCP listener either
  const std::string closedUrl = "http://127.0.0.1:" + std::to_string(closedPort) + "/version.txt";
  struct Case {
    const char* what;
    std::string checkUrl;
    const char* status;
    std::string body;
    std::wstring told;
  } cases[] = {
      {"no update address", "", "200 OK", "9.0\n", UpdateCheckReport::kNoAddressText},
      {"the same version", server.Url(), "200 OK", HttpUpdateService::DefaultVersion() + "\n",
       L"Ravensight " + win::Utf8ToWide(HttpUpdateService::DefaultVersion()) + L" is up to date."},
      {"an older version", server.Url(), "200 OK", "3.0\n", UpdateCheckReport::UpToDateText()},
      {"no such page", server.Url(), "404 Not Found", "9.0\n",
       L"The check for updates failed: the update address " + win::Utf8ToWide(server.Url()) +
           L" answered with an error (The requested URL returned error: 404)."},
      {"no version", server.Url(), "200 OK", "<html>moved</html>",
       L"The check for updates failed: the update address did not answer with a version."},
      {"nobody listens", closedUrl, "200 OK", "9.0\n",
       L"The check for updates failed: the update address " + win::Utf8ToWide(closedUrl) +
           L" could not be reached (Failed to connect to 127.0.0.1 port " + std::to_wstring(closedPort)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->Clear();
    SetValue(L"CheckURL", c.checkUrl);
    server.Serve(c.status, c.body);
    CheckForUpdate();
    const auto told = Told();
    ASSERT_EQ(told.size(), 1u);
    // A reason from the network library is compared up to its own words.
    EXPECT_EQ(told[0].text.substr(0, c.told.size()), c.told);
    EXPECT_EQ(told[0].caption, UpdateCheckReport::kCaption);
    EXPECT_TRUE(main.findChildren<QWidget*>("ctl147").isEmpty());
  }
}

// The address written as the help describes it, a plain text value, is the
// one asked; the pane shows the check under way until it ends, however long
// the update address keeps silent (up to the bound of a request).
TEST_F(UpdateCheckReportTest, CheckNowInThePaneShowsTheCheckUnderWayAndItsEnd) {
  HttpUpdateService::SetTimeouts({2000, 1, 4000});
  std::uint16_t silentPort = 0;
  const int silent = BindLoopback(SOCK_STREAM, silentPort);
  ASSERT_EQ(listen(silent, 4), 0);
  CCheckForUpdatesDlg pane(&main);
  auto* checkNow = pane.findChild<QPushButton*>("ctl1152");
  auto* state = pane.findChild<QLabel*>("ctl1154");
  ASSERT_TRUE(checkNow && state);
  EXPECT_EQ(state->text(), "");
  const struct {
    const char* what;
    std::string url;
    std::wstring told;
  } cases[] = {
      {"answers", server.Url(), UpdateCheckReport::UpToDateText()},
      // Nothing was asked: no check to tell of, and not the last one's end either.
      {"no address", "", UpdateCheckReport::kNoAddressText},
      {"never answers", "http://127.0.0.1:" + std::to_string(silentPort) + "/version.txt",
       L"The check for updates failed: the update address http://127.0.0.1:" + std::to_wstring(silentPort) +
           L"/version.txt did not answer in time ("},
  };
  server.Serve("200 OK", HttpUpdateService::DefaultVersion() + "\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->Clear();
    if (c.url.empty())
      SetValue(L"CheckURL", "");
    else
      ASSERT_EQ(PlainRegistryText().Store(L"SoftwareUpdate", L"CheckURL", std::u16string(c.url.begin(), c.url.end())),
                0);
    // The pane sits in the main window's pane area, not shown here.
    checkNow->click();
    EXPECT_EQ(state->text(), CCheckForUpdatesDlg::kCheckingText);
    EXPECT_FALSE(checkNow->isEnabled());
    const auto told = Told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text.substr(0, c.told.size()), c.told);
    ASSERT_TRUE(QtPumpUntil([&] { return checkNow->isEnabled(); }, 10000));
    if (c.url.empty())
      EXPECT_EQ(state->text(), "");
    else
      EXPECT_TRUE(state->text().startsWith(CCheckForUpdatesDlg::kCheckedText)) << state->text().toStdString();
    // An address set or removed while the pane was open shows once a check ends.
    EXPECT_EQ(pane.findChild<QLabel*>("ctl1153")->isVisibleTo(&pane), c.url.empty());
    EXPECT_EQ(pane.findChild<QCheckBox*>("ctl1151")->isEnabled(), !c.url.empty());
  }
  EXPECT_EQ(server.Requests(), 1);
  close(silent);
  HttpUpdateService::SetTimeouts({});
}

TEST_F(UpdateCheckReportTest, TheProgramsOwnChecksSaySomethingOnlyWhenAnUpdateExists) {
  SetValue(L"CheckURL", server.Url());
  server.Serve("200 OK", HttpUpdateService::DefaultVersion() + "\n");
  // As at start-up and on the interval: not asked by the user.
  SilentUpdateCheckThread::GetInstance()->CheckNow();
  ASSERT_TRUE(QtPumpUntil([&] { return server.Requests() == 1; }, 60000));
  // A second check: by the time it asks the server, the first one's answer
  // has been posted, and the pumping below hands it to the window.
  SilentUpdateCheckThread::GetInstance()->CheckNow();
  ASSERT_TRUE(QtPumpUntil([&] { return server.Requests() == 2; }, 60000));
  QtPumpUntil([] { return false; }, 200);
  EXPECT_TRUE(prompter->Questions().empty());
}

TEST_F(UpdateCheckReportTest, YesToAnAnnouncedUpdateSaysWhenNoDownloadAddressIsSet) {
  SetValue(L"CheckURL", server.Url());
  server.Serve("200 OK", "99.0\n");
  CheckForUpdate();
  ASSERT_TRUE(AnnouncedThen(kYes));
  auto told = Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, UpdateCheckReport::kNoDownloadText);

  // An address that is no web page stays an error.
  prompter->Clear();
  SetValue(L"DownloadURL", "file:///etc/passwd");
  CheckForUpdate();
  ASSERT_TRUE(AnnouncedThen(kYes));
  told = Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, L"There was an error opening the download page.");
}

// However the announcement was answered, a later Check for Update asks the
// update address again and says what it found; only Yes opens the page.
TEST_F(UpdateCheckReportTest, CheckingAfterAnAnnouncementChecksAgainAndOpensThePageOnlyOnYes) {
  TempDir dir{"rvdownload"};
  const auto record = dir.Path() / "record";
  setenv("RAVENSIGHT_OPENER", RecordArgsProgram().c_str(), 1);
  setenv("RVTEST_RECORD", record.c_str(), 1);
  const std::string page = server.Url("/download.html");
  SetValue(L"CheckURL", server.Url());
  SetValue(L"DownloadURL", page);
  for (const Answer answer : {kYes, kNo, kEscape}) {
    SCOPED_TRACE(answer);
    prompter->Clear();
    server.Serve("200 OK", "99.0\n");
    int asked = server.Requests();
    CheckForUpdate();
    ASSERT_TRUE(AnnouncedThen(answer));
    EXPECT_EQ(server.Requests(), asked + 1);
    ArgsRecord args;
    if (answer == kYes) {
      ASSERT_TRUE(WaitForArgsRecord(record, args));
      EXPECT_EQ(args.argv, (std::vector<std::string>{"rvtest_record_args", page}));
    }

    // Still offered: asked again, announced again, and nothing opened unasked.
    asked = server.Requests();
    CheckForUpdate();
    ASSERT_TRUE(AnnouncedThen(kNo));
    EXPECT_EQ(server.Requests(), asked + 1);

    // The server now offers the running version: that is what is said.
    server.Serve("200 OK", HttpUpdateService::DefaultVersion() + "\n");
    asked = server.Requests();
    CheckForUpdate();
    const auto told = Told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, UpdateCheckReport::UpToDateText());
    EXPECT_EQ(server.Requests(), asked + 1);
    QtPumpUntil([] { return false; }, 300);
    EXPECT_FALSE(std::filesystem::exists(record)) << "the download page was opened without a Yes";
  }
  unsetenv("RAVENSIGHT_OPENER");
  unsetenv("RVTEST_RECORD");
}

// The download page's address is read as the update address is, however it
// was written: by the settings' own calls (with their type letter), as a
// plain text value, or by a person with SQL (UTF-8 text, or a blob of it
// without the terminator). Yes opens that very address.
TEST_F(UpdateCheckReportTest, YesOpensTheDownloadPageHoweverItsAddressWasWritten) {
  TempDir dir{"rvdownload"};
  const auto record = dir.Path() / "record";
  setenv("RAVENSIGHT_OPENER", RecordArgsProgram().c_str(), 1);
  setenv("RVTEST_RECORD", record.c_str(), 1);
  const std::string page = "https://dl.example/ravensight/";
  const auto sql = [](const std::string& statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(win::WideToUtf8(win::RegStoreFile()).c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 60000);
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
  };
  const struct {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"typed", [&] { SetValue(L"DownloadURL", page); }},
      {"plain",
       [&] {
         ASSERT_EQ(PlainRegistryText().Store(L"SoftwareUpdate", L"DownloadURL", u"https://dl.example/ravensight/"), 0);
       }},
      {"SQL text",
       [&] {
         SetValue(L"DownloadURL", "https://old.example/");
         sql("UPDATE reg_value SET data = '" + page + "' WHERE name = 'DownloadURL'");
       }},
      {"SQL blob",
       [&] {
         SetValue(L"DownloadURL", "https://old.example/");
         sql("UPDATE reg_value SET data = CAST('" + page + "' AS BLOB) WHERE name = 'DownloadURL'");
       }},
  };
  SetValue(L"CheckURL", server.Url());
  server.Serve("200 OK", "99.0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->Clear();
    c.write();
    CheckForUpdate();
    ASSERT_TRUE(AnnouncedThen(kYes));
    ArgsRecord args;
    ASSERT_TRUE(WaitForArgsRecord(record, args));
    EXPECT_EQ(args.argv, (std::vector<std::string>{"rvtest_record_args", page}));
    EXPECT_TRUE(prompter->Questions().empty()) << win::WideToUtf8(prompter->Questions()[0].text);
  }
  unsetenv("RAVENSIGHT_OPENER");
  unsetenv("RVTEST_RECORD");
}

}  // namespace

}  // namespace ui_UpdateCheckReport
