// "Check for Update" (and the pane's Check Now, which posts the same
// command) against a small HTTP server: every answer is told, the program's
// own checks stay silent, and "Yes" to an announced update without a
// download address says so.
#include "main/CRavensightDlg.h"
#include "main/MainWindowMessages.h"
#include "peers/TinyHttpServer.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "RVServices/QFRegTool.h"
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"
#include "update/UpdateCheckReport.h"
#include "win/prompter.h"
#include "win/text.h"
#include "win/window.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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
      {"no such page", server.Url(), "404 Not Found", "9.0\n", UpdateCheckReport::kFailedText},
      {"no version", server.Url(), "200 OK", "<html>moved</html>", UpdateCheckReport::kFailedText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->Clear();
    SetValue(L"CheckURL", c.checkUrl);
    server.Serve(c.status, c.body);
    CheckForUpdate();
    const auto told = Told();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].text, c.told);
    EXPECT_EQ(told[0].caption, UpdateCheckReport::kCaption);
    EXPECT_TRUE(main.findChildren<QWidget*>("ctl147").isEmpty());
  }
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
  ASSERT_TRUE(QtPumpUntil([&] { return !main.findChildren<QWidget*>("ctl147").isEmpty(); }, 60000));
  EXPECT_TRUE(prompter->Questions().empty()) << "the dialog is the answer";
  QTest::mouseClick(main.findChildren<QWidget*>("ctl147")[0]->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
  auto told = Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, UpdateCheckReport::kNoDownloadText);

  // An address that is no web page stays an error.
  prompter->Clear();
  SetValue(L"DownloadURL", "file:///etc/passwd");
  CheckForUpdate();
  told = Told();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].text, L"There was an error opening the download page.");
}

}  // namespace
