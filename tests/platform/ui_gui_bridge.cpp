// The GUI thread's queue drained from the Qt loop: sends, calls and tasks
// from workers reach the GUI thread also while a modal Qt loop runs.
#include "support/WindowThread.h"
#include "support/qt_pump.h"
#include "win/qt/bridge.h"
#include "win/sync.h"
#include "win/window.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_gui_bridge {

using namespace win;
using rvtest::Handler;
using win::qt::BindWidget;
using win::qt::UnbindWidget;
using win::qt::WidgetFromWindow;

namespace {

constexpr int kSafetyMs = 30000;

bool OnQtGuiThread() { return QThread::currentThread() == qApp->thread(); }

}  // namespace

TEST(GuiBridge, TheQtThreadIsTheGuiThread) {
  EXPECT_TRUE(HasGuiThread());
  EXPECT_TRUE(IsGuiThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = IsGuiThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(GuiBridge, WorkerSendIsHandledWhileADialogRuns) {
  std::atomic<bool> inDialog{false};
  std::atomic<bool> handledInDialog{false};
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER) return DefWindowProc(h, msg, w, l);
    handledInDialog = inDialog && OnQtGuiThread();
    return static_cast<LRESULT>(w * 2);
  };
  HWND hwnd = rvtest::MakeHandlerWindow(&handler);
  ASSERT_NE(hwnd, nullptr);

  QDialog dialog;
  std::atomic<LRESULT> answer{0};
  std::thread worker;
  QPointer<QDialog> guard(&dialog);
  QTimer::singleShot(0, &dialog, [&] {
    inDialog = true;
    worker = std::thread([&, guard] {
      answer = SendMessage(hwnd, WM_USER, 21, 0);
      // Closing goes through the layer's queue too.
      PostToGuiThread([guard] {
        if (guard) guard->accept();
      });
    });
  });
  QTimer::singleShot(kSafetyMs, &dialog, &QDialog::reject);
  int result = dialog.exec();
  inDialog = false;
  worker.join();
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(answer.load(), 42);
  EXPECT_TRUE(handledInDialog.load());
  DestroyWindow(hwnd);
}

TEST(GuiBridge, CallFromAWorkerRunsInsideANestedLoop) {
  QEventLoop loop;
  std::atomic<bool> ranOnGui{false};
  std::atomic<int> value{0};
  std::thread worker([&] {
    CallOnGuiThread([&] {
      ranOnGui = OnQtGuiThread() && IsGuiThread();
      value = 5;
    });
    // The call has returned, so its effect is visible here.
    int seen = value;
    PostToGuiThread([&loop, seen] { loop.exit(seen); });
  });
  QTimer::singleShot(kSafetyMs, &loop, [&] { loop.exit(-1); });
  EXPECT_EQ(loop.exec(), 5);
  worker.join();
  EXPECT_TRUE(ranOnGui.load());
}

TEST(GuiBridge, TasksAndPostedMessagesKeepTheirOrder) {
  std::vector<int> order;  // touched on the GUI thread only
  Handler handler = [&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_USER) order.push_back(static_cast<int>(w));
    return DefWindowProc(h, msg, w, l);
  };
  HWND hwnd = rvtest::MakeHandlerWindow(&handler);
  constexpr int kCount = 3000;
  std::thread worker([&] {
    for (int i = 0; i < kCount; ++i) {
      if (i % 2)
        PostMessage(hwnd, WM_USER, i, 0);
      else
        PostToGuiThread([&order, i] { order.push_back(i); });
    }
  });
  worker.join();
  ASSERT_TRUE(QtPumpUntil([&] { return order.size() == kCount; }, kSafetyMs));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(order[i], i);
  DestroyWindow(hwnd);
}

// The GUI thread asks a worker window; before answering, the worker updates a
// widget through the GUI thread, which runs that call while it waits.
TEST(GuiBridge, WorkerUpdatesAWidgetWhileTheGuiThreadWaitsOnIt) {
  QLabel label;
  rvtest::WindowThread worker([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg != WM_USER) return DefWindowProc(h, msg, w, l);
    CallOnGuiThread([&] { label.setText("updated"); });
    return 1;
  });
  EXPECT_EQ(SendMessage(worker.hwnd(), WM_USER, 0, 0), 1);
  EXPECT_EQ(label.text(), "updated");
}

TEST(GuiBridge, WindowsBindToWidgets) {
  Handler none;
  HWND hwnd = rvtest::MakeHandlerWindow(&none);
  auto* widget = new QWidget;
  BindWidget(hwnd, widget);
  EXPECT_EQ(WidgetFromWindow(hwnd), widget);
  UnbindWidget(hwnd);
  EXPECT_EQ(WidgetFromWindow(hwnd), nullptr);

  // Neither a deleted widget nor a dead window is ever handed out.
  BindWidget(hwnd, widget);
  delete widget;
  EXPECT_EQ(WidgetFromWindow(hwnd), nullptr);
  QWidget other;
  BindWidget(hwnd, &other);
  DestroyWindow(hwnd);
  EXPECT_EQ(WidgetFromWindow(hwnd), nullptr);
  EXPECT_EQ(WidgetFromWindow(nullptr), nullptr);
}

}  // namespace ui_gui_bridge
