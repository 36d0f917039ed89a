// The update-found question: its buttons and its close box, with and without
// "Stop Checking for Updates", and the main window showing it once at a time.
#include "main/CRavensightDlg.h"
#include "main/MainWindowMessages.h"
#include "settings/RVAppSettings.h"
#include "support/TempRegistry.h"
#include "support/WindowThread.h"
#include "update/CUpdateFoundDlg.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/window.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_CUpdateFoundDlg {

namespace {

using namespace mainwnd;

// Tests the update-found dialog and the notices it sends to the main window. The fixture turns
// update checking on with a weekly interval and points the silent check thread at m_main, a
// handler window. That window's callback records only system commands, accepted-update and
// close-update-found messages. Each table row ticks or clears "Stop Checking", answers the dialog,
// pumps both queues, and then checks that the dialog is gone, the setting and interval that
// result, and the exact notices in their order. A second test posts the update-found message twice
// to the main window, expects a single dialog, and expects it to be removed once answered.
class UpdateFoundTest : public testing::Test {
 protected:
  void SetUp() override {
    RVAppSettings* settings = RVAppSettings::GetInstance();
    settings->BeginEdit();
    settings->SetEnabled(true);
    settings->EndEdit();
    SilentUpdateCheckThread::GetInstance()->SetInterval(UPDATE_INTERVAL_WEEKLY);
    SilentUpdateCheckThread::GetInstance()->SetNotifyWindow(m_main);
  }
  void TearDown() override {
    SilentUpdateCheckThread::DestroyInstance();
    RVAppSettings::DestroyInstance();
    win::DestroyWindow(m_main);
  }
  // Both the native queue and Qt's event queue are drained, so messages the dialog posted while
  // closing reach m_handler before the expectations run.
  void Pump() {
    win::PumpPendingMessages();
    QCoreApplication::processEvents();
  }

  TempRegistry registry;
  std::vector<std::pair<win::UINT, win::WPARAM>> received;
  rvtest::Handler m_handler = [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (m == WM_SYSCOMMAND || m == WM_RV_UPDATE_ACCEPTED || m == WM_RV_CLOSE_UPDATE_FOUND) received.push_back({m, w});
    return win::DefWindowProc(h, m, w, l);
  };
  // This member must come after m_handler because the window keeps the handler's address. It is
  // built at construction, so it already exists when SetUp hands it to the check thread.
  win::HWND m_main = rvtest::MakeHandlerWindow(&m_handler);
};

TEST_F(UpdateFoundTest, AnswersWithAndWithoutStopChecking) {
  enum Answer { Yes, No, CloseBox, EnterKey, EscapeKey };
  struct Row {
    Answer answer;
    bool ticked;
    bool checkingAfter;
    bool opensPage;
  };
  // A ticked "Stop Checking" leaves checking disabled and the interval at never, whatever the
  // answer. Only Yes and Enter report acceptance. For example, {No, true, false, false} expects
  // checking disabled, the interval never, and only the close notice.
  const Row rows[] = {{Yes, false, true, true},      {No, false, true, false}, {CloseBox, false, true, false},
                      {Yes, true, false, true},      {No, true, false, false}, {CloseBox, true, false, false},
                      {EnterKey, false, true, true}, {EscapeKey, false, true, false},
                      {EnterKey, true, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.answer << " ticked " << row.ticked);
    // SetUp is rerun for each row so that every answer starts enabled and weekly, since a ticked
    // row leaves both turned off.
    SetUp();
    received.clear();
    CUpdateFoundDlg dialog;
    ASSERT_TRUE(dialog.Create(m_main, nullptr));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Update");
    // Yes opens the download page: nothing is installed, and the question
    // says what Yes does.
    ASSERT_NE(dialog.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>()->text(),
              "An update to Ravensight has been found.\nWould you like to open its download page?");
    dialog.findChild<QCheckBox*>("ctl1158")->setChecked(row.ticked);
    if (row.answer == Yes) QTest::mouseClick(dialog.findChild<QPushButton*>("ctl1"), Qt::LeftButton);
    if (row.answer == No) QTest::mouseClick(dialog.findChild<QPushButton*>("ctl2"), Qt::LeftButton);
    if (row.answer == CloseBox) dialog.close();
    if (row.answer == EnterKey) QTest::keyClick(&dialog, Qt::Key_Return);
    if (row.answer == EscapeKey) QTest::keyClick(&dialog, Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(RVAppSettings::GetInstance()->IsEnabled(), row.checkingAfter);
    EXPECT_EQ(SilentUpdateCheckThread::GetInstance()->GetLastInterval(),
              row.checkingAfter ? UPDATE_INTERVAL_WEEKLY : UPDATE_INTERVAL_NEVER);
    std::vector<std::pair<win::UINT, win::WPARAM>> expected;
    if (row.opensPage) expected.push_back({WM_RV_UPDATE_ACCEPTED, 0});
    expected.push_back({WM_RV_CLOSE_UPDATE_FOUND, 0});
    // The order is compared as well: acceptance comes before the close notice, and every answer
    // ends in exactly one close notice.
    EXPECT_EQ(received, expected);
  }
}

TEST_F(UpdateFoundTest, MainWindowShowsOneDialogAndReleasesItWhenClosed) {
  CRavensightDlg main;
  ASSERT_TRUE(main.Create());
  win::PostMessage(main.GetHwnd(), WM_RV_UPDATE_FOUND, 0, 0);
  win::PostMessage(main.GetHwnd(), WM_RV_UPDATE_FOUND, 0, 0);
  Pump();
  auto dialogs = main.findChildren<QWidget*>("ctl147");
  // The second posted update-found message must not open another dialog while the first is still
  // shown.
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_TRUE(dialogs[0]->isVisible());
  QTest::mouseClick(dialogs[0]->findChild<QPushButton*>("ctl2"), Qt::LeftButton);
  Pump();
  EXPECT_TRUE(main.findChildren<QWidget*>("ctl147").isEmpty());
}

}  // namespace

}  // namespace ui_CUpdateFoundDlg
