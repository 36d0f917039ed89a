// The tray table of the platform layer with the recording back end: what
// Shell_NotifyIcon accepts, clicks as callback messages, "TaskbarCreated".
#include "support/StartThread.h"
#include "support/TrayWindow.h"
#include "support/WindowThread.h"
#include "win/resource.h"
#include "win/sync.h"
#include "win/tray.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_tray {

using namespace win;

namespace {

// Upper bound for waits on other threads: long enough for a slow machine, while a hang still ends
// the test.
constexpr auto kLong = std::chrono::milliseconds(30000);

// Each test runs with this thread as the GUI thread, a fresh RecordingTray as back end, and a
// TrayWindow whose received messages collect in its `got` list.
class TrayTest : public testing::Test {
 protected:
  // The GUI thread is set first; CallsFromOtherThreadsRunOnTheGuiThread shows the back end is run
  // on it.
  void SetUp() override {
    SetGuiThread();
    recorder = std::make_shared<RecordingTray>();
    SetTrayBackend(recorder);
    window = std::make_unique<rvtest::TrayWindow>();
    hwnd = window->hwnd;
  }
  // Detaching the back end empties the tray (see NewBackEndStartsWithAnEmptyTray) before the
  // window and the GUI thread go.
  void TearDown() override {
    SetTrayBackend(nullptr);
    window.reset();
    ClearGuiThread();
  }

  // The tests rely on the icon built here carrying the fixture's window, and on uCallbackMessage
  // being WM_USER + id when NIF_MESSAGE is given: icon 1 expects WM_USER + 1 and icon 5 expects
  // WM_USER + 5.
  NOTIFYICONDATA Icon(UINT id, UINT flags, const wchar_t* tip = L"") const {
    return window->Icon(id, flags, tip);
  }
  // Messages the fixture's window has handled, in arrival order.
  const std::vector<rvtest::TrayWindow::Got>& Got() const { return window->got; }

  std::shared_ptr<RecordingTray> recorder;
  std::unique_ptr<rvtest::TrayWindow> window;
  HWND hwnd = nullptr;
};

}  // namespace

TEST_F(TrayTest, AddModifyDeleteAndTheirRefusals) {
  NOTIFYICONDATA a = Icon(1, NIF_MESSAGE | NIF_TIP, L"first");
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &a));
  // A second add of the same window and id is refused.
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &a));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  NOTIFYICONDATA b = Icon(2, NIF_TIP, L"second");
  // Icon 2 is not in the tray yet, so modifying and deleting it both fail.
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &b));
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &b));

  // Only the fields named in the flags change.
  NOTIFYICONDATA tipOnly = Icon(1, NIF_TIP, L"renamed");
  // uCallbackMessage is zeroed, but NIF_MESSAGE is not set, so the stored WM_USER + 1 has to
  // survive the modify.
  tipOnly.uCallbackMessage = 0;
  EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &tipOnly));
  // Icons are listed in the order they were added.
  auto icons = GetTrayIcons();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].uID, 1u);
  EXPECT_EQ(icons[0].tip, L"renamed");
  EXPECT_EQ(icons[0].uCallbackMessage, WM_USER + 1);
  EXPECT_EQ(icons[1].uCallbackMessage, 0u);  // added without NIF_MESSAGE

  EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &a));
  ASSERT_EQ(GetTrayIcons().size(), 1u);

  NOTIFYICONDATA bad = a;
  // A cbSize the layer does not accept is refused as an invalid parameter.
  bad.cbSize = 152;
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 7 is not one of the NIM_ operations.
  EXPECT_FALSE(Shell_NotifyIcon(7, &a));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
  NOTIFYICONDATA noWindow = a;
  noWindow.hWnd = nullptr;
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &noWindow));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));

  auto events = recorder->Events();
  // The four events are: add 1, add 2, modify 1, delete 1. No refused call above reached the back
  // end.
  ASSERT_EQ(events.size(), 4u);  // refusals reach no back end
  EXPECT_EQ(events[0].change, RecordingTray::Change::Added);
  EXPECT_EQ(events[2].change, RecordingTray::Change::Modified);
  EXPECT_EQ(events[3].change, RecordingTray::Change::Deleted);
}

TEST_F(TrayTest, TipIsReadToItsTerminatorOrTheEndOfTheField) {
  NOTIFYICONDATA d = Icon(1, NIF_TIP);
  // The tip has no terminator, so it has to be cut at kTrayTipLength characters and not read
  // beyond the field.
  for (wchar_t& c : d.szTip) c = L'x';  // no terminator at all
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  EXPECT_EQ(GetTrayIcons()[0].tip, std::wstring(kTrayTipLength, L'x'));
}

TEST_F(TrayTest, PictureIsCopiedWhenGivenSoItsOwnerMayDestroyIt) {
  const std::uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0};
  HICON icon = CreateIconFromPixels(2, 2, pixels);
  NOTIFYICONDATA d = Icon(1, NIF_ICON);
  d.hIcon = icon;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  // The icon is destroyed right after the add, yet the event still holds its size and pixels. They
  // were copied when the icon was added.
  DestroyIcon(icon);
  auto events = recorder->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].width, 2);
  EXPECT_EQ(events[0].argb, std::vector<std::uint32_t>(pixels, pixels + 4));
}

TEST_F(TrayTest, ClickBecomesTheCallbackMessagePostedToTheWindow) {
  NOTIFYICONDATA d = Icon(5, NIF_MESSAGE);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  NOTIFYICONDATA silent = Icon(6, NIF_TIP);  // no callback message
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &silent));
  TrayIconActivated(hwnd, 5, WM_RBUTTONUP);
  TrayIconActivated(hwnd, 6, WM_RBUTTONUP);
  // Id 9 was never added, so the click is ignored.
  TrayIconActivated(hwnd, 9, WM_RBUTTONUP);  // no such icon
  // TrayIconActivated posts, so nothing has been handled until the pump.
  EXPECT_TRUE(Got().empty());                   // posted, not sent
  PumpPendingMessages();
  ASSERT_EQ(Got().size(), 1u);
  // Only icon 5 has a callback message. The message posted is its uCallbackMessage, with the id as
  // wParam and the mouse message as lParam. Icon 6, added without NIF_MESSAGE, posts nothing.
  EXPECT_EQ(Got()[0].msg, WM_USER + 5);
  EXPECT_EQ(Got()[0].wParam, 5u);
  EXPECT_EQ(Got()[0].lParam, static_cast<LPARAM>(WM_RBUTTONUP));
}

TEST_F(TrayTest, CallsFromOtherThreadsRunOnTheGuiThread) {
  // Records which thread the back end's Added ran on, then records the event as usual.
  struct NotingTray : RecordingTray {
    std::atomic<DWORD> ranOn{0};
    void Added(const TrayIcon& icon) override {
      ranOn = GetCurrentThreadId();
      RecordingTray::Added(icon);
    }
  };
  auto noting = std::make_shared<NotingTray>();
  SetTrayBackend(noting);
  const DWORD gui = GetCurrentThreadId();
  std::atomic<DWORD> worker{0};
  std::atomic<bool> done{false};
  // The worker adds an icon while this thread pumps. Pumping rather than only joining lets the GUI
  // thread run the back-end call.
  HANDLE t = rvtest::StartThread([&]() -> DWORD {
    worker = GetCurrentThreadId();
    NOTIFYICONDATA d = Icon(1, NIF_TIP, L"from a worker");
    BOOL ok = Shell_NotifyIcon(NIM_ADD, &d);
    done = true;
    return ok;
  });
  ASSERT_TRUE(PumpMessagesUntil([&] { return done.load(); }, kLong));
  EXPECT_EQ(rvtest::FinishThread(t), 1u);
  auto events = noting->Events();
  ASSERT_EQ(events.size(), 1u);
  // The icon remembers the calling worker, while the back end itself ran on the GUI thread.
  EXPECT_EQ(events[0].icon.callerThread, worker.load());
  EXPECT_EQ(noting->ranOn.load(), gui);
  EXPECT_NE(worker.load(), gui);
}

TEST_F(TrayTest, IconsOfADestroyedWindowGo) {
  rvtest::Handler quiet;
  HWND other = rvtest::MakeHandlerWindow(&quiet);
  NOTIFYICONDATA before = Icon(2, NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &before));
  NOTIFYICONDATA d = Icon(1, NIF_TIP);
  d.hWnd = other;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  NOTIFYICONDATA d3 = Icon(3, NIF_TIP);
  d3.hWnd = other;
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d3));
  // Destroying `other` removes icons 1 and 3 and reports each as Deleted. The events are: add 2,
  // add 1, add 3, delete 1, delete 3, add 4, which makes six.
  DestroyWindow(other);
  NOTIFYICONDATA mine = Icon(4, NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &mine));
  auto icons = GetTrayIcons();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0].uID, 2u);
  EXPECT_EQ(icons[1].uID, 4u);
  auto events = recorder->Events();
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[3].change, RecordingTray::Change::Deleted);
  EXPECT_EQ(events[3].icon.uID, 1u);
  EXPECT_EQ(events[4].change, RecordingTray::Change::Deleted);
  EXPECT_EQ(events[4].icon.uID, 3u);
  // It has used the tray, but a destroyed window adds nothing.
  EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &d));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &d3));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The shell came back: it has forgotten every icon, and every window that
// used it hears "TaskbarCreated" (sent on its own thread, posted elsewhere).
TEST_F(TrayTest, TrayThatAppearsForgetsIconsAndAnnouncesItself) {
  // Registered message numbers lie in 0xC000–0xFFFF.
  const UINT taskbarCreated = RegisterWindowMessage(L"TaskbarCreated");
  ASSERT_GE(taskbarCreated, 0xC000u);
  std::atomic<int> heardElsewhere{0};
  // A window on another thread counts each TaskbarCreated it receives.
  rvtest::WindowThread elsewhere([&](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == taskbarCreated) ++heardElsewhere;
    return DefWindowProc(h, msg, w, l);
  });
  NOTIFYICONDATA other = Icon(1, NIF_TIP);
  other.hWnd = elsewhere.hwnd();
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &other));
  NOTIFYICONDATA mine = Icon(2, NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &mine));
  // The fixture's window still hears the message after its only icon is deleted, because having
  // used the tray is enough.
  ASSERT_TRUE(Shell_NotifyIcon(NIM_DELETE, &mine));  // a window that used it still hears

  // TrayAppeared forgets every icon, telling the back end, and announces itself to every window
  // that used the tray.
  TrayAppeared();
  // Exactly one message, already handled: to a window of this thread it is sent, not posted.
  ASSERT_EQ(Got().size(), 1u);  // sent: handled before TrayAppeared returned
  EXPECT_EQ(Got()[0].msg, taskbarCreated);
  EXPECT_TRUE(GetTrayIcons().empty());
  // To the other thread's window it is posted, so the test waits for that thread to handle it.
  ASSERT_TRUE(PumpMessagesUntil([&] { return heardElsewhere == 1; }, kLong));
  auto events = recorder->Events();
  // The last event is the forgotten icon of the other thread's window.
  EXPECT_EQ(events.back().change, RecordingTray::Change::Deleted);
  EXPECT_EQ(events.back().icon.hWnd, elsewhere.hwnd());
  elsewhere.Stop();
}

TEST_F(TrayTest, NewBackEndStartsWithAnEmptyTray) {
  NOTIFYICONDATA d = Icon(1, NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  auto next = std::make_shared<RecordingTray>();
  // Switching back ends reports every icon as Deleted to the old one and leaves the tray empty.
  // The same icon can then be added again, and it reaches only the new back end.
  SetTrayBackend(next);
  EXPECT_EQ(recorder->Events().back().change, RecordingTray::Change::Deleted);
  EXPECT_TRUE(GetTrayIcons().empty());
  EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &d));
  EXPECT_EQ(next->Events().size(), 1u);
}

}  // namespace test_tray
