// The error window on an offscreen Qt application.
#include "RVServices/RVError.h"
#include "RVServices/RVReportScope.h"
#include "support/qt_pump.h"
#include "win/qt/bridge.h"
#include "win/window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

QWidget* ErrorWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "dlg101") return w;
  return nullptr;
}

QString LogText() {
  QWidget* w = ErrorWindow();
  return w ? w->findChild<QPlainTextEdit*>("ctl201")->toPlainText() : QString();
}

win::LRESULT ParentProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
  return win::DefWindowProc(h, m, w, l);
}

class RVErrorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RVError::Shutdown();
    win::WNDCLASS wc;
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = L"ErrorParent";
    win::RegisterClass(&wc);
    parentWidget.setGeometry(100, 100, 800, 600);
    parent = win::CreateWindow(L"ErrorParent", L"", nullptr);
    win::qt::BindWidget(parent, &parentWidget);
  }
  void TearDown() override {
    RVError::Shutdown();
    win::qt::UnbindWidget(parent);
    win::DestroyWindow(parent);
    QCoreApplication::processEvents();
  }
  QWidget parentWidget;
  win::HWND parent = nullptr;
};

TEST_F(RVErrorWindow, HeldUntilParentThenShownCentred) {
  RVError* e = RVError::GetInstance();
  e->SetError(L"Plugin Error", L"one");
  ASSERT_NE(ErrorWindow(), nullptr);
  EXPECT_FALSE(ErrorWindow()->isVisible());
  e->SetParent(parent);
  EXPECT_TRUE(ErrorWindow()->isVisible());
  EXPECT_TRUE(LogText().startsWith("Plugin Error("));
  EXPECT_TRUE(LogText().endsWith("):\none"));
  QPoint centre = ErrorWindow()->frameGeometry().center();
  EXPECT_LE((centre - parentWidget.frameGeometry().center()).manhattanLength(), 2);

  // A second report appends below an empty line and does not move the window.
  QPoint where = ErrorWindow()->pos();
  e->SetError(L"Registry Error", L"two");
  EXPECT_EQ(ErrorWindow()->pos(), where);
  EXPECT_TRUE(LogText().contains("one\n\nRegistry Error("));
}

TEST_F(RVErrorWindow, OkEmptiesCloseKeepsCancelDiscards) {
  RVError* e = RVError::GetInstance();
  e->SetParent(parent);
  e->SetError(L"A", L"first");
  QTest::mouseClick(ErrorWindow()->findChild<QPushButton*>("ctl1"), Qt::LeftButton);
  EXPECT_FALSE(ErrorWindow()->isVisible());
  EXPECT_EQ(e->GetLog(), L"");
  e->SetError(L"B", L"second");
  EXPECT_TRUE(LogText().startsWith("B("));  // no leading separator after OK

  ErrorWindow()->close();
  EXPECT_FALSE(ErrorWindow()->isVisible());
  EXPECT_TRUE(LogText().startsWith("B("));  // closing keeps the entries

  e->SetError(L"C", L"third");
  QWidget* before = ErrorWindow();
  QTest::keyClick(before, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(ErrorWindow(), nullptr);
  RVError::GetInstance()->SetError(L"D", L"fourth");
  ASSERT_NE(ErrorWindow(), nullptr);
  EXPECT_TRUE(LogText().startsWith("D("));
  EXPECT_FALSE(LogText().contains("third"));
}

// A report comes while the user types in another window: that window keeps
// the keyboard, whether or not the window system activates what it shows
// (offscreen does). Once the user has pressed a key or clicked, going to the
// error window is the user's choice and stands.
TEST_F(RVErrorWindow, AReportLeavesTheKeyboardWithTheWindowTheUserTypesIn) {
  auto* field = new QLineEdit(&parentWidget);
  parentWidget.show();
  parentWidget.activateWindow();
  field->setFocus();
  ASSERT_TRUE(QtPumpUntil([&] { return QApplication::focusWidget() == field; }, 5000));
  RVError* e = RVError::GetInstance();
  e->SetParent(parent);
  for (const wchar_t* text : {L"first", L"second"}) {
    SCOPED_TRACE(QString::fromWCharArray(text).toStdString());
    e->SetError(L"Report", text);
    ASSERT_TRUE(QtPumpUntil([] { return ErrorWindow() && ErrorWindow()->isVisible(); }, 5000));
    QtPumpUntil([] { return false; }, 100);
    EXPECT_EQ(QApplication::activeWindow(), &parentWidget);
    QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_A);
    EXPECT_EQ(QApplication::focusWidget(), field);
  }
  EXPECT_EQ(field->text(), "aa");

  // The user goes to the error window: it keeps the keyboard, and Escape
  // there discards it.
  ErrorWindow()->activateWindow();
  ASSERT_TRUE(QtPumpUntil([] { return QApplication::activeWindow() == ErrorWindow(); }, 5000));
  QtPumpUntil([] { return false; }, 100);
  ASSERT_EQ(QApplication::activeWindow(), ErrorWindow());
  QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Escape);
  EXPECT_EQ(e->GetLog(), L"");
  EXPECT_EQ(field->text(), "aa");
}

TEST_F(RVErrorWindow, ReportFromWorkerReachesTheGuiThread) {
  RVError::GetInstance()->SetParent(parent);
  std::thread worker([] { RVError::GetInstance()->SetError(L"Web Parser Error", L"from worker"); });
  worker.join();  // returns at once: the entry is queued, not shown from the worker
  ASSERT_TRUE(QtPumpUntil([] { return LogText().contains("from worker"); }));
  EXPECT_TRUE(ErrorWindow()->isVisible());
}

// A burst too: one request for the new window waits for the GUI thread,
// not one a report.
TEST_F(RVErrorWindow, WorkerReportAfterCancelMakesANewWindow) {
  RVError* e = RVError::GetInstance();
  e->SetParent(parent);
  e->SetError(L"A", L"x");
  QTest::keyClick(ErrorWindow(), Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::thread worker([] {
    for (int i = 0; i < 20000; ++i) RVError::GetInstance()->SetError(L"B", L"after cancel");
  });
  worker.join();
  ASSERT_TRUE(QtPumpUntil([] { return LogText().contains("after cancel"); }));
  EXPECT_TRUE(LogText().startsWith("B("));
  EXPECT_TRUE(e->GetLog().ends_with(L":\r\nafter cancel\r\n(19999 more reports like this)"));
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) windows += w->objectName() == "dlg101";
  EXPECT_EQ(windows, 1);
}

TEST_F(RVErrorWindow, ThousandsOfReportsShowTheKeptLogExactly) {
  // A start-up with thousands of servers reporting: the window shows what
  // the log keeps, its oldest entries dropped at the limit, whatever the
  // entries' sizes (one longer than the limit too).
  RVError* e = RVError::GetInstance();
  e->SetParent(parent);
  auto shown = [e] { return QString::fromStdWString(e->GetLog()).replace("\r\n", "\n"); };
  for (int i = 0; i < 3000; ++i) {
    e->SetError(L"Warning", (L"server " + std::to_wstring(i) + L"\r\n" + std::wstring(i % 300, L'x')).c_str());
    if (i % 500 == 0) {
      ASSERT_EQ(LogText(), shown()) << i;
    }
  }
  EXPECT_EQ(LogText(), shown());
  EXPECT_TRUE(LogText().contains("server 2999\n"));
  EXPECT_FALSE(LogText().contains("server 0\n"));
  std::wstring huge;
  while (huge.size() <= RVError::kLogLimit) huge += L"yyyyyyyy\r\n";
  e->SetError(L"Huge", huge.c_str());
  e->SetError(L"After", L"the huge one");
  EXPECT_EQ(LogText(), shown());
  EXPECT_TRUE(LogText().endsWith("the huge one"));
}

// A worker reporting as fast as it can (a server flooding bad datagrams,
// reports made outside any query): the GUI thread gets one batch, taken in
// one turn of its loop, whatever the number; repeats are counted in their
// entry, what the batch cannot hold is counted in one more, and every report
// is accounted for.
TEST_F(RVErrorWindow, AWorkersBurstReachesTheWindowAsOneBoundedBatch) {
  RVError* e = RVError::GetInstance();
  e->SetParent(parent);
  constexpr int kReports = 50000;
  std::thread worker([] {
    for (int i = 0; i < kReports; ++i) {
      // Every other report the same; the rest all different.
      const std::wstring text = i % 2 ? L"bogus packet" : L"packet " + std::to_wstring(i);
      RVError::GetInstance()->SetError(L"Flood", text.c_str());
    }
  });
  worker.join();
  // One task waits for the GUI thread, however many reports came.
  QCoreApplication::sendPostedEvents();
  win::PumpPendingMessages();
  const std::wstring log = e->GetLog();
  EXPECT_LE(log.size(), RVError::kLogLimit);
  std::size_t entries = 1;
  for (std::size_t at = log.find(L"\r\n\r\n"); at != std::wstring::npos; at = log.find(L"\r\n\r\n", at + 1))
    ++entries;
  EXPECT_LE(entries, RVError::kBatchEntries + 1);
  const std::wstring repeats = L"(" + std::to_wstring(kReports / 2 - 1) + L" more reports like this)";
  EXPECT_NE(log.find(L"bogus packet\r\n" + repeats), std::wstring::npos);
  // The batch kept the first distinct ones, the rest counted.
  const std::wstring leftOut = std::to_wstring(kReports / 2 - (RVError::kBatchEntries - 1)) +
                               L" more reports came faster than they could be shown";
  EXPECT_NE(log.find(L"Too Many Errors("), std::wstring::npos);
  EXPECT_NE(log.find(leftOut), std::wstring::npos);
  EXPECT_EQ(LogText(), QString::fromStdWString(log).replace("\r\n", "\n"));
  EXPECT_TRUE(ErrorWindow()->isVisible());

  // The next burst makes a new batch.
  std::thread again([] { RVError::GetInstance()->SetError(L"Later", L"after the burst"); });
  again.join();
  ASSERT_TRUE(QtPumpUntil([] { return LogText().endsWith("after the burst"); }));
}

}  // namespace
