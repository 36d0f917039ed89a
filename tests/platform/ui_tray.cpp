// The tray over QSystemTrayIcon (offscreen): icons, tips and pictures reach
// Qt, clicks come back as callback messages, a tray that appears announces
// itself with "TaskbarCreated", one that goes with "TrayGone".
#include "support/TrayWindow.h"
#include "support/qt_pump.h"
#include "win/qt/tray.h"
#include "win/resource.h"
#include "win/tray.h"
#include "win/window.h"

#include <QImage>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_tray {

using namespace win;

namespace {

constexpr int kSafetyMs = 30000;

class QtTrayTest : public testing::Test {
 protected:
  void SetUp() override {
    backend = std::make_shared<qt::QtTrayBackend>([this] { return available; }, 3600 * 1000);
    SetTrayBackend(backend);
  }
  void TearDown() override { SetTrayBackend(nullptr); }

  BOOL Notify(DWORD message, UINT id, UINT flags, const wchar_t* tip, HICON icon = nullptr) {
    NOTIFYICONDATA d = window.Icon(id, flags, tip, icon);
    return Shell_NotifyIcon(message, &d);
  }

  bool available = false;
  std::shared_ptr<qt::QtTrayBackend> backend;
  rvtest::TrayWindow window;
  const HWND hwnd = window.hwnd;
  std::vector<rvtest::TrayWindow::Got>& got = window.got;
};

}  // namespace

TEST_F(QtTrayTest, IconsTipsAndPicturesReachQt) {
  const std::uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
  HICON picture = CreateIconFromPixels(2, 2, red);
  ASSERT_TRUE(Notify(NIM_ADD, 7, NIF_MESSAGE | NIF_ICON | NIF_TIP, L"Server 50%", picture));
  DestroyIcon(picture);  // the tray keeps its own copy
  QSystemTrayIcon* qicon = backend->Find(hwnd, 7);
  ASSERT_NE(qicon, nullptr);
  EXPECT_TRUE(qicon->isVisible());
  EXPECT_EQ(qicon->toolTip(), QString("Server 50%"));
  QImage image = qicon->icon().pixmap(2, 2).toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));

  ASSERT_TRUE(Notify(NIM_MODIFY, 7, NIF_TIP, L"<b>Tom & Jerry</b>"));
  EXPECT_EQ(qicon->toolTip(), QString("<qt>&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;</qt>"));
  EXPECT_FALSE(qicon->icon().isNull());  // the picture stays

  // An icon without a picture still has its place.
  ASSERT_TRUE(Notify(NIM_ADD, 8, NIF_TIP, L"no picture"));
  ASSERT_NE(backend->Find(hwnd, 8), nullptr);
  EXPECT_FALSE(backend->Find(hwnd, 8)->icon().isNull());

  ASSERT_TRUE(Notify(NIM_DELETE, 7, 0, L""));
  EXPECT_EQ(backend->Find(hwnd, 7), nullptr);
}

TEST_F(QtTrayTest, ClicksBecomeCallbackMessages) {
  ASSERT_TRUE(Notify(NIM_ADD, 3, NIF_MESSAGE, L""));
  QSystemTrayIcon* qicon = backend->Find(hwnd, 3);
  ASSERT_NE(qicon, nullptr);
  emit qicon->activated(QSystemTrayIcon::DoubleClick);
  emit qicon->activated(QSystemTrayIcon::Context);
  ASSERT_TRUE(QtPumpUntil([&] { return got.size() == 4; }, kSafetyMs));
  const LPARAM expected[] = {WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].msg, WM_USER + 3);
    EXPECT_EQ(got[i].wParam, 3u);
    EXPECT_EQ(got[i].lParam, expected[i]);
  }
}

TEST_F(QtTrayTest, TrayThatAppearsSendsTaskbarCreated) {
  ASSERT_TRUE(Notify(NIM_ADD, 1, NIF_TIP, L"one"));
  backend->CheckTray();  // still none
  EXPECT_TRUE(got.empty());
  available = true;
  backend->CheckTray();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, RegisterWindowMessage(L"TaskbarCreated"));
  EXPECT_EQ(backend->Find(hwnd, 1), nullptr);  // the new tray starts empty
  EXPECT_TRUE(GetTrayIcons().empty());
  backend->CheckTray();  // no change, no message
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(QtTrayTest, TrayThatGoesTellsTheWindowsAndKeepsTheIcons) {
  available = true;
  backend->CheckTray();
  ASSERT_TRUE(Notify(NIM_ADD, 1, NIF_TIP, L"one"));
  got.clear();
  available = false;
  backend->CheckTray();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg, RegisterWindowMessage(kTrayGoneMessage));
  EXPECT_EQ(GetTrayIcons().size(), 1u);  // for a tray that comes back
  backend->CheckTray();  // no change, no message
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace ui_tray
